#pragma once

#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/TransportError.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>

#include "Tessaline/Core/Coroutines.h"

#include <expected>
#include <memory>
#include <utility>

namespace Tessaline {

struct HttpRequest
{
    QByteArray method = "GET";
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Measured on the session's clock; the request is abandoned with
    // TransportError::timedOut when it has not finished by then.
    Duration timeout = std::chrono::seconds(60);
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

    [[nodiscard]] Clock &clock() const { return m_clock; }
    [[nodiscard]] QNetworkAccessManager &manager() { return m_manager; }

private:
    Clock &m_clock;
    QNetworkAccessManager m_manager;
    // Set while the session goes away (see the destructor).
    std::shared_ptr<bool> m_closing = std::make_shared<bool>(false);
};

} // namespace Tessaline
