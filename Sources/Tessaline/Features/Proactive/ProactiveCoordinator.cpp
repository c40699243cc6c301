// The card engine's tick and lifecycle: what it is built from, the loop it
// runs once a second, sleep and lock, the settings it reconciles, presenting
// and dismissing a card, and the queue and budget it counts shown cards in.
#include "Tessaline/Features/Proactive/ProactiveCoordinator.h"
#include "Tessaline/Features/Proactive/ProactiveEngineSupport.h"

#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Core/Characters.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Features/Notetaker/Notetaker.h"
#include "Tessaline/Features/Proactive/Model/ProactiveGoogleSource.h"
#include "Tessaline/Features/Proactive/Model/ProactiveEventKitSource.h"
#include "Tessaline/Features/Proactive/Model/ProactiveHosts.h"
#include "Tessaline/Features/Proactive/Model/ProactivePreference.h"
#include "Tessaline/Features/Proactive/Model/ProactiveSmartCards.h"
#include "Tessaline/Features/Proactive/ProactivePreviews.h"
#include "Tessaline/Motion/AudioLevelMonitor.h"
#include "Tessaline/Speech/SpeechService.h"
#include "Tessaline/Turn/AppConfig.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QScopeGuard>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

TESSALINE_LOGGING_CATEGORY(lcProactive, "Proactive")

