#include "FakeChat.h"

#include <QJsonDocument>
#include <QWebSocket>

namespace Tessaline::Testing {

namespace ChatFrames {

QJsonObject frame(const QString &type, QJsonObject fields)
{
    fields.insert(QStringLiteral("type"), type);
    return fields;
}

QJsonObject ready()
{
    return frame(QStringLiteral("ready"));
}

QJsonObject turnStarted(const QString &conversationID)
{
    return frame(QStringLiteral("turn_started"), {{QStringLiteral("conversation_id"), conversationID}});
}

QJsonObject textDelta(const QString &text)
{
    return frame(QStringLiteral("text_delta"), {{QStringLiteral("text"), text}});
}

QJsonObject status(const QString &label, const QString &app)
{
    QJsonObject fields{{QStringLiteral("label"), label}};
    if (!app.isEmpty())
        fields.insert(QStringLiteral("app"), app);
    return frame(QStringLiteral("status"), fields);
}

QJsonObject finalAnswer(const QString &text)
{
    return frame(QStringLiteral("final_answer"), {{QStringLiteral("text"), text}});
}

QJsonObject toolCall(const QString &callID, const QString &name, const QJsonValue &arguments)
{
    return frame(QStringLiteral("tool_call"),
                 {{QStringLiteral("call_id"), callID}, {QStringLiteral("name"), name}, {QStringLiteral("arguments"), arguments}});
}

QJsonObject error(const QString &code, const QString &message)
{
    return frame(QStringLiteral("error"), {{QStringLiteral("code"), code}, {QStringLiteral("message"), message}});
}

QJsonObject turnDone()
{
    return frame(QStringLiteral("turn_done"));
}

} // namespace ChatFrames

ChatScript &ChatScript::expect(QString type)
{
    m_steps.append({Step::Kind::expect, std::move(type), {}, {}, {}, 1000, {}});
    return *this;
}

ChatScript &ChatScript::send(QJsonObject frame)
{
    m_steps.append({Step::Kind::send, {}, std::move(frame), {}, {}, 1000, {}});
    return *this;
}

ChatScript &ChatScript::sendText(QByteArray raw)
{
    m_steps.append({Step::Kind::sendText, {}, {}, std::move(raw), {}, 1000, {}});
    return *this;
}

ChatScript &ChatScript::sendBinary(QByteArray raw)
{
    m_steps.append({Step::Kind::sendBinary, {}, {}, std::move(raw), {}, 1000, {}});
    return *this;
}

ChatScript &ChatScript::wait(Duration delay)
{
    m_steps.append({Step::Kind::wait, {}, {}, {}, delay, 1000, {}});
    return *this;
}

ChatScript &ChatScript::close(int code, QString reason)
{
    m_steps.append({Step::Kind::close, {}, {}, {}, {}, code, std::move(reason)});
    return *this;
}

ChatScript &ChatScript::drop()
{
    m_steps.append({Step::Kind::drop, {}, {}, {}, {}, 1000, {}});
    return *this;
}

ChatScript ChatScript::greeting()
{
    return ChatScript().expect(QStringLiteral("hello")).send(ChatFrames::ready());
}

ChatScript ChatScript::asked()
{
    return greeting().expect(QStringLiteral("send"));
}

FakeChatSession::FakeChatSession(std::unique_ptr<QWebSocket> socket, Clock &clock, QObject *parent)
    : QObject(parent), m_socket(std::move(socket)), m_clock(clock)
{
    connect(m_socket.get(), &QWebSocket::textMessageReceived, this,
            [this](const QString &message) { onMessage(message.toUtf8()); });
    connect(m_socket.get(), &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &message) { onMessage(message); });
    connect(m_socket.get(), &QWebSocket::disconnected, this, [this] {
        if (m_closed)
            return;
        m_closed = true;
        m_clientCloseCode = int(m_socket->closeCode());
        Q_EMIT closed();
    });
}

FakeChatSession::~FakeChatSession() = default;

QUrl FakeChatSession::requestURL() const
{
    return m_socket->requestUrl();
}

QStringList FakeChatSession::receivedTypes() const
{
    QStringList types;
    for (const QJsonObject &frame : m_received)
        types << frame.value(QStringLiteral("type")).toString();
    return types;
}

QList<QJsonObject> FakeChatSession::receivedOfType(const QString &type) const
{
    QList<QJsonObject> frames;
    for (const QJsonObject &frame : m_received) {
        if (frame.value(QStringLiteral("type")).toString() == type)
            frames << frame;
    }
    return frames;
}

void FakeChatSession::play(ChatScript script)
{
    m_script = std::move(script);
    m_next = 0;
    // Frames that arrived before the script started count for its first
    // expectations.
    m_unconsumed = 0;
    advance();
}

void FakeChatSession::onMessage(const QByteArray &raw)
{
    m_receivedRaw.append(raw);
    const QJsonDocument document = QJsonDocument::fromJson(raw);
    if (document.isObject()) {
        m_received.append(document.object());
        Q_EMIT frameReceived(document.object());
    }
    advance();
}

void FakeChatSession::advance()
{
    if (m_waiting)
        return;
    while (!m_closed && m_next < m_script.steps().size()) {
        const ChatScript::Step &step = m_script.steps().at(m_next);
        switch (step.kind) {
        case ChatScript::Step::Kind::expect: {
            if (m_unconsumed >= m_received.size())
                return; // wait for the client
            const QString type = m_received.at(m_unconsumed).value(QStringLiteral("type")).toString();
            ++m_unconsumed;
            if (type != step.type)
                m_mismatches << QStringLiteral("expected %1, got %2").arg(step.type, type);
            break;
        }
        case ChatScript::Step::Kind::send:
            send(step.frame);
            break;
        case ChatScript::Step::Kind::sendText:
            sendText(step.raw);
            break;
        case ChatScript::Step::Kind::sendBinary:
            sendBinary(step.raw);
            break;
        case ChatScript::Step::Kind::wait:
            m_waiting = true;
            ++m_next;
            m_clock.schedule(
                step.delay,
                [this] {
                    m_waiting = false;
                    advance();
                },
                this);
            return;
        case ChatScript::Step::Kind::close:
            close(step.closeCode, step.closeReason);
            break;
        case ChatScript::Step::Kind::drop:
            drop();
            break;
        }
        ++m_next;
    }
}

void FakeChatSession::send(const QJsonObject &frame)
{
    m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

void FakeChatSession::sendText(const QByteArray &raw)
{
    m_socket->sendTextMessage(QString::fromUtf8(raw));
}

void FakeChatSession::sendBinary(const QByteArray &raw)
{
    m_socket->sendBinaryMessage(raw);
}

void FakeChatSession::close(int code, const QString &reason)
{
    m_socket->close(QWebSocketProtocol::CloseCode(code), reason);
}

void FakeChatSession::drop()
{
    // What was sent goes out first; then the connection ends without a
    // closing handshake.
    m_socket->flush();
    m_socket->abort();
}

} // namespace Tessaline::Testing
