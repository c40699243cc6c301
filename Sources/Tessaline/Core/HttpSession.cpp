#include "Tessaline/Core/HttpSession.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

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

// Stops a reply for good. Qt starts a request with a body from a queued
// call; an abort that comes before that call finishes the reply at once,
// but the call still runs afterwards, sends the request after all and
// finishes the reply a second time when the answer comes. Whatever Qt has
// queued for the reply is moot once it is abandoned, so it is dropped
// first.
void stop(QNetworkReply *reply)
{
    QCoreApplication::removePostedEvents(reply, QEvent::MetaCall);
    reply->abort();
}

// The end of a request, awaited once: its reply finishing, or the request
// abandoned. The coroutine resumes once, whatever the reply does later (it
// may finish again, see stop()), and nothing of the reply reaches the wait
// after it ended or went away with its coroutine.
class ReplyEnd
{
public:
    explicit ReplyEnd(QNetworkReply *reply) : m_reply(reply)
    {
        m_finished = QObject::connect(reply, &QNetworkReply::finished, reply, [this] { end(); });
    }
    ~ReplyEnd() { QObject::disconnect(m_finished); }
    ReplyEnd(const ReplyEnd &) = delete;
    ReplyEnd &operator=(const ReplyEnd &) = delete;

    [[nodiscard]] bool isOver() const { return m_over; }

    // Gives the request up: the reply stops for good, and the coroutine
    // resumes once the abort has returned, outside the reply's own code.
    void abandon()
    {
        if (m_over)
            return;
        QObject::disconnect(m_finished);
        if (m_reply)
            stop(m_reply);
        end();
    }

    // co_await end.over() resumes the coroutine when the request ends.
    struct Over
    {
        ReplyEnd &end;
        bool await_ready() const noexcept { return end.m_over; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { end.m_waiter = handle; }
        void await_resume() const noexcept {}
    };
    [[nodiscard]] Over over() { return Over{*this}; }

private:
    void end()
    {
        if (std::exchange(m_over, true))
            return;
        QObject::disconnect(m_finished);
        // Nothing of the wait is touched after the coroutine resumes: it
        // may end, and this wait with it.
        if (auto waiter = std::exchange(m_waiter, {}))
            waiter.resume();
    }

    QPointer<QNetworkReply> m_reply;
    QMetaObject::Connection m_finished;
    std::coroutine_handle<> m_waiter;
    bool m_over = false;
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
            stop(reply);
    }
}

namespace {

QNetworkReply *startReply(QNetworkAccessManager &manager, const HttpRequest &request)
{
    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    if (!request.followRedirects)
        networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    if (request.body.isEmpty() && (request.method == "GET" || request.method == "HEAD" || request.method == "DELETE"))
        return manager.sendCustomRequest(networkRequest, request.method);
    return manager.sendCustomRequest(networkRequest, request.method, request.body);
}

// Qt reports HTTP statuses as reply errors too (400 as an invalid
// operation, 404 as content not found, 500 as an internal server error…);
// with a status at hand those are the response. What went wrong below the
// status is a failure even after a status: the connection ended or broke
// before the body was whole.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    return (error > QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError)
        || error == QNetworkReply::ProtocolFailure;
}

} // namespace

