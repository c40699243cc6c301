#include "Tessaline/Conversation/ConversationViewModel.h"

#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Conversation/SpeechService.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace Tessaline {

ConversationViewModel::ConversationViewModel(FocusTimerManager &focusTimer, Clock &clock, ProductAnalytics &analytics,
                                             Duration idleTimeout, QObject *parent)
    : QObject(parent), m_focusTimer(focusTimer), m_clock(clock), m_analytics(analytics), m_idleTimeout(idleTimeout),
      m_speech(new SpeechService(clock, this)), m_lastInteractionAt(clock.wallNow()), m_lastActivityAt(clock.wallNow())
{
    connect(m_speech, &SpeechService::inputPhaseChanged, this, [this] {
        Q_EMIT speechStateChanged();
        updateMotionState();
    });
    connect(m_speech, &SpeechService::outputPhaseChanged, this, &ConversationViewModel::updateMotionState);
}

ConversationViewModel::~ConversationViewModel() = default;

void ConversationViewModel::setInputText(const QString &text)
{
    if (m_inputText == text)
        return;
    m_inputText = text;
    Q_EMIT inputTextChanged();
}

void ConversationViewModel::setPendingAttachments(const QList<Attachment> &attachments)
{
    if (m_pendingAttachments == attachments)
        return;
    m_pendingAttachments = attachments;
    Q_EMIT pendingAttachmentsChanged();
}

void ConversationViewModel::setDisplayMode(ConversationDisplayMode mode)
{
    if (m_displayMode == mode)
        return;
    m_displayMode = mode;
    Q_EMIT displayModeChanged();
}

void ConversationViewModel::setStreaming(bool streaming)
{
    if (m_isStreaming == streaming)
        return;
    m_isStreaming = streaming;
    Q_EMIT isStreamingChanged();
    updateMotionState();
}

void ConversationViewModel::setAwaitingVoiceTurn(bool awaiting)
{
    if (m_isAwaitingVoiceTurn == awaiting)
        return;
    m_isAwaitingVoiceTurn = awaiting;
    Q_EMIT isAwaitingVoiceTurnChanged();
    updateMotionState();
}

bool ConversationViewModel::isMicBusy() const
{
    return m_speech->isListeningOrActivating();
}

NotchMotionState ConversationViewModel::motionState() const
{
    return m_motionState;
}

void ConversationViewModel::updateMotionState()
{
    NotchMotionState state = NotchMotionState::idle;
    if (m_speech->inputPhase() == SpeechInputPhase::listening)
        state = NotchMotionState::listening;
    else if (m_isAwaitingVoiceTurn || m_isStreaming)
        state = NotchMotionState::thinking;
    else if (m_speech->outputPhase() == SpeechOutputPhase::speaking)
        state = NotchMotionState::speaking;
    if (m_motionState == state)
        return;
    m_motionState = state;
    Q_EMIT motionStateChanged();
}

void ConversationViewModel::setActivityStatus(const std::optional<QString> &status)
{
    if (m_activityStatus == status)
        return;
    m_activityStatus = status;
    Q_EMIT activityStatusChanged();
}

void ConversationViewModel::setErrorText(const std::optional<QString> &text)
{
    if (m_errorText == text)
        return;
    m_errorText = text;
    Q_EMIT errorTextChanged();
}

void ConversationViewModel::setCurrentResult(const std::optional<ChatMessage> &message)
{
    if (!m_currentResult && !message)
        return;
    m_currentResult = message;
    Q_EMIT currentResultChanged();
}

bool ConversationViewModel::hidesSearchInput() const
{
    return m_currentResult && std::ranges::any_of(m_currentResult->widgets, &NotchWidget::hidesSearchInput);
}

void ConversationViewModel::setResponseLayout(ResponseLayout layout)
{
    if (m_responseLayout == layout)
        return;
    m_responseLayout = layout;
    Q_EMIT responseLayoutChanged();
}

void ConversationViewModel::setMeasured(double &field, double height)
{
    if (field == height)
        return;
    field = height;
    Q_EMIT measuredHeightsChanged();
}

