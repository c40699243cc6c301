#pragma once

#include "Tessaline/Core/Coroutines.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QQuickItem;

namespace Tessaline {

// The voice editor of a drafted reply, as the mail card uses it: the card
// reaches it only through these functions, which the draft's producer fills
// with the voice's own members. The card reads the values, writes the body
// the user edits, and starts and stops dictations. Main thread.
struct EmailReplyVoice
{
    // The draft as the voice holds it; the user's edit of it.
    std::function<QString()> body;
    std::function<void(const QString &)> setBody;
    // The words heard while listening, then the instruction being applied.
    std::function<QString()> transcript;
    std::function<bool()> isListening;
    // An instruction is being applied.
    std::function<bool()> isWorking;
    // Why the last dictation or change failed.
    std::function<std::optional<QString>()> error;
    // While not editable, starting does nothing.
    std::function<void(bool)> setEditable;
    // A dictation that ends on silence (hold-to-talk when true).
    std::function<void(bool holdToTalk)> start;
    // Ends the dictation; what was heard is applied.
    std::function<void()> stop;
    // Drops a dictation and an instruction in progress.
    std::function<void()> cancel;
    // Calls `changed`, for as long as `context` lives, whenever one of the
    // values above changes.
    std::function<void(QObject *context, std::function<void()> changed)> observe;
};

// An editable mail draft: recipients, subject and body, sent only when the
// user presses Send.
struct EmailComposePayload
{
    // Recipient line, subject, body → the outcome sentence; "Sent to"
    // begins a success. Callable from any thread.
    using Send = std::function<QCoro::Task<QString>(QString to, QString subject, QString body)>;

    // The recipients as the producer wrote them; the card shows and edits
    // them as one line, separated by ", ".
    QStringList to;
    QString subject;
    QString body;
    // A reply: recipients and subject stay as they are, and with a voice
    // the body is revealed bit by bit.
    bool isReply = false;
    // False keeps Send off for good (a preview card).
    bool sendEnabled = true;
    Send send;
    // The voice editor of a proactive reply; none for the assistant's drafts.
    std::optional<EmailReplyVoice> replyVoice;
    // The conversation the card reports to (a `WidgetConversation`).
    QPointer<QObject> conversation;

    static inline const QString successPrefix = QStringLiteral("Sent to");

    // The recipients as one line.
    [[nodiscard]] QString recipientLine() const { return to.join(QStringLiteral(", ")); }

    [[nodiscard]] static QString kindName() { return QStringLiteral("EmailComposePayload"); }
    // EmailComposeWidget over a new card model (EmailWidgets).
    [[nodiscard]] QQuickItem *makeContent(QQuickItem *parent) const;

    // Two drafts are the same draft when they say the same: the functions
    // they carry are not compared.
    friend bool operator==(const EmailComposePayload &a, const EmailComposePayload &b)
    {
        return a.to == b.to && a.subject == b.subject && a.body == b.body && a.isReply == b.isReply
            && a.sendEnabled == b.sendEnabled;
    }
};

} // namespace Tessaline
