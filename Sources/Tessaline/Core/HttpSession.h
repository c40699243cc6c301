#pragma once

#include "Tessaline/Core/Cancellation.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/TransportError.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include "Tessaline/Core/Coroutines.h"

#include <coroutine>
#include <expected>
#include <memory>
#include <optional>
#include <utility>

namespace Tessaline {

struct HttpRequest
{
    QByteArray method = "GET";
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Measured on the session's clock; the request is abandoned with
    // TransportError::timedOut when it has not finished by then. For a
    // streamed request (HttpSession::open) it is the longest wait for the
    // next sign of life: the response head or the next block of the body.
    Duration timeout = std::chrono::seconds(60);
    // Absent: the whole body is read. Otherwise the body is read up to this
    // many bytes and one more; when more arrive the request is abandoned
    // there and the response carries the bytes read (one more than the
    // limit), so the caller sees that it was too long.
    std::optional<qint64> maxBodyBytes;
    // Without maxBodyBytes, the most of a body that is read at all: past it
    // the request is abandoned (nothing more is read) and fails with
    // TransportError::dataLengthExceedsMaximum. Far above any reply the
    // application expects; a reader that knows its replies' size sets less.
    qint64 maximumBodySize = defaultMaximumBodySize;
    static constexpr qint64 defaultMaximumBodySize = qint64(64) << 20;
    // Whether redirects are followed (to addresses no less safe than the
    // request's); without, a redirect is the response.
    bool followRedirects = true;
    // Cancelling it aborts the request (HttpSession::send), which then fails
    // with TransportError::cancelled; inert by default. A stream
    // (HttpSession::open) is stopped with HttpStream::cancel.
    CancellationHandle cancellation;
};

struct HttpResponse
{
    // The HTTP status; 0 when the reply was not an HTTP reply.
    int status = 0;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;

    // The first value of a header, compared without regard to case.
    [[nodiscard]] QByteArray header(const QByteArray &name) const;
    [[nodiscard]] bool isSuccess() const { return status >= 200 && status <= 299; }
};

// Whether the application may send to an address at all: https with a host,
// or plain http to a loopback host only (anything else would carry what it
// sends in the clear).
[[nodiscard]] bool isSecureOrLoopback(const QUrl &url);

// A request whose response is read as it arrives: the head (status and
// headers) first, then the body block by block. Each wait is bounded by the
// request's time-out, counted afresh from the last sign of life, on the
// session's clock. Destroying the stream, or cancel(), abandons the request.
// Used from the session's thread only, by one reader at a time.
class HttpStream : public QObject
{
    Q_OBJECT
public:
    ~HttpStream() override;

    // The status and headers (an empty body), or the failure below HTTP
    // that came first.
    [[nodiscard]] QCoro::Task<std::expected<HttpResponse, TransportError>> head();
    // The body received since the previous call, waiting while none has
    // arrived; empty once the body is complete. A connection lost before
    // the end, a time-out or a cancellation is a TransportError.
    [[nodiscard]] QCoro::Task<std::expected<QByteArray, TransportError>> next();
    // Abandons the request: a waiting or later read fails with
    // TransportError::cancelled.
    void cancel();

private:
    friend class HttpSession;
    HttpStream(Clock &clock, QNetworkReply *reply, Duration inactivity, std::shared_ptr<const bool> closing);

    class Change;
    void armDeadline();
    void headArrived();
    void bodyArrived();
    void replyFinished();
    void abandon(TransportError error);
    void wake();
    void resumeReader();

    Clock &m_clock;
    QPointer<QNetworkReply> m_reply;
    Duration m_inactivity;
    // The session's: set while it goes away.
    std::shared_ptr<const bool> m_closing;
    ScheduledWork m_deadline;
    std::optional<HttpResponse> m_head;
    QByteArray m_buffer;
    bool m_finished = false;
    std::optional<TransportError> m_error;
    std::coroutine_handle<> m_waiter;
};

// The application's shared HTTP session: one QNetworkAccessManager for the
// main thread, with every time-out on the injected clock. A reply with an HTTP
// status is a response, whatever the status; only failures below HTTP are
// TransportErrors.
class HttpSession : public QObject
{
    Q_OBJECT
public:
    explicit HttpSession(Clock &clock, QObject *parent = nullptr);
    ~HttpSession() override;

    [[nodiscard]] QCoro::Task<std::expected<HttpResponse, TransportError>> send(HttpRequest request);
    // Starts a request whose response is read as it arrives.
    [[nodiscard]] std::unique_ptr<HttpStream> open(const HttpRequest &request);

    [[nodiscard]] Clock &clock() const { return m_clock; }
    [[nodiscard]] QNetworkAccessManager &manager() { return m_manager; }

private:
    Clock &m_clock;
    QNetworkAccessManager m_manager;
    // Set while the session goes away (see the destructor).
    std::shared_ptr<bool> m_closing = std::make_shared<bool>(false);
};

} // namespace Tessaline
