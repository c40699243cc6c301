#include "FakeHttpServer.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

#include <sys/socket.h>

namespace Tessaline::Testing {

namespace {

QString keyOf(const QByteArray &method, const QString &path)
{
    return QString::fromLatin1(method.toUpper()) + QLatin1Char(' ') + path;
}

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    default:
        return "UNKNOWN";
    }
}

void write(QHttpServerResponder &responder, const FakeResponse &response)
{
    responder.writeStatusLine(QHttpServerResponder::StatusCode(response.status));
    if (!response.contentType.isEmpty())
        responder.writeHeader("Content-Type", response.contentType);
    for (const auto &[name, value] : response.headers)
        responder.writeHeader(name, value);
    responder.writeHeader("Content-Length", QByteArray::number(response.body.size()));
    responder.writeBody(response.body);
}

} // namespace

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

QJsonObject RecordedRequest::json() const
{
    return QJsonDocument::fromJson(body).object();
}

QUrlQuery RecordedRequest::form() const
{
    QByteArray text = body;
    text.replace('+', ' ');
    return QUrlQuery(QString::fromUtf8(text));
}

QString RecordedRequest::bearerToken() const
{
    const QByteArray value = header("Authorization");
    if (!value.startsWith("Bearer "))
        return {};
    return QString::fromUtf8(value.mid(7));
}

FakeResponse FakeResponse::json(const QJsonValue &value, int status)
{
    FakeResponse response;
    response.status = status;
    response.body = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                    : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    return response;
}

FakeResponse FakeResponse::text(const QByteArray &body, int status, QByteArray contentType)
{
    FakeResponse response;
    response.status = status;
    response.body = body;
    response.contentType = std::move(contentType);
    return response;
}

FakeResponse FakeResponse::empty(int status)
{
    FakeResponse response;
    response.status = status;
    response.contentType.clear();
    return response;
}

FakeResponse FakeResponse::dropped()
{
    FakeResponse response;
    response.dropConnection = true;
    return response;
}

FakeResponse FakeResponse::after(Duration wait) const
{
    FakeResponse response = *this;
    response.delay = wait;
    return response;
}

FakeResponse FakeResponse::withHeader(QByteArray name, QByteArray value) const
{
    FakeResponse response = *this;
    response.headers.append({std::move(name), std::move(value)});
    return response;
}

FakeResponse FakeResponse::inBlocks(QList<QByteArray> blocks, Duration gap, int status, QByteArray contentType)
{
    FakeResponse response;
    response.status = status;
    response.blocks = std::move(blocks);
    response.blockGap = gap;
    response.contentType = std::move(contentType);
    return response;
}

FakeResponse FakeResponse::endless(int status, QByteArray contentType)
{
    FakeResponse response;
    response.status = status;
    response.contentType = std::move(contentType);
    response.ending = Ending::endless;
    return response;
}

FakeResponse FakeResponse::endingWith(Ending end, qint64 length) const
{
    FakeResponse response = *this;
    response.ending = end;
    response.declaredLength = length;
    return response;
}

FakeHttpServer::FakeHttpServer(Clock &clock, QObject *parent) : QAbstractHttpServer(parent), m_clock(clock) {}

FakeHttpServer::~FakeHttpServer() = default;

bool FakeHttpServer::listen(quint16 port)
{
    auto *server = new QTcpServer(this);
    if (!server->listen(QHostAddress::LocalHost, port)) {
        delete server;
        return false;
    }
    bind(server);
    m_port = server->serverPort();
    return true;
}

QUrl FakeHttpServer::baseURL() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

QUrl FakeHttpServer::url(const QString &path) const
{
    QUrl result = baseURL();
    result.setPath(path);
    return result;
}

void FakeHttpServer::route(const QByteArray &method, const QString &path, Handler handler)
{
    m_routes.insert(keyOf(method, path), std::move(handler));
}

void FakeHttpServer::enqueue(const QByteArray &method, const QString &path, FakeResponse response)
{
    m_queued[keyOf(method, path)].push_back(std::move(response));
}

QList<RecordedRequest> FakeHttpServer::requests(const QByteArray &method, const QString &path) const
{
    QList<RecordedRequest> matching;
    for (const RecordedRequest &request : m_requests)
        if (request.method == method.toUpper() && request.path == path)
            matching << request;
    return matching;
}

int FakeHttpServer::count(const QByteArray &method, const QString &path) const
{
    return int(requests(method, path).size());
}

void FakeHttpServer::routePrefix(const QByteArray &method, const QString &prefix, Handler handler)
{
    m_prefixRoutes.append({{method, prefix}, std::move(handler)});
}

FakeHttpServer::Handler FakeHttpServer::prefixHandler(const QByteArray &method, const QString &path) const
{
    Handler best;
    qsizetype longest = -1;
    for (const auto &[key, handler] : m_prefixRoutes)
        if (key.first == method && path.startsWith(key.second) && key.second.size() > longest) {
            best = handler;
            longest = key.second.size();
        }
    return best;
}

