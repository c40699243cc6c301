#pragma once

#include "Tessaline/Core/Cancellation.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Core/Outcome.h"
#include "Tessaline/Features/BrackwelDictation/DictationPasteTarget.h"
#include "Tessaline/Features/BrackwelDictation/DictationWritingStyle.h"
#include "Tessaline/Features/BrackwelDictation/ReleaseOrderedHandoffQueue.h"
#include "Tessaline/Speech/LocalSpeechModels.h"
#include "Tessaline/Speech/SpeechService.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <expected>
#include <functional>
#include <memory>

namespace Tessaline {

class AuthStore;
class CaretPillController;
class ClientErrorReporter;
class HttpSession;
class LocalDictationSetup;
class Preferences;
class ProductAnalytics;
namespace Platform {
class Pasteboard;
}

// One finished dictation on its way to delivery.
struct DictationSubmission
{
    QUuid sessionID;
    // The transcript without fillers, trimmed, with the user's replacements.
    QString text;
    std::optional<DictationPasteTarget> target;
    DictationWritingStyle style = DictationWritingStyle::standard;
    // From the key press to the final transcript, never negative.
    double speakingDuration = 0;
    // The speech service's recogniser name.
    QString recognizer;
    bool settingsFeedbackWasActive = false;
};

// The dictate-anywhere controller. One hold of the dictation key is one
// session: it listens on a speech service of its own (local dictation, no
// accurate final pass), shows the caret pill at the captured target, and on
// release reserves its place in the release order; its final transcript
// goes through the rules, the local clean-up and the meaning guard, and
// the final text is pasted into the target, offered to the onboarding's
// practice or the settings' feedback note, or shown in the result panel.
// Sessions are told apart by an id made at every press: only the current
// one changes what is on screen, earlier ones finish in the background,
// one after another in release order. Main thread only.
class BrackwelDictationViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The dictation model is created by the application.")
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(bool isActive READ isActive NOTIFY stateChanged)
    Q_PROPERTY(QString panelContent READ panelContent NOTIFY stateChanged)
    Q_PROPERTY(QString rawTranscript READ rawTranscript NOTIFY textsChanged)
    Q_PROPERTY(QString filteredText READ filteredText NOTIFY textsChanged)
    Q_PROPERTY(QDateTime resultAutoCloseDeadline READ resultAutoCloseDeadline NOTIFY resultAutoCloseDeadlineChanged)
    Q_PROPERTY(double resultPanelHeight READ resultPanelHeight WRITE setResultPanelHeight NOTIFY resultPanelHeightChanged)
    Q_PROPERTY(double resultTextLineSpacing READ lineSpacingOfResultText CONSTANT)
    Q_PROPERTY(Tessaline::SpeechService *speech READ speech NOTIFY speechChanged)
public:
    // `error` carries its sentence (errorText()).
    enum class State { error, idle, listening, processing, result, copied };
    Q_ENUM(State)

    using CleanResult = std::expected<QString, LocalSpeechError>;
    // The local clean-up of a rule text (the clean-up runtime's clean()).
    using Cleaner = std::function<QCoro::Task<CleanResult>(QString text)>;

    struct Services
    {
        Clock &clock;
        const SpeechEngines &engines;
        Preferences &defaults;
        // Prepared at creation, so the local models load in the background.
        LocalDictationSetup *setup = nullptr;
        // None: every clean-up fails at once (the rule text is delivered).
        Cleaner clean = {};
        CaretPillController *caretPill = nullptr;
        ProductAnalytics *analytics = nullptr;
        // Carries the dictation's error reports; none: nothing is reported.
        HttpSession *http = nullptr;
        // Where Copy puts the text.
        Platform::Pasteboard *pasteboard = nullptr;
    };