QCoro::Task<std::expected<HttpResponse, TransportError>> HttpSession::send(HttpRequest request)
{
    if (request.cancellation.isCancelled())
        co_return std::unexpected(TransportError{TransportError::cancelled, QStringLiteral("The request was cancelled.")});
    // The manager owns its replies (and deletes them when it goes first), so
    // the reply is only ever reached through a guard.
    QPointer<QNetworkReply> reply = startReply(m_manager, request);
    const auto cleanup = qScopeGuard([reply] {
        if (reply)
            reply->deleteLater();
    });

    // A time-out or a cancellation gives the request up. Both refer to this
    // frame, and both are dropped before it goes (unhook).
    ReplyEnd end(reply);
    bool timedOut = false;
    bool cancelled = false;
    ScheduledWork deadline = m_clock.schedule(
        request.timeout,
        [&end, &timedOut] {
            if (end.isOver())
                return;
            timedOut = true;
            end.abandon();
        },
        reply.data());
    const std::uint64_t cancelHandler = request.cancellation.onCancel([&end, &cancelled] {
        if (end.isOver())
            return;
        cancelled = true;
        end.abandon();
    });
    const auto unhook = qScopeGuard([&deadline, &request, cancelHandler] {
        deadline.cancel();
        request.cancellation.remove(cancelHandler);
    });

    // The body is taken as it arrives, up to the limit and one byte more;
    // a body longer than that is abandoned there. Qt buffers little ahead
    // of it, so an endless body costs no more.
    struct Body
    {
        QByteArray bytes;
        bool overflowed = false;
    };
    auto body = std::make_shared<Body>();
    const qint64 limit = std::max<qint64>(0, request.maxBodyBytes.value_or(request.maximumBodySize));
    {
        const qint64 keep = limit + 1;
        reply->setReadBufferSize(std::min<qint64>(keep, qint64(1) << 20));
        QObject::connect(reply.data(), &QNetworkReply::readyRead, reply.data(), [reply, keep, body] {
            if (!reply || body->overflowed)
                return;
            body->bytes += reply->read(keep - body->bytes.size());
            if (body->bytes.size() < keep)
                return;
            body->overflowed = true;
            QMetaObject::invokeMethod(reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
        });
    }

    const std::shared_ptr<bool> closing = m_closing;
    co_await end.over();
    deadline.cancel();
    request.cancellation.remove(cancelHandler);
    if (*closing) {
        if (QCoreApplication::instance())
            co_await FromTheEventLoop{};
        co_return std::unexpected(TransportError{TransportError::cancelled, QStringLiteral("The request was abandoned.")});
    }

    if (cancelled)
        co_return std::unexpected(TransportError{TransportError::cancelled, QStringLiteral("The request was cancelled.")});
    if (timedOut)
        co_return std::unexpected(TransportError{TransportError::timedOut, QStringLiteral("The request timed out.")});
    if (!reply)
        co_return std::unexpected(TransportError{TransportError::cancelled, QStringLiteral("The request was abandoned.")});

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (reply->error() == QNetworkReply::NoError)
            co_return HttpResponse{};
        co_return std::unexpected(TransportError::fromNetworkReply(reply->error(), reply->errorString()));
    }

    // A body cut at the limit is abandoned on purpose; any other failure
    // after the status is a body that did not arrive whole.
    const QNetworkReply::NetworkError error = reply->error();
    if (isTransportFailure(error) && !body->overflowed)
        co_return std::unexpected(TransportError::fromNetworkReply(error, reply->errorString()));

    if (body->overflowed && !request.maxBodyBytes)
        co_return std::unexpected(TransportError{TransportError::dataLengthExceedsMaximum,
                                                 QStringLiteral("The reply is larger than %1 bytes.").arg(limit)});

    HttpResponse response;
    response.status = status.toInt();
    if (!body->overflowed)
        body->bytes += reply->read(limit + 1 - body->bytes.size());
    if (body->bytes.size() > limit && !request.maxBodyBytes)
        co_return std::unexpected(TransportError{TransportError::dataLengthExceedsMaximum,
                                                 QStringLiteral("The reply is larger than %1 bytes.").arg(limit)});
    response.body = std::move(body->bytes);
    for (const auto &pair : reply->rawHeaderPairs())
        response.headers.append({pair.first, pair.second});
    co_return response;
}

std::unique_ptr<HttpStream> HttpSession::open(const HttpRequest &request)
{
    return std::unique_ptr<HttpStream>(
        new HttpStream(m_clock, startReply(m_manager, request), request.timeout, m_closing));
}

// Suspends the reader until the stream changes (a head, a block, the end,
// a failure).
class HttpStream::Change
{
public:
    explicit Change(HttpStream *stream) : m_stream(stream) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { m_stream->m_waiter = handle; }
    void await_resume() const noexcept {}

private:
    HttpStream *m_stream;
};

