#include "Tessaline/Features/BrackwelDictation/BrackwelDictationViewModel.h"

#include "Platform/Pasteboard.h"
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Backend/ClientErrorReporter.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/BrackwelDictation/BrackwelStatistics.h"
#include "Tessaline/Features/BrackwelDictation/CaretPillController.h"
#include "Tessaline/Features/BrackwelDictation/DictationPreferences.h"
#include "Tessaline/Features/BrackwelDictation/DictationVocabulary.h"
#include "Tessaline/Features/BrackwelDictation/LocalDictationSetup.h"
#include "Tessaline/Features/BrackwelDictation/LocalTranscriptCleanup.h"
#include "Tessaline/Kit/Fonts.h"

#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace Tessaline {

namespace {

TESSALINE_LOGGING_CATEGORY(lcDictation, "BrackwelDictation")

AnalyticsValue category(const char *word)
{
    return AnalyticsValue::category(QString::fromLatin1(word));
}

// The user's use of one of the result's actions ("copy", "search").
void trackResultAction(ProductAnalytics *analytics, const char *action)
{
    if (!analytics)
        return;
    analytics->noteInteraction();
    analytics->track(AnalyticsEvent::resultActionUsed,
                     {{AnalyticsField::feature, category("dictation")}, {AnalyticsField::action, category(action)}});
}

// Gives the user's clipboard back without pasting.
QCoro::Task<void> restorePaste(std::optional<DictationPasteTarget> target,
                               std::optional<DictationPasteTarget::PastePlan> plan)
{
    if (target && plan)
        co_await target->commit(QString(), *plan, false, false);
}

// The "entry" of an insertion into the practice field or the feedback note.
QString insertionEntry(bool practice)
{
    return practice ? QStringLiteral("onboarding") : QStringLiteral("settings-feedback");
}

} // namespace

BrackwelDictationViewModel::BrackwelDictationViewModel(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services)),
      m_speech(new SpeechService(m_services.engines, true, false, this))
{
    if (m_services.http)
        m_errorReporter = new ClientErrorReporter(*m_services.http, AppConfig(m_services.defaults), BundleInfo::current(), this);
    observeSpeech();
    if (m_services.setup)
        m_services.setup->prepare();
}

BrackwelDictationViewModel::~BrackwelDictationViewModel()
{
    m_resetTask.cancel();
    for (const auto &task : std::as_const(m_dictationTasks))
        task->cancel.cancel();
}

void BrackwelDictationViewModel::setState(State state, const QString &errorText)
{
    const QString text = state == State::error ? errorText : QString();
    if (m_state == state && m_errorText == text)
        return;
    qCDebug(lcDictation) << "state" << m_state << "→" << state;
    m_state = state;
    m_errorText = text;
    Q_EMIT stateChanged();
}

QString BrackwelDictationViewModel::panelContent() const
{
    switch (m_state) {
    case State::error: return QStringLiteral("error");
    case State::processing: return QStringLiteral("processing");
    case State::result:
    case State::copied: return QStringLiteral("result");
    case State::idle:
    case State::listening: break;
    }
    return QStringLiteral("listening");
}

void BrackwelDictationViewModel::setTexts(const QString &raw, const QString &filtered)
{
    if (m_rawTranscript == raw && m_filteredText == filtered)
        return;
    m_rawTranscript = raw;
    m_filteredText = filtered;
    Q_EMIT textsChanged();
}

void BrackwelDictationViewModel::setFilteredText(const QString &filtered)
{
    setTexts(m_rawTranscript, filtered);
}

void BrackwelDictationViewModel::setDeadline(const QDateTime &deadline)
{
    if (m_resultAutoCloseDeadline == deadline)
        return;
    m_resultAutoCloseDeadline = deadline;
    Q_EMIT resultAutoCloseDeadlineChanged();
}

void BrackwelDictationViewModel::hidePill()
{
    if (m_services.caretPill)
        m_services.caretPill->hide();
}

