#pragma once

#include "Tessaline/Core/Clock.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QWebSocket;

namespace Tessaline::Testing {

// The server's frames of the chat protocol, for scripts and handlers. Tests
// that play a missing or mistyped key build the object themselves (or send
// raw text).
namespace ChatFrames {

[[nodiscard]] QJsonObject frame(const QString &type, QJsonObject fields = {});
[[nodiscard]] QJsonObject ready();
[[nodiscard]] QJsonObject turnStarted(const QString &conversationID);
[[nodiscard]] QJsonObject textDelta(const QString &text);
[[nodiscard]] QJsonObject status(const QString &label, const QString &app = {});
[[nodiscard]] QJsonObject finalAnswer(const QString &text);
// "arguments" as given: an object, or any other JSON value to play a
// malformed call.
[[nodiscard]] QJsonObject toolCall(const QString &callID, const QString &name, const QJsonValue &arguments = QJsonObject());
[[nodiscard]] QJsonObject error(const QString &code, const QString &message);
[[nodiscard]] QJsonObject turnDone();

} // namespace ChatFrames

// A scripted sequence of what the fake chat endpoint does on one connection,
// step by step:
//
//   ChatScript().expect("hello").send({{"type", "ready"}})
//               .expect("send").send(textDelta("Hi")).send({{"type", "turn_done"}});
//
// expect() waits for the client's next frame (and notes a frame of another
// type as a mismatch); wait() holds on the server's clock; the rest send
// frames, raw text or binary messages, close with a code, or drop the
// connection without a close frame. When the steps run out the connection
// stays open and silent, which is how a test makes the server fall silent.
class ChatScript
{
public:
    struct Step
    {
        enum class Kind {
            expect,
            send,
            sendText,
            sendBinary,
            wait,
            close,
            drop,
        };
        Kind kind;
        QString type;
        QJsonObject frame;
        QByteArray raw;
        Duration delay = Duration::zero();
        int closeCode = 1000;
        QString closeReason;
    };

    ChatScript &expect(QString type);
    ChatScript &send(QJsonObject frame);
    ChatScript &sendText(QByteArray raw);
    ChatScript &sendBinary(QByteArray raw);
    ChatScript &wait(Duration delay);
    ChatScript &close(int code = 1000, QString reason = {});
    ChatScript &drop();

    // "hello" in, "ready" out: the greeting every turn starts with.
    [[nodiscard]] static ChatScript greeting();
    // The greeting, then the client's question ("send") received.
    [[nodiscard]] static ChatScript asked();

    [[nodiscard]] const QList<Step> &steps() const { return m_steps; }

private:
    QList<Step> m_steps;
};

// One connection to the fake chat endpoint: what the client sent, and the
// means to answer it by hand.
class FakeChatSession : public QObject
{
    Q_OBJECT
public:
    FakeChatSession(std::unique_ptr<QWebSocket> socket, Clock &clock, QObject *parent = nullptr);
    ~FakeChatSession() override;

    [[nodiscard]] QUrl requestURL() const;
    // Every client message, parsed (messages that are not JSON objects are
    // kept in receivedRaw only).
    [[nodiscard]] const QList<QJsonObject> &received() const { return m_received; }
    [[nodiscard]] const QList<QByteArray> &receivedRaw() const { return m_receivedRaw; }
    // The types of the client's frames, in order.
    [[nodiscard]] QStringList receivedTypes() const;
    // The client's frames of one type, in order.
    [[nodiscard]] QList<QJsonObject> receivedOfType(const QString &type) const;
    // Whether the client said "cancel".
    [[nodiscard]] bool receivedCancel() const { return receivedTypes().contains(QStringLiteral("cancel")); }
    // The close code the socket reports once the connection is gone
    // (the client's, when it sent a close frame); nothing while open.
    [[nodiscard]] std::optional<int> clientCloseCode() const { return m_clientCloseCode; }
    [[nodiscard]] bool isClosed() const { return m_closed; }
    // Steps that expected another frame type than the client sent.
    [[nodiscard]] const QStringList &mismatches() const { return m_mismatches; }
    [[nodiscard]] bool scriptFinished() const { return m_next >= m_script.steps().size(); }

    void play(ChatScript script);
    void send(const QJsonObject &frame);
    void sendText(const QByteArray &raw);
    void sendBinary(const QByteArray &raw);
    void close(int code = 1000, const QString &reason = {});
    void drop();

Q_SIGNALS:
    void frameReceived(const QJsonObject &frame);
    void closed();

private:
    void onMessage(const QByteArray &raw);
    void advance();

    std::unique_ptr<QWebSocket> m_socket;
    Clock &m_clock;
    QList<QJsonObject> m_received;
    QList<QByteArray> m_receivedRaw;
    QStringList m_mismatches;
    std::optional<int> m_clientCloseCode;
    bool m_closed = false;
    ChatScript m_script;
    qsizetype m_next = 0;
    qsizetype m_unconsumed = 0;
    bool m_waiting = false;
};

} // namespace Tessaline::Testing
