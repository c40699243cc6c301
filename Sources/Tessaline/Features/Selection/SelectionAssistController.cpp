#include "Tessaline/Features/Selection/SelectionAssistController.h"

#include "Tessaline/Core/Characters.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Motion/AudioLevelMonitor.h"

TESSALINE_LOGGING_CATEGORY(lcSelectionAssist, "SelectionAssist")

namespace Tessaline {

QString SelectionComposeError::shownMessage() const
{
    switch (kind) {
    case Kind::signInRequired:
        return QStringLiteral("Sign in to Tessaline to continue.");
    case Kind::emptyResult:
        return QStringLiteral("Brackwel returned no text.");
    case Kind::requestFailed:
        return message;
    case Kind::other:
        break;
    }
    return QStringLiteral("Something went wrong. Try relaunching the app.");
}

SelectionAssistController::SelectionAssistController(Clock &clock, QObject *parent) : QObject(parent), m_clock(clock) {}

SelectionAssistController::~SelectionAssistController()
{
    m_hideWork.cancel();
    m_work.cancel();
}

QCoro::Task<SelectionComposeResult> SelectionAssistController::defaultCompose(QString, SelectedText, CancellationHandle)
{
    co_return std::unexpected(SelectionComposeError{SelectionComposeError::Kind::emptyResult, {}, false});
}

bool SelectionAssistController::isBarUp() const
{
    return m_phase.kind == SelectionAssistPhaseKind::actions || m_phase.kind == SelectionAssistPhaseKind::rewriteOptions
           || m_phase.kind == SelectionAssistPhaseKind::failed;
}

double SelectionAssistController::width() const
{
    if (!m_selection || !m_selection->isEditable)
        return 490;
    return m_phase.kind == SelectionAssistPhaseKind::actions ? 280 : 500;
}

void SelectionAssistController::setPhase(SelectionAssistPhaseKind kind, const QString &failureText)
{
    SelectionAssistPhase to;
    to.kind = kind;
    if (kind == SelectionAssistPhaseKind::working)
        to.task = SelectionAssistTask::summarizing();
    if (kind == SelectionAssistPhaseKind::failed)
        to.message = failureText;
    if (to == m_phase)
        return;
    qCDebug(lcSelectionAssist).noquote() << m_phase.description() << "set to" << to.description();
    m_phase = to;
    Q_EMIT phaseChanged();
    Q_EMIT widthChanged();
}

void SelectionAssistController::move(const SelectionAssistPhase &to, const QString &reason)
{
    if (to == m_phase)
        return;
    if (SelectionAssistPhase::allows(m_phase, to))
        qCDebug(lcSelectionAssist).noquote() << m_phase.description() << "→" << to.description() << "(" + reason + ")";
    else
        qCCritical(lcSelectionAssist).noquote() << "illegal" << m_phase.description() << "→" << to.description()
                                                << "(" + reason + ")";
    m_phase = to;
    Q_EMIT phaseChanged();
    Q_EMIT widthChanged();
}

void SelectionAssistController::setSelection(const std::optional<SelectedText> &selection)
{
    const bool same = m_selection.has_value() == selection.has_value() && (!selection || *m_selection == *selection);
    m_selection = selection;
    if (same)
        return;
    Q_EMIT selectionChanged();
    Q_EMIT widthChanged();
}

void SelectionAssistController::setVoiceTranscript(const QString &text)
{
    if (m_voiceTranscript == text)
        return;
    m_voiceTranscript = text;
    Q_EMIT voiceTranscriptChanged();
}

void SelectionAssistController::selectionChanged(const std::optional<SelectedText> &selection, bool offer)
{
    if (!selection) {
        m_latest.reset();
        if (isBarUp())
            hide(true, QStringLiteral("selection cleared"));
        return;
    }
    m_latest = selection;
    if (!SelectionPolicy::offersActions(selection->text)) {
        if (isBarUp())
            hide(true, QStringLiteral("selection has no actions"));
        return;
    }
    if (!offer || !isEnabled())
        return;
    if (m_phase.kind == SelectionAssistPhaseKind::working || m_phase.kind == SelectionAssistPhaseKind::voiceRewrite)
        return;
    if (m_phase.kind == SelectionAssistPhaseKind::hidden && !canPresent())
        return;
    setSelection(selection);
    move(SelectionAssistPhase::actions(), QStringLiteral("selection"));
    if (!openedNotch) {
        openedNotch = true;
        if (open)
            open();
    }
    scheduleHide(offerIdle);
}

void SelectionAssistController::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    if (!isBarUp())
        return;
    if (hovered)
        m_hideWork.cancel();
    else
        scheduleHide(leaveIdle);
}