void BrackwelDictationViewModel::signalListeningEnded()
{
    if (m_listeningEndSignaled)
        return;
    m_listeningEndSignaled = true;
    if (onListeningEnded)
        onListeningEnded();
}

void BrackwelDictationViewModel::retire(SpeechService *service)
{
    if (!service || service == m_speech)
        return;
    for (SpeechService *finishing : std::as_const(m_finishingSpeech))
        if (finishing == service)
            return;
    service->stopDictation(false);
    service->deleteLater();
}

void BrackwelDictationViewModel::observeSpeech()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_speechConnections))
        disconnect(connection);
    m_speechConnections.clear();
    m_lastPartial.clear();
    // The notch redraws with the service's phases; the pill follows the
    // running transcript.
    m_speechConnections << connect(m_speech, &SpeechService::inputPhaseChanged, this,
                                   &BrackwelDictationViewModel::stateChanged);
    SpeechService *service = m_speech;
    m_speechConnections << connect(m_speech, &SpeechService::partialTranscriptChanged, this, [this, service] {
        if (service != m_speech || service->partialTranscript() == m_lastPartial)
            return;
        m_lastPartial = service->partialTranscript();
        if (m_services.caretPill)
            m_services.caretPill->update(m_lastPartial);
    });
}

void BrackwelDictationViewModel::start(std::optional<DictationPasteTarget> target)
{
    // A session whose key release was never seen goes without delivery; a
    // released one finishes in the background.
    SpeechService *previous = m_speech;
    if (m_state == State::listening && !m_finishingSpeech.contains(m_sessionID))
        previous->stopDictation(false);
    m_resetTask.cancel();
    hidePill();
    previous->inputLevels()->stopIdleSwell();

    m_sessionID = QUuid::createUuid();
    m_speech = new SpeechService(m_services.engines, true, false, this);
    observeSpeech();
    retire(previous);
    Q_EMIT speechChanged();

    const QUuid id = m_sessionID;
    const Duration startedAt = m_services.clock.continuousNow();
    const bool feedbackWasActive = isSettingsFeedbackActive && isSettingsFeedbackActive();
    if (m_services.analytics) {
        m_services.analytics->noteInteraction();
        const bool hasSelection = target && target->selection && !target->selection->text.isEmpty();
        m_services.analytics->track(AnalyticsEvent::dictationStarted,
                                    {{AnalyticsField::operation, AnalyticsValue::id(id)},
                                     {AnalyticsField::selection, AnalyticsValue::flag(hasSelection)}});
    }

    m_listeningEndSignaled = false;
    m_target = target;
    setTexts({}, {});
    setDeadline({});
    setState(State::listening);
    m_sessionStartedAt = startedAt;
    if (onRequestShow)
        onRequestShow();

    const QPointer<BrackwelDictationViewModel> self(this);
    m_speech->startDictation(
        false, true,
        [self, id, target, startedAt, feedbackWasActive](const QString &text) {
            QMetaObject::invokeMethod(
                self.data(),
                [self, text, id, target, startedAt, feedbackWasActive] {
                    if (self)
                        self->finish(text, id, target, startedAt, feedbackWasActive);
                },
                Qt::QueuedConnection);
        },
        [self, id](const QString &message) {
            qCInfo(lcDictation) << "dictation failed:" << message;
            QMetaObject::invokeMethod(
                self.data(),
                [self, id] {
                    if (self)
                        self->fail(id);
                },
                Qt::QueuedConnection);
        });
    if (target && m_services.caretPill)
        m_services.caretPill->show(target->pid, QString());
}