HttpStream::HttpStream(Clock &clock, QNetworkReply *reply, Duration inactivity, std::shared_ptr<const bool> closing)
    : m_clock(clock), m_reply(reply), m_inactivity(inactivity), m_closing(std::move(closing))
{
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        headArrived();
        armDeadline();
        wake();
    });
    connect(reply, &QNetworkReply::readyRead, this, &HttpStream::bodyArrived);
    connect(reply, &QNetworkReply::finished, this, &HttpStream::replyFinished);
    armDeadline();
}

HttpStream::~HttpStream()
{
    m_deadline.cancel();
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        // Deleting a running reply abandons its request (aborting one that
        // already carries an HTTP status as its error would report twice).
        m_reply->deleteLater();
    }
}

void HttpStream::armDeadline()
{
    m_deadline.cancel();
    if (m_finished)
        return;
    m_deadline = m_clock.schedule(
        m_inactivity,
        [this] {
            if (m_finished || m_error)
                return;
            abandon(TransportError{TransportError::timedOut, QStringLiteral("The request timed out.")});
        },
        this);
}

void HttpStream::headArrived()
{
    if (m_head || !m_reply)
        return;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return;
    HttpResponse head;
    head.status = status.toInt();
    for (const auto &pair : m_reply->rawHeaderPairs())
        head.headers.append({pair.first, pair.second});
    m_head = std::move(head);
}

void HttpStream::bodyArrived()
{
    if (!m_reply || m_error)
        return;
    headArrived();
    m_buffer += m_reply->readAll();
    armDeadline();
    wake();
}

void HttpStream::replyFinished()
{
    m_deadline.cancel();
    if (!m_reply || m_finished)
        return;
    m_finished = true;
    if (!m_error) {
        headArrived();
        m_buffer += m_reply->readAll();
        const QNetworkReply::NetworkError error = m_reply->error();
        if (error != QNetworkReply::NoError && (!m_head || isTransportFailure(error)))
            m_error = TransportError::fromNetworkReply(error, m_reply->errorString());
        else if (!m_head)
            m_head = HttpResponse{};
    }
    wake();
}

void HttpStream::wake()
{
    // A stream whose session goes away ends as abandoned; its reader hears
    // of it from the event loop, not from inside the session's destruction.
    if (m_waiter && *m_closing && QCoreApplication::instance()) {
        QMetaObject::invokeMethod(this, [this] { resumeReader(); }, Qt::QueuedConnection);
        return;
    }
    resumeReader();
}

void HttpStream::resumeReader()
{
    // Nothing of the stream is touched after the reader resumes: it may
    // destroy the stream.
    if (auto waiter = std::exchange(m_waiter, {}))
        waiter.resume();
}

void HttpStream::cancel()
{
    if (m_finished || m_error)
        return;
    abandon(TransportError{TransportError::cancelled, QStringLiteral("The request was cancelled.")});
}

void HttpStream::abandon(TransportError error)
{
    m_deadline.cancel();
    m_error = std::move(error);
    // Nothing of the reply reaches the stream any more (an abort finishes it
    // at once, and one that came before its start finishes it again later),
    // and it stops for good. The reader then hears of it, outside the
    // reply's own code; it may let the stream go.
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        if (m_reply->isRunning())
            stop(m_reply);
    }
    wake();
}

QCoro::Task<std::expected<HttpResponse, TransportError>> HttpStream::head()
{
    while (!m_head && !m_error && !m_finished)
        co_await Change(this);
    if (m_head)
        co_return HttpResponse(*m_head);
    if (m_error)
        co_return std::unexpected(*m_error);
    co_return HttpResponse{};
}

QCoro::Task<std::expected<QByteArray, TransportError>> HttpStream::next()
{
    while (m_buffer.isEmpty() && !m_error && !m_finished)
        co_await Change(this);
    if (!m_buffer.isEmpty())
        co_return std::exchange(m_buffer, {});
    if (m_error)
        co_return std::unexpected(*m_error);
    co_return QByteArray();
}

} // namespace Tessaline
