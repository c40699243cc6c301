#pragma once

#include "Tessaline/Core/Cancellation.h"
#include "Tessaline/Core/Clock.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "Tessaline/Core/Coroutines.h"

#include <functional>

namespace Tessaline {

// The model of the card that asks for a parting note when the user quits
// from the menu. One instance, created and owned by the notch state; the
// card is shown inside the notch, which stays open while it is presented.
//
// "Submit and quit" hands the note to `send` and ends the application when
// the send returns, or when the time limit cancels it first; "Skip and quit"
// ends it at once; closing the card (its button or Escape) keeps the
// application running.
class QuitFeedback : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The quit-feedback card belongs to the notch state.")
    Q_PROPERTY(bool isPresented READ isPresented NOTIFY isPresentedChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool isSending READ isSending NOTIFY isSendingChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY canSubmitChanged)
public:
    // How long the send may take before it is cancelled and the
    // application ends anyway.
    static constexpr Duration sendTimeLimit = std::chrono::seconds(4);
    // How long after the card appears its field takes the keyboard.
    static constexpr Duration focusDelay = std::chrono::milliseconds(250);
    // The note sent is at most this many characters (and never more Unicode
    // scalars than a feedback draft holds).
    static constexpr qsizetype noteLimit = 5000;

    using Send = std::function<QCoro::Task<void>(QString note, CancellationHandle cancel)>;

    explicit QuitFeedback(Clock &clock, QObject *parent = nullptr);
    ~QuitFeedback() override;

    [[nodiscard]] bool isPresented() const { return m_isPresented; }
    [[nodiscard]] const QString &text() const { return m_text; }
    void setText(const QString &text);
    [[nodiscard]] bool isSending() const { return m_isSending; }
    // A note that is not blank once trimmed, and no send under way.
    [[nodiscard]] bool canSubmit() const;

    // Delivers the note; it must honour `cancel` (the time limit cancels
    // it). Does nothing until the application delegate sets it.
    Send send;
    // Runs after the card is closed without quitting; the application
    // delegate sets it.
    std::function<void()> onCancel;
    // Ends the application; by default it asks the event loop to quit.
    std::function<void()> terminate;

    // Clears the note and shows the card.
    void present();
    // Closes the card without quitting, unless a note is being sent.
    Q_INVOKABLE void cancel();
    // Sends the note (trimmed and cut to its limit) and ends the application
    // once the send returns or the time limit has cancelled it.
    Q_INVOKABLE void submitAndQuit();
    // Ends the application without sending anything, unless a note is being sent.
    Q_INVOKABLE void skipAndQuit();
    // The card came on screen: its field takes the keyboard `focusDelay` later
    // (focusRequested()).
    Q_INVOKABLE void cardAppeared();

    // The note `text` becomes when it is sent: trimmed of white space and
    // line breaks, its first 5,000 characters, and back to the last whole
    // character within 5,000 Unicode scalars.
    [[nodiscard]] static QString noteToSend(const QString &text);

Q_SIGNALS:
    void isPresentedChanged();
    void textChanged();
    void isSendingChanged();
    void canSubmitChanged();
    void focusRequested();

private:
    static QCoro::Task<void> submit(QPointer<QuitFeedback> self, QString note);
    void setPresented(bool presented);
    void setSending(bool sending);
    void updateCanSubmit();

    Clock &m_clock;
    bool m_isPresented = false;
    QString m_text;
    bool m_isSending = false;
    bool m_canSubmit = false;
    ScheduledWork m_focus;
};

} // namespace Tessaline