void BrackwelDictationViewModel::fail(const QUuid &id)
{
    retire(m_finishingSpeech.take(id));
    enqueue(m_handoffs.discard(id));
    if (id != m_sessionID)
        return;
    if (m_services.analytics)
        m_services.analytics->track(AnalyticsEvent::dictationFailed,
                                    {{AnalyticsField::operation, AnalyticsValue::id(id)}});
    signalListeningEnded();
    hidePill();
    m_speech->inputLevels()->stopIdleSwell();
    m_sessionStartedAt.reset();
    if (auth && m_errorReporter)
        m_errorReporter->report(*auth, errorSource, std::nullopt);
    setState(State::error, failureMessage);
    if (onRequestShow)
        onRequestShow();
}

void BrackwelDictationViewModel::stop()
{
    if (!isListeningOrActivating() || m_finishingSpeech.contains(m_sessionID))
        return;
    const QString partial = m_speech->partialTranscript().trimmed();
    if (m_services.caretPill) {
        if (!partial.isEmpty())
            m_services.caretPill->setWorking();
        else
            m_services.caretPill->hide();
    }
    m_handoffs.reserve(m_sessionID);
    m_finishingSpeech.insert(m_sessionID, m_speech);
    m_speech->stopDictation(true);
    if (!partial.isEmpty())
        return;
    if (m_state == State::listening) {
        m_sessionStartedAt.reset();
        signalListeningEnded();
        setState(State::idle);
        if (onRequestHide)
            onRequestHide();
    }
}

void BrackwelDictationViewModel::finish(const QString &raw, const QUuid &id,
                                        const std::optional<DictationPasteTarget> &target, Duration startedAt,
                                        bool feedbackWasActive)
{
    SpeechService *service = m_finishingSpeech.take(id);
    if (!service)
        service = m_speech;
    const bool current = id == m_sessionID;
    if (current) {
        signalListeningEnded();
        m_sessionStartedAt.reset();
    }
    const double speakingDuration = std::max(0.0, toSeconds(m_services.clock.continuousNow() - startedAt));
    const QString text = LocalTranscriptCleanup::removingFillers(raw).trimmed();
    if (!text.isEmpty()) {
        const QString replaced = DictationVocabulary::applyReplacements(text, m_services.defaults);
        if (current) {
            if (m_services.caretPill) {
                m_services.caretPill->update(text);
                m_services.caretPill->setWorking();
            }
            setTexts(text, replaced);
            setState(State::processing);
            if (onRequestShow)
                onRequestShow();
        }
        DictationSubmission submission;
        submission.sessionID = id;
        submission.text = replaced;
        submission.target = target;
        submission.style = target && DictationPreferences::isAppAwareWritingEnabled(m_services.defaults)
                               ? target->writingStyle
                               : DictationWritingStyle::standard;
        submission.speakingDuration = speakingDuration;
        submission.recognizer = service->recognitionBackend();
        submission.settingsFeedbackWasActive = feedbackWasActive;
        enqueue(m_handoffs.complete(id, std::move(submission)));
    } else {
        service->inputLevels()->stopIdleSwell();
        enqueue(m_handoffs.complete(id, std::nullopt));
        if (current) {
            hidePill();
            // A dictation that already went away (released before a word
            // showed) leaves the notch to whoever opened it since.
            const bool shown = m_state != State::idle;
            setState(State::idle);
            if (shown && onRequestHide)
                onRequestHide();
        }
    }
    retire(service);
}

void BrackwelDictationViewModel::cancel(bool reset)
{
    const bool underWay = isActive() || m_finishingSpeech.contains(m_sessionID)
                          || m_dictationTasks.contains(m_sessionID) || m_handoffs.contains(m_sessionID);
    if (!underWay)
        return;
    qCDebug(lcDictation) << "the current session is cancelled" << (reset ? "and the panel cleared" : "");
    signalListeningEnded();
    m_sessionStartedAt.reset();
    const QUuid id = m_sessionID;
    if (const auto task = m_dictationTasks.take(id)) {
        task->cancel.cancel();
        if (m_dictationTasks.isEmpty() && m_dictationTail == task)
            m_dictationTail.reset();
    }
    if (SpeechService *finishing = m_finishingSpeech.take(id)) {
        finishing->stopDictation(false);
        retire(finishing);
    }
    enqueue(m_handoffs.discard(id));
    m_sessionID = QUuid::createUuid();
    m_speech->inputLevels()->stopIdleSwell();
    m_resetTask.cancel();
    hidePill();
    m_speech->stopDictation(false);
    m_target.reset();
    setDeadline({});
    if (reset) {
        setTexts({}, {});
        setState(State::idle);
        if (onRequestHide)
            onRequestHide();
    }
}

