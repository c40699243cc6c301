#include "Tessaline/Features/Integrations/LoopbackRedirectListener.h"

#include "Tessaline/Core/Logging.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

TESSALINE_LOGGING_CATEGORY(lcLoopback, "OAuthLoopback")

namespace Tessaline {

namespace {

const QString cancelledTitle = QStringLiteral("Sign-in cancelled");
const QString cancelledMessage = QStringLiteral("You can close this window and try again.");
const QString connectedTitle = QStringLiteral("Connected to Tessaline");
const QString connectedMessage = QStringLiteral("You can close this window and return to the notch.");
const QString failedTitle = QStringLiteral("Something went wrong");
const QString failedMessage = QStringLiteral("No authorization code was returned.");
const QString strangerMessage = QStringLiteral("This page is not part of the sign-in Tessaline is waiting for.");

// The first query item of that name with a value; an item without "="
// counts as absent.
std::optional<QString> queryValue(const QUrl &url, const QString &name)
{
    const QString query = url.query(QUrl::FullyEncoded);
    if (query.isEmpty())
        return std::nullopt;
    for (const QString &item : query.split(QLatin1Char('&'))) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        const QString key = QUrl::fromPercentEncoding(item.left(equals < 0 ? item.size() : equals).toUtf8());
        if (key != name)
            continue;
        if (equals < 0)
            return std::nullopt;
        return QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8());
    }
    return std::nullopt;
}

} // namespace

QString LoopbackRedirectListener::ListenerError::description() const
{
    switch (kind) {
    case Kind::failedToStart:
        return QStringLiteral("Couldn't start the local sign-in listener: ") + payload;
    case Kind::denied:
        return QStringLiteral("Sign-in was cancelled (") + payload + QStringLiteral(").");
    case Kind::timedOut:
        return QStringLiteral("Sign-in timed out. The browser window was never completed.");
    }
    return {};
}

LoopbackRedirectListener::LoopbackRedirectListener(QString redirectPath, Clock &clock, QByteArray logoPNG,
                                                   QObject *parent)
    : QObject(parent), m_redirectPath(std::move(redirectPath)), m_clock(clock), m_logoPNG(std::move(logoPNG))
{
}

LoopbackRedirectListener::~LoopbackRedirectListener()
{
    m_timer.cancel();
    cancel();
    // A wait still running ends now, as if nothing had arrived: it would
    // otherwise never end.
    if (auto waiter = std::exchange(m_waiter, nullptr))
        waiter->settle(std::unexpected(ListenerError{ListenerError::Kind::timedOut, {}}));
}

std::expected<quint16, LoopbackRedirectListener::ListenerError> LoopbackRedirectListener::start(std::optional<quint16> fixedPort)
{
    auto *server = new QTcpServer(this);
    // Loopback only: nothing outside this machine can reach the redirect.
    if (!server->listen(QHostAddress::LocalHost, fixedPort.value_or(0))) {
        const QString reason = server->errorString();
        delete server;
        return std::unexpected(ListenerError{ListenerError::Kind::failedToStart, reason});
    }
    if (server->serverPort() == 0) {
        delete server;
        return std::unexpected(ListenerError{ListenerError::Kind::failedToStart, QStringLiteral("no port assigned")});
    }
    m_server = server;
    connect(server, &QTcpServer::newConnection, this, &LoopbackRedirectListener::accept);
    return server->serverPort();
}

bool LoopbackRedirectListener::isListening() const
{
    return m_server && m_server->isListening();
}

void LoopbackRedirectListener::accept()
{
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket *socket = m_server->nextPendingConnection();
        socket->setParent(this);
        m_connections.append(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { receive(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this, socket] {
            if (auto it = m_pending.find(socket); it != m_pending.end()) {
                it->wait.cancel();
                m_pending.erase(it);
            }
        });
        m_pending.insert(socket, {});
    }
}

