#pragma once

#include "Tessaline/Conversation/Widgets/DraftTyping.h"
#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Turn/NotchWidget.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QQuickItem;

namespace Tessaline {

class WidgetConversation;
class WidgetHost;

// What every card with a write (the event draft, the delete confirmation,
// the mail and note drafts) shares: the conversation it reports to, the
// status of its write, its typing-in, and the write road.
//
// The write road: the button's action sets `working` at once, which locks
// the card and turns its button off, so a second press starts nothing; a
// static coroutine then awaits the payload's write function and applies the
// sentence it returns, also when the card has gone meanwhile: one that
// begins with a success prefix gives `done` (final: the button row becomes
// a 15-point gap), any other `failed` with the sentence verbatim, and the
// card opens again. Main thread.
class WidgetDraftModel : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    // "idle", "working", "done" or "failed", and its text.
    Q_PROPERTY(QString statusKind READ statusKind NOTIFY statusChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    Q_PROPERTY(bool isDone READ isDone NOTIFY statusChanged)
    // The typing-in has not finished yet: the write waits for it.
    Q_PROPERTY(bool typing READ isTyping NOTIFY typingChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion CONSTANT)
public:
    // The height of the clear gap in place of the buttons once done.
    static constexpr double doneSpacer = 15;

    [[nodiscard]] const WidgetStatus &status() const { return m_status; }
    [[nodiscard]] QString statusKind() const { return m_status.kindName(); }
    [[nodiscard]] QString statusText() const { return m_status.text; }
    [[nodiscard]] bool isDone() const { return m_status.kind == WidgetStatus::Kind::done; }
    // Working or done.
    [[nodiscard]] bool isWriting() const;
    [[nodiscard]] bool isTyping() const;
    [[nodiscard]] bool reduceMotion() const { return m_reduceMotion; }
    [[nodiscard]] DraftTyping *typing() const { return m_typing; }

    // The card came on screen or left it: its first showing starts the
    // typing-in; leaving the screen cancels it.
    virtual void setShown(bool shown);

    // Makes `viewName` under `parent` over `model` (which the view then
    // owns) and follows whether the view is on screen.
    [[nodiscard]] static QQuickItem *makeView(QQuickItem *parent, const QString &viewName, WidgetDraftModel *model);

Q_SIGNALS:
    void statusChanged();
    void typingChanged();

protected:
    // `conversation` is a WidgetConversation (or nothing); `host` gives the
    // clock and the reduce-motion switch.
    WidgetDraftModel(QPointer<QObject> conversation, WidgetHost *host, QObject *parent);

    [[nodiscard]] WidgetConversation *conversation() const;
    [[nodiscard]] const QPointer<QObject> &conversationObject() const { return m_conversation; }
    void markInteraction();
    void setStatus(WidgetStatus status);
    // Types `fields` in when first shown.
    void setTypingFields(DraftTyping::Style style, QList<DraftTyping::Field> fields);
    [[nodiscard]] Clock *clock() const { return m_clock; }

    using Write = std::function<QCoro::Task<QString>()>;
    struct Outcome
    {
        QStringList successPrefixes;
        QString doneLabel;
        // The status the sentence gives.
        [[nodiscard]] WidgetStatus of(const QString &sentence) const;
        [[nodiscard]] bool succeeded(const QString &sentence) const;
    };
    // Sets `working` with `workingLabel` and starts the write.
    void beginWrite(const QString &workingLabel, Write write, Outcome outcome,
                    std::function<void(const QString &sentence)> after);

private:
    static QCoro::Task<void> write(QPointer<WidgetDraftModel> card, Write call, Outcome outcome,
                                   std::function<void(const QString &sentence)> after);

    QPointer<QObject> m_conversation;
    QPointer<Clock> m_clock;
    bool m_reduceMotion;
    std::function<bool()> m_readReduceMotion;
    DraftTyping *m_typing = nullptr;
    WidgetStatus m_status;
};

// Spaces and tabs trimmed from both ends; line breaks stay.
[[nodiscard]] QString trimmedOfBlanks(const QString &text);

} // namespace Tessaline
