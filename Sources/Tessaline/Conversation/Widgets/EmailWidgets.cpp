#include "Tessaline/Conversation/Widgets/EmailWidgets.h"

#include "Tessaline/Conversation/Widgets/GoogleSurface.h"
#include "Tessaline/Conversation/Widgets/WidgetHost.h"
#include "Tessaline/Turn/WidgetConversation.h"

#include <QQuickItem>

namespace Tessaline {

QQuickItem *EmailComposePayload::makeContent(QQuickItem *parent) const
{
    if (!parent)
        return nullptr;
    return WidgetDraftModel::makeView(parent, QStringLiteral("EmailComposeWidget"),
                                      new EmailComposeModel(*this, WidgetHost::enclosing(parent)));
}

QColor EmailComposeModel::listeningCyan()
{
    static const QColor cyan = QColor::fromRgbF(0.392f, 0.824f, 1.0f, 1.0f);
    return cyan;
}

EmailComposeModel::EmailComposeModel(EmailComposePayload payload, WidgetHost *host, QObject *parent)
    : WidgetDraftModel(payload.conversation, host, parent), m_payload(std::move(payload))
{
    connect(this, &WidgetDraftModel::statusChanged, this, &EmailComposeModel::stateChanged);
    connect(this, &WidgetDraftModel::typingChanged, this, &EmailComposeModel::stateChanged);
    const bool hasVoice = voiceEnabled();
    if (m_payload.isReply) {
        m_to = m_payload.recipientLine();
        m_subject = m_payload.subject;
        m_messageBody = m_payload.body;
        m_isRevealingReply = hasVoice && !m_payload.body.isEmpty();
        if (hasVoice)
            setTypingFields(DraftTyping::Style::reveal,
                            {{m_payload.body, [this] { return m_displayedReplyBody; },
                              [this](const QString &text) { setDisplayedReplyBody(text); }}});
    } else {
        const auto field = [this](QString target, QString EmailComposeModel::*member) {
            return DraftTyping::Field{std::move(target), [this, member] { return this->*member; },
                                      [this, member](const QString &text) { setField(this->*member, text); }};
        };
        setTypingFields(DraftTyping::Style::typing, {field(m_payload.recipientLine(), &EmailComposeModel::m_to),
                                                     field(m_payload.subject, &EmailComposeModel::m_subject),
                                                     field(m_payload.body, &EmailComposeModel::m_messageBody)});
    }
    if (typing())
        connect(typing(), &DraftTyping::finished, this, [this] {
            if (m_payload.isReply)
                endReveal();
        });
    if (hasVoice) {
        const EmailReplyVoice &voice = *m_payload.replyVoice;
        m_lastVoiceBody = voice.body ? voice.body() : QString();
        if (voice.observe)
            voice.observe(this, [this] { voiceChanged(); });
    }
}

EmailComposeModel::~EmailComposeModel()
{
    if (voiceEnabled() && m_payload.replyVoice->cancel)
        m_payload.replyVoice->cancel();
}

QString EmailComposeModel::heading() const
{
    return m_payload.isReply ? QStringLiteral("Reply") : QStringLiteral("New Message");
}

QString EmailComposeModel::bodyPlaceholder() const
{
    return m_payload.isReply ? QString() : QStringLiteral("Compose email");
}

void EmailComposeModel::setField(QString &field, const QString &text)
{
    if (field == text)
        return;
    field = text;
    Q_EMIT fieldsChanged();
    Q_EMIT stateChanged();
    markInteraction();
}

void EmailComposeModel::setTo(const QString &text)
{
    setField(m_to, text);
}

void EmailComposeModel::setSubject(const QString &text)
{
    setField(m_subject, text);
}

QString EmailComposeModel::body() const
{
    if (!voiceEnabled())
        return m_messageBody;
    if (m_isRevealingReply)
        return m_displayedReplyBody;
    const EmailReplyVoice &voice = *m_payload.replyVoice;
    return voice.body ? voice.body() : QString();
}

void EmailComposeModel::setBody(const QString &text)
{
    if (!voiceEnabled()) {
        setField(m_messageBody, text);
        return;
    }
    if (m_isRevealingReply) {
        // The user's edit ends the reveal; the reveal sees the change and
        // stops.
        m_displayedReplyBody = text;
        m_isRevealingReply = false;
        Q_EMIT fieldsChanged();
        Q_EMIT stateChanged();
    }
    if (m_payload.replyVoice->setBody)
        m_payload.replyVoice->setBody(text);
}

void EmailComposeModel::setDisplayedReplyBody(const QString &text)
{
    if (m_displayedReplyBody == text)
        return;
    m_displayedReplyBody = text;
    Q_EMIT fieldsChanged();
}

void EmailComposeModel::endReveal()
{
    if (!m_isRevealingReply)
        return;
    m_isRevealingReply = false;
    Q_EMIT fieldsChanged();
    Q_EMIT stateChanged();
}

void EmailComposeModel::voiceChanged()
{
    const EmailReplyVoice &voice = *m_payload.replyVoice;
    const QString current = voice.body ? voice.body() : QString();
    const bool bodyChanged = current != m_lastVoiceBody;
    m_lastVoiceBody = current;
    Q_EMIT fieldsChanged();
    Q_EMIT stateChanged();
    if (bodyChanged)
        markInteraction();
}

bool EmailComposeModel::voiceListening() const
{
    return voiceEnabled() && m_payload.replyVoice->isListening && m_payload.replyVoice->isListening();
}

bool EmailComposeModel::voiceWorking() const
{
    return voiceEnabled() && m_payload.replyVoice->isWorking && m_payload.replyVoice->isWorking();
}

bool EmailComposeModel::isLocked() const
{
    if (isWriting())
        return true;
    return voiceListening() || voiceWorking();
}

bool EmailComposeModel::canSend() const
{
    return m_payload.sendEnabled && !m_isRevealingReply && !trimmedOfBlanks(m_to).isEmpty()
        && !body().trimmed().isEmpty() && !isLocked() && !isTyping();
}

QString EmailComposeModel::voiceTitle() const
{
    if (voiceListening())
        return QStringLiteral("Done");
    if (voiceWorking())
        return QStringLiteral("Writing…");
    return QStringLiteral("Speak changes");
}

QString EmailComposeModel::voiceSymbol() const
{
    return voiceListening() ? QStringLiteral("stop.fill") : QStringLiteral("mic.fill");
}

bool EmailComposeModel::voiceButtonEnabled() const
{
    // Listening leaves it on: the same button ends the dictation.
    return voiceEnabled() && !isWriting() && !voiceWorking() && !m_isRevealingReply;
}

QColor EmailComposeModel::voiceColor() const
{
    return voiceListening() ? listeningCyan() : GSurface::textSecondary();
}

QString EmailComposeModel::voiceHelp()
{
    return QStringLiteral("Say how to reply or change this draft. Sending still requires Send.");
}

QString EmailComposeModel::voiceStatusLine() const
{
    if (!voiceEnabled())
        return {};
    const EmailReplyVoice &voice = *m_payload.replyVoice;
    const std::optional<QString> error = voice.error ? voice.error() : std::nullopt;
    const bool failed = error && !error->isEmpty();
    if (!voiceListening() && !voiceWorking() && !failed)
        return {};
    if (failed)
        return *error;
    const QString heard = voice.transcript ? voice.transcript() : QString();
    if (!heard.isEmpty())
        return heard;
    return voiceListening() ? QStringLiteral("Listening…") : QStringLiteral("Updating reply…");
}

void EmailComposeModel::setShown(bool shown)
{
    WidgetDraftModel::setShown(shown);
    if (!shown && voiceEnabled() && m_payload.replyVoice->cancel)
        m_payload.replyVoice->cancel();
}

void EmailComposeModel::send()
{
    if (!canSend() || !m_payload.send)
        return;
    markInteraction();
    const std::function<void(bool)> setEditable =
        voiceEnabled() ? m_payload.replyVoice->setEditable : std::function<void(bool)>();
    if (setEditable)
        setEditable(false);
    Write call = [send = m_payload.send, to = m_to, subject = m_subject, body = body()] {
        return send(to, subject, body);
    };
    const QPointer<QObject> reportTo = conversationObject();
    beginWrite(QStringLiteral("Sending"), std::move(call),
               {{EmailComposePayload::successPrefix}, QStringLiteral("Sent")},
               [reportTo, setEditable](const QString &sentence) {
                   if (setEditable)
                       setEditable(!sentence.startsWith(EmailComposePayload::successPrefix));
                   if (auto *host = reportTo ? dynamic_cast<WidgetConversation *>(reportTo.data()) : nullptr)
                       host->markInteraction();
               });
}

void EmailComposeModel::toggleVoice()
{
    if (!voiceButtonEnabled())
        return;
    markInteraction();
    const EmailReplyVoice &voice = *m_payload.replyVoice;
    if (voiceListening()) {
        if (voice.stop)
            voice.stop();
    } else if (voice.start) {
        voice.start(false);
    }
}

} // namespace Tessaline
