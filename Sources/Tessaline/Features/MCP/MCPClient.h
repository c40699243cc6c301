#pragma once

#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Core/Outcome.h"
#include "Tessaline/Features/MCP/MCPLineBuffer.h"
#include "Tessaline/Features/MCP/MCPServerConfig.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>

#include <expected>
#include <memory>

namespace Tessaline {

class ProductAnalytics;

// One tool as a server lists it.
struct MCPToolInfo
{
    QString name;
    QString description;
    QJsonObject schema;
};

// The connection to one running MCP server: a child process started as
// /usr/bin/env with the record's command and arguments (no shell), speaking
// newline-delimited JSON-RPC 2.0 on its standard input and output; its
// standard error is the application's. Exchanges run one at a time, in the
// order asked. Every wait is bounded on the clock; a reply that comes after
// its request gave up is dropped by its id. Main thread.
class MCPClient : public QObject
{
    Q_OBJECT
public:
    static inline const QString protocolVersion = QStringLiteral("2024-11-05");
    static constexpr Duration handshakeLimit = std::chrono::seconds(30);
    static constexpr Duration callLimit = std::chrono::seconds(120);
    // SIGTERM first; SIGKILL this much later.
    static constexpr Duration killDelay = std::chrono::seconds(2);

    struct Error
    {
        QString message;
        [[nodiscard]] static Error closed() { return {QStringLiteral("MCP server closed.")}; }
        [[nodiscard]] static Error timedOut() { return {QStringLiteral("MCP server did not answer in time.")}; }
    };

    // Starts the server; the launch's failure when it cannot start.
    [[nodiscard]] static std::expected<std::unique_ptr<MCPClient>, Error>
    start(MCPServerConfig configuration, Clock &clock, ProductAnalytics *analytics);
    ~MCPClient() override;

    [[nodiscard]] const MCPServerConfig &configuration() const { return m_configuration; }
    // The process still runs.
    [[nodiscard]] bool isRunning() const;
    [[nodiscard]] qint64 processID() const;

    // The handshake ("initialize", "notifications/initialized") and one
    // "tools/list"; done again on every call.
    [[nodiscard]] QCoro::Task<std::expected<QList<MCPToolInfo>, Error>> tools();
    // One "tools/call" as the text for the agent; failures are texts that
    // begin "MCP tool failed: ".
    [[nodiscard]] QCoro::Task<QString> call(QString tool, QByteArray arguments);
    // One request: the reply's result object or the failure.
    [[nodiscard]] QCoro::Task<std::expected<QJsonObject, Error>> request(QString method, QJsonValue params,
                                                                        Duration limit);
    // One notification; failures are ignored.
    [[nodiscard]] QCoro::Task<void> notify(QString method, QJsonValue params);

    // SIGTERM, then SIGKILL after killDelay; the process is reaped, whether
    // this client lives on or not.
    void stop();

    // The application's environment without its secrets, for a child.
    [[nodiscard]] static QProcessEnvironment childEnvironment(const QProcessEnvironment &application,
                                                              const QMap<QString, QString> &additions);
    // The text of one tool call's result.
    [[nodiscard]] static QString resultText(const QJsonObject &result);

private:
    MCPClient(MCPServerConfig configuration, Clock &clock, ProductAnalytics *analytics);
    void readOutput();
    void closedOutput();
    // Settles the waiting request, if any.
    void settle(std::expected<QJsonObject, Error> outcome);
    // Waits for the exchanges asked before this one.
    [[nodiscard]] QCoro::Task<std::shared_ptr<Outcome<bool>>> takeTurn();

    MCPServerConfig m_configuration;
    Clock &m_clock;
    ProductAnalytics *m_analytics;
    QProcess *m_process;
    MCPLineBuffer m_lines;
    bool m_closed = false;
    qint64 m_nextID = 1;
    // The request waiting for its reply.
    qint64 m_waitingID = 0;
    std::shared_ptr<Outcome<std::expected<QJsonObject, Error>>> m_waiting;
    ScheduledWork m_deadline;
    // The last exchange asked for; the next one waits for it.
    std::shared_ptr<Outcome<bool>> m_tail;
};

} // namespace Tessaline