void BrackwelDictationViewModel::enqueue(const QList<DictationSubmission> &released)
{
    for (const DictationSubmission &submission : released)
        enqueueDictation(submission);
}

void BrackwelDictationViewModel::enqueueDictation(DictationSubmission submission)
{
    auto task = std::make_shared<FinishingTask>();
    std::shared_ptr<FinishingTask> predecessor = m_dictationTail;
    m_dictationTasks.insert(submission.sessionID, task);
    m_dictationTail = task;
    [[maybe_unused]] auto running =
        finishing(std::move(submission), std::move(predecessor), task, m_services.clock.continuousNow());
}

QCoro::Task<std::optional<DictationPasteTarget::PastePlan>>
BrackwelDictationViewModel::preparePaste(std::optional<DictationPasteTarget> target, QString placeholder)
{
    if (!target)
        co_return std::nullopt;
    std::optional<PastePlan> plan = co_await target->prepare(std::move(placeholder));
    co_return plan;
}

QCoro::Task<BrackwelDictationViewModel::CleanResult> BrackwelDictationViewModel::cleanText(QString text)
{
    if (!m_services.clean)
        co_return std::unexpected(LocalSpeechError::unavailable(LocalSpeechModels::preparingStatus));
    CleanResult result = co_await m_services.clean(std::move(text));
    co_return result;
}