void ConversationViewModel::setResultContentHeight(double height)
{
    setMeasured(m_resultContentHeight, height);
}

void ConversationViewModel::setSearchBoxHeight(double height)
{
    setMeasured(m_searchBoxHeight, height);
}

void ConversationViewModel::setWaveContentHeight(double height)
{
    setMeasured(m_waveContentHeight, height);
}

void ConversationViewModel::setSuggestionHeight(double height)
{
    setMeasured(m_suggestionHeight, height);
}

void ConversationViewModel::setAttachmentsRowHeight(double height)
{
    setMeasured(m_attachmentsRowHeight, height);
}

void ConversationViewModel::setListeningLineFull(bool full)
{
    if (m_listeningLineFull == full)
        return;
    m_listeningLineFull = full;
    Q_EMIT listeningLineFullChanged();
}

void ConversationViewModel::setLastInteractionAt(const QDateTime &when)
{
    m_lastActivityAt = when;
    if (m_lastInteractionAt == when)
        return;
    m_lastInteractionAt = when;
    Q_EMIT lastInteractionAtChanged();
}

void ConversationViewModel::markInteraction()
{
    const QDateTime now = m_clock.wallNow();
    if (m_lastActivityAt.msecsTo(now) >= std::chrono::duration_cast<std::chrono::milliseconds>(m_idleTimeout).count())
        newConversation();
    setLastInteractionAt(now);
    m_analytics.setLastInteraction(m_analytics.now());
}

void ConversationViewModel::resetIfStale()
{
    if (m_speech->inputPhase() != SpeechInputPhase::idle || m_isStreaming
        || m_speech->outputPhase() != SpeechOutputPhase::idle)
        return;
    const QDateTime now = m_clock.wallNow();
    if (m_lastActivityAt.msecsTo(now) >= std::chrono::duration_cast<std::chrono::milliseconds>(m_idleTimeout).count())
        newConversation();
    m_lastActivityAt = now;
}

void ConversationViewModel::newConversation()
{
    setStreaming(false);
    setAwaitingVoiceTurn(false);
    setCurrentResult(std::nullopt);
    setPendingAttachments({});
    setActivityStatus(std::nullopt);
    setErrorText(std::nullopt);
    setDisplayMode(ConversationDisplayMode::input);
}

namespace {

// Reads the dropped files off the main thread: images and PDFs as base64,
// everything else as text; what cannot be read is left out.
QList<Attachment> readAttachments(const QList<QUrl> &urls)
{
    QList<Attachment> attachments;
    const QMimeDatabase mimeTypes;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        QFile file(url.toLocalFile());
        if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray content = file.readAll();
        const QString mediaType = mimeTypes.mimeTypeForFileNameAndData(file.fileName(), content).name();
        Attachment attachment;
        attachment.id = QUuid::createUuid();
        attachment.filename = QFileInfo(file).fileName();
        attachment.mediaType = mediaType;
        attachment.byteSize = content.size();
        if (mediaType.startsWith(QLatin1String("image/")) || mediaType == QLatin1String("application/pdf")) {
            attachment.kind = mediaType == QLatin1String("application/pdf") ? Attachment::Kind::pdf
                                                                             : Attachment::Kind::image;
            attachment.base64 = QString::fromLatin1(content.toBase64());
        } else {
            attachment.kind = Attachment::Kind::text;
            attachment.text = QString::fromUtf8(content);
        }
        attachments << attachment;
    }
    return attachments;
}

} // namespace

void ConversationViewModel::addDroppedFiles(const QList<QUrl> &urls)
{
    markInteraction();
    loadDroppedFiles(urls);
}

QCoro::Task<void> ConversationViewModel::loadDroppedFiles(QList<QUrl> urls)
{
    const QPointer<ConversationViewModel> self(this);
    const QList<Attachment> loaded = co_await QtConcurrent::run(readAttachments, urls);
    if (!self || loaded.isEmpty())
        co_return;
    setPendingAttachments(m_pendingAttachments + loaded);
}

} // namespace Tessaline
