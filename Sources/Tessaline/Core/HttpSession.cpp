#include "Tessaline/Core/HttpSession.h"

#include <QBuffer>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <QCoro/QCoroNetworkReply>

#include <memory>

namespace Tessaline {

QByteArray HttpResponse::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

HttpSession::HttpSession(Clock &clock, QObject *parent) : QObject(parent), m_clock(clock)
{
    // Replies are never cached, and time-outs belong to the clock.
    m_manager.setTransferTimeout(0);
}

HttpSession::~HttpSession() = default;

QCoro::Task<std::expected<HttpResponse, TransportError>> HttpSession::send(HttpRequest request)
{
    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);

    QNetworkReply *reply = nullptr;
    if (request.body.isEmpty() && (request.method == "GET" || request.method == "HEAD" || request.method == "DELETE"))
        reply = m_manager.sendCustomRequest(networkRequest, request.method);
    else
        reply = m_manager.sendCustomRequest(networkRequest, request.method, request.body);
    std::unique_ptr<QNetworkReply> owned(reply);

    auto timedOut = std::make_shared<bool>(false);
    QPointer<QNetworkReply> guard(reply);
    ScheduledWork deadline = m_clock.schedule(
        request.timeout,
        [guard, timedOut] {
            if (guard && guard->isRunning()) {
                *timedOut = true;
                guard->abort();
            }
        },
        reply);

    co_await reply;
    deadline.cancel();

    if (*timedOut)
        co_return std::unexpected(TransportError{TransportError::timedOut, QStringLiteral("The request timed out.")});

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