namespace Tessaline {

using namespace ProactiveEngine;

ProactiveCoordinator::ProactiveCoordinator(Services services, SpeechService *speechService,
                                           std::function<void(const QString &)> speakSummary,
                                           std::function<void()> stopSummarySpeech, QObject *parent)
    : QObject(parent), m_clock(services.clock), m_defaults(services.defaults), m_auth(services.auth),
      m_managed(std::move(services.managed)), m_analytics(services.analytics), m_systemEvents(services.systemEvents),
      m_inputIdle(services.inputIdle), m_calendarStore(std::move(services.calendarStore)),
      m_calendar(std::move(services.calendar)), m_selectedAccount(std::move(services.selectedAccount)),
      m_googleAPI(std::move(services.googleAPI)), m_speechService(speechService),
      m_speakSummary(std::move(speakSummary)), m_stopSummarySpeech(std::move(stopSummarySpeech)),
      m_askVoice(new ProactiveAskVoice(this)), m_replyVoice(new ProactiveReplyVoice(this)),
      m_selection(new ProactiveSelectionResults(
          {.shownCardID = [this] { return current() ? std::optional(current()->id) : std::nullopt; },
           .shownResult = [this] { return showsSelectionResult() ? result() : std::nullopt; },
           .setResult = [this](const std::optional<QString> &result) { setResult(result); },
           .setActionError = [this](const std::optional<QString> &error) { setActionError(error); },
           .dismiss = [this](bool closeNotch) { dismiss(closeNotch); },
           .beginAction =
               [this] {
                   cancel(m_actionTask);
                   m_actionTask = std::make_shared<TaskToken>();
                   return std::shared_ptr<bool>(m_actionTask, &m_actionTask->cancelled);
               },
           .stopSummarySpeech = [this] { this->stopSummarySpeech(); },
           .changed = [this] { Q_EMIT cardStateChanged(); }},
          services.analytics, m_askVoice, this)),
      m_countdown(new ProactiveCardCountdown(
          m_clock,
          {.shownCardID = [this] { return current() ? std::optional(current()->id) : std::nullopt; },
           .holds = [this] { return result().has_value() || isLoading(); },
           .paused = [this] { return hovered() || focused(); },
           .settled = [this](const ProactiveCandidate &card) { recordShown(card); },
           .expired =
               [this](const ProactiveCandidate &card) {
                   track(card.kind, QStringLiteral("expired"));
                   dismiss(true);
               },
           .changed = [this] { Q_EMIT countdownChanged(); }},
          this)),
      m_presentation(new ProactivePresentation(
          *m_countdown, m_defaults, std::move(services.measure),
          {.open =
               [this] {
                   if (open)
                       open();
               },
           .chime =
               [this] {
                   if (!isQuiet(wallNow()) && playPromptSound)
                       playPromptSound();
               },
           .describe =
               [this](ProactiveCardText::State &state) {
                   state.canRerollResult = canRerollResult();
                   if (const Notetaker *notetaker = m_notetakerCards ? m_notetakerCards->notetaker() : nullptr)
                       state.notetakerAnswer = notetaker->answer();
                   if (const auto *brief = m_weekAhead && m_weekAhead->brief() ? &*m_weekAhead->brief() : nullptr)
                       state.weekAhead = ProactiveCardText::State::WeekAhead{brief->failed, brief->events.size(),
                                                                              brief->mails.size()};
               }},
          this))
{
    connect(m_presentation, &ProactivePresentation::currentChanged, this, &ProactiveCoordinator::currentChanged);
    connect(m_presentation, &ProactivePresentation::stateChanged, this, &ProactiveCoordinator::cardStateChanged);
    connect(m_presentation, &ProactivePresentation::hoveredChanged, this, &ProactiveCoordinator::hoveredChanged);
    connect(m_presentation, &ProactivePresentation::focusedChanged, this, &ProactiveCoordinator::focusedChanged);
    m_actions = std::make_unique<ProactiveCardActions>(
        *m_presentation,
        ProactiveCardActions::Hooks{
            .recordShown = [this](const ProactiveCandidate &card) { recordShown(card); },
            .track = [this](ProactiveKind kind, const QString &outcome) { track(kind, outcome); },
            .dismiss = [this](bool closeNotch) { dismiss(closeNotch); },
            .startBrief = [this](const ProactiveCandidate &card) { startBrief(card); },
            .draftFollowUp = [this] { draftFollowUp(); },
            .suggestReply = [this] { suggestReply(std::nullopt); },
            .endRecording = [this] { endRecording(); },
            .feedbackGiven =
                [this] {
                    if (!hasEngine())
                        return;
                    FeedbackAskPolicy policy = feedbackPolicy();
                    policy.done = true;
                    setFeedbackPolicy(policy);
                },
            .detectedMeeting = [this] { return m_notetakerCards->detectedMeeting(); },
            .detectedTitle = [this] { return m_notetakerCards->detectedTitle(); },
            .notesReadyID = [this] { return m_notetakerCards->notesReadyID(); },
            .mailAccount =
                [this] {
                    const auto &checkpoint = m_mail->checkpoint();
                    return checkpoint ? std::optional(checkpoint->account) : std::nullopt;
                },
            .calendar = [this] { return calendar(); },
            .close = [this] { if (close) close(); },
            .installUpdate = [this] { if (installUpdate) installUpdate(); },
            .openFeedback = [this] { if (openFeedback) openFeedback(); },
            .takeNotes =
                [this](const MeetingApp &app, const std::optional<QString> &title) {
                    if (!takeNotes)
                        return false;
                    takeNotes(app, title);
                    return true;
                },
            .openNotes = [this](const std::optional<QUuid> &note) { if (openNotes) openNotes(note); },
            .composeEvent =
                [this](const QString &title, const QDateTime &start, const QDateTime &end, const QString &notes) {
                    if (composeEvent)
                        composeEvent(title, start, end, notes);
                },
            .openURL = [this](const QUrl &url) { if (openURL) openURL(url); },
            .openCalendarApplication = [this] { if (openCalendarApplication) openCalendarApplication(); }});
    m_notetakerCards = new ProactiveNotetakerCards(
        m_clock, *m_presentation, m_askVoice,
        {.present = [this](const ProactiveCandidate &card) { present(card); },
         .dismiss = [this](bool closeNotch) { dismiss(closeNotch); },
         .events = [this]() -> const QList<ProactiveEvent> & { return m_events; }},
        this);
    connect(m_notetakerCards, &ProactiveNotetakerCards::notetakerChanged, this, &ProactiveCoordinator::notetakerChanged);
    connect(m_notetakerCards, &ProactiveNotetakerCards::liveChanged, this, [this] {
        Q_EMIT notetakerChanged();
        Q_EMIT contentHeightChanged();
    });
    m_weekAhead = new ProactiveWeekAhead(
        m_clock, m_defaults, m_calendarStore.get(), *m_presentation,
        {.available = [this] { return isAvailable && isAvailable(); },
         .canPresent = [this] { return canPresent && canPresent(); },
         .calendar = [this] { return calendar(); },
         .selectedAccount = [this](const QString &toolkit) { return selectedAccount(toolkit); },
         .googleAPI = [this](const QString &toolkit, const QString &accountID,
                             const QString &feature) { return googleAPI(toolkit, accountID, feature); },
         .fetchEvents = [this](QDateTime from, QDateTime to) { return weekAheadEvents(QPointer(this), from, to); },
         .dismiss = [this](bool closeNotch) { dismiss(closeNotch); },
         .track = [this](ProactiveKind kind, const QString &outcome) { track(kind, outcome); },
         .mailAccount =
             [this] {
                 const auto &checkpoint = m_mail->checkpoint();
                 return checkpoint ? std::optional(checkpoint->account) : std::nullopt;
             },
         .openURL = [this](const QUrl &url) { if (openURL) openURL(url); },
         .openEvent = [this](const ProactiveEvent &event) { openEvent(event); }},
        this);
    connect(m_weekAhead, &ProactiveWeekAhead::changed, this, &ProactiveCoordinator::weekAheadChanged);
    connect(m_weekAhead, &ProactiveWeekAhead::briefChanged, this, &ProactiveCoordinator::contentHeightChanged);
    // The card's texts and heights follow everything they are computed from.
    connect(this, &ProactiveCoordinator::currentChanged, this, &ProactiveCoordinator::contentHeightChanged);
    connect(this, &ProactiveCoordinator::cardStateChanged, this, &ProactiveCoordinator::contentHeightChanged);
    if (m_defaults)
        connect(m_defaults, &Preferences::changed, this, [this](const QString &key) {
            if (key == QLatin1String("Tessaline.responseFontSize") || key == QLatin1String("Tessaline.responseFont"))
                Q_EMIT contentHeightChanged();
        });
    m_nextCalendar = distantPast();
    m_lastDismissed = distantPast();
    m_startedAt = wallNow();
    if (!m_managed && m_auth && m_clock && m_defaults)
        m_managed = std::make_shared<ManagedIntegrations>(*m_auth);
    m_mail = new ProactiveMailCards(
        m_clock, m_defaults, m_cards, m_inputIdle,
        {.switches =
             [this] {
                 const Switches &on = switches();
                 return ProactiveMailCards::Switches{on.email, on.emailDates, on.flights, on.replyNudges};
             },
         .calendar = [this] { return calendar(); },
         .dayKey = [this](const QDateTime &date) { return dayKey(date); },
         .selectedAccount = [this](const QString &toolkit) { return selectedAccount(toolkit); },
         .googleAPI = [this](const QString &toolkit, const QString &accountID,
                             const QString &feature) { return googleAPI(toolkit, accountID, feature); },
         .generation = [this] { return m_generation; },
         .shownCard = [this]() -> const std::optional<ProactiveCandidate> & { return current(); },
         .enqueue = [this](const ProactiveCandidate &card) { enqueue(card); },
         .setStatus = [this](const QString &status) { setMailStatus(status); },
         .refreshConnections =
             [managed = std::weak_ptr<ManagedIntegrations>(m_managed)]() -> QCoro::Task<void> {
                 if (const std::shared_ptr<ManagedIntegrations> held = managed.lock()) {
                     auto refreshing = held->refresh();
                     co_await refreshing;
                 }
             }},
        this);
    if (m_auth && m_clock)
        m_backend = std::make_unique<BackendClient>(*m_auth, *m_clock, m_auth->config());
    if (m_defaults) {
        ProactivePreference::registerDefaults(*m_defaults);
        m_emailWasEnabled = switches().email;
        m_morningWasEnabled = switches().morning;
    }
    connect(m_askVoice, &ProactiveAskVoice::changed, this, [this] { setAskListening(m_askVoice->isListening()); });
    if (m_speechService)
        connect(m_speechService, &QObject::destroyed, this, [this] { m_speechService = nullptr; });
}

ProactiveCoordinator::ProactiveCoordinator(SpeechService *speechService,
                                           std::function<void(const QString &)> speakSummary,
                                           std::function<void()> stopSummarySpeech, QObject *parent)
    : ProactiveCoordinator(Services{}, speechService, std::move(speakSummary), std::move(stopSummarySpeech), parent)
{
}

ProactiveCoordinator::~ProactiveCoordinator()
{
    cancel(m_loop);
    m_mail->cancel();
    cancel(m_calendarTask);
    cancel(m_actionTask);
    if (m_calendarStore)
        m_calendarStore->watchChanges({});
}

// MARK: Calendar cards

void ProactiveCoordinator::enqueueCalendar(const QDateTime &now)
{
    const Switches &on = switches();
    m_calendarCards.offer({.events = m_events,
                           .now = now,
                           .dates = calendar(),
                           .storageKey = m_storageKey,
                           .reading = static_cast<bool>(m_calendarTask),
                           .morningPending = m_morningPending,
                           .meetings = on.meetings,
                           .evening = on.evening,
                           .morning = on.morning,
                           .calendarTidy = on.calendarTidy,
                           .focus = on.focus});
}

QString ProactiveCoordinator::agendaText(const QList<ProactiveEvent> &events, const CalendarDates &calendar)
{
    return ProactiveCalendarCards::agendaText(events, calendar);
}

// MARK: Selection results

void ProactiveCoordinator::replaceResult()
{
    m_selection->replace(replaceAction);
}

void ProactiveCoordinator::finishReplace(bool replaced)
{
    m_selection->finishReplace(replaced);
}

void ProactiveCoordinator::rerollResult()
{
    m_selection->reroll(rerollAction);
}

void ProactiveCoordinator::finishReroll(const std::expected<QString, QString> &written)
{
    m_selection->finishReroll(written);
}

void ProactiveCoordinator::copyResult(Platform::Pasteboard &board)
{
    m_selection->copy(board);
}

void ProactiveCoordinator::askAboutResult()
{
    m_selection->ask(askAction);
}

QString ProactiveCoordinator::dayKey(const QDateTime &date) const
{
    if (!m_tickCalendar)
        return calendar().dayKey(date);
    if (!m_tickDayKey || m_tickDayKey->first != date) {
        // A key holds from one local midnight to the next.
        const bool holds = m_daySpan && m_daySpan->zone == m_tickCalendar->zone() && m_daySpan->from <= date
                           && date < m_daySpan->until;
        if (!holds) {
            const QDateTime from = m_tickCalendar->startOfDay(date);
            const auto next = m_tickCalendar->addingDays(from, 1);
            m_daySpan = DaySpan{m_tickCalendar->zone(), from, next ? m_tickCalendar->startOfDay(*next) : from,
                                m_tickCalendar->dayKey(date)};
        }
        m_tickDayKey = std::pair(date, m_daySpan->key);
    }
    return m_tickDayKey->second;
}

CalendarDates ProactiveCoordinator::calendar() const
{
    if (m_tickCalendar)
        return *m_tickCalendar;
    return m_calendar ? m_calendar() : CalendarDates();
}

QDateTime ProactiveCoordinator::wallNow() const
{
    return m_clock ? m_clock->wallNow() : QDateTime::currentDateTimeUtc();
}

std::optional<ManagedIntegrations::Account> ProactiveCoordinator::selectedAccount(const QString &toolkit) const
{
    if (m_selectedAccount)
        return m_selectedAccount(toolkit);
    return m_managed ? m_managed->selectedAccount(toolkit) : std::nullopt;
}

GoogleAPI ProactiveCoordinator::googleAPI(const QString &toolkit, const QString &accountID, const QString &feature) const
{
    if (m_googleAPI)
        return m_googleAPI(toolkit, accountID, feature);
    return m_managed ? m_managed->googleAPI(toolkit, accountID, feature) : GoogleAPI{};
}

// MARK: Lifecycle

void ProactiveCoordinator::start()
{
    if (m_running)
        return;
    m_running = true;
    if (!hasEngine())
        return;
    const QDateTime now = wallNow();
    m_startedAt = now;
    m_locked = m_systemEvents && m_systemEvents->isScreenLocked();
    m_morningPending = calendar().hour(now) >= m_defaults->integerValue(ProactivePreference::morningHour);
    if (m_systemEvents) {
        using Events = Platform::SystemEvents;
        m_observers << connect(m_systemEvents, &Events::willSleep, this, [this] { suspend(); })
                    << connect(m_systemEvents, &Events::screensDidSleep, this, [this] { suspend(); })
                    << connect(m_systemEvents, &Events::didWake, this, [this] { resume(false); })
                    << connect(m_systemEvents, &Events::screensDidWake, this, [this] { resume(false); })
                    << connect(m_systemEvents, &Events::sessionResignedActive, this, [this] {
                           m_locked = true;
                           suspend();
                       })
                    << connect(m_systemEvents, &Events::sessionBecameActive, this, [this] { resume(true); })
                    << connect(m_systemEvents, &Events::screenLocked, this, [this] {
                           m_locked = true;
                           suspend();
                       })
                    << connect(m_systemEvents, &Events::screenUnlocked, this, [this] { resume(true); });
    }
    if (m_calendarStore) {
        m_calendarStore->watchChanges([self = QPointer(this)] {
            if (self && !self->m_calendarUsesGoogle)
                self->m_nextCalendar = distantPast();
        });
    }
    m_loop = std::make_shared<TaskToken>();
    [[maybe_unused]] auto loop = tickLoop(QPointer(this));
}

QCoro::Task<void> ProactiveCoordinator::tickLoop(QPointer<ProactiveCoordinator> self)
{
    const Task token = self ? self->m_loop : Task();
    if (!token)
        co_return;
    while (self && !token->cancelled) {
        self->tick(self->wallNow());
        if (!self || token->cancelled)
            break;
        auto sleeping = self->m_clock->sleep(tickInterval, self);
        co_await sleeping;
    }
}

void ProactiveCoordinator::stop()
{
    m_running = false;
    cancel(m_loop);
    if (!hasEngine())
        return;
    suspend();
    for (const QMetaObject::Connection &observer : std::as_const(m_observers))
        disconnect(observer);
    m_observers.clear();
    if (m_calendarStore)
        m_calendarStore->watchChanges({});
}

void ProactiveCoordinator::suspend()
{
    m_sleeping = true;
    m_generation = QUuid::createUuid();
    m_mail->cancel();
    cancel(m_calendarTask);
    m_cards.clear();
    m_events.clear();
    m_calendarFetchedAt.reset();
    dismiss(true);
}

void ProactiveCoordinator::resume(bool unlocked)
{
    m_sleeping = false;
    if (unlocked) {
        m_locked = false;
        m_morningPending = calendar().hour(wallNow()) >= m_defaults->integerValue(ProactivePreference::morningHour);
    }
    m_mail->resume();
    m_nextCalendar = distantPast();
    m_calendarFailures = 0;
}

void ProactiveCoordinator::tick(const QDateTime &now)
{
    if (!hasEngine())
        return;
    // One reading of the user's calendar for the whole tick.
    m_tickCalendar.reset();
    m_tickDayKey.reset();
    m_tickCalendar = calendar();
    const auto forget = qScopeGuard([this] {
        m_tickCalendar.reset();
        m_tickDayKey.reset();
    });
    reconcileSettings();

    const bool inactive = m_sleeping || m_locked || !(isAvailable && isAvailable());
    if (inactive) {
        if (!m_mail->isScanning() && !m_calendarTask && (!current() || showsRequestedResult()))
            return;
        qCDebug(lcProactive) << "cards are not available now";
        m_generation = QUuid::createUuid();
        m_mail->cancel();
        cancel(m_calendarTask);
        m_cards.clear();
        m_events.clear();
        if (!showsRequestedResult())
            dismiss(true);
        return;
    }

    if (current() && !showsRequestedResult() && shouldPreempt && shouldPreempt())
        dismiss(false);

    m_mail->scan(now);

    if (calendarWatching() && !m_calendarTask && now >= m_nextCalendar)
        refreshCalendar(now);

    if (m_calendarFetchedAt) {
        const double age = secondsBetween(*m_calendarFetchedAt, now);
        const double freshFor = m_calendarUsesGoogle ? 1020 : 420;
        if (age < freshFor && m_calendarDay && *m_calendarDay == calendar().startOfDay(now))
            enqueueCalendar(now);
    }

    m_mail->offerFlights(now);
    enqueueUpdate(now);
    enqueueFeedback(now);
    enqueueRecap(now);
    m_mail->offerReplies(now, m_startedAt);

    m_cards.removeIf([&](const ProactiveCandidate &card) { return card.expires <= now; });

    if (!current())
        selectNext(now);
}

// MARK: Tessaline's own cards

void ProactiveCoordinator::enqueueUpdate(const QDateTime &now)
{
    if (!availableUpdate)
        return;
    if (const auto card = m_appCards.updateCard(availableUpdate(), now))
        enqueue(*card);
}

void ProactiveCoordinator::enqueueFeedback(const QDateTime &now)
{
    if (const auto card = m_appCards.feedbackCard(now, calendar().hour(now)))
        enqueue(*card);
}

void ProactiveCoordinator::enqueueRecap(const QDateTime &now)
{
    if (!switches().recapEnabled)
        return;
    if (const auto card = m_appCards.recapCard(now, calendar(), dayKey(now)))
        enqueue(*card);
}

FeedbackAskPolicy ProactiveCoordinator::feedbackPolicy() const
{
    return m_appCards.feedbackPolicy();
}

void ProactiveCoordinator::setFeedbackPolicy(const FeedbackAskPolicy &policy)
{
    m_appCards.setFeedbackPolicy(policy);
}

// MARK: Settings

const ProactiveCoordinator::Switches &ProactiveCoordinator::switches() const
{
    static const Switches none;
    if (!m_defaults)
        return none;
    if (!m_switches || m_switches->revision != m_defaults->revision()) {
        Switches read;
        read.revision = m_defaults->revision();
        read.calendarTidy = m_defaults->boolValue(ProactivePreference::calendarTidy);
        read.email = m_defaults->boolValue(ProactivePreference::email);
        read.emailDates = m_defaults->boolValue(ProactivePreference::emailDates);
        read.evening = m_defaults->boolValue(ProactivePreference::evening);
        read.flights = m_defaults->boolValue(ProactivePreference::flights);
        read.focus = m_defaults->boolValue(ProactivePreference::focus);
        read.meetings = m_defaults->boolValue(ProactivePreference::meetings);
        read.morning = m_defaults->boolValue(ProactivePreference::morning);
        read.quiet = m_defaults->boolValue(ProactivePreference::quiet);
        read.recapEnabled = m_defaults->boolValue(ProactivePreference::recapEnabled);
        read.replyNudges = m_defaults->boolValue(ProactivePreference::replyNudges);
        m_switches = read;
    }
    return *m_switches;
}

bool ProactiveCoordinator::mailWatching() const
{
    const Switches &on = switches();
    return on.email || on.emailDates || on.flights;
}

bool ProactiveCoordinator::calendarWatching() const
{
    const Switches &on = switches();
    return on.meetings || on.morning || on.evening || on.calendarTidy || on.focus;
}

QString ProactiveCoordinator::storageKeyFor(const QString &identity)
{
    return storagePrefix
           + QString::fromLatin1(QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha256).toHex());
}