QCoro::Task<void> BrackwelDictationViewModel::finishing(DictationSubmission submission,
                                                        std::shared_ptr<FinishingTask> predecessor,
                                                        std::shared_ptr<FinishingTask> task, Duration enqueuedAt)
{
    const QPointer<BrackwelDictationViewModel> self(this);
    const QUuid id = submission.sessionID;
    if (predecessor)
        co_await predecessor->done->wait();
    if (!self || task->cancel.isCancelled()) {
        task->done->settle(true);
        co_return;
    }

    // The clipboard is readied beside the clean-up, and always awaited.
    auto preparation = preparePaste(submission.target, submission.text);
    const QString rule = LocalTranscriptCleanup::ruleText(submission.text);
    std::optional<CleanResult> cleaned;
    if (!task->cancel.isCancelled())
        cleaned = co_await cleanText(rule);
    const bool answered = cleaned && cleaned->has_value();
    // Without a model answer the rule text is delivered.
    const QString finalText = answered
                                  ? LocalTranscriptCleanup::finalText(rule, **cleaned)
                                  : LocalTranscriptCleanup::shoppingList(LocalTranscriptCleanup::resolveCorrections(
                                        LocalTranscriptCleanup::removingFillers(rule)));
    qCDebug(lcDictation) << "final text of" << finalText.size() << "characters from" << rule.size()
                         << (answered ? "with the model's answer" : "without a model answer");
    const std::optional<PastePlan> plan = co_await preparation;

    if (!self || task->cancel.isCancelled()) {
        co_await restorePaste(submission.target, plan);
        if (self)
            taskEnded(id, task);
        task->done->settle(true);
        co_return;
    }

    if (cleaned && !cleaned->has_value()) {
        qCInfo(lcDictation) << "the local clean-up failed; the rule text is delivered:" << cleaned->error().message;
        if (auth && m_errorReporter)
            m_errorReporter->report(*auth, errorSource, ClientError(UnclassifiedError{cleaned->error().message}));
    }

    const bool current = id == m_sessionID;
    if (current)
        setFilteredText(finalText);
    BrackwelStatistics::recordDictation(finalText, submission.speakingDuration, m_services.defaults);
    if (m_services.analytics) {
        AnalyticsProperties completed{
            {AnalyticsField::operation, AnalyticsValue::id(id)},
            {AnalyticsField::words, AnalyticsValue::number(double(BrackwelStatistics::wordCount(finalText)))},
            {AnalyticsField::duration, AnalyticsValue::number(submission.speakingDuration)},
            {AnalyticsField::latency,
             AnalyticsValue::number(toSeconds(m_services.clock.continuousNow() - enqueuedAt) * 1000)},
            {AnalyticsField::recognizer, AnalyticsValue::category(submission.recognizer)},
        };
        if (answered)
            completed.insert(AnalyticsField::cleanup, category("qwen_local"));
        m_services.analytics->track(AnalyticsEvent::dictationCompleted, completed);
    }
    if (current)
        hidePill();

    // Delivery: the practice, the feedback note, the paste, the panel.
    enum class Route { practice, feedback, pasted, panel };
    Route route = Route::panel;
    if (onInsertOnboardingPractice && onInsertOnboardingPractice(finalText)) {
        route = Route::practice;
    } else if (submission.settingsFeedbackWasActive && onInsertSettingsFeedback) {
        const bool inserted = co_await onInsertSettingsFeedback(finalText);
        if (!self) {
            co_await restorePaste(submission.target, plan);
            task->done->settle(true);
            co_return;
        }
        if (inserted)
            route = Route::feedback;
    }
    if ((route == Route::practice || route == Route::feedback)) {
        qCInfo(lcDictation) << "dictation delivered:" << (route == Route::practice ? "practice" : "feedback note");
        recordInsertion(id, QStringLiteral("inserted"), insertionEntry(route == Route::practice));
        co_await restorePaste(submission.target, plan);
        if (self && id == m_sessionID)
            scheduleHide(Duration::zero(), id);
    } else if (submission.target && plan) {
        const bool pasted = co_await submission.target->commit(finalText, *plan, false, false);
        qCInfo(lcDictation) << "dictation delivered:" << (pasted ? "pasted" : "shown in the result panel");
        if (self) {
            recordInsertion(id, pasted ? QStringLiteral("inserted") : QStringLiteral("fallback"));
            if (id == m_sessionID) {
                if (pasted)
                    scheduleHide(Duration::zero(), id);
                else
                    showResult(finalText, id);
            }
        }
    } else {
        qCInfo(lcDictation) << "dictation delivered:" << "shown in the result panel";
        recordInsertion(id, QStringLiteral("fallback"));
        if (current)
            showResult(finalText, id);
    }

    if (self)
        taskEnded(id, task);
    task->done->settle(true);
}

void BrackwelDictationViewModel::taskEnded(const QUuid &id, const std::shared_ptr<FinishingTask> &task)
{
    if (m_dictationTasks.value(id) == task)
        m_dictationTasks.remove(id);
    if (m_dictationTasks.isEmpty())
        m_dictationTail.reset();
    Q_EMIT dictationFinished(id);
}

void BrackwelDictationViewModel::recordInsertion(const QUuid &id, const QString &outcome, const QString &entry)
{
    if (!m_services.analytics)
        return;
    AnalyticsProperties properties{{AnalyticsField::feature, category("dictation")},
                                   {AnalyticsField::operation, AnalyticsValue::id(id)},
                                   {AnalyticsField::outcome, AnalyticsValue::category(outcome)}};
    if (!entry.isEmpty())
        properties.insert(AnalyticsField::entry, AnalyticsValue::category(entry));
    m_services.analytics->track(AnalyticsEvent::textInsertionResult, properties);
}

