#include "Tessaline/Features/MCP/MCPClient.h"

#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Core/Logging.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <csignal>
#include <sys/prctl.h>

TESSALINE_LOGGING_CATEGORY(lcMCPClient, "MCP")

namespace Tessaline {

namespace {

void trackToolResult(ProductAnalytics *analytics, bool completed)
{
    if (!analytics)
        return;
    analytics->track(AnalyticsEvent::mcpToolResult,
                     {{AnalyticsField::transport, AnalyticsValue::category(QStringLiteral("stdio"))},
                      {AnalyticsField::outcome,
                       AnalyticsValue::category(completed ? QStringLiteral("completed") : QStringLiteral("failed"))}});
}

QJsonObject initializeParams()
{
    return {{QStringLiteral("protocolVersion"), MCPClient::protocolVersion},
            {QStringLiteral("capabilities"), QJsonObject()},
            {QStringLiteral("clientInfo"),
             QJsonObject{{QStringLiteral("name"), QStringLiteral("Tessaline")}, {QStringLiteral("version"), QStringLiteral("1.0")}}}};
}

QJsonObject callParams(const QString &tool, const QByteArray &arguments)
{
    const QJsonDocument parsed = QJsonDocument::fromJson(arguments);
    QJsonValue given = QJsonObject();
    if (parsed.isObject())
        given = parsed.object();
    else if (parsed.isArray())
        given = parsed.array();
    return {{QStringLiteral("name"), tool}, {QStringLiteral("arguments"), given}};
}

QJsonObject emptySchema()
{
    return {{QStringLiteral("type"), QStringLiteral("object")}, {QStringLiteral("properties"), QJsonObject()}};
}

QByteArray messageLine(std::optional<qint64> id, const QString &method, const QJsonValue &params)
{
    QJsonObject message{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                        {QStringLiteral("method"), method},
                        {QStringLiteral("params"), params}};
    if (id)
        message.insert(QStringLiteral("id"), *id);
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

QProcessEnvironment MCPClient::childEnvironment(const QProcessEnvironment &application,
                                                const QMap<QString, QString> &additions)
{
    QProcessEnvironment environment = application;
    for (const QString &name : application.keys())
        if (name.startsWith(QLatin1String("TESSALINE_")) || name == QLatin1String("GOOGLE_CLIENT_ID")
            || name == QLatin1String("GOOGLE_CLIENT_SECRET") || name == QLatin1String("MIXPANEL_PROJECT_TOKEN"))
            environment.remove(name);
    for (auto it = additions.begin(); it != additions.end(); ++it)
        environment.insert(it.key(), it.value());
    return environment;
}

MCPClient::MCPClient(MCPServerConfig configuration, Clock &clock, ProductAnalytics *analytics)
    : m_configuration(std::move(configuration)), m_clock(clock), m_analytics(analytics), m_process(new QProcess)
{
}

std::expected<std::unique_ptr<MCPClient>, MCPClient::Error>
MCPClient::start(MCPServerConfig configuration, Clock &clock, ProductAnalytics *analytics)
{
    std::unique_ptr<MCPClient> client(new MCPClient(std::move(configuration), clock, analytics));
    QProcess *process = client->m_process;
    process->setProgram(QStringLiteral("/usr/bin/env"));
    process->setArguments(QStringList{client->m_configuration.command} + client->m_configuration.arguments);
    process->setProcessEnvironment(
        childEnvironment(QProcessEnvironment::systemEnvironment(), client->m_configuration.environment));
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setInputChannelMode(QProcess::ManagedInputChannel);
    // Standard error is the application's own.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The server ends with the application, however the application ends.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    QObject::connect(process, &QProcess::readyReadStandardOutput, client.get(), &MCPClient::readOutput);
    QObject::connect(process, &QProcess::readChannelFinished, client.get(), &MCPClient::closedOutput);
    QObject::connect(process, &QProcess::finished, client.get(), &MCPClient::closedOutput);
    process->start();
    if (!process->waitForStarted(5000)) {
        const QString why = process->errorString();
        TESSALINE_LOG_ERROR(lcMCPClient, "the MCP server %1 did not start", client->m_configuration.name);
        return std::unexpected(Error{why});
    }
    qCInfo(lcMCPClient) << "started the MCP server" << client->m_configuration.name;
    return client;
}

MCPClient::~MCPClient()
{
    m_deadline.cancel();
    // A request still waiting learns of the end from the event loop, not
    // from inside this destructor.
    if (const auto waiting = std::exchange(m_waiting, nullptr))
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [waiting] { waiting->settle(std::unexpected(Error::closed())); },
            Qt::QueuedConnection);
    stop();
}

bool MCPClient::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning && !m_closed;
}

qint64 MCPClient::processID() const
{
    return m_process ? m_process->processId() : 0;
}

void MCPClient::stop()
{
    QProcess *process = std::exchange(m_process, nullptr);
    if (!process)
        return;
    m_closed = true;
    process->disconnect(this);
    process->closeWriteChannel();
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    // The process is reaped once it has ended, whether or not it heeds
    // SIGTERM; should the application end first, the application takes it
    // down with itself (killed and reaped) instead of losing it.
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    if (QCoreApplication *application = QCoreApplication::instance();
        application && application->thread() == process->thread())
        process->setParent(application);
    process->terminate();
    auto kill = m_clock.schedule(
        killDelay,
        [process] {
            if (process->state() != QProcess::NotRunning)
                process->kill();
        },
        process);
    Q_UNUSED(kill);
    m_closed = true;
}

void MCPClient::readOutput()
{
    if (!m_process)
        return;
    const QList<MCPLineBuffer::Line> lines = m_lines.append(m_process->readAllStandardOutput());
    if (m_lines.overflowed()) {
        // A server that writes that much without ending its line is broken;
        // it is started again by the next refresh.
        TESSALINE_LOG_ERROR(lcMCPClient, "the MCP server %1 wrote a line longer than %2 bytes; stopping it",
                            m_configuration.name, MCPLineBuffer::lineLimit);
        stop();
        settle(std::unexpected(Error::closed()));
        return;
    }
    for (const MCPLineBuffer::Line &line : lines) {
        if (!m_waiting)
            continue;
        if (!line.message) {
            settle(std::unexpected(Error{QStringLiteral("The server's reply is not JSON.")}));
            continue;
        }
        const auto reply = MCPLineBuffer::replyTo(*line.message, m_waitingID);
        if (!reply)
            continue;
        if (const auto *message = std::get_if<QString>(&reply->outcome))
            settle(std::unexpected(Error{*message}));
        else
            settle(std::get<QJsonObject>(reply->outcome));
    }
}

void MCPClient::closedOutput()
{
    if (m_closed)
        return;
    m_closed = true;
    qCInfo(lcMCPClient) << "the MCP server" << m_configuration.name << "closed";
    settle(std::unexpected(Error::closed()));
}

void MCPClient::settle(std::expected<QJsonObject, Error> outcome)
{
    m_deadline.cancel();
    m_waitingID = 0;
    if (const auto waiting = std::exchange(m_waiting, nullptr))
        waiting->settle(std::move(outcome));
}

QCoro::Task<std::shared_ptr<Outcome<bool>>> MCPClient::takeTurn()
{
    const std::shared_ptr<Outcome<bool>> before = m_tail;
    auto mine = std::make_shared<Outcome<bool>>();
    m_tail = mine;
    if (before)
        co_await before->wait();
    co_return mine;
}

QCoro::Task<std::expected<QJsonObject, MCPClient::Error>> MCPClient::request(QString method, QJsonValue params,
                                                                              Duration limit)
{
    const QPointer<MCPClient> self(this);
    const std::shared_ptr<Outcome<bool>> turn = co_await takeTurn();
    if (!self) {
        turn->settle(true);
        co_return std::unexpected(Error::closed());
    }
    if (m_closed || !m_process) {
        turn->settle(true);
        co_return std::unexpected(Error::closed());
    }
    const qint64 id = m_nextID++;
    auto waiting = std::make_shared<Outcome<std::expected<QJsonObject, Error>>>();
    m_waiting = waiting;
    m_waitingID = id;
    m_deadline = m_clock.schedule(
        limit,
        [this] {
            // What it might still write is not wanted: it is stopped, and
            // started again by the next refresh.
            TESSALINE_LOG_ERROR(lcMCPClient, "the MCP server %1 did not answer in time; stopping it",
                                m_configuration.name);
            stop();
            settle(std::unexpected(Error::timedOut()));
        },
        this);
    const QByteArray line = messageLine(id, method, params);
    if (m_process->write(line) != line.size())
        settle(std::unexpected(Error::closed()));
    auto outcome = co_await waiting->wait();
    turn->settle(true);
    co_return outcome;
}

QCoro::Task<void> MCPClient::notify(QString method, QJsonValue params)
{
    const QPointer<MCPClient> self(this);
    const std::shared_ptr<Outcome<bool>> turn = co_await takeTurn();
    if (self && !m_closed && m_process)
        m_process->write(messageLine(std::nullopt, method, params));
    turn->settle(true);
}

QCoro::Task<std::expected<QList<MCPToolInfo>, MCPClient::Error>> MCPClient::tools()
{
    const QPointer<MCPClient> self(this);
    const auto initialized = co_await request(QStringLiteral("initialize"), initializeParams(), handshakeLimit);
    if (!initialized)
        co_return std::unexpected(initialized.error());
    if (!self)
        co_return std::unexpected(Error::closed());
    co_await notify(QStringLiteral("notifications/initialized"), QJsonObject());
    if (!self)
        co_return std::unexpected(Error::closed());
    const auto listed = co_await request(QStringLiteral("tools/list"), QJsonObject(), handshakeLimit);
    if (!listed)
        co_return std::unexpected(listed.error());
    QList<MCPToolInfo> tools;
    for (const QJsonValue &entry : listed->value(QStringLiteral("tools")).toArray()) {
        if (!entry.isObject())
            continue;
        const QJsonObject tool = entry.toObject();
        const QJsonValue name = tool.value(QStringLiteral("name"));
        if (!name.isString() || name.toString().isEmpty())
            continue;
        const QJsonValue schema = tool.value(QStringLiteral("inputSchema"));
        const QJsonValue description = tool.value(QStringLiteral("description"));
        tools << MCPToolInfo{name.toString(), description.isString() ? description.toString() : QString(),
                             schema.isObject() ? schema.toObject() : emptySchema()};
    }
    co_return tools;
}

QString MCPClient::resultText(const QJsonObject &result)
{
    const QJsonValue content = result.value(QStringLiteral("content"));
    bool allObjects = content.isArray();
    for (const QJsonValue &item : content.toArray())
        allObjects = allObjects && item.isObject();
    if (!allObjects)
        return QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact));
    QStringList texts;
    for (const QJsonValue &item : content.toArray())
        if (const QJsonValue text = item.toObject().value(QStringLiteral("text")); text.isString())
            texts << text.toString();
    return texts.join(QLatin1Char('\n'));
}

QCoro::Task<QString> MCPClient::call(QString tool, QByteArray arguments)
{
    const QPointer<MCPClient> self(this);
    ProductAnalytics *analytics = m_analytics;
    const auto result = co_await request(QStringLiteral("tools/call"), callParams(tool, arguments), callLimit);
    if (!result) {
        trackToolResult(analytics, false);
        co_return QStringLiteral("MCP tool failed: ") + result.error().message;
    }
    trackToolResult(analytics, result->value(QStringLiteral("isError")) != QJsonValue(true));
    co_return resultText(*result);
}

} // namespace Tessaline