void ProactiveCoordinator::reconcileSettings()
{
    const bool watchingMail = mailWatching();
    QString identity;
    const bool signedIn = m_auth && m_auth->state().isSignedIn();
    if (signedIn)
        identity = m_auth->state().email.value_or(QStringLiteral("signed-in"));
    else
        identity = QStringLiteral("signed-out");
    const auto gmail = selectedAccount(QStringLiteral("gmail"));
    const auto googleCalendar = selectedAccount(QStringLiteral("googlecalendar"));
    identity += QLatin1Char('|') + (gmail ? gmail->id : QString()) + QLatin1Char('|')
                + (googleCalendar ? googleCalendar->id : QString());
    if (m_identityKey.second.isEmpty() || m_identityKey.first != identity)
        m_identityKey = {identity, storageKeyFor(identity)};
    const QString key = m_identityKey.second;
    // The fingerprint's text is written from these parts: when none of them
    // moved since the last tick, neither did the text.
    SettingsParts parts{key,
                        signedIn,
                        watchingMail,
                        switches().meetings,
                        switches().morning,
                        calendarWatching(),
                        m_defaults->stringValue(ProactivePreference::senders).value_or(QString())};
    if (m_settingsParts && *m_settingsParts == parts)
        return;
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    const QString fingerprint = QStringList{parts.key,           flag(parts.signedIn),   flag(parts.watchingMail),
                                            flag(parts.meetings), flag(parts.morning),    flag(parts.calendarWatching),
                                            parts.senders}
                                    .join(QLatin1Char('|'));
    m_settingsParts = std::move(parts);
    if (fingerprint == m_fingerprint)
        return;
    qCDebug(lcProactive).noquote() << "the account or the card settings changed:"
                                   << (signedIn ? "signed in" : "signed out") << (gmail ? "with Gmail" : "")
                                   << (googleCalendar ? "with Google Calendar" : "");
    m_generation = QUuid::createUuid();
    m_fingerprint = fingerprint;
    m_mail->cancel();
    cancel(m_calendarTask);
    m_cards.clear();
    m_events.clear();
    m_calendarFetchedAt.reset();
    if (!showsRequestedResult())
        dismiss(true);
    m_storageKey = key;
    m_cards.setStorageKey(key);
    m_mail->reset(key, watchingMail && !m_emailWasEnabled);
    m_emailWasEnabled = watchingMail;
    const bool morning = switches().morning;
    if (morning && !m_morningWasEnabled) {
        m_morningPending = !(m_locked || m_sleeping)
                           && calendar().hour(wallNow()) >= m_defaults->integerValue(ProactivePreference::morningHour);
    }
    m_morningWasEnabled = morning;
    m_nextCalendar = distantPast();
    if (!watchingMail)
        setMailStatus(QStringLiteral("Off"));
    if (!calendarWatching())
        setCalendarStatus(QStringLiteral("Off"));
}

