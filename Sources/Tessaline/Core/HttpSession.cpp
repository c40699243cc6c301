#include "Tessaline/Core/HttpSession.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <QCoro/QCoroNetworkReply>

#include <QScopeGuard>

#include <coroutine>
#include <memory>

namespace Tessaline {

QByteArray HttpResponse::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool isSecureOrLoopback(const QUrl &url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

HttpSession::HttpSession(Clock &clock, QObject *parent) : QObject(parent), m_clock(clock)
{
    // Replies are never cached, and time-outs belong to the clock.
    m_manager.setTransferTimeout(0);
}

namespace {

// Resumes the coroutine from the event loop (of the application's thread).
struct FromTheEventLoop
{
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

} // namespace

HttpSession::~HttpSession()
{
    // Requests still running end as cancelled; otherwise the manager would
    // delete their replies unfinished and the coroutines waiting on them
    // would wait forever. Their callers hear of it from the event loop, once
    // whatever is being destroyed with the session is gone and their guards
    // say so.
    *m_closing = true;
    const auto replies = m_manager.findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
    for (QNetworkReply *reply : replies) {
        if (reply->isRunning())
            reply->abort();
    }
}

QCoro::Task<std::expected<HttpResponse, TransportError>> HttpSession::send(HttpRequest request)
{
    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);

    // The manager owns its replies (and deletes them when it goes first), so
    // the reply is only ever reached through a guard.
    QPointer<QNetworkReply> reply;
    if (request.body.isEmpty() && (request.method == "GET" || request.method == "HEAD" || request.method == "DELETE"))
        reply = m_manager.sendCustomRequest(networkRequest, request.method);
    else
        reply = m_manager.sendCustomRequest(networkRequest, request.method, request.body);
    const auto cleanup = qScopeGuard([reply] {
        if (reply)
            reply->deleteLater();
    });

    auto timedOut = std::make_shared<bool>(false);
    ScheduledWork deadline = m_clock.schedule(
        request.timeout,
        [reply, timedOut] {
            if (reply && reply->isRunning()) {
                *timedOut = true;
                reply->abort();
            }
        },
        reply.data());

    const std::shared_ptr<bool> closing = m_closing;
    co_await reply.data();
    deadline.cancel();
    if (*closing) {
        if (QCoreApplication::instance())
            co_await FromTheEventLoop{};
        co_return std::unexpected(TransportError{TransportError::cancelled, QStringLiteral("The request was abandoned.")});
    }

    if (*timedOut)
        co_return std::unexpected(TransportError{TransportError::timedOut, QStringLiteral("The request timed out.")});
    if (!reply)
        co_return std::unexpected(TransportError{TransportError::cancelled, QStringLiteral("The request was abandoned.")});

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (reply->error() == QNetworkReply::NoError)
            co_return HttpResponse{};
        co_return std::unexpected(TransportError::fromNetworkReply(reply->error(), reply->errorString()));
    }

    HttpResponse response;
    response.status = status.toInt();
    response.body = reply->readAll();
    for (const auto &pair : reply->rawHeaderPairs())
        response.headers.append({pair.first, pair.second});
    co_return response;
}

} // namespace Tessaline
