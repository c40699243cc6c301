#include "Tessaline/Features/Proactive/ProactiveCoordinator.h"

#include "Tessaline/Speech/SpeechService.h"
#include "Tessaline/Features/Notetaker/Notetaker.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Motion/AudioLevelMonitor.h"

TESSALINE_LOGGING_CATEGORY(lcProactive, "Proactive")

namespace Tessaline {

ProactiveAskVoice::ProactiveAskVoice(QObject *parent) : QObject(parent) {}

void ProactiveAskVoice::setCapture(bool listening, AudioLevelMonitor *levels)
{
    if (m_isListening == listening && m_captureLevels == levels)
        return;
    const bool starts = listening != m_isListening;
    m_isListening = listening;
    m_captureLevels = levels;
    Q_EMIT changed();
    if (starts && onCaptureChanged) {
        const auto callback = onCaptureChanged;
        callback(listening);
    }
}

void ProactiveAskVoice::cancel()
{
    setCapture(false, nullptr);
}

ProactiveReplyVoice::ProactiveReplyVoice(QObject *parent) : QObject(parent) {}

void ProactiveReplyVoice::setListening(bool listening)
{
    if (m_isListening == listening)
        return;
    m_isListening = listening;
    Q_EMIT changed();
    if (onCaptureChanged) {
        const auto callback = onCaptureChanged;
        callback(listening);
    }
}

void ProactiveReplyVoice::setWorking(bool working)
{
    if (m_isWorking == working)
        return;
    m_isWorking = working;
    Q_EMIT changed();
}

void ProactiveReplyVoice::start(bool holdToTalk)
{
    Q_UNUSED(holdToTalk);
    if (!isEditable)
        return;
    setListening(true);
}

void ProactiveReplyVoice::stop()
{
    setListening(false);
}

void ProactiveReplyVoice::cancel()
{
    setListening(false);
    setWorking(false);
}

ProactiveCoordinator::ProactiveCoordinator(SpeechService *speechService,
                                           std::function<void(const QString &)> speakSummary,
                                           std::function<void()> stopSummarySpeech, QObject *parent)
    : QObject(parent), m_speechService(speechService), m_speakSummary(std::move(speakSummary)),
      m_stopSummarySpeech(std::move(stopSummarySpeech)), m_askVoice(new ProactiveAskVoice(this)),
      m_replyVoice(new ProactiveReplyVoice(this))
{
}

void ProactiveCoordinator::start()
{
    m_running = true;
}

void ProactiveCoordinator::stop()
{
    m_running = false;
}

void ProactiveCoordinator::presentWeekAhead()
{
    // The brief is built from the calendar and mail sources; without any
    // there is nothing to offer.
    qCInfo(lcProactive) << "week ahead: no calendar or mail sources to offer it from";
}

void ProactiveCoordinator::speakSummary(const QString &text) const
{
    if (m_speakSummary)
        m_speakSummary(text);
}

void ProactiveCoordinator::stopSummarySpeech() const
{
    if (m_stopSummarySpeech)
        m_stopSummarySpeech();
}

ProactiveCoordinator::~ProactiveCoordinator() = default;

namespace {

// Every field alike (a candidate has no equality of its own).
bool sameCard(const std::optional<ProactiveCandidate> &a, const std::optional<ProactiveCandidate> &b)
{
    if (!a || !b)
        return !a && !b;
    return a->id == b->id && a->kind == b->kind && a->source == b->source && a->title == b->title
           && a->detail == b->detail && a->expires == b->expires && a->mails == b->mails && a->events == b->events
           && a->preview == b->preview && a->awaiting == b->awaiting && a->recap == b->recap
           && a->actionTitle == b->actionTitle && a->flight == b->flight && a->found == b->found
           && a->covers == b->covers;
}

} // namespace

void ProactiveCoordinator::setCurrent(const std::optional<ProactiveCandidate> &card)
{
    if (sameCard(m_current, card))
        return;
    m_current = card;
    Q_EMIT currentChanged();
}

void ProactiveCoordinator::setResult(const std::optional<QString> &result)
{
    if (m_result == result)
        return;
    m_result = result;
    Q_EMIT cardStateChanged();
}

void ProactiveCoordinator::setReplyDraft(const std::optional<EmailComposePayload> &draft)
{
    if (m_replyDraft == draft)
        return;
    m_replyDraft = draft;
    Q_EMIT cardStateChanged();
}

void ProactiveCoordinator::setDraftingReply(bool drafting)
{
    if (m_isDraftingReply == drafting)
        return;
    m_isDraftingReply = drafting;
    Q_EMIT cardStateChanged();
}

void ProactiveCoordinator::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT cardStateChanged();
}