// MARK: Presentation

void ProactiveCoordinator::preview(ProactiveKind kind)
{
    if (!isAvailable || !isAvailable() || current() || !canPresent || !canPresent())
        return;
    // The week ahead's example is its sample brief.
    if (kind == ProactiveKind::weekAhead) {
        presentWeekAheadPreview();
        return;
    }
    const auto card = ProactivePreviews::sample(kind, wallNow(), calendar(),
                                                QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!card)
        return;
    qCInfo(lcProactive).noquote() << "preview of a card:" << ProactiveKinds::rawValue(kind);
    present(*card);
}

double ProactiveCoordinator::clampedDuration(double seconds)
{
    if (std::isnan(seconds))
        return 5;
    return std::min(std::max(seconds, 5.0), 60.0);
}

void ProactiveCoordinator::presentResult(const ProactiveCandidate &card, const QString &result)
{
    m_presentation->presentResult(card, result);
}

void ProactiveCoordinator::present(const ProactiveCandidate &card)
{
    // A mail card over the day's cap is refused.
    if (hasEngine() && !m_mail->admits(card, dayKey(wallNow())))
        return;
    qCInfo(lcProactive).noquote() << "card shown:" << ProactiveKinds::rawValue(card.kind);
    m_presentation->present(card,
                            clampedDuration(m_defaults ? m_defaults->doubleValue(ProactivePreference::duration) : 15.0));
}

