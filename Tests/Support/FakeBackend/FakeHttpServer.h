#pragma once

#include "Tessaline/Core/Clock.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <deque>
#include <functional>
#include <utility>

namespace Tessaline::Testing {

// One request as the fake server saw it.
struct RecordedRequest
{
    QByteArray method;
    QString path;
    // The path as it came, percent-escapes and all.
    QString encodedPath;
    QUrlQuery query;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The first value of a header, compared without regard to case.
    [[nodiscard]] QByteArray header(const QByteArray &name) const;
    // The body as a JSON object (empty when it is none).
    [[nodiscard]] QJsonObject json() const;
    // The body as form fields.
    [[nodiscard]] QUrlQuery form() const;
    // The token after "Bearer " in "Authorization"; empty without one.
    [[nodiscard]] QString bearerToken() const;
};

// What the fake does with one request: answer with a status, headers and a
// body (after a delay on the server's clock), or drop the connection. A body
// given in blocks goes out as it would from a slow or failing peer: the head
// at once, then each block `blockGap` after the previous one (the first at
// once), and then the ending.
struct FakeResponse
{
    // What happens after the last block.
    enum class Ending {
        complete,
        // The connection is closed short of the declared length.
        closed,
        // The connection is reset (TCP RST) short of the declared length.
        reset,
        // Nothing more is sent, and the connection stays open.
        heldOpen,
        // The body never ends: no length is announced, and blocks of "x"
        // follow as fast as the peer takes them, until it closes.
        endless,
    };

    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<std::pair<QByteArray, QByteArray>> headers;
    Duration delay = Duration::zero();
    // Close the connection without answering.
    bool dropConnection = false;
    // A body sent in blocks (instead of `body`).
    QList<QByteArray> blocks;
    Duration blockGap = Duration::zero();
    Ending ending = Ending::complete;
    // The "Content-Length" announced for a body in blocks; -1: the blocks' total.
    qint64 declaredLength = -1;

    [[nodiscard]] static FakeResponse json(const QJsonValue &value, int status = 200);
    [[nodiscard]] static FakeResponse text(const QByteArray &body, int status = 200, QByteArray contentType = "text/plain");
    [[nodiscard]] static FakeResponse empty(int status);
    [[nodiscard]] static FakeResponse dropped();
    [[nodiscard]] FakeResponse after(Duration wait) const;
    [[nodiscard]] FakeResponse withHeader(QByteArray name, QByteArray value) const;
    [[nodiscard]] static FakeResponse inBlocks(QList<QByteArray> blocks, Duration gap, int status = 200,
                                               QByteArray contentType = "application/octet-stream");
    // A body without end (Ending::endless), after the blocks if any.
    [[nodiscard]] static FakeResponse endless(int status = 200, QByteArray contentType = "application/json");
    // After the blocks, the body ends as `ending` says, having announced
    // `length` bytes.
    [[nodiscard]] FakeResponse endingWith(Ending end, qint64 length) const;
};

// A scriptable HTTP server on 127.0.0.1 (port 0 unless told otherwise) for
// tests and local development. Every request is recorded. For each request
// the first of these answers:
//   1. a one-shot response queued for its method and path (enqueue), in order;
//   2. the handler routed for its method and path (route);
//   3. 404 with {"error": {"message": "Not found."}}.
// Delays run on the clock the server was given, so a test on a manual clock
// decides when a delayed answer goes out.
class FakeHttpServer : public QAbstractHttpServer
{
    Q_OBJECT
public:
    using Handler = std::function<FakeResponse(const RecordedRequest &)>;

    explicit FakeHttpServer(Clock &clock, QObject *parent = nullptr);
    ~FakeHttpServer() override;

    // Listens on 127.0.0.1; false when the port is taken.
    bool listen(quint16 port = 0);
    [[nodiscard]] quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>".
    [[nodiscard]] QUrl baseURL() const;
    [[nodiscard]] QUrl url(const QString &path) const;

    void route(const QByteArray &method, const QString &path, Handler handler);
    // A handler for every path that begins with `prefix` and has no route
    // of its own; the longest matching prefix answers.
    void routePrefix(const QByteArray &method, const QString &prefix, Handler handler);
    void enqueue(const QByteArray &method, const QString &path, FakeResponse response);

    [[nodiscard]] const QList<RecordedRequest> &requests() const { return m_requests; }
    [[nodiscard]] QList<RecordedRequest> requests(const QByteArray &method, const QString &path) const;
    [[nodiscard]] int count(const QByteArray &method, const QString &path) const;
    void clearRequests() { m_requests.clear(); }

    [[nodiscard]] Clock &clock() const { return m_clock; }
    // The bytes of endless bodies sent so far (heads not counted), for
    // tests that show a reader stopped taking them.
    [[nodiscard]] qint64 endlessBytesSent() const { return m_endlessBytesSent; }

Q_SIGNALS:
    void requestReceived(const QByteArray &method, const QString &path);

protected:
    // A WebSocket upgrade request: true hands the connection to the
    // server's WebSocket side (Qt then answers the handshake); false answers
    // it with upgradeRefusal() instead.
    virtual bool acceptsWebSocket(const RecordedRequest &request);
    [[nodiscard]] virtual FakeResponse upgradeRefusal(const RecordedRequest &request);

    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    using Key = std::pair<QByteArray, QString>;
    void answer(const QHttpServerRequest &request, QTcpSocket *socket, const FakeResponse &response);
    [[nodiscard]] Handler prefixHandler(const QByteArray &method, const QString &path) const;
    void sendInBlocks(QTcpSocket *socket, const FakeResponse &response);

    Clock &m_clock;
    quint16 m_port = 0;
    qint64 m_endlessBytesSent = 0;
    QList<RecordedRequest> m_requests;
    QHash<QString, Handler> m_routes;
    QList<std::pair<std::pair<QByteArray, QString>, Handler>> m_prefixRoutes;
    QHash<QString, std::deque<FakeResponse>> m_queued;
};

} // namespace Tessaline::Testing
