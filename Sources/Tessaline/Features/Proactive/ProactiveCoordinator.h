#pragma once

#include "Platform/CalendarStore.h"
#include "Platform/InputIdle.h"
#include "Platform/Pasteboard.h"
#include "Platform/SystemEvents.h"
#include "Tessaline/Backend/BackendClient.h"
#include "Tessaline/Backend/ManagedIntegrations.h"
#include "Tessaline/Core/CalendarDates.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Motion/AudioLevelMonitor.h"
#include "Tessaline/Conversation/Widgets/EmailComposePayload.h"
#include "Tessaline/Features/Integrations/GoogleAPI.h"
#include "Tessaline/Features/Notetaker/Notetaker.h"
#include "Tessaline/Features/Proactive/Model/ProactiveCandidate.h"
#include "Tessaline/Features/Proactive/Model/ProactiveEvent.h"
#include "Tessaline/Features/Proactive/Model/ProactiveGoogleSource.h"
#include "Tessaline/Features/Proactive/Model/ProactivePolicies.h"
#include "Tessaline/Features/Proactive/Model/ProactiveSmartCards.h"
#include "Tessaline/Features/Proactive/Model/WeekAhead.h"
#include "Tessaline/Features/Proactive/ProactiveAppCards.h"
#include "Tessaline/Features/Proactive/ProactiveAskVoice.h"
#include "Tessaline/Features/Proactive/ProactiveCalendarCards.h"
#include "Tessaline/Features/Proactive/ProactiveCardActions.h"
#include "Tessaline/Features/Proactive/ProactiveCardCountdown.h"
#include "Tessaline/Features/Proactive/ProactiveCardQueue.h"
#include "Tessaline/Features/Proactive/ProactiveCardText.h"
#include "Tessaline/Features/Proactive/ProactiveMailCards.h"
#include "Tessaline/Features/Proactive/ProactiveNotetakerCards.h"
#include "Tessaline/Features/Proactive/ProactivePresentation.h"
#include "Tessaline/Features/Proactive/ProactiveReplyVoice.h"
#include "Tessaline/Features/Proactive/ProactiveSelectionResults.h"
#include "Tessaline/Features/Proactive/ProactiveWeekAhead.h"
#include "Tessaline/Features/Proactive/ProactiveStoredRecord.h"
#include "Tessaline/Features/Proactive/ProactiveTask.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace Tessaline {

class SpeechService;
class AuthStore;
class ProductAnalytics;

// The proactive cards engine: once a second it reconciles itself with the
// account and the settings, reads the calendar (the local one, else Google
// Calendar), turns what it knows into candidate cards, and, while the notch
// is free, shows the best one within the day's budget and outside quiet
// hours, with a countdown. The card's buttons run through it. The notch
// reads the shown card and its state. Main thread only.
class ProactiveCoordinator : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The proactive coordinator is created by the application.")
    Q_PROPERTY(bool hasCard READ hasCard NOTIFY currentChanged)
    Q_PROPERTY(QString title READ title NOTIFY currentChanged)
    Q_PROPERTY(QString detail READ detail NOTIFY currentChanged)
    Q_PROPERTY(QString source READ source NOTIFY currentChanged)
    Q_PROPERTY(QString actionTitle READ actionTitle NOTIFY currentChanged)
    Q_PROPERTY(QString result READ resultText NOTIFY cardStateChanged)
    Q_PROPERTY(bool loading READ isLoading NOTIFY cardStateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY countdownChanged)
    Q_PROPERTY(double remaining READ remaining NOTIFY countdownChanged)
    Q_PROPERTY(bool canReplace READ canReplaceResult NOTIFY cardStateChanged)
    Q_PROPERTY(bool canReroll READ canRerollResult NOTIFY cardStateChanged)
    Q_PROPERTY(QString rerollTitle READ rerollTitle NOTIFY cardStateChanged)
    Q_PROPERTY(bool isRerolling READ isRerolling NOTIFY cardStateChanged)
    Q_PROPERTY(bool isReplacing READ isReplacing NOTIFY cardStateChanged)
    Q_PROPERTY(bool canAskAboutResult READ canAskAboutResult NOTIFY cardStateChanged)
    Q_PROPERTY(QString actionError READ actionErrorText NOTIFY cardStateChanged)
    Q_PROPERTY(double contentHeight READ contentHeight NOTIFY contentHeightChanged)
    Q_PROPERTY(QString promptTitle READ promptTitle NOTIFY contentHeightChanged)
    Q_PROPERTY(QString promptDetail READ promptDetail NOTIFY contentHeightChanged)
    Q_PROPERTY(QString primaryTitle READ primaryTitle NOTIFY contentHeightChanged)
    Q_PROPERTY(double summaryHeight READ summaryHeight NOTIFY contentHeightChanged)
    Q_PROPERTY(double notetakerLiveBody READ notetakerLiveBody NOTIFY contentHeightChanged)
    Q_PROPERTY(bool hovered READ hovered WRITE setHovered NOTIFY hoveredChanged)
    Q_PROPERTY(bool focused READ focused WRITE setFocused NOTIFY focusedChanged)
    Q_PROPERTY(QString mailStatus READ mailStatus NOTIFY statusChanged)
    Q_PROPERTY(QString calendarStatus READ calendarStatus NOTIFY statusChanged)
    Q_PROPERTY(QString cardKind READ cardKind NOTIFY currentChanged)
    Q_PROPERTY(Tessaline::Notetaker *notetaker READ notetaker NOTIFY notetakerChanged)
    Q_PROPERTY(Tessaline::ProactiveAskVoice *askVoice READ askVoice CONSTANT)
    Q_PROPERTY(bool isAskListening READ isAskListening NOTIFY cardStateChanged)
    Q_PROPERTY(QString notetakerPhase READ notetakerPhase NOTIFY notetakerChanged)
    Q_PROPERTY(QString notetakerConsent READ notetakerConsent NOTIFY notetakerChanged)
    Q_PROPERTY(QVariantList liveTranscript READ liveTranscript NOTIFY notetakerChanged)
    Q_PROPERTY(QVariantList weekAheadSteps READ weekAheadStepList NOTIFY weekAheadChanged)
    Q_PROPERTY(QVariantMap weekAheadBrief READ weekAheadBriefMap NOTIFY weekAheadChanged)
    Q_PROPERTY(bool hasWeekAheadBrief READ hasWeekAheadBrief NOTIFY weekAheadChanged)
    Q_PROPERTY(bool opensAwaitingThread READ opensAwaitingThread NOTIFY currentChanged)
