#pragma once

#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Features/MCP/MCPClient.h"
#include "Tessaline/Features/MCP/MCPServerConfig.h"
#include "Tessaline/Turn/AgentTypes.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QUuid>

#include <map>
#include <memory>

namespace Tessaline {

class Preferences;
class ProductAnalytics;

// One listed tool bound to its server.
struct MCPToolBinding
{
    // The name the agent calls: "mcp_" + the server's and the tool's names.
    QString name;
    QUuid serverID;
    QString serverName;
    QString toolName;
    // "[via <server> MCP] " and the server's description of the tool.
    QString description;
    QJsonObject schema;
};

// The MCP servers the user configured ("Tessaline.mcpServers", a JSON array
// of MCPServerConfig records): one running MCPClient per enabled server, the
// tools the last completed refresh listed, offered to the agent in every
// turn and routed to their servers. The delegate owns the one manager.
// Main thread.
class MCPManager : public QObject
{
    Q_OBJECT
public:
    static inline const QString serversKey = QStringLiteral("Tessaline.mcpServers");

    MCPManager(Preferences &defaults, Clock &clock, ProductAnalytics *analytics, QObject *parent = nullptr);
    ~MCPManager() override;

    // The stored list; empty when absent or when one record does not read.
    [[nodiscard]] QList<MCPServerConfig> configurations() const;
    // Stores the list; starts and stops nothing (refresh() does).
    void setConfigurations(const QList<MCPServerConfig> &servers);

    // Brings the running servers and the tools in line with the stored list:
    // servers removed, switched off or changed are stopped, the others are
    // started when needed (an unchanged one whose process has ended is
    // started again), and every enabled server's tools are listed anew, one
    // server after another. Never fails.
    [[nodiscard]] QCoro::Task<void> refresh();
    // One local tool per listed tool, in order.
    [[nodiscard]] QList<ToolSpec> toolSpecs() const;
    // Ends every server and forgets every tool; safe when none runs.
    void stopAll();

    // The text result of one call; "MCP server is not running." without
    // its server.
    [[nodiscard]] QCoro::Task<QString> call(MCPToolBinding binding, QByteArray arguments);

    [[nodiscard]] const QList<MCPToolBinding> &tools() const { return m_tools; }
    // The running client of a server, if any.
    [[nodiscard]] MCPClient *client(const QUuid &serverID) const;

    // "mcp_" + clean(server) + "_" + clean(tool): letters and numbers of any
    // script stay, every other character becomes "_", and the underscores at
    // both ends of each cleaned name go.
    [[nodiscard]] static QString namespaced(const QString &server, const QString &tool);
    // {"name", "description", "input_schema"} as compact JSON.
    [[nodiscard]] static QString definitionJSON(const MCPToolBinding &binding);

private:
    static QCoro::Task<QString> callThrough(QPointer<MCPManager> manager, MCPToolBinding binding,
                                            QByteArray arguments);
    void track(bool completed);

    Preferences &m_defaults;
    Clock &m_clock;
    ProductAnalytics *m_analytics;
    std::map<QUuid, std::unique_ptr<MCPClient>> m_clients;
    QList<MCPToolBinding> m_tools;
};

} // namespace Tessaline
