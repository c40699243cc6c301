#pragma once

#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Outcome.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include "Tessaline/Core/Coroutines.h"

#include <expected>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace Tessaline {

// The one-shot HTTP server that receives a browser sign-in's redirect on the
// IPv4 loopback address: it answers the browser with a small page and hands
// the authorization code (or the provider's refusal) to the waiting sign-in.
// One listener per sign-in attempt; never restarted.
class LoopbackRedirectListener : public QObject
{
    Q_OBJECT
public:
    struct Redirect
    {
        QString code;
        // The "state" query value as received.
        std::optional<QString> state;
    };

    struct ListenerError
    {
        enum class Kind {
            failedToStart,
            denied,
            timedOut,
        };
        Kind kind = Kind::timedOut;
        QString payload;

        [[nodiscard]] QString description() const;
        friend bool operator==(const ListenerError &, const ListenerError &) = default;
    };

    // The most a request may send before it is read as it is.
    static constexpr qsizetype maximumRequestSize = 8192;
    // How long, after a request's first bytes, the listener waits for the
    // end of its request line before reading what arrived as it is.
    static constexpr Duration requestLineWait = std::chrono::seconds(2);

    // What one request asks: the redirect (with its code, or the provider's
    // refusal, or neither), another path, or nothing readable.
    struct Request
    {
        enum class Kind {
            badRequest,
            notFound,
            redirect,
            denied,
            noCode,
        };
        Kind kind = Kind::badRequest;
        // The code (redirect only) and, on the redirect path, the state.
        Redirect redirect;
        // The provider's "error" value, for denied.
        QString error;
    };
    // Reads a request's bytes as received (its request line is what counts).
    [[nodiscard]] static Request readRequest(const QByteArray &bytes, const QString &redirectPath);

    // `logoPNG`: the brand image of the answer page; empty: the text brand.
    LoopbackRedirectListener(QString redirectPath, Clock &clock, QByteArray logoPNG = {}, QObject *parent = nullptr);
    ~LoopbackRedirectListener() override;

    // Listens on 127.0.0.1 at the fixed port, or a free one; returns the port.
    [[nodiscard]] std::expected<quint16, ListenerError> start(std::optional<quint16> fixedPort = std::nullopt);
    // Only a request on the redirect path whose "state" is exactly `state`
    // is the provider's answer to this sign-in. Any other (another program
    // on this machine, or a web page that found the port) is answered with
    // an error page and decides nothing: the listener waits on for the real
    // one. Without it, every request on the path counts.
    void expectState(QString state);
    // The redirect, the provider's refusal, or timedOut when nothing arrived
    // within `timeout` on the clock (also at once when the outcome was
    // already decided before this call).
    [[nodiscard]] QCoro::Task<std::expected<Redirect, ListenerError>> awaitRedirect(Duration timeout);
    // Stops listening and closes every connection gracefully (answers already
    // queued still reach the browser). Decides nothing.
    void cancel();

    [[nodiscard]] bool isListening() const;

    // The answer page for a title and a message (fixed texts, never request data).
    [[nodiscard]] static QByteArray page(const QString &title, const QString &message, const QByteArray &logoPNG);

private:
    using Result = std::expected<Redirect, ListenerError>;

    void accept();
    void receive(QTcpSocket *socket);
    void readWhatArrived(QTcpSocket *socket);
    void handle(QTcpSocket *socket, const QByteArray &request);
    void respond(QTcpSocket *socket, const QByteArray &body);
    void settle(Result result);

    QString m_redirectPath;
    Clock &m_clock;
    QByteArray m_logoPNG;
    QTcpServer *m_server = nullptr;
    QList<QPointer<QTcpSocket>> m_connections;
    // Connections whose request is still arriving: the bytes so far, and
    // the end of the wait for the rest of the request line.
    struct PendingRequest
    {
        QByteArray bytes;
        ScheduledWork wait;
    };
    QHash<QTcpSocket *, PendingRequest> m_pending;
    std::shared_ptr<Outcome<Result>> m_waiter;
    ScheduledWork m_timer;
    bool m_settled = false;
    std::optional<QString> m_expectedState;
};

} // namespace Tessaline