    static inline const QString failureMessage = QStringLiteral("Something went wrong. Try relaunching the app.");
    static inline const QString errorSource = QStringLiteral("dictation");
    static constexpr Duration resultAutoCloseDelay = std::chrono::seconds(10);
    // The result text as the panel draws it: Inter at 15 with 2 points
    // between lines, broken at word boundaries and, where a word is longer
    // than a line, inside it; at most 60 tall. Its width is the one the
    // panel lays the text out at (setResultTextWidth); until the panel has
    // said, the open notch's: 420, less the conversation's 30 and the
    // panel's 20 at each side, less the text's own 24 at each side.
    static constexpr double resultTextFontSize = 15;
    static constexpr double resultTextLineSpacing = 2;
    static constexpr double defaultResultTextWidth = 420 - 2 * (30 + 20 + 24);
    static constexpr double resultTextMaxHeight = 60;
    [[nodiscard]] static double lineSpacingOfResultText() { return resultTextLineSpacing; }

    explicit BrackwelDictationViewModel(Services services, QObject *parent = nullptr);
    ~BrackwelDictationViewModel() override;

    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] const QString &errorText() const { return m_errorText; }
    void setState(State state, const QString &errorText = {});
    // A session listens, activates, processes or shows a result or an error.
    [[nodiscard]] bool isActive() const { return m_state != State::idle || m_speech->isListeningOrActivating(); }
    // What the dictation panel shows for the state: "listening" (idle and
    // listening), "processing", "result" (result and copied) or "error".
    [[nodiscard]] QString panelContent() const;
    [[nodiscard]] const QString &rawTranscript() const { return m_rawTranscript; }
    [[nodiscard]] const QString &filteredText() const { return m_filteredText; }
    // Invalid while no result panel counts down.
    [[nodiscard]] const QDateTime &resultAutoCloseDeadline() const { return m_resultAutoCloseDeadline; }

    // Abandons the current session: listening stops, its finishing is
    // cancelled (earlier sessions still deliver) and nothing of it is
    // delivered; with `reset` the panel clears and the notch is asked to
    // close. Nothing when no session is under way.
    Q_INVOKABLE void cancel(bool reset);
    // Starts a new current session that will paste into `target` (none:
    // the text is shown instead).
    void start(std::optional<DictationPasteTarget> target);
    // The key went up: the session's place in the release order is taken
    // and its final transcript follows. Once per session.
    void stop();
    // The speech input is activating or listening, or the session still
    // listens for its final transcript.
    [[nodiscard]] bool isListeningOrActivating() const
    {
        return m_speech->isListeningOrActivating() || m_state == State::listening;
    }
    // Where the current session pastes.
    [[nodiscard]] const std::optional<DictationPasteTarget> &target() const { return m_target; }
    [[nodiscard]] const QUuid &sessionID() const { return m_sessionID; }

    // Copies the shown text to the clipboard (plain text, not given back
    // afterwards) and closes the panel.
    Q_INVOKABLE void copyResult();
    // Hands the shown text to the assistant.
    Q_INVOKABLE void triggerSearch();

    // How tall the result text `text` is laid out `width` wide, as the
    // panel draws it.
    [[nodiscard]] static double resultTextHeight(const QString &text, double width);
    // The result panel's height for `text` laid out `width` wide: the text,
    // at most 60, plus the buttons and margins.
    [[nodiscard]] static double resultPanelHeight(const QString &text, double width = defaultResultTextWidth);
    [[nodiscard]] double resultPanelHeight() const { return m_resultPanelHeight; }
    void setResultPanelHeight(double height);
    // The width the panel lays the result text out at; a shown result is
    // measured again.
    [[nodiscard]] double resultTextWidth() const { return m_resultTextWidth; }
    Q_INVOKABLE void setResultTextWidth(double width);

    // The dismiss ring at `now`: the share of the 10 seconds left (1
    // without a deadline), the whole seconds left (0 without one, rounded
    // up), and what it says to assistive technology.
    [[nodiscard]] static double remainingFraction(const QDateTime &deadline, const QDateTime &now);
    [[nodiscard]] static int remainingSeconds(const QDateTime &deadline, const QDateTime &now);
    [[nodiscard]] static QString autoCloseAccessibilityValue(const QDateTime &deadline, const QDateTime &now);
    Q_INVOKABLE [[nodiscard]] double remainingFraction() const;
    Q_INVOKABLE [[nodiscard]] QString autoCloseAccessibilityValue() const;

    [[nodiscard]] SpeechService *speech() const { return m_speech; }
    // Finished dictations still running or waiting their turn.
    [[nodiscard]] qsizetype finishingCount() const { return m_dictationTasks.size(); }

    // The account session the dictation's reports go out under; set by the
    // application delegate at launch.
    AuthStore *auth = nullptr;

    // Filled by the application delegate; an absent one is skipped (one
    // with a result then answers false). All are called on the main thread.
    // Show and hide the notch for the session; the listening has ended.
    std::function<void()> onRequestShow;
    std::function<void()> onRequestHide;
    std::function<void()> onListeningEnded;
    // Offers the dictated text to the onboarding's practice field and to
    // the settings page's feedback note; true when it took the text.
    std::function<bool(const QString &text)> onInsertOnboardingPractice;
    std::function<QCoro::Task<bool>(QString text)> onInsertSettingsFeedback;
    // The settings page's feedback note is on screen.
    std::function<bool()> isSettingsFeedbackActive;
    // Asks the assistant the dictated text.
    std::function<void(const QString &text)> onSearch;