void ProactiveCoordinator::setAskListening(bool listening)
{
    if (m_isAskListening == listening)
        return;
    m_isAskListening = listening;
    Q_EMIT cardStateChanged();
}

void ProactiveCoordinator::setActionError(const std::optional<QString> &error)
{
    if (m_actionError == error)
        return;
    m_actionError = error;
    Q_EMIT cardStateChanged();
}

void ProactiveCoordinator::setContentHeight(double height)
{
    if (m_contentHeight == height)
        return;
    m_contentHeight = height;
    Q_EMIT contentHeightChanged();
}

void ProactiveCoordinator::present(const ProactiveCandidate &card)
{
    if (canPresent && !canPresent())
        return;
    if (m_current)
        dismiss(false);
    setCurrent(card);
}

void ProactiveCoordinator::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    Q_EMIT hoveredChanged();
}

void ProactiveCoordinator::setFocused(bool focused)
{
    if (m_focused == focused)
        return;
    m_focused = focused;
    Q_EMIT focusedChanged();
}

bool ProactiveCoordinator::countdownOwnsDismissal() const
{
    if (!m_current || m_current->kind == ProactiveKind::notetakerLive)
        return false;
    if (m_result || m_replyDraft)
        return false;
    return !m_isLoading;
}

void ProactiveCoordinator::dismiss(bool closeNotch)
{
    if (!m_current)
        return;
    if (m_speechService)
        m_speechService->stopSpeaking();
    m_askVoice->cancel();
    m_replyVoice->cancel();
    rerollAction = nullptr;
    rerollLabel.reset();
    replaceAction = nullptr;
    askAction = nullptr;
    setResult(std::nullopt);
    setReplyDraft(std::nullopt);
    setDraftingReply(false);
    setLoading(false);
    setAskListening(false);
    setActionError(std::nullopt);
    setCurrent(std::nullopt);
    if (closeNotch && close)
        close();
}

void ProactiveCoordinator::presentNotetakerLive(bool autoHide)
{
    // The auto-hiding form belongs to the card countdown; the notch asks for
    // the lasting one.
    Q_UNUSED(autoHide);
    if (!m_notetaker || m_notetaker->phase() == Notetaker::Phase::idle)
        return;
    if (!m_current || m_current->kind != ProactiveKind::notetakerLive) {
        dismiss(false);
        ProactiveCandidate live;
        live.id = QStringLiteral("notetaker-live");
        live.kind = ProactiveKind::notetakerLive;
        live.source = QStringLiteral("notetaker");
        live.title = notetakerLiveTitle;
        setCurrent(live);
    }
    if (open)
        open();
}

void ProactiveCoordinator::notchClosed()
{
    if (m_result && m_speechService && m_speechService->outputPhase() != SpeechOutputPhase::idle)
        return;
    dismiss(false);
}

void ProactiveCoordinator::presentResult(const ProactiveCandidate &card, const QString &result)
{
    setCurrent(card);
    setResult(result);
    setHovered(false);
    setFocused(false);
    if (open)
        open();
}

namespace {

QCoro::Task<void> replacing(QPointer<ProactiveCoordinator> self, QString cardID, QString text)
{
    auto replace = self->replaceAction(text);
    const bool replaced = co_await std::move(replace);
    if (!self || !self->current() || self->current()->id != cardID)
        co_return;
    self->setLoading(false);
    if (replaced)
        self->dismiss(true);
    else
        self->setActionError(QStringLiteral("That text couldn’t be put in place of the selection."));
}

QCoro::Task<void> rewritingAgain(QPointer<ProactiveCoordinator> self, QString cardID, QString previous)
{
    auto again = self->rerollAction(previous);
    const std::expected<QString, QString> written = co_await std::move(again);
    if (!self || !self->current() || self->current()->id != cardID)
        co_return;
    self->setLoading(false);
    if (written)
        self->setResult(*written);
    else
        self->setActionError(written.error());
}

} // namespace

void ProactiveCoordinator::replaceResult()
{
    if (!canReplaceResult() || m_isLoading || !m_current)
        return;
    setActionError(std::nullopt);
    setLoading(true);
    replacing(this, m_current->id, *m_result);
}

void ProactiveCoordinator::rerollResult()
{
    if (!canRerollResult() || m_isLoading || !m_current)
        return;
    setActionError(std::nullopt);
    setLoading(true);
    rewritingAgain(this, m_current->id, *m_result);
}

} // namespace Tessaline