void LoopbackRedirectListener::receive(QTcpSocket *socket)
{
    auto it = m_pending.find(socket);
    if (it == m_pending.end()) {
        socket->readAll(); // already answered
        return;
    }
    const bool first = it->bytes.isEmpty();
    it->bytes.append(socket->read(maximumRequestSize - it->bytes.size()));
    // The request line may arrive in several packets: read until it is
    // complete (or the request is as long as a request may be), but a
    // sender that goes silent in the middle of it is answered from what it
    // sent once the wait after its first bytes is over.
    if (!it->bytes.contains('\n') && it->bytes.size() < maximumRequestSize) {
        if (first && !it->bytes.isEmpty())
            it->wait = m_clock.schedule(requestLineWait, [this, socket] { readWhatArrived(socket); }, socket);
        return;
    }
    readWhatArrived(socket);
}

void LoopbackRedirectListener::readWhatArrived(QTcpSocket *socket)
{
    auto it = m_pending.find(socket);
    if (it == m_pending.end())
        return;
    it->wait.cancel();
    const QByteArray request = std::move(it->bytes);
    m_pending.erase(it);
    handle(socket, request);
}

LoopbackRedirectListener::Request LoopbackRedirectListener::readRequest(const QByteArray &bytes,
                                                                         const QString &redirectPath)
{
    const QString text = QString::fromUtf8(bytes);
    QString firstLine;
    for (const QString &line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        firstLine = line;
        break;
    }
    const QStringList pieces = firstLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return {Request::Kind::badRequest, {}, {}};
    const QUrl url(QStringLiteral("http://127.0.0.1") + pieces.at(1), QUrl::StrictMode);
    if (!url.isValid())
        return {Request::Kind::badRequest, {}, {}};
    if (url.path() != redirectPath)
        return {Request::Kind::notFound, {}, {}};
    const std::optional<QString> state = queryValue(url, QStringLiteral("state"));
    if (const auto error = queryValue(url, QStringLiteral("error")))
        return {Request::Kind::denied, Redirect{{}, state}, *error};
    if (const auto code = queryValue(url, QStringLiteral("code")))
        return {Request::Kind::redirect, Redirect{*code, state}, {}};
    return {Request::Kind::noCode, Redirect{{}, state}, {}};
}

void LoopbackRedirectListener::expectState(QString state)
{
    m_expectedState = std::move(state);
}

void LoopbackRedirectListener::handle(QTcpSocket *socket, const QByteArray &bytes)
{
    Request request = readRequest(bytes, m_redirectPath);
    const bool onPath = request.kind != Request::Kind::badRequest && request.kind != Request::Kind::notFound;
    if (onPath && m_expectedState && request.redirect.state != m_expectedState) {
        qCInfo(lcLoopback) << "a request on the redirect path without this sign-in's state; waiting on";
        respond(socket, page(failedTitle, strangerMessage, m_logoPNG));
        return;
    }
    switch (request.kind) {
    case Request::Kind::badRequest:
        respond(socket, QByteArrayLiteral("Bad request."));
        return;
    case Request::Kind::notFound:
        respond(socket, QByteArrayLiteral("Not found."));
        return;
    case Request::Kind::denied:
        qCInfo(lcLoopback) << "the provider refused the sign-in";
        respond(socket, page(cancelledTitle, cancelledMessage, m_logoPNG));
        settle(std::unexpected(ListenerError{ListenerError::Kind::denied, std::move(request.error)}));
        return;
    case Request::Kind::redirect:
        qCInfo(lcLoopback) << "redirect received";
        respond(socket, page(connectedTitle, connectedMessage, m_logoPNG));
        settle(std::move(request.redirect));
        return;
    case Request::Kind::noCode:
        qCInfo(lcLoopback) << "redirect without a code";
        respond(socket, page(failedTitle, failedMessage, m_logoPNG));
        settle(std::unexpected(ListenerError{ListenerError::Kind::denied, QStringLiteral("no code returned")}));
        return;
    }
}

