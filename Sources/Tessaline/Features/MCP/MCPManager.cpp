#include "Tessaline/Features/MCP/MCPManager.h"

#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Core/Preferences.h"

#include <QJsonDocument>
#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

TESSALINE_LOGGING_CATEGORY(lcMCP, "MCP")

namespace Tessaline {

namespace {

// Letters and numbers of any script (by the first code point of each
// character) stay; everything else is "_"; the ends lose their "_".
QString clean(const QString &name)
{
    QString cleaned;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    qsizetype start = 0;
    while (finder.toNextBoundary() >= 0) {
        const qsizetype end = finder.position();
        const QString character = name.mid(start, end - start);
        const char32_t first = character.toUcs4().value(0);
        const bool kept = u_hasBinaryProperty(UChar32(first), UCHAR_ALPHABETIC)
            || u_getNumericValue(UChar32(first)) != U_NO_NUMERIC_VALUE;
        cleaned += kept ? character : QStringLiteral("_");
        start = end;
    }
    qsizetype from = 0;
    qsizetype to = cleaned.size();
    while (from < to && cleaned.at(from) == QLatin1Char('_'))
        ++from;
    while (to > from && cleaned.at(to - 1) == QLatin1Char('_'))
        --to;
    return cleaned.mid(from, to - from);
}

} // namespace

MCPManager::MCPManager(Preferences &defaults, Clock &clock, ProductAnalytics *analytics, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_clock(clock), m_analytics(analytics)
{
}

MCPManager::~MCPManager()
{
    stopAll();
}

QList<MCPServerConfig> MCPManager::configurations() const
{
    return MCPServerConfig::listFromJson(m_defaults.value(serversKey)).value_or(QList<MCPServerConfig>());
}

void MCPManager::setConfigurations(const QList<MCPServerConfig> &servers)
{
    m_defaults.setValue(serversKey, MCPServerConfig::listToJson(servers));
}

MCPClient *MCPManager::client(const QUuid &serverID) const
{
    const auto found = m_clients.find(serverID);
    return found == m_clients.end() ? nullptr : found->second.get();
}

QString MCPManager::namespaced(const QString &server, const QString &tool)
{
    return QStringLiteral("mcp_") + clean(server) + QLatin1Char('_') + clean(tool);
}

QString MCPManager::definitionJSON(const MCPToolBinding &binding)
{
    const QJsonObject definition{{QStringLiteral("name"), binding.name},
                                 {QStringLiteral("description"), binding.description},
                                 {QStringLiteral("input_schema"), binding.schema}};
    return QString::fromUtf8(QJsonDocument(definition).toJson(QJsonDocument::Compact));
}

void MCPManager::track(bool completed)
{
    if (!m_analytics)
        return;
    m_analytics->track(AnalyticsEvent::mcpConnectionResult,
                       {{AnalyticsField::transport, AnalyticsValue::category(QStringLiteral("stdio"))},
                        {AnalyticsField::outcome,
                         AnalyticsValue::category(completed ? QStringLiteral("completed") : QStringLiteral("failed"))}});
}

QCoro::Task<void> MCPManager::refresh()
{
    const QPointer<MCPManager> self(this);
    const QList<MCPServerConfig> servers = configurations();
    QSet<QUuid> active;
    for (const MCPServerConfig &server : servers)
        if (server.enabled)
            active.insert(server.id);
    for (auto it = m_clients.begin(); it != m_clients.end();) {
        if (active.contains(it->first)) {
            ++it;
            continue;
        }
        qCInfo(lcMCP) << "stopping the MCP server" << it->second->configuration().name;
        it->second->stop();
        it = m_clients.erase(it);
    }

    QList<MCPToolBinding> listed;
    for (const MCPServerConfig &server : servers) {
        if (!server.enabled)
            continue;
        MCPClient *running = client(server.id);
        if (running && (!(running->configuration() == server) || !running->isRunning())) {
            running->stop();
            m_clients.erase(server.id);
            running = nullptr;
        }
        if (!running) {
            auto started = MCPClient::start(server, m_clock, m_analytics);
            if (!started) {
                track(false);
                continue;
            }
            running = started->get();
            m_clients[server.id] = std::move(*started);
        }
        const QPointer<MCPClient> guarded(running);
        const auto tools = co_await guarded->tools();
        if (!self)
            co_return;
        if (!tools) {
            TESSALINE_LOG_ERROR(lcMCP, "the MCP server %1 did not list its tools", server.name);
            track(false);
            continue;
        }
        track(true);
        for (const MCPToolInfo &tool : *tools)
            listed << MCPToolBinding{namespaced(server.name, tool.name), server.id, server.name, tool.name,
                                     QStringLiteral("[via ") + server.name + QStringLiteral(" MCP] ") + tool.description,
                                     tool.schema};
    }
    m_tools = listed;
    qCInfo(lcMCP) << "MCP tools listed:" << m_tools.size();
}

QList<ToolSpec> MCPManager::toolSpecs() const
{
    QList<ToolSpec> tools;
    const QPointer<MCPManager> manager(const_cast<MCPManager *>(this));
    for (const MCPToolBinding &binding : m_tools) {
        ToolSpec tool;
        tool.name = binding.name;
        tool.activityLabel = QStringLiteral("Using ") + binding.serverName + QChar(0x2026);
        tool.definitionJSON = definitionJSON(binding);
        tool.handler = [manager, binding](QByteArray arguments, ToolContext) {
            return callThrough(manager, binding, std::move(arguments));
        };
        tools << tool;
    }
    return tools;
}

QCoro::Task<QString> MCPManager::callThrough(QPointer<MCPManager> manager, MCPToolBinding binding, QByteArray arguments)
{
    if (!manager)
        co_return QStringLiteral("MCP server is not running.");
    co_return co_await manager->call(std::move(binding), std::move(arguments));
}

QCoro::Task<QString> MCPManager::call(MCPToolBinding binding, QByteArray arguments)
{
    MCPClient *running = client(binding.serverID);
    if (!running)
        co_return QStringLiteral("MCP server is not running.");
    const QPointer<MCPClient> guarded(running);
    co_return co_await guarded->call(binding.toolName, std::move(arguments));
}

void MCPManager::stopAll()
{
    auto clients = std::exchange(m_clients, {});
    m_tools.clear();
    for (auto &[id, client] : clients)
        client->stop();
    qCDebug(lcMCP) << "stopped every MCP server";
}

} // namespace Tessaline