void SelectionAssistController::showRewriteOptions()
{
    if (m_phase.kind != SelectionAssistPhaseKind::actions || !hasEditableSelection())
        return;
    move(SelectionAssistPhase::rewriteOptions(), QStringLiteral("rewrite"));
    scheduleHide(offerIdle);
}

void SelectionAssistController::summarize()
{
    if (m_phase.kind != SelectionAssistPhaseKind::actions || !m_selection || m_selection->isEditable)
        return;
    move(SelectionAssistPhase::working(SelectionAssistTask::summarizing()), QStringLiteral("read summary"));
    m_hideWork.cancel();
    m_work.cancel();
    m_work = CancellationHandle::create();
    summarizing(*m_selection, m_work);
}

QCoro::Task<void> SelectionAssistController::summarizing(SelectedText selection, CancellationHandle cancel)
{
    const QPointer<SelectionAssistController> self(this);
    auto request = compose(summaryInstruction, selection, cancel);
    const SelectionComposeResult result = co_await std::move(request);
    if (!self || cancel.isCancelled())
        co_return;
    if (!result) {
        fail(result.error(), cancel);
        co_return;
    }
    if (m_phase != SelectionAssistPhase::working(SelectionAssistTask::summarizing()))
        co_return;
    const QString summary = *result;
    qCInfo(lcSelectionAssist) << "summary ready (" << Characters::count(summary) << "chars)";
    hide(false, QStringLiteral("summary ready"));
    if (onSummary)
        onSummary(summary, selection);
}

void SelectionAssistController::ask()
{
    if (m_phase.kind != SelectionAssistPhaseKind::actions && m_phase.kind != SelectionAssistPhaseKind::rewriteOptions)
        return;
    if (!m_selection)
        return;
    const SelectedText selection = *m_selection;
    hide(false, QStringLiteral("handed off"));
    if (onAsk)
        onAsk(selection);
}

void SelectionAssistController::chooseTone(int index)
{
    if (m_phase.kind != SelectionAssistPhaseKind::rewriteOptions || index < 0
        || index >= int(RewriteTones::allCases.size()))
        return;
    rewrite(RewriteStyle::tone(RewriteTones::allCases[std::size_t(index)]));
}

void SelectionAssistController::rewrite(const RewriteStyle &style)
{
    if ((m_phase.kind != SelectionAssistPhaseKind::rewriteOptions
         && m_phase.kind != SelectionAssistPhaseKind::voiceRewrite)
        || !hasEditableSelection())
        return;
    move(SelectionAssistPhase::working(SelectionAssistTask::rewrite(style)), QStringLiteral("rewrite"));
    m_hideWork.cancel();
    m_work.cancel();
    m_work = CancellationHandle::create();
    rewriting(style, *m_selection, m_work);
}

QCoro::Task<void> SelectionAssistController::rewriting(RewriteStyle style, SelectedText selection,
                                                       CancellationHandle cancel)
{
    const QPointer<SelectionAssistController> self(this);
    auto request = compose(style.instruction(), selection, cancel);
    SelectionComposeResult result = co_await std::move(request);
    if (!self || cancel.isCancelled())
        co_return;
    if (!result) {
        fail(result.error(), cancel);
        co_return;
    }
    if (m_phase != SelectionAssistPhase::working(SelectionAssistTask::rewrite(style)))
        co_return;
    QString text = *result;
    if (style.toneValue() == RewriteTone::bro)
        text = text.toLower();
    qCInfo(lcSelectionAssist).noquote() << "rewrite" << style.logName() << "ready (" << Characters::count(text)
                                        << "chars)";
    hide(false, QStringLiteral("rewrite ready"));
    if (onRewriteReady)
        onRewriteReady(text, selection, style);
}