bool FakeHttpServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    RecordedRequest recorded;
    recorded.method = methodName(request.method());
    recorded.path = request.url().path();
    recorded.encodedPath = request.url().path(QUrl::FullyEncoded);
    recorded.query = request.query();
    for (const auto &[name, value] : request.headers())
        recorded.headers.append({name, value});
    recorded.body = request.body();
    m_requests.append(recorded);

    if (request.value("Upgrade").compare("websocket", Qt::CaseInsensitive) == 0) {
        // Qt takes the connection over when this returns true (nothing may
        // be written then); otherwise it closes the connection once the
        // refusal written here has gone out.
        Q_EMIT requestReceived(recorded.method, recorded.path);
        if (acceptsWebSocket(recorded))
            return true;
        answer(request, socket, upgradeRefusal(recorded));
        return false;
    }

    const QString key = keyOf(recorded.method, recorded.path);
    FakeResponse response;
    if (auto queued = m_queued.find(key); queued != m_queued.end() && !queued->empty()) {
        response = std::move(queued->front());
        queued->pop_front();
    } else if (auto handler = m_routes.constFind(key); handler != m_routes.cend()) {
        // A copy: the handler may route further paths while it runs.
        const Handler run = *handler;
        response = run(recorded);
    } else if (const Handler prefixed = prefixHandler(recorded.method, recorded.path)) {
        response = prefixed(recorded);
    } else {
        response = FakeResponse::json(QJsonObject{{QStringLiteral("error"),
                                                   QJsonObject{{QStringLiteral("message"), QStringLiteral("Not found.")}}}},
                                      404);
    }
    Q_EMIT requestReceived(recorded.method, recorded.path);

    if (!response.blocks.isEmpty() || response.ending != FakeResponse::Ending::complete) {
        if (response.delay <= Duration::zero()) {
            sendInBlocks(socket, response);
            return true;
        }
        m_clock.schedule(
            response.delay,
            [this, guard = QPointer<QTcpSocket>(socket), response] {
                if (guard)
                    sendInBlocks(guard, response);
            },
            this);
        return true;
    }
    if (response.delay <= Duration::zero()) {
        answer(request, socket, response);
        return true;
    }
    // The responder must outlive this call: keep it, and the socket guarded.
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    QPointer<QTcpSocket> guard(socket);
    m_clock.schedule(
        response.delay,
        [responder, guard, response] {
            if (!guard)
                return;
            if (response.dropConnection)
                guard->abort();
            else
                write(*responder, response);
        },
        this);
    return true;
}

void FakeHttpServer::answer(const QHttpServerRequest &request, QTcpSocket *socket, const FakeResponse &response)
{
    if (response.dropConnection) {
        socket->abort();
        return;
    }
    QHttpServerResponder responder = makeResponder(request, socket);
    write(responder, response);
}

void FakeHttpServer::sendInBlocks(QTcpSocket *socket, const FakeResponse &response)
{
    qint64 total = 0;
    for (const QByteArray &block : response.blocks)
        total += block.size();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
    if (!response.contentType.isEmpty())
        head += "Content-Type: " + response.contentType + "\r\n";
    for (const auto &[name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    if (response.ending == FakeResponse::Ending::endless)
        head += "Connection: close\r\n\r\n";
    else
        head += "Content-Length: " + QByteArray::number(response.declaredLength >= 0 ? response.declaredLength : total)
            + "\r\n\r\n";
    socket->write(head);

    struct Sending
    {
        QPointer<QTcpSocket> socket;
        FakeResponse response;
        qsizetype next = 0;
    };
    auto sending = std::make_shared<Sending>(Sending{socket, response});
    auto step = std::make_shared<std::function<void()>>();
    *step = [this, sending, weakStep = std::weak_ptr<std::function<void()>>(step)] {
        QTcpSocket *peer = sending->socket;
        if (!peer)
            return;
        const FakeResponse &r = sending->response;
        while (sending->next < r.blocks.size()) {
            peer->write(r.blocks.at(sending->next++));
            if (sending->next < r.blocks.size() && r.blockGap > Duration::zero()) {
                peer->flush();
                // The scheduled work keeps the chain alive.
                if (auto again = weakStep.lock())
                    m_clock.schedule(r.blockGap, [again] { (*again)(); }, this);
                return;
            }
        }
        peer->flush();
        switch (r.ending) {
        case FakeResponse::Ending::complete:
        case FakeResponse::Ending::heldOpen:
            break;
        case FakeResponse::Ending::closed:
            peer->disconnectFromHost();
            break;
        case FakeResponse::Ending::endless: {
            // A little ahead of the peer, never more: what it does not take
            // is not sent.
            const QByteArray block(64 * 1024, 'x');
            const auto more = [this, peer, block] {
                while (peer->state() == QAbstractSocket::ConnectedState && peer->bytesToWrite() < 4 * block.size()) {
                    peer->write(block);
                    m_endlessBytesSent += block.size();
                }
            };
            connect(peer, &QTcpSocket::bytesWritten, this, more);
            more();
            break;
        }
        case FakeResponse::Ending::reset: {
            // A zero linger time turns the close into a reset.
            const linger reset{1, 0};
            ::setsockopt(int(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            peer->abort();
            break;
        }
        }
    };
    (*step)();
}

bool FakeHttpServer::acceptsWebSocket(const RecordedRequest &)
{
    return false;
}

FakeResponse FakeHttpServer::upgradeRefusal(const RecordedRequest &)
{
    return FakeResponse::json(
        QJsonObject{{QStringLiteral("error"), QJsonObject{{QStringLiteral("message"), QStringLiteral("Not found.")}}}}, 404);
}

void FakeHttpServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    Q_UNUSED(request);
    Q_UNUSED(socket);
}

} // namespace Tessaline::Testing