Q_SIGNALS:
    void stateChanged();
    void textsChanged();
    void resultAutoCloseDeadlineChanged();
    void resultPanelHeightChanged();
    void speechChanged();
    // A finished dictation left the pipeline (delivered, failed or
    // cancelled).
    void dictationFinished(const QUuid &sessionID);

private:
    struct FinishingTask
    {
        CancellationHandle cancel = CancellationHandle::create();
        std::shared_ptr<Outcome<bool>> done = std::make_shared<Outcome<bool>>();
    };
    using PastePlan = DictationPasteTarget::PastePlan;

    void observeSpeech();
    void finish(const QString &raw, const QUuid &id, const std::optional<DictationPasteTarget> &target,
                Duration startedAt, bool feedbackWasActive);
    void fail(const QUuid &id);
    void enqueue(const QList<DictationSubmission> &released);
    void enqueueDictation(DictationSubmission submission);
    QCoro::Task<void> finishing(DictationSubmission submission, std::shared_ptr<FinishingTask> predecessor,
                                std::shared_ptr<FinishingTask> task, Duration enqueuedAt);
    // A dictation's task that ran to its end leaves the queue (its entry
    // while it is still the one for `id`, the tail with the last one) and
    // dictationFinished says so.
    void taskEnded(const QUuid &id, const std::shared_ptr<FinishingTask> &task);
    static QCoro::Task<std::optional<PastePlan>> preparePaste(std::optional<DictationPasteTarget> target,
                                                              QString placeholder);
    QCoro::Task<CleanResult> cleanText(QString text);
    void showResult(const QString &text, const QUuid &id);
    void scheduleHide(Duration delay, std::optional<QUuid> id);
    void signalListeningEnded();
    void retire(SpeechService *service);
    void setTexts(const QString &raw, const QString &filtered);
    void setFilteredText(const QString &filtered);
    void setDeadline(const QDateTime &deadline);
    void hidePill();
    void recordInsertion(const QUuid &id, const QString &outcome, const QString &entry = {});

    Services m_services;
    ClientErrorReporter *m_errorReporter = nullptr;
    State m_state = State::idle;
    QString m_errorText;
    QString m_rawTranscript;
    QString m_filteredText;
    QDateTime m_resultAutoCloseDeadline;
    std::optional<DictationPasteTarget> m_target;
    double m_resultPanelHeight = 0;
    double m_resultTextWidth = defaultResultTextWidth;
    SpeechService *m_speech = nullptr;
    QUuid m_sessionID = QUuid::createUuid();
    QHash<QUuid, SpeechService *> m_finishingSpeech;
    QHash<QUuid, std::shared_ptr<FinishingTask>> m_dictationTasks;
    std::shared_ptr<FinishingTask> m_dictationTail;
    ReleaseOrderedHandoffQueue<DictationSubmission> m_handoffs;
    ScheduledWork m_resetTask;
    bool m_listeningEndSignaled = true;
    std::optional<Duration> m_sessionStartedAt;
    QString m_lastPartial;
    QList<QMetaObject::Connection> m_speechConnections;
};

} // namespace Tessaline
