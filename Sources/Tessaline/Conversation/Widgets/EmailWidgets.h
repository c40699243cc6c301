#pragma once

#include "Tessaline/Conversation/Widgets/EmailComposePayload.h"
#include "Tessaline/Conversation/Widgets/WidgetDraftModel.h"

#include <QColor>
#include <QString>

namespace Tessaline {

// The model behind one mail card. A new message types its recipients,
// subject and body in when first shown; a reply has them from the start,
// and with a reply voice its body is revealed bit by bit, after which the
// body field shows (and edits) the voice's draft. Send writes what the card
// shows. Main thread.
class EmailComposeModel : public WidgetDraftModel
{
    Q_OBJECT
    Q_PROPERTY(bool isReply READ isReply CONSTANT)
    // "Reply" or "New Message".
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QString bodyPlaceholder READ bodyPlaceholder CONSTANT)
    Q_PROPERTY(QString to READ to WRITE setTo NOTIFY fieldsChanged)
    Q_PROPERTY(QString subject READ subject WRITE setSubject NOTIFY fieldsChanged)
    // What the body field shows and edits.
    Q_PROPERTY(QString body READ body WRITE setBody NOTIFY fieldsChanged)
    Q_PROPERTY(bool isRevealingReply READ isRevealingReply NOTIFY fieldsChanged)
    Q_PROPERTY(bool locked READ isLocked NOTIFY stateChanged)
    // Recipients and subject: not in a reply, not while locked.
    Q_PROPERTY(bool headerEditable READ headerEditable NOTIFY stateChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY stateChanged)
    Q_PROPERTY(bool voiceEnabled READ voiceEnabled CONSTANT)
    Q_PROPERTY(QString voiceTitle READ voiceTitle NOTIFY stateChanged)
    Q_PROPERTY(QString voiceSymbol READ voiceSymbol NOTIFY stateChanged)
    Q_PROPERTY(bool voiceListening READ voiceListening NOTIFY stateChanged)
    Q_PROPERTY(bool voiceButtonEnabled READ voiceButtonEnabled NOTIFY stateChanged)
    Q_PROPERTY(QColor voiceColor READ voiceColor NOTIFY stateChanged)
    Q_PROPERTY(QString voiceHelp READ voiceHelp CONSTANT)
    // The line under the card while the voice listens, works or failed;
    // empty otherwise.
    Q_PROPERTY(QString voiceStatusLine READ voiceStatusLine NOTIFY stateChanged)
public:
    // The voice button's cyan while it listens: sRGB 0.392, 0.824, 1.
    [[nodiscard]] static QColor listeningCyan();

    explicit EmailComposeModel(EmailComposePayload payload, WidgetHost *host = nullptr, QObject *parent = nullptr);
    // A card that goes drops the voice's dictation without applying it.
    ~EmailComposeModel() override;

    [[nodiscard]] const EmailComposePayload &payload() const { return m_payload; }
    [[nodiscard]] bool isReply() const { return m_payload.isReply; }
    [[nodiscard]] QString heading() const;
    [[nodiscard]] QString bodyPlaceholder() const;

    [[nodiscard]] const QString &to() const { return m_to; }
    [[nodiscard]] const QString &subject() const { return m_subject; }
    void setTo(const QString &text);
    void setSubject(const QString &text);
    // The revealed part while the reply is revealed, else the voice's draft
    // (with a voice) or the card's own.
    [[nodiscard]] QString body() const;
    // An edit ends a reveal at once; with a voice it goes to the voice.
    void setBody(const QString &text);
    [[nodiscard]] const QString &messageBody() const { return m_messageBody; }
    [[nodiscard]] const QString &displayedReplyBody() const { return m_displayedReplyBody; }
    [[nodiscard]] bool isRevealingReply() const { return m_isRevealingReply; }

    // Sending or sent, or the voice listening or working.
    [[nodiscard]] bool isLocked() const;
    [[nodiscard]] bool headerEditable() const { return !isLocked() && !m_payload.isReply; }
    // Send enabled: allowed, not revealing, recipients other than blanks, a
    // body other than white space, not locked, the typing-in over.
    [[nodiscard]] bool canSend() const;

    [[nodiscard]] bool voiceEnabled() const { return m_payload.replyVoice.has_value(); }
    [[nodiscard]] bool voiceListening() const;
    [[nodiscard]] bool voiceWorking() const;
    [[nodiscard]] QString voiceTitle() const;
    [[nodiscard]] QString voiceSymbol() const;
    [[nodiscard]] bool voiceButtonEnabled() const;
    [[nodiscard]] QColor voiceColor() const;
    [[nodiscard]] static QString voiceHelp();
    [[nodiscard]] QString voiceStatusLine() const;

    void setShown(bool shown) override;

    // The Send button.
    Q_INVOKABLE void send();
    // The voice button.
    Q_INVOKABLE void toggleVoice();

Q_SIGNALS:
    void fieldsChanged();
    // Lock, Send, the voice button and the voice line.
    void stateChanged();

private:
    void setField(QString &field, const QString &text);
    void setDisplayedReplyBody(const QString &text);
    void endReveal();
    void voiceChanged();

    EmailComposePayload m_payload;
    QString m_to;
    QString m_subject;
    QString m_messageBody;
    QString m_displayedReplyBody;
    bool m_isRevealingReply = false;
    QString m_lastVoiceBody;
};

} // namespace Tessaline