void SelectionAssistController::startVoiceRewrite()
{
    if (m_phase.kind != SelectionAssistPhaseKind::rewriteOptions || !hasEditableSelection())
        return;
    move(SelectionAssistPhase::voiceRewrite(), QStringLiteral("voice rewrite"));
    m_hideWork.cancel();
    setVoiceTranscript(QString());
    const QUuid generation = QUuid::createUuid();
    m_voiceGeneration = generation;
    const QPointer<SelectionAssistController> self(this);
    const auto live = [self, generation] {
        return self && self->m_voiceGeneration == generation
               && self->m_phase.kind == SelectionAssistPhaseKind::voiceRewrite;
    };
    startVoice(
        [self, live](const QString &partial) {
            if (live())
                self->setVoiceTranscript(partial);
        },
        [self, live](const QString &final) {
            if (!live())
                return;
            self->setVoiceTranscript(final);
            self->finishVoiceRewrite();
        },
        [self, live](const QString &error) {
            if (!live())
                return;
            qCWarning(lcSelectionAssist).noquote() << "voice rewrite failed:" << error;
            self->m_voiceGeneration = QUuid::createUuid();
            self->move(SelectionAssistPhase::rewriteOptions(), QStringLiteral("voice failed"));
            self->scheduleHide(offerIdle);
        });
}

void SelectionAssistController::finishVoiceRewrite()
{
    m_voiceGeneration = QUuid::createUuid();
    const QString request = m_voiceTranscript.trimmed();
    setVoiceTranscript(request);
    if (!request.isEmpty()) {
        rewrite(RewriteStyle::custom(request));
        return;
    }
    move(SelectionAssistPhase::rewriteOptions(), QStringLiteral("voice empty"));
    scheduleHide(offerIdle);
}

void SelectionAssistController::sendVoice()
{
    if (m_phase.kind == SelectionAssistPhaseKind::voiceRewrite && stopVoice)
        stopVoice(true);
}

QCoro::Task<SelectionComposeResult> SelectionAssistController::rewriteAgain(RewriteStyle style, SelectedText selection,
                                                                            QString rejected)
{
    QString instruction;
    if (const auto tone = style.toneValue())
        instruction = RewriteTones::againInstruction(*tone, rejected);
    else
        instruction = style.instruction()
                      + QStringLiteral(" Make this version clearly different from an earlier attempt the user did "
                                       "not like: \"")
                      + Characters::prefix(rejected, 4000) + QLatin1Char('"');
    auto request = compose(instruction, selection, CancellationHandle());
    SelectionComposeResult result = co_await std::move(request);
    if (result && style.toneValue() == RewriteTone::bro)
        result = result->toLower();
    if (result)
        qCInfo(lcSelectionAssist).noquote() << "rewrite" << style.logName() << "again ("
                                            << Characters::count(*result) << "chars)";
    co_return result;
}

std::optional<SelectedText> SelectionAssistController::contextForQuestion() const
{
    if (!isEnabled() || !m_latest)
        return std::nullopt;
    if (usedID && *usedID == m_latest->id)
        return std::nullopt;
    return m_latest;
}

void SelectionAssistController::hide(bool closeNotch, const std::optional<QString> &reason)
{
    m_hideWork.cancel();
    m_work.cancel();
    if (m_phase.kind == SelectionAssistPhaseKind::voiceRewrite) {
        m_voiceGeneration = QUuid::createUuid();
        if (stopVoice)
            stopVoice(false);
    }
    setVoiceTranscript(QString());
    const bool wasHidden = m_phase.kind == SelectionAssistPhaseKind::hidden;
    move(SelectionAssistPhase::hidden(),
         reason.value_or(closeNotch ? QStringLiteral("dismissed") : QStringLiteral("handed off")));
    setSelection(std::nullopt);
    m_hovered = false;
    if (closeNotch && !wasHidden && openedNotch && close)
        close();
    openedNotch = false;
}

void SelectionAssistController::fail(const SelectionComposeError &error, const CancellationHandle &cancel)
{
    if (cancel.isCancelled() || error.cancelled || m_phase.kind != SelectionAssistPhaseKind::working)
        return;
    move(SelectionAssistPhase::failed(error.shownMessage()), QStringLiteral("request failed"));
    scheduleHide(failureIdle);
}

void SelectionAssistController::scheduleHide(Duration delay)
{
    m_hideWork.cancel();
    if (m_hovered)
        return;
    m_hideWork = m_clock.schedule(delay, this, [this] {
        if (!m_hovered && isBarUp())
            hide(true, QStringLiteral("idle"));
    });
}

} // namespace Tessaline