public:
    // What the engine works with. Without a clock and a preference store
    // the coordinator only shows the cards it is given (no tick, no
    // countdown, nothing counted).
    struct Services
    {
        Clock *clock = nullptr;
        Preferences *defaults = nullptr;
        AuthStore *auth = nullptr;
        std::shared_ptr<ManagedIntegrations> managed;
        ProductAnalytics *analytics = nullptr;
        // Sleep, wake, lock, unlock and session changes; none: never told.
        Platform::SystemEvents *systemEvents = nullptr;
        Platform::InputIdle *inputIdle = nullptr;
        // The local calendar; none: only Google Calendar is read.
        std::shared_ptr<Platform::CalendarStore> calendarStore;
        // The locale and zone of card texts and day rules; unset: the
        // system's.
        std::function<CalendarDates()> calendar;
        // The account a toolkit's actions use and a Google client through
        // the read proxy; unset: `managed`'s.
        std::function<std::optional<ManagedIntegrations::Account>(const QString &toolkit)> selectedAccount;
        std::function<GoogleAPI(const QString &toolkit, const QString &accountID, const QString &feature)> googleAPI;
        // How the card's texts measure; none: Qt's font metrics.
        std::shared_ptr<CardTextMeasure> measure;
    };

    // `speechService` is the voice cards speak with; none when absent.
    // `speakSummary` speaks a card's summary, `stopSummarySpeech` silences it.
    ProactiveCoordinator(Services services, SpeechService *speechService,
                         std::function<void(const QString &)> speakSummary = {},
                         std::function<void()> stopSummarySpeech = {}, QObject *parent = nullptr);
    // Shows the cards it is given only.
    explicit ProactiveCoordinator(SpeechService *speechService, std::function<void(const QString &)> speakSummary = {},
                                  std::function<void()> stopSummarySpeech = {}, QObject *parent = nullptr);
    ~ProactiveCoordinator() override;

    static constexpr Duration tickInterval = std::chrono::seconds(1);
    static constexpr Duration settleDelay = ProactiveCardCountdown::settleDelay;
    static constexpr Duration countdownStep = ProactiveCardCountdown::step;
    static constexpr qsizetype queueLimit = ProactiveCardQueue::limit;
    static constexpr qsizetype shownLimit = ProactiveCardQueue::shownLimit;
    static constexpr qint64 pauseAfterDismissal = 60;

    // Filled by the application delegate; all on the main thread.
    // Opens the notch for a card, closes it.
    std::function<void()> open;
    std::function<void()> close;
    // Asked before a card is shown; unset: it may not.
    std::function<bool()> canPresent;
    // Whether a shown card must give way; unset: it need not.
    std::function<bool()> shouldPreempt;
    // Whether cards may run at all now; unset: they may not.
    std::function<bool()> isAvailable;
    // The update waiting to be installed (version, when it was found).
    std::function<std::optional<std::pair<QString, QDateTime>>()> availableUpdate;
    // Installs the waiting update; opens the feedback page; shows a new
    // event card in the conversation.
    std::function<void()> installUpdate;
    std::function<void()> openFeedback;
    std::function<void(const QString &title, const QDateTime &start, const QDateTime &end, const QString &notes)>
        composeEvent;
    // Opens a web link (join links, mail threads, Google Calendar);
    // starts the desktop's calendar application for a local event.
    std::function<bool(const QUrl &)> openURL;
    std::function<bool()> openCalendarApplication;
    // Plays the arrival sound; unset: silent.
    std::function<void()> playPromptSound;

    // Starts the card engine's tick and its observers; stop() ends them.
    void start();
    void stop();
    [[nodiscard]] bool isRunning() const { return m_running; }
    // One pass of the engine; the loop calls it once a second.
    void tick(const QDateTime &now);

    // The week-ahead brief: built once after the first-run setup from the
    // week's calendar and the inbox, its progress shown on its card.
    // Whether a calendar or a Gmail account can be read for it.
    [[nodiscard]] bool hasWeekAheadSources() const { return m_weekAhead->hasSources(); }
    // Shows the card and builds the brief, unless one is built or shown.
    void presentWeekAhead() { m_weekAhead->present(); }
    // The card with sample steps and a sample brief (the settings preview).
    void presentWeekAheadPreview() { m_weekAhead->presentPreview(); }
    [[nodiscard]] const QList<WeekAheadStep> &weekAheadSteps() const { return m_weekAhead->steps(); }
    [[nodiscard]] const std::optional<WeekAheadBrief> &weekAheadBrief() const { return m_weekAhead->brief(); }
    [[nodiscard]] bool isBuildingWeekAhead() const { return m_weekAhead->isBuilding(); }
    [[nodiscard]] const std::optional<QString> &weekAheadAccount() const { return m_weekAhead->account(); }
    // A mail row of the brief: the thread in Gmail on the web.
    void openWeekAheadMail(const ProactiveMail &mail) { m_weekAhead->openMail(mail); }
    // The card's rows by their ids (a mail's id, an event's occurrence).
    Q_INVOKABLE void openWeekAheadMail(const QString &mailID) { m_weekAhead->openMail(mailID); }
    Q_INVOKABLE void openWeekAheadEvent(const QString &occurrenceID) { m_weekAhead->openEvent(occurrenceID); }
    // The brief and its steps as the card shows them.
    [[nodiscard]] QVariantList weekAheadStepList() const { return m_weekAhead->stepList(); }
    [[nodiscard]] QVariantMap weekAheadBriefMap() const { return m_weekAhead->briefMap(); }
    [[nodiscard]] bool hasWeekAheadBrief() const { return m_weekAhead->brief().has_value(); }
    static inline const QString weekAheadOfferedKey = ProactiveWeekAhead::offeredKey;
    static constexpr Duration weekAheadStepPace = ProactiveWeekAhead::stepPace;
    static constexpr Duration weekAheadSettle = ProactiveWeekAhead::settle;
    static constexpr Duration weekAheadRetry = ProactiveWeekAhead::retry;
    static constexpr int weekAheadAttempts = ProactiveWeekAhead::attempts;
    // Shows an example card of the kind, whose actions change nothing (the
    // settings page's preview).
    void preview(ProactiveKind kind);

    // Set once at launch.
    void setNotetaker(Notetaker *notetaker) { m_notetakerCards->setNotetaker(notetaker); }
    [[nodiscard]] Notetaker *notetaker() const { return m_notetakerCards->notetaker(); }
    // The shown card's kind by name; empty without a card.
    [[nodiscard]] QString cardKind() const { return current() ? ProactiveKinds::rawValue(current()->kind) : QString(); }

    // The meeting notetaker's cards. Filled by the delegate: start taking
    // notes of a meeting (with the calendar title offered), open a stored
    // note (none: the notes page as it was).
    std::function<void(const MeetingApp &app, const std::optional<QString> &title)> takeNotes;
    std::function<void(const std::optional<QUuid> &note)> openNotes;
    // The title of the timed calendar event under way at `at`, counted from
    // ten minutes before its start to its end; the start nearest `at` wins.
    [[nodiscard]] std::optional<QString> currentEventTitle(const QDateTime &at) const
    {
        return m_notetakerCards->currentEventTitle(at);
    }
    // A call was detected: offers to take notes, unless the user works with
    // the shown card.
    void presentMeetingDetected(const MeetingApp &app, const std::optional<QString> &title)
    {
        m_notetakerCards->presentMeetingDetected(app, title);
    }
    // The call ended: the offer goes.
    void meetingEnded() { m_notetakerCards->meetingEnded(); }
    // A note was finished: its outcome, unless another card is on screen.
    void presentNotesReady(const MeetingNote &note) { m_notetakerCards->presentNotesReady(note); }
    // The live card's ask control: starts listening for a question to the
    // notetaker, or ends the listening and hands the question over.
    Q_INVOKABLE void askNotetaker() { m_notetakerCards->askNotetaker(); }
    // The live card's end control: stops the recording and lets the card go.
    Q_INVOKABLE void endRecording() { m_notetakerCards->endRecording(); }
    [[nodiscard]] static QString notetakerTitle(const std::optional<QString> &title)
    {
        return ProactiveNotetakerCards::notetakerTitle(title);
    }
    [[nodiscard]] const std::optional<MeetingApp> &detectedMeeting() const { return m_notetakerCards->detectedMeeting(); }
    [[nodiscard]] const std::optional<QString> &detectedTitle() const { return m_notetakerCards->detectedTitle(); }
    [[nodiscard]] const std::optional<QUuid> &notesReadyID() const { return m_notetakerCards->notesReadyID(); }
    // What the live card shows of the notetaker: its phase by name
    // ("idle", "recording", "processing"), the consent line, the last three
    // transcript lines (each a "prefix" and a "text") and the time recorded
    // so far ("04:07"; empty without a note).
    [[nodiscard]] QString notetakerPhase() const { return m_notetakerCards->notetakerPhase(); }
    [[nodiscard]] QString notetakerConsent() const { return m_notetakerCards->notetakerConsent(); }
    [[nodiscard]] QVariantList liveTranscript() const { return m_notetakerCards->liveTranscript(); }
    Q_INVOKABLE [[nodiscard]] QString liveElapsed() const { return m_notetakerCards->liveElapsed(); }
    static constexpr Duration liveHideDelay = ProactiveNotetakerCards::liveHideDelay;
    static inline const QString takeNotesDetail = ProactiveNotetakerCards::takeNotesDetail;
    // The preference store; none without an engine.
    [[nodiscard]] Preferences *defaults() const { return m_defaults; }
    // The local calendar is readable in full.
    [[nodiscard]] bool calendarAccessGranted() const
    {
        return m_calendarStore
               && m_calendarStore->authorizationStatus() == Platform::CalendarStore::AuthorizationStatus::fullAccess;
    }

    // The shown card and its state, held by the card's presentation.
    [[nodiscard]] const std::optional<ProactiveCandidate> &current() const { return m_presentation->current(); }
    [[nodiscard]] bool hasCard() const { return current().has_value(); }
    [[nodiscard]] QString title() const { return current() ? current()->title : QString(); }
    [[nodiscard]] QString detail() const { return current() ? current()->detail : QString(); }
    [[nodiscard]] QString source() const { return current() ? current()->source : QString(); }
    [[nodiscard]] QString actionTitle() const { return current() ? current()->action() : QString(); }

    [[nodiscard]] const std::optional<QString> &result() const { return m_presentation->result(); }
    void setResult(const std::optional<QString> &result) { m_presentation->setResult(result); }
    [[nodiscard]] QString resultText() const { return result().value_or(QString()); }
    [[nodiscard]] const QList<ProactiveAgendaRow> &agenda() const { return m_presentation->agenda(); }
    [[nodiscard]] const std::optional<EmailComposePayload> &replyDraft() const { return m_presentation->replyDraft(); }
    void setReplyDraft(const std::optional<EmailComposePayload> &draft) { m_presentation->setReplyDraft(draft); }
    // The shown card is a nudge that knows its thread (its open button shows).
    [[nodiscard]] bool opensAwaitingThread() const
    {
        return current() && current()->kind == ProactiveKind::nudge && current()->awaiting.has_value();
    }
    [[nodiscard]] bool isDraftingReply() const { return m_presentation->isDraftingReply(); }
    void setDraftingReply(bool drafting) { m_presentation->setDraftingReply(drafting); }
    [[nodiscard]] bool isLoading() const { return m_presentation->isLoading(); }
    void setLoading(bool loading) { m_presentation->setLoading(loading); }
    [[nodiscard]] bool isAskListening() const { return m_presentation->isAskListening(); }
    void setAskListening(bool listening) { m_presentation->setAskListening(listening); }
    [[nodiscard]] const std::optional<QString> &actionError() const { return m_presentation->actionError(); }
    void setActionError(const std::optional<QString> &error) { m_presentation->setActionError(error); }
    [[nodiscard]] double progress() const { return m_countdown->progress(); }
    [[nodiscard]] double remaining() const { return m_countdown->remaining(); }
    [[nodiscard]] const QString &mailStatus() const { return m_mailStatus; }
    [[nodiscard]] const QString &calendarStatus() const { return m_calendarStatus; }
    [[nodiscard]] QString actionErrorText() const { return actionError().value_or(QString()); }

    // Writes another version of the shown result from the one shown (an
    // error sentence when it could not); unset when the card offers none.
    std::function<QCoro::Task<std::expected<QString, QString>>(QString previous)> rerollAction;
    // The title of the write-again button.
    std::optional<QString> rerollLabel;
    // The card offers another version of its result.
    [[nodiscard]] bool canRerollResult() const { return showsSelectionResult() && static_cast<bool>(rerollAction); }
    // Puts the text in place of the selection the shown result was written
    // from, true when it did; unset when the card offers none.
    std::function<QCoro::Task<bool>(QString text)> replaceAction;
    // Asks the conversation a question about the shown result; unset when
    // the card offers none.
    std::function<void(QString question)> askAction;
    // The shown result can replace the user's selection.
    [[nodiscard]] bool canReplaceResult() const { return showsSelectionResult() && static_cast<bool>(replaceAction); }
    // The shown result can be asked about by voice.
    [[nodiscard]] bool canAskAboutResult() const { return showsSelectionResult() && static_cast<bool>(askAction); }
    // Another version is being written; the result is being put in place.
    [[nodiscard]] bool isRerolling() const { return m_selection->isRerolling(); }
    [[nodiscard]] bool isReplacing() const { return m_selection->isReplacing(); }
    // Puts the shown selection result on `pasteboard` as plain text.
    void copyResult(Platform::Pasteboard &pasteboard);
    // Starts the spoken question about the shown result, or ends it (the
    // question is then asked) while it listens.
    Q_INVOKABLE void askAboutResult();
    // The ends of a replace and of a rewrite running in the background.
    void finishReplace(bool replaced);
    void finishReroll(const std::expected<QString, QString> &written);
    // The desktop's clipboard, which the card's copy writes; none: no copy.
    Platform::Pasteboard *pasteboard = nullptr;
    // The card's buttons: the result replaces the selection (the card goes
    // when it did), another version takes the result's place.
    Q_INVOKABLE void replaceResult();
    Q_INVOKABLE void rerollResult();
    [[nodiscard]] QString rerollTitle() const { return rerollLabel.value_or(QString()); }

    // Shows a card that already holds its result (a summary or a rewrite of
    // a selection) in place of whatever shows, with no agenda and nothing
    // counting down (progress 1, nothing remaining), and opens the notch
    // for it.
    void presentResult(const ProactiveCandidate &card, const QString &result);

    // The pointer is over the card / one of its controls holds the focus:
    // either pauses the card's countdown.
    [[nodiscard]] bool hovered() const { return m_presentation->hovered(); }
    void setHovered(bool hovered) { m_presentation->setHovered(hovered); }
    [[nodiscard]] bool focused() const { return m_presentation->focused(); }
    void setFocused(bool focused) { m_presentation->setFocused(focused); }
    // A card is shown whose own countdown ends it (not the live meeting
    // card, and nothing on it the user is reading or waiting for): then a
    // click elsewhere does not take it away.
    [[nodiscard]] bool countdownOwnsDismissal() const { return m_presentation->countdownOwnsDismissal(); }

    // The card's words and the heights the notch opens to, computed from
    // the state on every read: the headline, the line under it, the primary
    // button's label, the summary's height, the live meeting card's body
    // and the height the card needs below the closed notch.
    [[nodiscard]] QString promptTitle() const { return m_presentation->promptTitle(); }
    [[nodiscard]] QString promptDetail() const { return m_presentation->promptDetail(); }
    [[nodiscard]] QString primaryTitle() const { return m_presentation->primaryTitle(); }
    [[nodiscard]] double summaryHeight() const { return m_presentation->summaryHeight(); }
    [[nodiscard]] double notetakerLiveBody() const { return m_presentation->notetakerLiveBody(); }
    [[nodiscard]] double contentHeight() const { return m_presentation->contentHeight(); }

    [[nodiscard]] SpeechService *speechService() const { return m_speechService; }
    [[nodiscard]] ProactiveAskVoice *askVoice() const { return m_askVoice; }
    [[nodiscard]] ProactiveReplyVoice *replyVoice() const { return m_replyVoice; }
    // Speaks a card's summary with the cards' voice / silences it.
    void speakSummary(const QString &text) const;
    void stopSummarySpeech() const;

    // Offers a candidate: the first offer of an id wins, a full queue drops it.
    void enqueue(const ProactiveCandidate &candidate);
    [[nodiscard]] const QList<ProactiveCandidate> &queue() const { return m_cards.cards(); }
    // Shows a card in place of the shown one, opens the notch and starts
    // its countdown (a mail card over the day's cap is refused).
    void present(const ProactiveCandidate &card);
    // Removes the shown card with its result, draft, voice and action; with
    // `closeNotch` it counts as shown and the notch closes. Nothing without
    // a card.
    Q_INVOKABLE void dismiss(bool closeNotch);
    // The card's close control.
    Q_INVOKABLE void closePresentation() { dismiss(true); }
    // While the notetaker records or writes notes: makes the live meeting
    // card the shown card (unless it is already) and asks for the notch to
    // open. With `autoHide` false the card stays until dismissed.
    void presentNotetakerLive(bool autoHide) { m_notetakerCards->presentNotetakerLive(autoHide); }
    // The notch closed: the card goes, unless its result is still being
    // spoken.
    void notchClosed();

    // The card's buttons.
    Q_INVOKABLE void performAction() { m_actions->performAction(); }
    Q_INVOKABLE void joinMeeting() { m_actions->joinMeeting(); }
    void openMail(const std::optional<ProactiveMail> &mail) { m_actions->openMail(mail); }
    Q_INVOKABLE void showSummary();
    void openEvent(const std::optional<ProactiveEvent> &event) { m_actions->openEvent(event); }
    // Drafting a follow-up of a meeting and a reply to a mail.
    void draftFollowUp();
    void suggestReply(const std::optional<ProactiveMail> &mail);

    // Counts a card as shown, once per presentation.
    void recordShown(const ProactiveCandidate &card);

    // The mail cards' stored records (see ProactiveMailCards).
    using FlightState = ProactiveMailCards::FlightState;
    using ReplyWatchState = ProactiveMailCards::ReplyWatchState;
    [[nodiscard]] ReplyWatchState replyState() const { return m_mail->replyState(); }
    void setReplyState(const ReplyWatchState &state) { m_mail->setReplyState(state); }
    // The unanswered threads of the last reply scan.
    [[nodiscard]] const QList<AwaitingReply> &awaiting() const { return m_mail->awaiting(); }
    // The nudge card's open button: the thread in Gmail on the web.
    Q_INVOKABLE void openAwaitingThread() { m_actions->openAwaitingThread(); }
    // "No reply from …" for a thread sent `now` − sentAt ago.
    [[nodiscard]] static ProactiveCandidate nudgeCard(const AwaitingReply &reply, const QDateTime &now)
    {
        return ProactiveMailCards::nudgeCard(reply, now);
    }

    [[nodiscard]] FlightState flightState() const { return m_mail->flightState(); }
    void setFlightState(const FlightState &state) { m_mail->setFlightState(state); }
    // The new mails of a mail scan: dated plans become date cards at once;
    // up to two unread booking mails are read for flights in the background.
    void noticeDatesAndFlights(const QList<ProactiveMail> &mails, const QDateTime &now)
    {
        if (hasEngine())
            m_mail->noticeDatesAndFlights(mails, now);
    }
    // Whether the date lies in the quiet hours.
    [[nodiscard]] bool isQuiet(const QDateTime &date) const;
    [[nodiscard]] QString dayKey(const QDateTime &date) const;
    [[nodiscard]] QString weekKey(const QDateTime &date) const { return calendar().weekKey(date); }
    [[nodiscard]] ProactiveBudget budget() const;
    void setBudget(const ProactiveBudget &budget);
    [[nodiscard]] qint64 dailyLimit() const;
    [[nodiscard]] const QString &storageKey() const { return m_storageKey; }
    [[nodiscard]] QStringList shownList() const;
    // The shown list as a set; with the ids of the waiting and shown cards.
    [[nodiscard]] const QSet<QString> &shownSet() const;
    [[nodiscard]] const QSet<QString> &offeredSet() const;
    [[nodiscard]] const QList<ProactiveEvent> &events() const { return m_events; }
    [[nodiscard]] bool isSleeping() const { return m_sleeping; }
    [[nodiscard]] bool isLocked() const { return m_locked; }
    [[nodiscard]] bool morningPending() const { return m_morningPending; }
    [[nodiscard]] QUuid generation() const { return m_generation; }

    // The storage key of an account identity text.
    [[nodiscard]] static QString storageKeyFor(const QString &identity);
    // The text of a brief as it is shown and spoken: at most 55 words.
    [[nodiscard]] static QString conciseSpokenBrief(const QString &text)
    {
        return ProactiveCardActions::conciseSpokenBrief(text);
    }
    // The Gmail web link of a thread for an account.
    [[nodiscard]] static std::optional<QUrl> gmailThreadURL(const QString &threadID, const std::optional<QString> &account)
    {
        return ProactiveCardActions::gmailThreadURL(threadID, account);
    }
    // The agenda text of a morning or evening brief.
    [[nodiscard]] static QString agendaText(const QList<ProactiveEvent> &events, const CalendarDates &calendar);
    // The card duration setting clamped to 5…60 s (5 for one that is no number).
    [[nodiscard]] static double clampedDuration(double seconds);
    // The rebuilt focus event of a focus card.
    [[nodiscard]] static std::optional<ProactiveEvent> focusEvent(const ProactiveCandidate &card)
    {
        return ProactiveCardActions::focusEvent(card);
    }
    // The meeting as a follow-up draft is written from: title, when,
    // participants and description, one a line.
    [[nodiscard]] static QString meetingText(const ProactiveEvent &meeting, const CalendarDates &calendar);
    // The mail a follow-up of an unanswered thread answers: the user's own
    // sent message.
    [[nodiscard]] static ProactiveMail awaitingMail(const AwaitingReply &reply);

    static inline const QString notetakerLiveTitle = ProactiveNotetakerCards::liveTitle;
    static inline const QString storagePrefix = QStringLiteral("Tessaline.proactive.sync.");
    static inline const QString budgetKey = ProactiveCardQueue::budgetKey;
    static inline const QString updateReminderKey = ProactiveAppCards::updateReminderKey;
    static inline const QString feedbackAskKey = ProactiveAppCards::feedbackAskKey;
    static inline const QString recapKey = ProactiveAppCards::recapKey;
    static inline const QString feedbackSentKey = ProactiveAppCards::feedbackSentKey;
    static inline const QString dictatedWordsKey = ProactiveAppCards::dictatedWordsKey;
    static inline const QString savedSecondsKey = ProactiveAppCards::savedSecondsKey;