void LoopbackRedirectListener::respond(QTcpSocket *socket, const QByteArray &body)
{
    QByteArray message = QByteArrayLiteral("HTTP/1.1 200 OK\r\n"
                                           "Content-Type: text/html; charset=utf-8\r\n"
                                           "Content-Length: ")
        + QByteArray::number(body.size()) + QByteArrayLiteral("\r\nConnection: close\r\n\r\n") + body;
    socket->write(message);
    // Closes once everything written has gone out.
    socket->disconnectFromHost();
}

void LoopbackRedirectListener::settle(Result result)
{
    if (m_settled)
        return;
    m_settled = true;
    m_timer.cancel();
    cancel();
    // The waiter resumes from the event loop, never inside this listener's
    // own socket callbacks: it may well destroy the listener.
    if (auto waiter = std::exchange(m_waiter, nullptr))
        QMetaObject::invokeMethod(
            this, [waiter = std::move(waiter), result = std::move(result)] { waiter->settle(result); },
            Qt::QueuedConnection);
}

QCoro::Task<std::expected<LoopbackRedirectListener::Redirect, LoopbackRedirectListener::ListenerError>>
LoopbackRedirectListener::awaitRedirect(Duration timeout)
{
    if (m_settled)
        co_return std::unexpected(ListenerError{ListenerError::Kind::timedOut, {}});
    auto waiter = std::make_shared<Outcome<Result>>();
    m_waiter = waiter;
    m_timer.cancel();
    m_timer = m_clock.schedule(
        timeout, [this] { settle(std::unexpected(ListenerError{ListenerError::Kind::timedOut, {}})); }, this);
    co_return co_await waiter->wait();
}

void LoopbackRedirectListener::cancel()
{
    if (m_server) {
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
    for (const QPointer<QTcpSocket> &socket : std::exchange(m_connections, {}))
        if (socket)
            socket->disconnectFromHost();
    for (PendingRequest &pending : m_pending)
        pending.wait.cancel();
    m_pending.clear();
}

QByteArray LoopbackRedirectListener::page(const QString &title, const QString &message, const QByteArray &logoPNG)
{
    QString brand;
    if (!logoPNG.isEmpty()) {
        brand = QStringLiteral("<svg class=\"brand\" viewBox=\"369 74 840 169\" role=\"img\" aria-label=\"Tessaline\" "
                               "xmlns=\"http://www.w3.org/2000/svg\"><image width=\"1620\" height=\"388\" "
                               "href=\"data:image/png;base64,")
            + QString::fromLatin1(logoPNG.toBase64()) + QStringLiteral("\"/></svg>");
    } else {
        brand = QStringLiteral("<div class=\"brand-fallback\">Tessaline</div>");
    }
    const QString html =
        QStringLiteral(
            "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<meta name=\"theme-color\" content=\"#050505\">\n<title>Tessaline</title>\n<style>\n"
            ":root { color-scheme: dark; }\n"
            "* { box-sizing: border-box; }\n"
            "body { margin: 0; min-height: 100vh; display: grid; place-items: center; background: #050505; "
            "color: #f7f7f8; font-family: -apple-system, BlinkMacSystemFont, \"Segoe UI\", system-ui, sans-serif; "
            "-webkit-font-smoothing: antialiased; -moz-osx-font-smoothing: grayscale; }\n"
            "main { width: min(100%, 600px); padding: 48px 28px; text-align: center; }\n"
            ".brand { display: block; width: min(58vw, 224px); margin: 0 auto 56px; }\n"
            ".brand-fallback { font-size: 28px; font-weight: 300; margin-bottom: 56px; }\n"
            "h1 { font-size: clamp(32px, 5vw, 42px); font-weight: 300; line-height: 1.12; "
            "letter-spacing: -0.045em; margin: 0; }\n"
            "p { max-width: 420px; margin: 16px auto 0; color: #a9a9b0; font-size: 16px; font-weight: 300; "
            "line-height: 1.55; }\n"
            "</style>\n</head>\n<body>\n<main>\n")
        + brand + QStringLiteral("\n<h1>") + title + QStringLiteral("</h1>\n<p>") + message
        + QStringLiteral("</p>\n</main>\n</body>\n</html>\n");
    return html.toUtf8();
}

} // namespace Tessaline