void ProactiveCoordinator::stopCountdown()
{
    m_countdown->stop();
}

void ProactiveCoordinator::dismiss(bool closeNotch)
{
    if (!current())
        return;
    const ProactiveCandidate card = *current();
    qCInfo(lcProactive).noquote() << "card dismissed:" << ProactiveKinds::rawValue(card.kind)
                                  << (closeNotch ? "closing the notch" : "");
    m_replyVoice->cancel();
    m_replyVoice->reset();
    m_askVoice->cancel();
    stopSummarySpeech();
    if (closeNotch)
        recordShown(card);
    m_countdown->stop();
    cancel(m_actionTask);
    m_presentation->clear();
    m_selection->reset();
    m_lastDismissed = wallNow();
    replaceAction = nullptr;
    rerollAction = nullptr;
    rerollLabel.reset();
    askAction = nullptr;
    if (card.kind != ProactiveKind::notetakerLive)
        track(card.kind, QStringLiteral("dismissed"));
    m_notetakerCards->dismissed(card);
    m_weekAhead->dismissed(card);
    if (closeNotch && close)
        close();
}

void ProactiveCoordinator::notchClosed()
{
    if (result() && m_speechService && m_speechService->outputPhase() != SpeechOutputPhase::idle)
        return;
    dismiss(false);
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

void ProactiveCoordinator::setMailStatus(const QString &status)
{
    if (m_mailStatus == status)
        return;
    m_mailStatus = status;
    Q_EMIT statusChanged();
}

void ProactiveCoordinator::setCalendarStatus(const QString &status)
{
    if (m_calendarStatus == status)
        return;
    m_calendarStatus = status;
    Q_EMIT statusChanged();
}

// MARK: Queue, ranking and budget

bool ProactiveCoordinator::isQueuedOrShown(const QString &id) const
{
    return (current() && current()->id == id) || m_cards.contains(id);
}

void ProactiveCoordinator::enqueue(const ProactiveCandidate &candidate)
{
    if (current() && current()->id == candidate.id)
        return;
    m_cards.offer(candidate);
}

ProactiveBudget ProactiveCoordinator::budget() const
{
    return m_cards.budget();
}

void ProactiveCoordinator::setBudget(const ProactiveBudget &budget)
{
    m_cards.setBudget(budget);
}

qint64 ProactiveCoordinator::dailyLimit() const
{
    return m_cards.dailyLimit();
}

QStringList ProactiveCoordinator::shownList() const
{
    return m_cards.shownList();
}

const QSet<QString> &ProactiveCoordinator::shownSet() const
{
    return m_cards.shownSet();
}

const QSet<QString> &ProactiveCoordinator::offeredSet() const
{
    return m_cards.offeredSet(current() ? std::optional(current()->id) : std::nullopt);
}

bool ProactiveCoordinator::isQuiet(const QDateTime &date) const
{
    if (!m_defaults || !switches().quiet)
        return false;
    const qint64 hour = calendar().hour(date);
    const qint64 start = m_defaults->integerValue(ProactivePreference::quietStart);
    const qint64 end = m_defaults->integerValue(ProactivePreference::quietEnd);
    if (start == end)
        return false;
    if (start < end)
        return start <= hour && hour < end;
    return hour >= start || hour < end;
}

void ProactiveCoordinator::selectNext(const QDateTime &now)
{
    if (current() || !(canPresent && canPresent()) || isQuiet(now)
        || secondsBetween(m_lastDismissed, now) < double(pauseAfterDismissal))
        return;
    if (auto next = m_cards.takeNext(now, dayKey(now)))
        present(*next);
}

void ProactiveCoordinator::remember(const ProactiveCandidate &card)
{
    m_mail->acknowledge(card);
    switch (card.kind) {
    case ProactiveKind::meeting:
    case ProactiveKind::wrapup:
        m_cards.addShown({card.id});
        break;
    case ProactiveKind::conflict:
    case ProactiveKind::invite:
    case ProactiveKind::noVideo:
    case ProactiveKind::dateFound:
    case ProactiveKind::flight:
        m_cards.addShown(QStringList{card.id} + card.covers);
        break;
    default:
        break;
    }
}

void ProactiveCoordinator::recordShown(const ProactiveCandidate &card)
{
    if (!hasEngine())
        return;
    if (card.kind == ProactiveKind::selection || card.kind == ProactiveKind::notetakerLive
        || card.kind == ProactiveKind::weekAhead || card.preview)
        return;
    if (!m_presentation->countOnce(card.id))
        return;
    remember(card);
    const QDateTime now = wallNow();
    const QString today = dayKey(now);
    switch (card.kind) {
    case ProactiveKind::email:
    case ProactiveKind::nudge:
        m_mail->countShown(card, today);
        break;
    case ProactiveKind::morning:
        m_defaults->setString(m_storageKey + QStringLiteral(".morning"), today);
        m_morningPending = false;
        break;
    case ProactiveKind::evening:
        m_defaults->setString(m_storageKey + QStringLiteral(".evening"), today);
        break;
    case ProactiveKind::focus:
        m_defaults->setString(m_storageKey + QStringLiteral(".focus"), today);
        break;
    case ProactiveKind::recap:
        m_appCards.takeRecapBaseline(weekKey(now));
        break;
    default:
        break;
    }
    m_cards.countShown(card, today);
    if (card.kind != ProactiveKind::meeting || card.id.startsWith(QLatin1String("digest:"))) {
        if (card.kind == ProactiveKind::update) {
            const qsizetype colon = card.id.indexOf(QLatin1Char(':'));
            const QString version = colon < 0 ? card.id : card.id.mid(colon + 1);
            UpdateReminderPolicy policy = m_appCards.updatePolicy();
            if (policy.version != version) {
                policy.version = version;
                policy.shown = 0;
            }
            policy.shown += 1;
            policy.lastShown = now;
            m_appCards.setUpdatePolicy(policy);
        }
        if (card.kind == ProactiveKind::feedback) {
            FeedbackAskPolicy policy = m_appCards.feedbackPolicy();
            policy.asked += 1;
            policy.lastAsked = now;
            m_appCards.setFeedbackPolicy(policy);
        }
    }
    track(card.kind, QStringLiteral("shown"));
}

void ProactiveCoordinator::track(ProactiveKind kind, const QString &outcome) const
{
    if (kind == ProactiveKind::selection || kind == ProactiveKind::notetakerLive || !m_analytics)
        return;
    m_analytics->track(AnalyticsEvent::proactivePrompt,
                       {{AnalyticsField::feature, AnalyticsValue::category(ProactiveKinds::rawValue(kind))},
                        {AnalyticsField::outcome, AnalyticsValue::category(outcome)}});
}

} // namespace Tessaline