Q_SIGNALS:
    void currentChanged();
    // The result, the reply draft, the agenda and the card's flags.
    void cardStateChanged();
    void countdownChanged();
    void contentHeightChanged();
    void hoveredChanged();
    void focusedChanged();
    void statusChanged();
    // The notetaker was set; the live card's notetaker changed.
    void notetakerChanged();
    void weekAheadChanged();

private:
    using TaskToken = ProactiveTaskToken;
    using Task = ProactiveTask;
    static void cancel(Task &task) { cancelTask(task); }

    [[nodiscard]] bool hasEngine() const { return m_clock && m_defaults; }
    [[nodiscard]] CalendarDates calendar() const;
    [[nodiscard]] QDateTime wallNow() const;
    void setAgenda(const QList<ProactiveAgendaRow> &rows) { m_presentation->setAgenda(rows); }
    void setMailStatus(const QString &status);
    void setCalendarStatus(const QString &status);
    void scheduleTick();
    void suspend();
    void resume(bool unlocked);
    void reconcileSettings();
    [[nodiscard]] bool showsRequestedResult() const { return m_presentation->showsRequestedResult(); }
    [[nodiscard]] bool showsSelectionResult() const { return m_presentation->showsSelectionResult(); }
    void selectNext(const QDateTime &now);
    // A candidate of the id is queued or on screen (an offer would change nothing).
    [[nodiscard]] bool isQueuedOrShown(const QString &id) const;
    void remember(const ProactiveCandidate &card);
    void track(ProactiveKind kind, const QString &outcome) const;
    [[nodiscard]] std::optional<ManagedIntegrations::Account> selectedAccount(const QString &toolkit) const;
    [[nodiscard]] GoogleAPI googleAPI(const QString &toolkit, const QString &accountID, const QString &feature) const;
    [[nodiscard]] bool mailWatching() const;
    [[nodiscard]] bool calendarWatching() const;
    void refreshCalendar(const QDateTime &now);
    void enqueueCalendar(const QDateTime &now);
    void enqueueUpdate(const QDateTime &now);
    void enqueueFeedback(const QDateTime &now);
    void enqueueRecap(const QDateTime &now);
    // What a reply or follow-up draft works from, copied when it starts:
    // its tasks, its send and its rewrite functions use only these copies
    // and the coordinator, which they hold weakly.
    struct DraftSnapshot
    {
        ProactiveCandidate card;
        std::optional<AwaitingReply> awaiting;
        std::optional<ProactiveMail> mail;
        std::optional<ProactiveEvent> meeting;
        std::optional<QString> account;
        QUuid generation;
        QString fingerprint;
        AuthStore::State signIn;
        // One per draft: every send of the draft carries it.
        QUuid requestID;
        // As the brief endpoint is asked.
        ProactiveKind kind = ProactiveKind::email;
        QString feature;
    };
    static QCoro::Task<void> replyDraftTask(QPointer<ProactiveCoordinator> self, Task task, DraftSnapshot draft);
    static QCoro::Task<void> followUpDraftTask(QPointer<ProactiveCoordinator> self, Task task, DraftSnapshot draft,
                                               QString meetingText);
    // The canned draft of a settings preview card.
    void publishPreviewDraft(const DraftSnapshot &draft, const QString &meetingText);
    // A draft task failed: the sentence on the card, unless the task was
    // cancelled or its card left.
    void failDraft(const Task &task, const DraftSnapshot &draft, const QString &sentence);
    // The draft was published (or failed): the flags drop while its card shows.
    void endDrafting(const DraftSnapshot &draft);
    [[nodiscard]] bool showsCard(const QString &id) const { return m_presentation->showsCard(id); }
    // Whether what the draft was written under still holds: the settings
    // (when asked), the engine's epoch, its card, the Gmail account (when
    // asked) and the sign-in.
    [[nodiscard]] bool draftStillHolds(const DraftSnapshot &draft, bool checkingSettings, bool checkingAccount) const;
    static QCoro::Task<QString> sendReplyDraft(QPointer<ProactiveCoordinator> self, DraftSnapshot draft,
                                               GmailService::ReplyTarget target, QString body);
    static QCoro::Task<QString> sendFollowUpDraft(QPointer<ProactiveCoordinator> self, DraftSnapshot draft, QString to,
                                                  QString subject, QString body);
    static QCoro::Task<std::expected<QString, QString>> refineDraft(QPointer<ProactiveCoordinator> self,
                                                                    DraftSnapshot draft, QString context,
                                                                    bool checkingAccount, QString body,
                                                                    QString instruction);
    void startBrief(const ProactiveCandidate &card);
    void stopCountdown();
    // The feedback ask's record (the feedback card's action counts in it).
    [[nodiscard]] FeedbackAskPolicy feedbackPolicy() const;
    void setFeedbackPolicy(const FeedbackAskPolicy &policy);

    // The events of the window from the local calendar, else Google
    // Calendar; nothing when neither answers.
    struct FetchFailure
    {
        QString kind;
        int status = 0;
    };
    using Fetched = std::expected<std::optional<QList<ProactiveEvent>>, FetchFailure>;
    static QCoro::Task<Fetched> fetchEvents(QPointer<ProactiveCoordinator> self, QDateTime from, QDateTime to,
                                            QString feature);
    // The week ahead's read of the events.
    static QCoro::Task<ProactiveWeekAhead::Events> weekAheadEvents(QPointer<ProactiveCoordinator> self, QDateTime from,
                                                                   QDateTime to);
    static QCoro::Task<void> calendarRefresh(QPointer<ProactiveCoordinator> self, Task task, QUuid generation,
                                             QDateTime from, QDateTime to);
    static QCoro::Task<void> briefTask(QPointer<ProactiveCoordinator> self, Task task, QUuid generation,
                                       ProactiveCandidate card);
    static QCoro::Task<void> tickLoop(QPointer<ProactiveCoordinator> self);

    Clock *m_clock = nullptr;
    Preferences *m_defaults = nullptr;
    QPointer<AuthStore> m_auth;
    std::shared_ptr<ManagedIntegrations> m_managed;
    QPointer<ProductAnalytics> m_analytics;
    QPointer<Platform::SystemEvents> m_systemEvents;
    Platform::InputIdle *m_inputIdle = nullptr;
    std::shared_ptr<Platform::CalendarStore> m_calendarStore;
    std::function<CalendarDates()> m_calendar;
    std::function<std::optional<ManagedIntegrations::Account>(const QString &)> m_selectedAccount;
    std::function<GoogleAPI(const QString &, const QString &, const QString &)> m_googleAPI;
    std::unique_ptr<BackendClient> m_backend;

    SpeechService *m_speechService;
    std::function<void(const QString &)> m_speakSummary;
    std::function<void()> m_stopSummarySpeech;
    ProactiveAskVoice *m_askVoice;
    ProactiveReplyVoice *m_replyVoice;
    // Replacing, rewriting, copying and asking about a selection result.
    ProactiveSelectionResults *m_selection;
    // The shown card's countdown and the bar's progress and time left.
    ProactiveCardCountdown *m_countdown;
    // The shown card, its state, its words and heights.
    ProactivePresentation *m_presentation;
    // The card's buttons.
    std::unique_ptr<ProactiveCardActions> m_actions;
    // The inbox scan, the date, flight and nudge cards.
    ProactiveMailCards *m_mail = nullptr;
    // The notetaker's offer, live card and notes outcome.
    ProactiveNotetakerCards *m_notetakerCards = nullptr;
    // The week-ahead card and its build.
    ProactiveWeekAhead *m_weekAhead = nullptr;
    bool m_running = false;
    Task m_loop;
    QList<QMetaObject::Connection> m_observers;

    QString m_mailStatus = QStringLiteral("Off");
    QString m_calendarStatus = QStringLiteral("Off");

    Task m_calendarTask;
    Task m_actionTask;

    bool m_sleeping = false;
    bool m_locked = false;
    QString m_fingerprint;
    // What the fingerprint's text is written from, as of the last tick.
    struct SettingsParts
    {
        QString key;
        bool signedIn = false;
        bool watchingMail = false;
        bool meetings = false;
        bool morning = false;
        bool calendarWatching = false;
        QString senders;
        bool operator==(const SettingsParts &) const = default;
    };
    std::optional<SettingsParts> m_settingsParts;
    // The last identity reconciled and its storage key (a digest, not redone every tick).
    std::pair<QString, QString> m_identityKey;
    QUuid m_generation = QUuid::createUuid();
    QString m_storageKey;
    QDateTime m_nextCalendar;
    std::optional<QDateTime> m_calendarFetchedAt;
    bool m_calendarUsesGoogle = false;
    int m_calendarFailures = 0;
    struct GoogleCalendars
    {
        QString account;
        QStringList ids;
        QDateTime fetched;
    };
    std::optional<GoogleCalendars> m_googleCalendars;
    std::optional<QDateTime> m_calendarDay;
    QList<ProactiveEvent> m_events;
    // The waiting cards, the day's budget and the shown ids.
    ProactiveCardQueue m_cards{m_defaults};
    // The meeting, wrap-up, brief and smart calendar cards.
    ProactiveCalendarCards m_calendarCards{
        m_defaults, m_cards,
        {.isQueuedOrShown = [this](const QString &id) { return isQueuedOrShown(id); },
         .dayKey = [this](const QDateTime &date) { return dayKey(date); },
         .enqueue = [this](const ProactiveCandidate &card) { enqueue(card); }}};
    QDateTime m_lastDismissed;
    QDateTime m_startedAt;
    bool m_emailWasEnabled = false;
    bool m_morningPending = false;
    bool m_morningWasEnabled = false;
    std::optional<CalendarDates> m_tickCalendar;
    // The day key of the tick's "now", asked for by several producers.
    mutable std::optional<std::pair<QDateTime, QString>> m_tickDayKey;
    // The last day key and the local day it holds for.
    struct DaySpan
    {
        QTimeZone zone;
        QDateTime from;
        QDateTime until;
        QString key;
    };
    mutable std::optional<DaySpan> m_daySpan;
    // The card switches, read again only when the preferences change.
    struct Switches
    {
        quint64 revision = 0;
        bool calendarTidy = false;
        bool email = false;
        bool emailDates = false;
        bool evening = false;
        bool flights = false;
        bool focus = false;
        bool meetings = false;
        bool morning = false;
        bool quiet = false;
        bool recapEnabled = false;
        bool replyNudges = false;
    };
    [[nodiscard]] const Switches &switches() const;
    mutable std::optional<Switches> m_switches;
    // The update, feedback and recap cards with their records.
    ProactiveAppCards m_appCards{m_defaults};
};

} // namespace Tessaline