double BrackwelDictationViewModel::resultTextHeight(const QString &text, double width)
{
    // Laid out as the panel's text edit lays it out: a document without
    // margins, its lines centred and broken where the edit breaks them,
    // with the panel's distance between lines.
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(Fonts::font(Fonts::defaultFamily(), resultTextFontSize));
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(option);
    document.setPlainText(text);
    QTextBlockFormat spacing;
    spacing.setLineHeight(resultTextLineSpacing, QTextBlockFormat::LineDistanceHeight);
    QTextCursor cursor(&document);
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(spacing);
    document.setTextWidth(width);
    return document.size().height();
}

double BrackwelDictationViewModel::resultPanelHeight(const QString &text, double width)
{
    return std::min(std::ceil(resultTextHeight(text, width)) + 10, resultTextMaxHeight) + 10 + 32 + 16;
}

void BrackwelDictationViewModel::setResultTextWidth(double width)
{
    if (width <= 0 || m_resultTextWidth == width)
        return;
    m_resultTextWidth = width;
    if (m_state == State::result || m_state == State::copied)
        setResultPanelHeight(resultPanelHeight(m_filteredText, m_resultTextWidth));
}

void BrackwelDictationViewModel::showResult(const QString &text, const QUuid &id)
{
    setResultPanelHeight(resultPanelHeight(text, m_resultTextWidth));
    setState(State::result);
    m_target.reset();
    setDeadline(m_services.clock.wallNow().addMSecs(
        std::chrono::duration_cast<std::chrono::milliseconds>(resultAutoCloseDelay).count()));
    scheduleHide(resultAutoCloseDelay, id);
}

void BrackwelDictationViewModel::scheduleHide(Duration delay, std::optional<QUuid> id)
{
    m_resetTask.cancel();
    // Even without a delay the hide runs later, never inside the caller.
    m_resetTask = m_services.clock.schedule(delay, this, [this, id] {
        if (id && *id != m_sessionID)
            return;
        m_speech->inputLevels()->stopIdleSwell();
        setTexts({}, {});
        setDeadline({});
        setState(State::idle);
        if (onRequestHide)
            onRequestHide();
    });
}

void BrackwelDictationViewModel::copyResult()
{
    if (m_filteredText.isEmpty())
        return;
    trackResultAction(m_services.analytics, "copy");
    if (m_services.pasteboard) {
        m_services.pasteboard->clear();
        m_services.pasteboard->setText(m_filteredText);
    }
    cancel(true);
}

void BrackwelDictationViewModel::triggerSearch()
{
    if (m_filteredText.isEmpty())
        return;
    trackResultAction(m_services.analytics, "search");
    if (onSearch)
        onSearch(QString(m_filteredText));
}

void BrackwelDictationViewModel::setResultPanelHeight(double height)
{
    if (m_resultPanelHeight == height)
        return;
    m_resultPanelHeight = height;
    Q_EMIT resultPanelHeightChanged();
}

double BrackwelDictationViewModel::remainingFraction(const QDateTime &deadline, const QDateTime &now)
{
    if (!deadline.isValid())
        return 1;
    const double left = double(now.msecsTo(deadline)) / 1000.0;
    return std::clamp(left / toSeconds(resultAutoCloseDelay), 0.0, 1.0);
}

int BrackwelDictationViewModel::remainingSeconds(const QDateTime &deadline, const QDateTime &now)
{
    if (!deadline.isValid())
        return 0;
    return std::max(0, int(std::ceil(double(now.msecsTo(deadline)) / 1000.0)));
}

QString BrackwelDictationViewModel::autoCloseAccessibilityValue(const QDateTime &deadline, const QDateTime &now)
{
    return QStringLiteral("Closes automatically in %1 seconds").arg(remainingSeconds(deadline, now));
}

double BrackwelDictationViewModel::remainingFraction() const
{
    return remainingFraction(m_resultAutoCloseDeadline, m_services.clock.wallNow());
}

QString BrackwelDictationViewModel::autoCloseAccessibilityValue() const
{
    return autoCloseAccessibilityValue(m_resultAutoCloseDeadline, m_services.clock.wallNow());
}

} // namespace Tessaline
