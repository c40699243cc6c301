#include "Tessaline/Features/Proactive/ProactiveCoordinator.h"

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

void ProactiveCoordinator::preview(ProactiveKind kind)
{
    if (!isAvailable || !isAvailable() || m_current || !canPresent || !canPresent())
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

namespace {

// A record stored as a JSON object under `key`, the default record when it is
// missing or unreadable; decoded again only after the preferences changed.
template <typename Memo>
auto storedRecord(const Preferences *defaults, const QString &key, std::optional<Memo> &memo)
{
    using Record = decltype(Memo::record);
    if (!defaults)
        return Record();
    if (memo && memo->revision == defaults->revision())
        return memo->record;
    Record record;
    if (const auto stored = defaults->objectValue(key)) {
        if (auto decoded = Record::fromJson(*stored))
            record = *decoded;
    }
    memo = Memo{defaults->revision(), record};
    return record;
}

const QDateTime &distantPast()
{
    static const QDateTime past(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
    return past;
}

double secondsBetween(const QDateTime &from, const QDateTime &to)
{
    return double(from.msecsTo(to)) / 1000.0;
}

// Every field alike (a candidate has no equality of its own).
bool sameCard(const std::optional<ProactiveCandidate> &a, const std::optional<ProactiveCandidate> &b)
{
    if (!a || !b)
        return !a && !b;
    return a->id == b->id && a->kind == b->kind && a->source == b->source && a->title == b->title
           && a->detail == b->detail && a->expires == b->expires && a->mails == b->mails && a->events == b->events
           && a->preview == b->preview && a->awaiting == b->awaiting && a->recap == b->recap
           && a->actionTitle == b->actionTitle && a->flight == b->flight && a->found == b->found
           && a->covers == b->covers && a->note == b->note;
}

int rank(ProactiveKind kind)
{
    switch (kind) {
    case ProactiveKind::meeting:
    case ProactiveKind::notetaker:
    case ProactiveKind::notetakerLive:
        return 0;
    case ProactiveKind::email:
    case ProactiveKind::wrapup:
    case ProactiveKind::notesReady:
    case ProactiveKind::noVideo:
    case ProactiveKind::flight:
        return 1;
    case ProactiveKind::morning:
    case ProactiveKind::nudge:
    case ProactiveKind::evening:
    case ProactiveKind::selection:
    case ProactiveKind::conflict:
    case ProactiveKind::invite:
    case ProactiveKind::dateFound:
        return 2;
    case ProactiveKind::update:
    case ProactiveKind::recap:
    case ProactiveKind::feedback:
    case ProactiveKind::focus:
    case ProactiveKind::weekAhead:
        return 3;
    }
    return 3;
}

bool isCalendarKind(ProactiveKind kind)
{
    switch (kind) {
    case ProactiveKind::meeting:
    case ProactiveKind::morning:
    case ProactiveKind::wrapup:
    case ProactiveKind::evening:
    case ProactiveKind::conflict:
    case ProactiveKind::invite:
    case ProactiveKind::noVideo:
    case ProactiveKind::focus:
        return true;
    default:
        return false;
    }
}

ProactiveCandidate plainCandidate(QString id, ProactiveKind kind, QString source, QString title, QString detail,
                                  QDateTime expires)
{
    ProactiveCandidate card;
    card.id = std::move(id);
    card.kind = kind;
    card.source = std::move(source);
    card.title = std::move(title);
    card.detail = std::move(detail);
    card.expires = std::move(expires);
    return card;
}

QString plural(qint64 count, const QString &word, bool pluralUnlessOne = true)
{
    Q_UNUSED(pluralUnlessOne);
    return QString::number(count) + QLatin1Char(' ') + word + (count == 1 ? QString() : QStringLiteral("s"));
}

// The error text of a brief for the card: the backend's own sentence.
QString briefSentence(const BackendClient::BriefFailure &failure)
{
    if (const auto *server = std::get_if<BackendError>(&failure))
        return server->description();
    if (const auto *auth = std::get_if<AuthStore::AuthError>(&failure))
        return auth->description();
    if (const auto *transport = std::get_if<TransportError>(&failure))
        return BackendError::connectionFailed(transport->description).description();
    return QStringLiteral("Couldn't prepare this summary. Try again shortly.");
}

const QString unavailableSentence = QStringLiteral("This source is unavailable. Check your connection and try again.");
const QString staleSentence =
    QStringLiteral("This meeting changed or already started. Check your calendar for the latest details.");

} // namespace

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
      m_measure(services.measure ? std::move(services.measure) : CardTextMeasure::fontMetrics())
{
    // The card's texts and heights follow everything they are computed from.
    connect(this, &ProactiveCoordinator::currentChanged, this, &ProactiveCoordinator::contentHeightChanged);
    connect(this, &ProactiveCoordinator::cardStateChanged, this, &ProactiveCoordinator::contentHeightChanged);
    if (m_defaults)
        connect(m_defaults, &Preferences::changed, this, [this](const QString &key) {
            if (key == QLatin1String("Tessaline.responseFontSize") || key == QLatin1String("Tessaline.responseFont"))
                Q_EMIT contentHeightChanged();
        });
    m_nextMail = distantPast();
    m_nextCalendar = distantPast();
    m_lastDismissed = distantPast();
    m_startedAt = wallNow();
    if (!m_managed && m_auth && m_clock && m_defaults)
        m_managed = std::make_shared<ManagedIntegrations>(*m_auth);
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
    cancel(m_mailTask);
    cancel(m_calendarTask);
    cancel(m_actionTask);
    cancel(m_timer);
    if (m_calendarStore)
        m_calendarStore->watchChanges({});
}

void ProactiveCoordinator::cancel(Task &task)
{
    if (task)
        task->cancelled = true;
    task.reset();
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

double ProactiveCoordinator::uptimeSeconds() const
{
    return m_clock ? toSeconds(m_clock->monotonicNow()) : 0.0;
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
    cancel(m_mailTask);
    cancel(m_calendarTask);
    m_queue.clear();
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
    m_nextMail = distantPast();
    m_nextCalendar = distantPast();
    m_calendarFailures = 0;
    m_mailWaitIsIdle = false;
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
        if (!m_mailTask && !m_calendarTask && (!m_current || showsRequestedResult()))
            return;
        qCDebug(lcProactive) << "cards are not available now";
        m_generation = QUuid::createUuid();
        cancel(m_mailTask);
        cancel(m_calendarTask);
        m_queue.clear();
        m_events.clear();
        if (!showsRequestedResult())
            dismiss(true);
        return;
    }

    if (m_current && !showsRequestedResult() && shouldPreempt && shouldPreempt())
        dismiss(false);

    const bool mail = switches().email;
    if (mail && !selectedAccount(QStringLiteral("gmail")))
        setMailStatus(QStringLiteral("Connect Gmail in Settings → Apps to detect new inbox mail."));

    if (m_mailWaitIsIdle && m_inputIdle) {
        const std::optional<double> idle = m_inputIdle->secondsSinceLastInput();
        if (idle && *idle < 30) {
            m_mailWaitIsIdle = false;
            if (now < m_nextMail)
                m_nextMail = now;
        }
    }

    if (mailWatching() && !m_mailTask && now >= m_nextMail && selectedAccount(QStringLiteral("gmail")))
        scanMail(now);

    if (calendarWatching() && !m_calendarTask && now >= m_nextCalendar)
        refreshCalendar(now);

    if (m_calendarFetchedAt) {
        const double age = secondsBetween(*m_calendarFetchedAt, now);
        const double freshFor = m_calendarUsesGoogle ? 1020 : 420;
        if (age < freshFor && m_calendarDay && *m_calendarDay == calendar().startOfDay(now))
            enqueueCalendar(now);
    }

    enqueueFlights(now);
    enqueueUpdate(now);
    enqueueFeedback(now);
    enqueueRecap(now);

    if (switches().email && selectedAccount(QStringLiteral("gmail")) && !m_replyTaskRunning && now >= m_nextReplyScan)
        scanReplies(now);
    enqueueAwaiting(now);

    m_queue.removeIf([&](const ProactiveCandidate &card) { return card.expires <= now; });

    if (!m_current)
        selectNext(now);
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
    cancel(m_mailTask);
    cancel(m_calendarTask);
    m_queue.clear();
    m_events.clear();
    m_calendarFetchedAt.reset();
    if (!showsRequestedResult())
        dismiss(true);
    m_storageKey = key;
    if (watchingMail && !m_emailWasEnabled)
        m_defaults->remove(m_storageKey);
    m_emailWasEnabled = watchingMail;
    const bool morning = switches().morning;
    if (morning && !m_morningWasEnabled) {
        m_morningPending = !(m_locked || m_sleeping)
                           && calendar().hour(wallNow()) >= m_defaults->integerValue(ProactivePreference::morningHour);
    }
    m_morningWasEnabled = morning;
    m_checkpoint.reset();
    if (const auto stored = m_defaults->objectValue(m_storageKey)) {
        if (auto decoded = ProactiveMailCheckpoint::fromJson(*stored))
            m_checkpoint = std::move(*decoded);
    }
    m_nextMail = distantPast();
    m_nextCalendar = distantPast();
    if (!watchingMail)
        setMailStatus(QStringLiteral("Off"));
    if (!calendarWatching())
        setCalendarStatus(QStringLiteral("Off"));
}

void ProactiveCoordinator::persistCheckpoint()
{
    if (!m_defaults || m_storageKey.isEmpty())
        return;
    if (m_checkpoint)
        m_defaults->setValue(m_storageKey, m_checkpoint->toJson());
    else
        m_defaults->remove(m_storageKey);
}

// MARK: Queue, ranking and budget

bool ProactiveCoordinator::isQueuedOrShown(const QString &id) const
{
    if (m_current && m_current->id == id)
        return true;
    return std::any_of(m_queue.cbegin(), m_queue.cend(), [&](const ProactiveCandidate &card) { return card.id == id; });
}

void ProactiveCoordinator::enqueue(const ProactiveCandidate &candidate)
{
    if (m_current && m_current->id == candidate.id)
        return;
    for (const ProactiveCandidate &queued : std::as_const(m_queue)) {
        if (queued.id == candidate.id)
            return;
    }
    if (m_queue.size() >= queueLimit)
        return;
    m_queue.append(candidate);
}

ProactiveBudget ProactiveCoordinator::budget() const
{
    return storedRecord(m_defaults, budgetKey, m_budgetRecord);
}

void ProactiveCoordinator::setBudget(const ProactiveBudget &budget)
{
    m_defaults->setValue(budgetKey, budget.toJson());
}

qint64 ProactiveCoordinator::dailyLimit() const
{
    if (m_defaults->contains(ProactivePreference::dailyLimit))
        return std::max<qint64>(m_defaults->integerValue(ProactivePreference::dailyLimit), 0);
    return 15;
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
    if (m_current || !(canPresent && canPresent()) || isQuiet(now)
        || secondsBetween(m_lastDismissed, now) < double(pauseAfterDismissal))
        return;
    const auto byRank = [](const ProactiveCandidate &a, const ProactiveCandidate &b) { return rank(a.kind) < rank(b.kind); };
    // Candidates are large: the queue is mostly in order already.
    if (!std::is_sorted(m_queue.cbegin(), m_queue.cend(), byRank))
        std::stable_sort(m_queue.begin(), m_queue.end(), byRank);
    if (m_queue.isEmpty())
        return;
    const QString today = dayKey(now);
    // The budget and the limit stand still while the queue is walked: read
    // once, and when they leave room the first card goes.
    const ProactiveBudget counted = budget();
    const qint64 limit = m_defaults->contains(ProactivePreference::dailyLimit)
                             ? m_defaults->integerValue(ProactivePreference::dailyLimit)
                             : 15;
    const bool room = limit <= 0 || counted.day != today || counted.shown < limit;
    for (qsizetype i = 0; i < m_queue.size(); ++i) {
        if (room || m_queue.at(i).kind == ProactiveKind::meeting) {
            const ProactiveCandidate taken = m_queue.takeAt(i);
            present(taken);
            return;
        }
    }
    if (const auto digest = overflowDigest(now, today))
        present(*digest);
}

std::optional<ProactiveCandidate> ProactiveCoordinator::overflowDigest(const QDateTime &now, const QString &today)
{
    if (dailyLimit() < 1)
        return std::nullopt;
    const ProactiveBudget counted = budget();
    const bool digestShown = counted.day == today && counted.digestShown;
    if (counted.day != today || counted.shown < dailyLimit() || digestShown)
        return std::nullopt;
    QList<ProactiveCandidate> mailCards;
    QList<ProactiveMail> mails;
    for (const ProactiveCandidate &card : std::as_const(m_queue)) {
        if (card.kind == ProactiveKind::email && !card.preview) {
            mailCards.append(card);
            mails.append(card.mails);
        }
    }
    if (mails.size() < 2)
        return std::nullopt;
    m_queue.removeIf([](const ProactiveCandidate &card) { return card.kind == ProactiveKind::email && !card.preview; });
    ProactiveCandidate digest =
        plainCandidate(QStringLiteral("digest:") + today, ProactiveKind::email, mailCards.first().source,
                       QString::number(mails.size()) + QStringLiteral(" new emails"),
                       mails.first().name() + QStringLiteral(": ") + mails.first().subject, now.addSecs(3600));
    digest.mails = mails;
    return digest;
}

QStringList ProactiveCoordinator::shownList() const
{
    if (!m_defaults || m_storageKey.isEmpty())
        return {};
    if (m_shownRecord && m_shownRecord->revision == m_defaults->revision()
        && m_shownRecord->record.first == m_storageKey)
        return m_shownRecord->record.second;
    QStringList ids;
    if (const auto stored = m_defaults->arrayValue(m_storageKey + QStringLiteral(".shown"))) {
        for (const QJsonValue &value : *stored) {
            if (!value.isString()) {
                ids.clear();
                break;
            }
            ids.append(value.toString());
        }
    }
    m_shownRecord = {m_defaults->revision(), {m_storageKey, ids}};
    return ids;
}

const QSet<QString> &ProactiveCoordinator::shownSet() const
{
    const QStringList ids = shownList();
    if (m_shownSet && m_shownSet->ids.isSharedWith(ids))
        return m_shownSet->set;
    if (m_shownSet && m_shownSet->ids == ids) {
        // Read again after another record changed: the same ids.
        m_shownSet->ids = ids;
        return m_shownSet->set;
    }
    const quint64 generation = m_shownSet ? m_shownSet->generation + 1 : 0;
    m_shownSet = ShownSet{ids, QSet<QString>(ids.cbegin(), ids.cend()), generation};
    return m_shownSet->set;
}

const QSet<QString> &ProactiveCoordinator::offeredSet() const
{
    const QSet<QString> &shown = shownSet();
    QStringList waiting;
    waiting.reserve(m_queue.size() + 1);
    for (const ProactiveCandidate &queued : std::as_const(m_queue))
        waiting.append(queued.id);
    if (m_current)
        waiting.append(m_current->id);
    const quint64 generation = m_shownSet->generation;
    if (!m_offeredSet || m_offeredSet->shown != generation || m_offeredSet->waiting != waiting) {
        QSet<QString> offered = shown;
        for (const QString &id : std::as_const(waiting))
            offered.insert(id);
        m_offeredSet = OfferedSet{generation, waiting, offered};
    }
    return m_offeredSet->offered;
}

void ProactiveCoordinator::addShown(const QStringList &ids)
{
    // The most recently added ids, in the order they were added: a new id
    // always stays, whatever its text.
    QStringList list = shownList();
    for (const QString &id : ids) {
        list.removeAll(id);
        list.append(id);
    }
    if (list.size() > shownLimit)
        list = list.mid(list.size() - shownLimit);
    m_defaults->setValue(m_storageKey + QStringLiteral(".shown"), QJsonArray::fromStringList(list));
}

void ProactiveCoordinator::remember(const ProactiveCandidate &card)
{
    QSet<QString> ids;
    for (const ProactiveMail &mail : card.mails)
        ids.insert(mail.id);
    if (!ids.isEmpty()) {
        if (m_checkpoint)
            m_checkpoint->acknowledge(ids);
        persistCheckpoint();
    }
    switch (card.kind) {
    case ProactiveKind::meeting:
    case ProactiveKind::wrapup:
        addShown({card.id});
        break;
    case ProactiveKind::conflict:
    case ProactiveKind::invite:
    case ProactiveKind::noVideo:
    case ProactiveKind::dateFound:
    case ProactiveKind::flight:
        addShown(QStringList{card.id} + card.covers);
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
    if (m_recordedPresentation == card.id)
        return;
    m_recordedPresentation = card.id;
    remember(card);
    const QDateTime now = wallNow();
    const QString today = dayKey(now);
    switch (card.kind) {
    case ProactiveKind::email: {
        const QString key = m_storageKey + QStringLiteral(".emailCount");
        const qint64 count = m_defaults->stringValue(key + QStringLiteral(".day")) == today ? m_defaults->integerValue(key) : 0;
        m_defaults->setString(key + QStringLiteral(".day"), today);
        m_defaults->setInteger(key, count + 1);
        break;
    }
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
        setRecapState({weekKey(now), m_defaults->integerValue(dictatedWordsKey), m_defaults->doubleValue(savedSecondsKey)});
        break;
    case ProactiveKind::nudge:
        if (card.awaiting) {
            ReplyWatchState state = replyState();
            state.nudged.append(card.awaiting->threadID);
            if (state.nudged.size() > ReplyWatchState::nudgedLimit)
                state.nudged = state.nudged.mid(state.nudged.size() - ReplyWatchState::nudgedLimit);
            state.lastNudgeDay = today;
            setReplyState(state);
            const QString thread = card.awaiting->threadID;
            m_awaiting.removeIf([&](const AwaitingReply &reply) { return reply.threadID == thread; });
        }
        break;
    default:
        break;
    }
    ProactiveBudget counted = budget();
    if (card.id.startsWith(QLatin1String("digest:"))) {
        if (counted.day != today)
            counted = {today, 0, false};
        counted.digestShown = true;
        setBudget(counted);
    } else {
        if (counted.day != today)
            counted = {today, 0, false};
        if (card.kind != ProactiveKind::meeting)
            counted.shown += 1;
        setBudget(counted);
    }
    if (card.kind != ProactiveKind::meeting || card.id.startsWith(QLatin1String("digest:"))) {
        if (card.kind == ProactiveKind::update) {
            const qsizetype colon = card.id.indexOf(QLatin1Char(':'));
            const QString version = colon < 0 ? card.id : card.id.mid(colon + 1);
            UpdateReminderPolicy policy = updatePolicy();
            if (policy.version != version) {
                policy.version = version;
                policy.shown = 0;
            }
            policy.shown += 1;
            policy.lastShown = now;
            setUpdatePolicy(policy);
        }
        if (card.kind == ProactiveKind::feedback) {
            FeedbackAskPolicy policy = feedbackPolicy();
            policy.asked += 1;
            policy.lastAsked = now;
            setFeedbackPolicy(policy);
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

// MARK: Presentation

double ProactiveCoordinator::clampedDuration(double seconds)
{
    if (std::isnan(seconds))
        return 5;
    return std::min(std::max(seconds, 5.0), 60.0);
}

bool ProactiveCoordinator::showsRequestedResult() const
{
    return m_current && (m_current->kind == ProactiveKind::selection || m_current->kind == ProactiveKind::weekAhead);
}

void ProactiveCoordinator::present(const ProactiveCandidate &card)
{
    if (hasEngine() && card.kind == ProactiveKind::email && !card.preview) {
        const QString key = m_storageKey + QStringLiteral(".emailCount");
        const qint64 count =
            m_defaults->stringValue(key + QStringLiteral(".day")) == dayKey(wallNow()) ? m_defaults->integerValue(key) : 0;
        const qint64 cap = m_defaults->integerValue(ProactivePreference::emailCap);
        if ((cap > 0 && count >= cap) || (cap <= 0 && count >= 1)) {
            QSet<QString> ids;
            for (const ProactiveMail &mail : card.mails)
                ids.insert(mail.id);
            if (!ids.isEmpty()) {
                if (m_checkpoint)
                    m_checkpoint->acknowledge(ids);
                persistCheckpoint();
            }
            return;
        }
    }
    qCInfo(lcProactive).noquote() << "card shown:" << ProactiveKinds::rawValue(card.kind);
    setCurrent(card);
    setResult(std::nullopt);
    setAgenda({});
    setReplyDraft(std::nullopt);
    setActionError(std::nullopt);
    setDraftingReply(false);
    setLoading(false);
    m_recordedPresentation.reset();
    setHovered(false);
    setFocused(false);
    const double duration =
        clampedDuration(m_defaults ? m_defaults->doubleValue(ProactivePreference::duration) : 15.0);
    setCountdownValues(1, duration);
    if (open)
        open();
    if (!isQuiet(wallNow()) && playPromptSound)
        playPromptSound();
    cancel(m_timer);
    if (!m_clock)
        return;
    m_timer = std::make_shared<TaskToken>();
    [[maybe_unused]] auto counting = countdownTask(QPointer(this), m_timer, card, duration);
}

QCoro::Task<void> ProactiveCoordinator::countdownTask(QPointer<ProactiveCoordinator> self, Task task,
                                                      ProactiveCandidate card, double duration)
{
    {
        auto settling = self->m_clock->sleep(settleDelay, self);
        co_await settling;
    }
    if (!self || task->cancelled || !self->m_current || self->m_current->id != card.id)
        co_return;
    self->recordShown(card);
    self->m_countdown = ProactiveCountdown{duration, duration, std::nullopt};
    while (true) {
        if (!self || task->cancelled || !self->m_current || self->m_current->id != card.id || self->m_result
            || self->m_isLoading)
            co_return;
        if (self->m_countdown) {
            ProactiveCountdown &countdown = *self->m_countdown;
            const double now = self->uptimeSeconds();
            if (!self->m_hovered && !self->m_focused && countdown.lastTick) {
                const double elapsed = now - *countdown.lastTick;
                if (elapsed >= 0)
                    countdown.remaining -= elapsed;
                countdown.remaining = std::max(countdown.remaining, 0.0);
            }
            countdown.lastTick = now;
        }
        const auto &countdown = self->m_countdown;
        const double progress = countdown && countdown->duration > 0
                                    ? std::min(countdown->remaining / countdown->duration, 1.0)
                                    : 0.0;
        self->setCountdownValues(progress, countdown ? countdown->remaining : 0.0);
        if (self->m_remaining <= 0) {
            self->track(card.kind, QStringLiteral("expired"));
            self->dismiss(true);
            co_return;
        }
        auto stepping = self->m_clock->sleep(countdownStep, self);
        co_await stepping;
    }
}

void ProactiveCoordinator::stopCountdown()
{
    cancel(m_timer);
    m_countdown.reset();
}

void ProactiveCoordinator::dismiss(bool closeNotch)
{
    if (!m_current)
        return;
    const ProactiveCandidate card = *m_current;
    qCInfo(lcProactive).noquote() << "card dismissed:" << ProactiveKinds::rawValue(card.kind)
                                  << (closeNotch ? "closing the notch" : "");
    m_replyVoice->cancel();
    m_replyVoice->reset();
    m_askVoice->cancel();
    stopSummarySpeech();
    if (closeNotch)
        recordShown(card);
    cancel(m_timer);
    cancel(m_actionTask);
    m_countdown.reset();
    setCurrent(std::nullopt);
    setResult(std::nullopt);
    setAgenda({});
    setReplyDraft(std::nullopt);
    setActionError(std::nullopt);
    setDraftingReply(false);
    setLoading(false);
    setAskListening(false);
    setRerolling(false);
    setReplacing(false);
    m_lastDismissed = wallNow();
    replaceAction = nullptr;
    rerollAction = nullptr;
    rerollLabel.reset();
    askAction = nullptr;
    if (card.kind != ProactiveKind::notetakerLive)
        track(card.kind, QStringLiteral("dismissed"));
    cancel(m_liveHideTask);
    // A finished week-ahead brief goes with its card; one being built comes
    // back when it is done.
    if (card.kind == ProactiveKind::weekAhead && m_weekAheadBrief) {
        setWeekAheadBrief(std::nullopt);
        setWeekAheadSteps({});
    }
    if (card.kind == ProactiveKind::notetakerLive && m_notetaker)
        m_notetaker->clearAnswer();
    if (closeNotch && close)
        close();
}

void ProactiveCoordinator::notchClosed()
{
    if (m_result && m_speechService && m_speechService->outputPhase() != SpeechOutputPhase::idle)
        return;
    dismiss(false);
}

bool ProactiveCoordinator::countdownOwnsDismissal() const
{
    if (!m_current || m_current->kind == ProactiveKind::notetakerLive)
        return false;
    if (m_result || m_replyDraft)
        return false;
    return !m_isLoading;
}


// MARK: Calendar refresh

void ProactiveCoordinator::refreshCalendar(const QDateTime &now)
{
    const QUuid generation = m_generation;
    const CalendarDates dates = calendar();
    const QDateTime from = dates.startOfDay(now);
    const QDateTime to = dates.addingDays(from, 2).value_or(from.addDays(2));
    m_nextCalendar = now.addSecs(m_calendarUsesGoogle ? 900 : 300);
    m_calendarTask = std::make_shared<TaskToken>();
    [[maybe_unused]] auto refreshing = calendarRefresh(QPointer(this), m_calendarTask, generation, from, to);
}

QCoro::Task<ProactiveCoordinator::Fetched> ProactiveCoordinator::fetchEvents(QPointer<ProactiveCoordinator> self,
                                                                             QDateTime from, QDateTime to,
                                                                             QString feature)
{
    if (!self)
        co_return Fetched(std::nullopt);
    const auto account = self->selectedAccount(QStringLiteral("googlecalendar"));
    std::optional<QStringList> names;
    QStringList own;
    if (account) {
        names = QStringList{account->label};
        if (self->m_auth && self->m_auth->state().isSignedIn() && self->m_auth->state().email)
            names->append(*self->m_auth->state().email);
        own = *names;
    } else if (self->m_auth && self->m_auth->state().email) {
        own.append(*self->m_auth->state().email);
    }
    if (self->m_calendarStore) {
        // The store stays while the reading runs, whatever becomes of the
        // engine.
        const std::shared_ptr<Platform::CalendarStore> store = self->m_calendarStore;
        const ProactiveEventKitSource local(*store, own, self->calendar().zone());
        auto events = co_await local.events(from, to, names);
        if (!self)
            co_return Fetched(std::nullopt);
        if (events) {
            self->m_calendarUsesGoogle = false;
            co_return Fetched(std::move(events));
        }
    }
    if (!account) {
        self->m_calendarUsesGoogle = false;
        co_return Fetched(std::nullopt);
    }
    self->m_calendarUsesGoogle = true;
    const ProactiveGoogleSource source{self->googleAPI(QStringLiteral("googlecalendar"), account->id, feature)};
    std::optional<QStringList> cached;
    const bool usable = self->m_googleCalendars && self->m_googleCalendars->account == account->id
                        && secondsBetween(self->m_googleCalendars->fetched, self->wallNow()) < 86400;
    if (usable)
        cached = self->m_googleCalendars->ids;
    auto reading = source.events(from, to, account->label, cached);
    auto read = co_await reading;
    if (!self)
        co_return Fetched(std::nullopt);
    if (!read) {
        self->m_googleCalendars.reset();
        const auto status = ProactiveGoogleSource::httpStatus(read.error());
        co_return std::unexpected(FetchFailure{ProactiveGoogleSource::logSummary(read.error()), status.value_or(0)});
    }
    if (!usable)
        self->m_googleCalendars = GoogleCalendars{account->id, read->calendars, self->wallNow()};
    co_return Fetched(std::move(read->events));
}

QCoro::Task<void> ProactiveCoordinator::calendarRefresh(QPointer<ProactiveCoordinator> self, Task task,
                                                        QUuid generation, QDateTime from, QDateTime to)
{
    if (!self)
        co_return;
    auto fetching = fetchEvents(self, from, to, QStringLiteral("calendar_refresh"));
    const Fetched fetched = co_await fetching;
    if (!self || task->cancelled || self->m_generation != generation)
        co_return;
    const QDateTime now = self->wallNow();
    if (fetched) {
        self->m_calendarFailures = 0;
        self->m_nextCalendar = now.addSecs(self->m_calendarUsesGoogle ? 900 : 300);
        QList<ProactiveEvent> events = ProactiveEvent::deduplicated(fetched->value_or(QList<ProactiveEvent>()));
        std::stable_sort(events.begin(), events.end(),
                         [](const ProactiveEvent &a, const ProactiveEvent &b) { return a.start < b.start; });
        self->m_events = events;
        self->m_calendarFetchedAt = now;
        self->m_calendarDay = from;
        if (!fetched->has_value()) {
            self->m_calendarFetchedAt.reset();
            self->setCalendarStatus(QStringLiteral("Connect Google Calendar in Settings → Apps."));
        } else {
            self->setCalendarStatus(QStringLiteral("Calendar up to date"));
        }
        for (const ProactiveEvent &event : std::as_const(self->m_events)) {
            if (!event.allDay && secondsBetween(now, event.start) > 300) {
                self->m_nextCalendar = std::min(self->m_nextCalendar, event.start.addSecs(-300));
                break;
            }
        }
        self->m_queue.removeIf([](const ProactiveCandidate &card) { return isCalendarKind(card.kind); });
        if (self->m_current && self->m_current->kind == ProactiveKind::meeting && !self->m_result) {
            bool found = false;
            if (!self->m_current->events.isEmpty() && fetched->has_value()) {
                const QString wanted = self->m_current->events.first().occurrenceID();
                for (const ProactiveEvent &event : **fetched)
                    found = found || event.occurrenceID() == wanted;
            }
            if (!found)
                self->dismiss(true);
        }
    } else {
        self->m_calendarFetchedAt.reset();
        self->m_queue.removeIf([](const ProactiveCandidate &card) { return isCalendarKind(card.kind); });
        // The kind and status only: a description may hold a server's body.
        qCWarning(lcProactive).noquote() << "calendar scan failed:" << fetched.error().kind << "status"
                                         << fetched.error().status;
        self->setCalendarStatus(QStringLiteral("Calendar check failed. Retrying shortly."));
        self->m_calendarFailures += 1;
        const int exponent = std::min(std::max(self->m_calendarFailures - 1, 0), 6);
        self->m_nextCalendar = now.addSecs(std::min<qint64>(30 * (qint64(1) << exponent), 300));
    }
    if (self->m_generation == generation && self->m_calendarTask == task)
        self->m_calendarTask.reset();
}

// MARK: Calendar cards

QString ProactiveCoordinator::agendaText(const QList<ProactiveEvent> &events, const CalendarDates &calendar)
{
    QList<ProactiveEvent> sorted = events;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ProactiveEvent &a, const ProactiveEvent &b) { return a.start < b.start; });
    QSet<QString> overlapping;
    for (const auto &[a, b] : ProactiveEvent::overlaps(sorted)) {
        overlapping.insert(a.occurrenceID());
        overlapping.insert(b.occurrenceID());
    }
    QStringList lines;
    for (const ProactiveEvent &event : sorted) {
        const QString time = event.allDay ? QStringLiteral("All day")
                                          : calendar.shortTime(event.start) + QChar(0x2013) + calendar.shortTime(event.end);
        lines.append(time + QStringLiteral("  ") + event.title
                     + (overlapping.contains(event.occurrenceID()) ? QStringLiteral(" \u00B7 Overlap") : QString()));
    }
    if (lines.isEmpty())
        return QStringLiteral("No meetings on your connected calendars.");
    return lines.join(QStringLiteral("\n\n"));
}

void ProactiveCoordinator::enqueueCalendar(const QDateTime &now)
{
    if (!m_calendarTask)
        enqueueSmartCalendar(now);
    const CalendarDates dates = calendar();
    const QString today = dayKey(now);
    if (switches().meetings) {
        for (const ProactiveEvent &event : std::as_const(m_events)) {
            const double lead = secondsBetween(now, event.start);
            if (event.allDay || !(lead > 0) || lead > 300 || m_calendarTask)
                continue;
            const QString id = QStringLiteral("meeting:") + event.occurrenceID();
            if (isQueuedOrShown(id) || shownList().contains(id))
                continue;
            const qint64 minutes = std::max<qint64>(qint64(std::ceil(lead / 60.0)), 1);
            ProactiveCandidate card = plainCandidate(
                id, ProactiveKind::meeting, event.source, event.title,
                QStringLiteral("Starts in ") + QString::number(minutes) + QStringLiteral(" minute")
                    + (minutes >= 2 ? QStringLiteral("s") : QString()) + QStringLiteral(". Prepare a brief?"),
                event.start);
            card.events = {event};
            enqueue(card);
        }
    }
    if (switches().meetings && !m_calendarTask) {
        for (const ProactiveEvent &event : std::as_const(m_events)) {
            if (event.allDay || event.attendees.isEmpty() || secondsBetween(event.start, event.end) < 900)
                continue;
            const double since = secondsBetween(event.end, now);
            if (since < 60 || since > 600)
                continue;
            const QString id = QStringLiteral("wrapup:") + event.occurrenceID();
            if (isQueuedOrShown(id) || shownList().contains(id))
                continue;
            ProactiveCandidate card =
                plainCandidate(id, ProactiveKind::wrapup, event.source, event.title + QStringLiteral(" just ended"),
                               QStringLiteral("Send everyone a quick follow-up?"), event.end.addSecs(1800));
            card.events = {event};
            enqueue(card);
        }
    }
    const int hour = dates.hour(now);
    if (switches().evening && !m_calendarTask && hour >= m_defaults->integerValue(ProactivePreference::eveningHour)
        && hour <= 22
        && m_defaults->stringValue(m_storageKey + QStringLiteral(".evening")) != today
        && !isQueuedOrShown(QStringLiteral("evening:") + today)) {
        if (const auto tomorrow = dates.addingDays(now, 1)) {
            QList<ProactiveEvent> next;
            for (const ProactiveEvent &event : std::as_const(m_events)) {
                if (!event.allDay && dates.sameDay(event.start, *tomorrow))
                    next.append(event);
            }
            std::stable_sort(next.begin(), next.end(),
                             [](const ProactiveEvent &a, const ProactiveEvent &b) { return a.start < b.start; });
            if (!next.isEmpty()) {
                const ProactiveEvent &first = next.first();
                ProactiveCandidate card = plainCandidate(
                    QStringLiteral("evening:") + today, ProactiveKind::evening, QStringLiteral("Tomorrow's calendar"),
                    QStringLiteral("Tomorrow, at a glance"),
                    plural(next.size(), QStringLiteral("meeting")) + QStringLiteral(", first at ")
                        + dates.shortTime(first.start) + QStringLiteral(": ") + first.title + QStringLiteral(". Review?"),
                    dates.startOfDay(*tomorrow));
                card.events = next;
                enqueue(card);
            }
        }
    }
    if (switches().morning && m_morningPending
        && hour >= m_defaults->integerValue(ProactivePreference::morningHour)
        && m_defaults->stringValue(m_storageKey + QStringLiteral(".morning")) != today) {
        QList<ProactiveEvent> todays;
        for (const ProactiveEvent &event : std::as_const(m_events)) {
            if (dates.sameDay(event.start, now))
                todays.append(event);
        }
        QList<ProactiveEvent> timed;
        for (const ProactiveEvent &event : std::as_const(todays)) {
            if (!event.allDay)
                timed.append(event);
        }
        const qsizetype overlaps = ProactiveEvent::overlaps(timed).size();
        QString detail = plural(timed.size(), QStringLiteral("meeting")) + QStringLiteral(" today");
        if (overlaps > 0)
            detail += QStringLiteral(", ") + plural(overlaps, QStringLiteral("overlap"));
        detail += QStringLiteral(". Review?");
        const QDateTime start = dates.startOfDay(now);
        ProactiveCandidate card =
            plainCandidate(QStringLiteral("morning:") + today, ProactiveKind::morning, QStringLiteral("Today's calendar"),
                           QStringLiteral("Your day, at a glance"), detail,
                           dates.startOfDay(dates.addingDays(start, 1).value_or(start.addDays(1))));
        card.events = todays;
        enqueue(card);
    }
}

void ProactiveCoordinator::enqueueSmartCalendar(const QDateTime &now)
{
    const QSet<QString> &shown = shownSet();
    const CalendarDates dates = calendar();
    QList<ProactiveCardSpec> offers;
    if (switches().calendarTidy) {
        // The same events, shown ids and calendar give the same offers until
        // the next edge of their time windows.
        const quint64 shownGeneration = m_shownSet->generation;
        const bool holds = m_tidyOffers && m_tidyOffers->events.isSharedWith(m_events)
                           && m_tidyOffers->shown == shownGeneration && m_tidyOffers->locale == dates.locale()
                           && m_tidyOffers->zone == dates.zone() && m_tidyOffers->madeAt <= now
                           && now < m_tidyOffers->until;
        if (!holds)
            m_tidyOffers = TidyOffers{m_events,
                                      shownGeneration,
                                      dates.locale(),
                                      dates.zone(),
                                      now,
                                      CalendarTidy::settledUntil(m_events, now, dates),
                                      CalendarTidy::cards(m_events, now, shown, dates)};
        offers.append(m_tidyOffers->offers);
    }
    if (switches().focus && m_defaults->stringValue(m_storageKey + QStringLiteral(".focus")) != dayKey(now)) {
        // The same events and calendar give the same block until the hour,
        // the offset or the block's earliest start moves on.
        const bool holds = m_focusOffer && m_focusOffer->events.isSharedWith(m_events)
                           && m_focusOffer->locale == dates.locale() && m_focusOffer->zone == dates.zone()
                           && m_focusOffer->madeAt <= now && now < m_focusOffer->until;
        if (!holds) {
            std::optional<ProactiveCardSpec> offer;
            if (const auto slot = FocusFinder::slot(m_events, now, dates))
                offer = FocusFinder::card(*slot, now, dates);
            m_focusOffer = FocusOffer{m_events, dates.locale(), dates.zone(), now, FocusFinder::settledUntil(now, dates),
                                      std::move(offer)};
        }
        if (m_focusOffer->offer)
            offers.append(*m_focusOffer->offer);
    }
    for (const ProactiveCardSpec &offer : std::as_const(offers)) {
        QString source;
        if (offer.kind == ProactiveKind::invite)
            source = QStringLiteral("Invites");
        else if (offer.kind == ProactiveKind::focus)
            source = QStringLiteral("Today's calendar");
        else if (!offer.events.isEmpty())
            source = offer.events.first().source.section(QStringLiteral(" \u00B7 "), 0, 0);
        else
            source = QStringLiteral("Calendar");
        ProactiveCandidate card = plainCandidate(offer.id, offer.kind, source, offer.title, offer.detail, offer.expires);
        card.events = offer.events;
        card.covers = offer.covers;
        enqueue(card);
    }
}

// MARK: Update, feedback and recap

UpdateReminderPolicy ProactiveCoordinator::updatePolicy() const
{
    return storedRecord(m_defaults, updateReminderKey, m_updateRecord);
}

void ProactiveCoordinator::setUpdatePolicy(const UpdateReminderPolicy &policy)
{
    m_defaults->setValue(updateReminderKey, policy.toJson());
}

FeedbackAskPolicy ProactiveCoordinator::feedbackPolicy() const
{
    return storedRecord(m_defaults, feedbackAskKey, m_feedbackRecord);
}

void ProactiveCoordinator::setFeedbackPolicy(const FeedbackAskPolicy &policy)
{
    m_defaults->setValue(feedbackAskKey, policy.toJson());
}

WeeklyRecapState ProactiveCoordinator::recapState() const
{
    return storedRecord(m_defaults, recapKey, m_recapRecord);
}

void ProactiveCoordinator::setRecapState(const WeeklyRecapState &state)
{
    m_defaults->setValue(recapKey, state.toJson());
}

void ProactiveCoordinator::enqueueUpdate(const QDateTime &now)
{
    if (!availableUpdate)
        return;
    const auto update = availableUpdate();
    if (!update)
        return;
    if (!updatePolicy().isDue(update->first, update->second, now))
        return;
    enqueue(plainCandidate(QStringLiteral("update:") + update->first, ProactiveKind::update, QStringLiteral("Tessaline"),
                           QStringLiteral("Tessaline ") + update->first + QStringLiteral(" is ready"),
                           QStringLiteral("A new update is available. Install it now?"), now.addSecs(900)));
}

void ProactiveCoordinator::enqueueFeedback(const QDateTime &now)
{
    FeedbackAskPolicy policy = feedbackPolicy();
    if (!policy.installedAt) {
        policy.installedAt = now;
        setFeedbackPolicy(policy);
        return;
    }
    if (!policy.done && m_defaults->boolValue(feedbackSentKey)) {
        policy.done = true;
        setFeedbackPolicy(policy);
    }
    if (!policy.isDue(now, calendar().hour(now)))
        return;
    QString title;
    QString detail;
    switch (policy.asked) {
    case 0:
        title = QStringLiteral("How's Tessaline treating you?");
        detail = QStringLiteral("Your feedback shapes what we build next. Got a minute?");
        break;
    case 1:
        title = QStringLiteral("Got a minute for us?");
        detail = QStringLiteral("Tell us what you love, what bugs you, or what's missing.");
        break;
    case 2:
        title = QStringLiteral("We'd love to hear from you");
        detail = QStringLiteral("Even one line helps us make Tessaline better for you.");
        break;
    default:
        title = QStringLiteral("One last ask from us");
        detail = QStringLiteral("What's one thing Tessaline should do better? We read every note.");
        break;
    }
    enqueue(plainCandidate(QStringLiteral("feedback:") + QString::number(policy.asked), ProactiveKind::feedback,
                           QStringLiteral("Tessaline"), title, detail, now.addSecs(900)));
}

void ProactiveCoordinator::enqueueRecap(const QDateTime &now)
{
    if (!switches().recapEnabled)
        return;
    const CalendarDates dates = calendar();
    // The week key changes with the day at most.
    const QString today = dayKey(now);
    if (m_weekKeyDay != today) {
        m_weekKeyDay = today;
        m_weekKey = dates.weekKey(now);
    }
    const QString week = m_weekKey;
    const qint64 words = m_defaults->integerValue(dictatedWordsKey);
    const double seconds = m_defaults->doubleValue(savedSecondsKey);
    const WeeklyRecapState baseline = recapState();
    if (baseline.weekStart == week)
        return;
    if (baseline.weekStart.isEmpty()) {
        setRecapState({week, words, seconds});
        return;
    }
    if (dates.hour(now) < 9)
        return;
    const qint64 delta = words - baseline.words;
    if (delta < 100) {
        setRecapState({week, words, seconds});
        return;
    }
    const qint64 minutes = std::max<qint64>(qint64(std::round((seconds - baseline.savedSeconds) / 60.0)), 1);
    ProactiveCandidate card = plainCandidate(
        QStringLiteral("recap:") + week, ProactiveKind::recap, QStringLiteral("Brackwel"),
        QStringLiteral("Last week with Brackwel"),
        QStringLiteral("You dictated ") + dates.grouped(delta) + QStringLiteral(" words and saved about ")
            + QString::number(minutes) + QStringLiteral(" minutes."),
        now.addSecs(14400));
    card.recap = ProactiveRecapStats{delta, minutes};
    enqueue(card);
}

// MARK: Card actions

QString ProactiveCoordinator::conciseSpokenBrief(const QString &text)
{
    const QString trimmed = text.trimmed();
    QStringList words;
    qsizetype i = 0;
    while (i < trimmed.size()) {
        while (i < trimmed.size() && trimmed.at(i).isSpace())
            ++i;
        const qsizetype begin = i;
        while (i < trimmed.size() && !trimmed.at(i).isSpace())
            ++i;
        if (i > begin)
            words.append(trimmed.mid(begin, i - begin));
    }
    if (words.size() < 56)
        return trimmed;
    QString cut = words.mid(0, 55).join(QLatin1Char(' '));
    qsizetype from = 0;
    qsizetype to = cut.size();
    while (from < to && cut.at(from).isPunct())
        ++from;
    while (to > from && cut.at(to - 1).isPunct())
        --to;
    return cut.mid(from, to - from) + QLatin1Char('.');
}

std::optional<QUrl> ProactiveCoordinator::gmailThreadURL(const QString &threadID, const std::optional<QString> &account)
{
    if (threadID.isEmpty())
        return std::nullopt;
    for (const QChar c : threadID) {
        if (!c.isLetterOrNumber())
            return std::nullopt;
    }
    if (!account)
        return std::nullopt;
    const QString encoded = ProactiveLinks::percentEncoded(*account, [](char32_t c) {
        const QChar::Category category = QChar::category(c);
        const bool letterMarkNumber = (category >= QChar::Mark_NonSpacing && category <= QChar::Number_Other)
                                      || (category >= QChar::Letter_Uppercase && category <= QChar::Letter_Other);
        return letterMarkNumber || c == U'@' || c == U'.' || c == U'_' || c == U'-' || c == U'+';
    });
    if (encoded.isEmpty())
        return std::nullopt;
    const QUrl url(QStringLiteral("https://") + ProactiveHosts::gmailWeb + QStringLiteral("/mail/?authuser=") + encoded
                       + QStringLiteral("#all/") + threadID,
                   QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<ProactiveEvent> ProactiveCoordinator::focusEvent(const ProactiveCandidate &card)
{
    const QStringList pieces = card.id.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double seconds = pieces.last().toDouble(&ok);
    if (!ok || !std::isfinite(seconds))
        return std::nullopt;
    ProactiveEvent event;
    event.id = card.id;
    event.title = QStringLiteral("Focus time");
    event.start = ProactiveTime::fromUnixSeconds(seconds);
    event.end = event.start.addSecs(7200);
    return event;
}

void ProactiveCoordinator::performAction()
{
    if (!m_current || m_current->kind == ProactiveKind::selection || m_isLoading)
        return;
    const ProactiveCandidate card = *m_current;
    switch (card.kind) {
    case ProactiveKind::meeting:
    case ProactiveKind::email:
    case ProactiveKind::morning:
    case ProactiveKind::evening:
        startBrief(card);
        return;
    case ProactiveKind::update:
        recordShown(card);
        track(card.kind, QStringLiteral("action"));
        dismiss(true);
        if (!card.preview && installUpdate)
            installUpdate();
        return;
    case ProactiveKind::feedback:
        recordShown(card);
        if (!card.preview && hasEngine()) {
            FeedbackAskPolicy policy = feedbackPolicy();
            policy.done = true;
            setFeedbackPolicy(policy);
        }
        track(card.kind, QStringLiteral("action"));
        dismiss(true);
        if (openFeedback)
            openFeedback();
        return;
    case ProactiveKind::recap:
        recordShown(card);
        track(card.kind, QStringLiteral("action"));
        dismiss(true);
        return;
    case ProactiveKind::wrapup:
        draftFollowUp();
        return;
    case ProactiveKind::nudge:
        suggestReply(std::nullopt);
        return;
    case ProactiveKind::notetaker: {
        track(card.kind, QStringLiteral("action"));
        const std::optional<MeetingApp> meeting = m_detectedMeeting;
        const std::optional<QString> title = m_detectedTitle;
        dismiss(false);
        if (!card.preview && meeting && takeNotes)
            takeNotes(*meeting, title);
        else if (close)
            close();
        return;
    }
    case ProactiveKind::notetakerLive:
        endRecording();
        return;
    case ProactiveKind::notesReady: {
        track(card.kind, QStringLiteral("action"));
        const std::optional<QUuid> note = m_notesReadyID;
        dismiss(true);
        if (openNotes)
            openNotes(card.preview ? std::nullopt : note);
        return;
    }
    case ProactiveKind::conflict:
    case ProactiveKind::invite:
    case ProactiveKind::noVideo:
    case ProactiveKind::focus:
    case ProactiveKind::dateFound:
    case ProactiveKind::flight:
        performSmartAction(card);
        return;
    case ProactiveKind::weekAhead:
        dismiss(true);
        return;
    case ProactiveKind::selection:
        return;
    }
}

namespace {

const QString staleMailSentence = QStringLiteral("This email changed. Open it in Gmail to reply.");
const QString replyRefusal = QStringLiteral("Account changed. Reopen the email before replying.");
const QString followUpRefusal = QStringLiteral("Account changed. Reopen the card before sending.");
const QString previewSendAnswer = QStringLiteral("Preview only — nothing sent.");

// The canned texts of preview drafts.
const QString previewSender = QStringLiteral("maya@example.com");
const QString previewRecipient = QStringLiteral("jordan@example.com");
const QString previewDescription = QStringLiteral("From: Maya Chen <maya@example.com>\nSubject: Tomorrow's review\n\n"
                                                  "Are you ready for tomorrow's review? Please share your topics beforehand.");
const QString previewReplyBody =
    QStringLiteral("Hi Maya,\nThanks for checking in. Which topics should we focus on tomorrow?");
const QString previewNudgeBody = QStringLiteral(
    "Hi Jordan,\nFollowing up on my note about tomorrow's review. Could you let me know when you have a moment?");
const QString previewFollowUpBody = QStringLiteral(
    "Hi Maya and Jordan,\nThanks for joining the product review. Here is a quick recap and our next steps.");

EmailComposePayload::Send previewSend()
{
    return [](QString, QString, QString) -> QCoro::Task<QString> { co_return previewSendAnswer; };
}

} // namespace

QString ProactiveCoordinator::meetingText(const ProactiveEvent &meeting, const CalendarDates &calendar)
{
    return QStringList{QStringLiteral("Title: ") + meeting.title,
                       QStringLiteral("When: ") + calendar.dateTime(meeting.start) + QStringLiteral(" to ")
                           + calendar.dateTime(meeting.end),
                       QStringLiteral("Participants: ") + meeting.attendees.join(QStringLiteral(", ")),
                       QStringLiteral("Description: ") + meeting.details}
        .join(QLatin1Char('\n'));
}

ProactiveMail ProactiveCoordinator::awaitingMail(const AwaitingReply &reply)
{
    ProactiveMail mail;
    mail.id = reply.messageID;
    mail.threadID = reply.threadID;
    mail.sender = reply.recipientAddress;
    mail.subject = reply.subject;
    mail.received = reply.sentAt;
    return mail;
}

void ProactiveCoordinator::draftFollowUp()
{
    if (!m_current || m_current->kind != ProactiveKind::wrapup || m_current->events.isEmpty() || m_isLoading)
        return;
    DraftSnapshot draft;
    draft.card = *m_current;
    draft.meeting = draft.card.events.first();
    draft.generation = m_generation;
    draft.fingerprint = m_fingerprint;
    if (const auto account = selectedAccount(QStringLiteral("gmail")))
        draft.account = account->id;
    draft.signIn = m_auth ? m_auth->state() : AuthStore::State::signedOut();
    draft.requestID = QUuid::createUuid();
    draft.kind = ProactiveKind::wrapup;
    draft.feature = QStringLiteral("wrapup_draft");
    const QString text = meetingText(*draft.meeting, calendar());
    recordShown(draft.card);
    stopCountdown();
    setActionError(std::nullopt);
    setDraftingReply(true);
    setLoading(true);
    track(ProactiveKind::wrapup, QStringLiteral("action"));
    m_actionTask = std::make_shared<TaskToken>();
    [[maybe_unused]] auto drafting = followUpDraftTask(QPointer(this), m_actionTask, std::move(draft), text);
}

void ProactiveCoordinator::suggestReply(const std::optional<ProactiveMail> &mail)
{
    if (!m_current || (m_current->kind != ProactiveKind::email && m_current->kind != ProactiveKind::nudge) || m_isLoading)
        return;
    DraftSnapshot draft;
    draft.card = *m_current;
    if (draft.card.kind == ProactiveKind::nudge) {
        if (!draft.card.awaiting)
            return;
        draft.awaiting = draft.card.awaiting;
    } else if (!draft.card.preview) {
        if (!mail && draft.card.mails.size() != 1)
            return;
        if (mail && std::ranges::none_of(draft.card.mails, [&](const ProactiveMail &held) { return held.id == mail->id; }))
            return;
    }
    stopSummarySpeech();
    if (draft.awaiting)
        draft.mail = awaitingMail(*draft.awaiting);
    else if (mail)
        draft.mail = mail;
    else if (!draft.card.mails.isEmpty())
        draft.mail = draft.card.mails.first();
    draft.generation = m_generation;
    draft.fingerprint = m_fingerprint;
    if (const auto account = selectedAccount(QStringLiteral("gmail")))
        draft.account = account->id;
    draft.requestID = QUuid::createUuid();
    draft.signIn = m_auth ? m_auth->state() : AuthStore::State::signedOut();
    recordShown(draft.card);
    stopCountdown();
    setActionError(std::nullopt);
    setDraftingReply(true);
    setLoading(true);
    track(draft.card.kind, QStringLiteral("action"));
    draft.kind = draft.awaiting ? ProactiveKind::nudge : ProactiveKind::email;
    draft.feature = draft.awaiting ? QStringLiteral("nudge_draft") : QStringLiteral("reply_draft");
    m_actionTask = std::make_shared<TaskToken>();
    [[maybe_unused]] auto drafting = replyDraftTask(QPointer(this), m_actionTask, std::move(draft));
}

void ProactiveCoordinator::endDrafting(const DraftSnapshot &draft)
{
    if (!showsCard(draft.card.id))
        return;
    setLoading(false);
    setDraftingReply(false);
}

void ProactiveCoordinator::failDraft(const Task &task, const DraftSnapshot &draft, const QString &sentence)
{
    if (task->cancelled || !showsCard(draft.card.id))
        return;
    setActionError(sentence);
    track(draft.kind == ProactiveKind::wrapup ? ProactiveKind::wrapup : draft.card.kind, QStringLiteral("failed"));
    endDrafting(draft);
}

bool ProactiveCoordinator::draftStillHolds(const DraftSnapshot &draft, bool checkingSettings, bool checkingAccount) const
{
    if (checkingSettings && m_fingerprint != draft.fingerprint)
        return false;
    if (m_generation != draft.generation || !showsCard(draft.card.id))
        return false;
    if (checkingAccount) {
        const auto account = selectedAccount(QStringLiteral("gmail"));
        if ((account ? std::optional(account->id) : std::nullopt) != draft.account)
            return false;
    }
    const AuthStore::State now = m_auth ? m_auth->state() : AuthStore::State::signedOut();
    return now == draft.signIn;
}

void ProactiveCoordinator::publishPreviewDraft(const DraftSnapshot &draft, const QString &meetingText)
{
    EmailComposePayload payload;
    QString context;
    if (draft.kind == ProactiveKind::wrapup) {
        payload.to = QStringList{previewSender, previewRecipient};
        payload.subject = QStringLiteral("Follow-up: ") + (draft.meeting ? draft.meeting->title : QString());
        payload.body = previewFollowUpBody;
        context = meetingText;
    } else {
        payload.to = QStringList{draft.awaiting ? previewRecipient : previewSender};
        payload.subject = QStringLiteral("Re: Tomorrow's review");
        payload.body = draft.awaiting ? previewNudgeBody : previewReplyBody;
        payload.isReply = true;
        context = previewDescription;
    }
    payload.sendEnabled = !draft.card.preview;
    payload.send = previewSend();
    const QPointer<ProactiveCoordinator> self(this);
    const bool checkingAccount = draft.kind != ProactiveKind::wrapup;
    m_replyVoice->configure(payload.body, [self, draft, context, checkingAccount](QString body, QString instruction) {
        return refineDraft(self, draft, context, checkingAccount, std::move(body), std::move(instruction));
    });
    setReplyDraft(payload);
    track(draft.kind == ProactiveKind::wrapup ? ProactiveKind::wrapup : draft.card.kind, QStringLiteral("completed"));
    endDrafting(draft);
}

QCoro::Task<void> ProactiveCoordinator::replyDraftTask(QPointer<ProactiveCoordinator> self, Task task, DraftSnapshot draft)
{
    if (!self)
        co_return;
    const auto stillCurrent = [&] {
        return self && !task->cancelled && self->m_generation == draft.generation && self->showsCard(draft.card.id);
    };
    if (draft.card.preview) {
        if (stillCurrent())
            self->publishPreviewDraft(draft, QString());
        co_return;
    }
    if (!draft.mail || !draft.account) {
        self->failDraft(task, draft, unavailableSentence);
        co_return;
    }
    const auto account = self->selectedAccount(QStringLiteral("gmail"));
    if (!account || account->id != *draft.account) {
        self->failDraft(task, draft, unavailableSentence);
        co_return;
    }
    const GmailService gmail{self->googleAPI(QStringLiteral("gmail"), *draft.account, QStringLiteral("reply_read"))};
    auto reading = gmail.readMessage(draft.mail->id);
    const auto message = co_await reading;
    if (!self)
        co_return;
    if (!message) {
        self->failDraft(task, draft, message.error().message);
        co_return;
    }
    const QString context = GmailService::describe(*message);
    const auto target = GmailService::ReplyTarget::make(
        *message, draft.awaiting ? std::optional(draft.awaiting->recipientAddress) : std::nullopt);
    if (!target) {
        self->failDraft(task, draft, target.error().message);
        co_return;
    }
    if (target->threadID != draft.mail->threadID) {
        self->failDraft(task, draft, staleMailSentence);
        co_return;
    }
    if (!stillCurrent())
        co_return;
    if (!self->m_backend) {
        self->failDraft(task, draft, unavailableSentence);
        co_return;
    }
    auto asking = self->m_backend->proactiveBrief(draft.kind, context, true, QString(), QString(), draft.feature);
    const auto answer = co_await asking;
    if (!self)
        co_return;
    if (!answer) {
        self->failDraft(task, draft, briefSentence(answer.error()));
        co_return;
    }
    if (!stillCurrent())
        co_return;
    EmailComposePayload payload;
    payload.to = QStringList{target->to};
    payload.subject = target->subject;
    payload.body = *answer;
    payload.isReply = true;
    payload.sendEnabled = true;
    payload.send = [self, draft, target = *target](QString, QString, QString body) {
        return sendReplyDraft(self, draft, target, std::move(body));
    };
    const QString refineContext = Characters::prefix(context, 60000);
    self->m_replyVoice->configure(*answer, [self, draft, refineContext](QString body, QString instruction) {
        return refineDraft(self, draft, refineContext, true, std::move(body), std::move(instruction));
    });
    self->setReplyDraft(payload);
    self->track(draft.card.kind, QStringLiteral("completed"));
    self->endDrafting(draft);
}

QCoro::Task<void> ProactiveCoordinator::followUpDraftTask(QPointer<ProactiveCoordinator> self, Task task,
                                                          DraftSnapshot draft, QString meetingText)
{
    if (!self)
        co_return;
    const auto stillCurrent = [&] {
        return self && !task->cancelled && self->m_generation == draft.generation && self->showsCard(draft.card.id);
    };
    if (draft.card.preview) {
        if (stillCurrent())
            self->publishPreviewDraft(draft, meetingText);
        co_return;
    }
    if (!self->m_backend) {
        self->failDraft(task, draft, unavailableSentence);
        co_return;
    }
    auto asking = self->m_backend->proactiveBrief(ProactiveKind::wrapup, meetingText, true, QString(), QString(),
                                                   draft.feature);
    const auto answer = co_await asking;
    if (!self)
        co_return;
    if (!answer) {
        self->failDraft(task, draft, briefSentence(answer.error()));
        co_return;
    }
    if (!stillCurrent())
        co_return;
    EmailComposePayload payload;
    payload.to = draft.meeting->attendeeEmails;
    payload.subject = QStringLiteral("Follow-up: ") + draft.meeting->title;
    payload.body = *answer;
    payload.isReply = false;
    payload.sendEnabled = true;
    payload.send = [self, draft](QString to, QString subject, QString body) {
        return sendFollowUpDraft(self, draft, std::move(to), std::move(subject), std::move(body));
    };
    self->m_replyVoice->configure(*answer, [self, draft, meetingText](QString body, QString instruction) {
        return refineDraft(self, draft, meetingText, false, std::move(body), std::move(instruction));
    });
    self->setReplyDraft(payload);
    self->track(ProactiveKind::wrapup, QStringLiteral("completed"));
    self->endDrafting(draft);
}

QCoro::Task<QString> ProactiveCoordinator::sendReplyDraft(QPointer<ProactiveCoordinator> self, DraftSnapshot draft,
                                                          GmailService::ReplyTarget target, QString body)
{
    if (!self || !self->draftStillHolds(draft, true, true))
        co_return replyRefusal;
    if (!self->m_auth || !self->m_auth->state().isSignedIn() || !draft.account)
        co_return replyRefusal;
    const std::shared_ptr<ManagedIntegrations> managed = self->m_managed;
    if (!managed)
        co_return QStringLiteral("Reply cancelled.");
    co_return co_await managed->sendReply(*draft.account, draft.requestID, std::move(target), std::move(body));
}

QCoro::Task<QString> ProactiveCoordinator::sendFollowUpDraft(QPointer<ProactiveCoordinator> self, DraftSnapshot draft,
                                                             QString to, QString subject, QString body)
{
    if (!self || !self->draftStillHolds(draft, true, true))
        co_return followUpRefusal;
    if (!self->m_auth || !self->m_auth->state().isSignedIn())
        co_return followUpRefusal;
    const std::shared_ptr<ManagedIntegrations> managed = self->m_managed;
    if (!managed)
        co_return QStringLiteral("Sending cancelled.");
    co_return co_await managed->sendEmail(draft.requestID, std::move(to), std::move(subject), std::move(body));
}

QCoro::Task<std::expected<QString, QString>> ProactiveCoordinator::refineDraft(QPointer<ProactiveCoordinator> self,
                                                                               DraftSnapshot draft, QString context,
                                                                               bool checkingAccount, QString body,
                                                                               QString instruction)
{
    // An empty error: the draft no longer stands; nothing is shown.
    if (!self || !self->draftStillHolds(draft, false, checkingAccount) || !self->m_backend)
        co_return std::unexpected(QString());
    auto asking = self->m_backend->proactiveBrief(draft.kind, std::move(context), true, std::move(instruction),
                                                   std::move(body), draft.feature);
    const auto answer = co_await asking;
    if (!answer)
        co_return std::unexpected(briefSentence(answer.error()));
    co_return *answer;
}

void ProactiveCoordinator::startBrief(const ProactiveCandidate &card)
{
    const QUuid generation = m_generation;
    recordShown(card);
    stopCountdown();
    track(card.kind, QStringLiteral("action"));
    setActionError(std::nullopt);
    setDraftingReply(false);
    setLoading(true);
    m_actionTask = std::make_shared<TaskToken>();
    [[maybe_unused]] auto briefing = briefTask(QPointer(this), m_actionTask, generation, card);
}

QCoro::Task<void> ProactiveCoordinator::briefTask(QPointer<ProactiveCoordinator> self, Task task, QUuid generation,
                                                  ProactiveCandidate card)
{
    if (!self)
        co_return;
    const bool spoken = card.kind == ProactiveKind::meeting || card.kind == ProactiveKind::email;
    const auto stillShown = [&] { return self && !task->cancelled && self->m_current && self->m_current->id == card.id; };
    const CalendarDates dates = self->calendar();
    QString text;
    QList<ProactiveAgendaRow> rows;
    std::optional<QString> failure;

    if (card.preview || card.kind == ProactiveKind::evening) {
        if (card.preview && card.kind == ProactiveKind::meeting)
            text = QStringLiteral("Review the updated mockups and agree on next steps. Bring any open design questions.");
        else if (card.preview && card.kind == ProactiveKind::email)
            text = QStringLiteral("Please share any topics you'd like to cover before tomorrow's review.");
        else {
            text = agendaText(card.events, dates);
            rows = ProactiveAgendaRow::rows(card.events, dates.locale(), dates.zone());
        }
    } else if (card.kind == ProactiveKind::morning || card.kind == ProactiveKind::meeting) {
        // The calendar as it is now.
        const QDateTime now = self->wallNow();
        const QDateTime from = dates.startOfDay(now);
        const QDateTime to = dates.addingDays(from, 2).value_or(from.addDays(2));
        auto fetching = fetchEvents(self, from, to, QStringLiteral("brief_read"));
        const Fetched fetched = co_await fetching;
        if (!self || task->cancelled || self->m_generation != generation)
            co_return;
        std::optional<ProactiveEvent> current;
        if (!fetched || !fetched->has_value()) {
            failure = unavailableSentence;
        } else if (card.kind == ProactiveKind::morning) {
            self->m_events = ProactiveEvent::deduplicated(**fetched);
        } else if (card.events.isEmpty()) {
            failure = staleSentence;
        } else {
            const QString wanted = card.events.first().occurrenceID();
            for (const ProactiveEvent &event : **fetched) {
                if (event.occurrenceID() == wanted) {
                    current = event;
                    break;
                }
            }
            if (!current || !(current->start > self->wallNow()))
                failure = staleSentence;
        }
        if (!failure && card.kind == ProactiveKind::morning) {
            QList<ProactiveEvent> todays;
            for (const ProactiveEvent &event : std::as_const(self->m_events)) {
                if (dates.sameDay(event.start, self->wallNow()))
                    todays.append(event);
            }
            text = agendaText(todays, dates);
            rows = ProactiveAgendaRow::rows(todays, dates.locale(), dates.zone());
        } else if (!failure) {
            const QString context = QStringList{QStringLiteral("Title: ") + current->title,
                                                QStringLiteral("Start: ") + dates.dateTime(current->start),
                                                QStringLiteral("End: ") + dates.dateTime(current->end),
                                                QStringLiteral("Participants: ")
                                                    + current->attendees.join(QStringLiteral(", ")),
                                                QStringLiteral("Description: ") + current->details}
                                        .join(QLatin1Char('\n'));
            if (!stillShown())
                co_return;
            if (!self->m_backend) {
                failure = unavailableSentence;
            } else {
                auto asking = self->m_backend->proactiveBrief(card.kind, Characters::prefix(context, 60000), false,
                                                               QString(), QString(), QString());
                const auto answer = co_await asking;
                if (!stillShown())
                    co_return;
                if (answer)
                    text = conciseSpokenBrief(*answer);
                else
                    failure = briefSentence(answer.error());
            }
        }
    } else {
        // A mail card: the bodies of its first ten mails.
        const auto account = self->selectedAccount(QStringLiteral("gmail"));
        QStringList bodies;
        if (!account) {
            failure = unavailableSentence;
        } else {
            const GmailService gmail{self->googleAPI(QStringLiteral("gmail"), account->id, QStringLiteral("unlabeled"))};
            for (qsizetype i = 0; i < std::min<qsizetype>(card.mails.size(), 10) && !failure; ++i) {
                auto reading = gmail.readMessage(card.mails.at(i).id);
                const auto message = co_await reading;
                if (!self || task->cancelled)
                    co_return;
                if (!message)
                    failure = unavailableSentence;
                else
                    bodies.append(Characters::prefix(message->body, 10000));
            }
        }
        if (!failure) {
            if (!self || task->cancelled || self->m_generation != generation || !stillShown())
                co_return;
            if (!self->m_backend) {
                failure = unavailableSentence;
            } else {
                const QString context = bodies.join(QStringLiteral("\n\n--- NEXT MESSAGE ---\n\n"));
                auto asking = self->m_backend->proactiveBrief(card.kind, Characters::prefix(context, 60000), false,
                                                               QString(), QString(), QString());
                const auto answer = co_await asking;
                if (!stillShown())
                    co_return;
                if (answer)
                    text = conciseSpokenBrief(*answer);
                else
                    failure = briefSentence(answer.error());
            }
        }
    }

    if (!self || task->cancelled)
        co_return;
    if (failure) {
        if (self->m_current && self->m_current->id == card.id) {
            self->setResult(*failure);
            self->track(card.kind, QStringLiteral("failed"));
            self->setLoading(false);
        }
        co_return;
    }
    if (!stillShown())
        co_return;
    if (spoken)
        text = conciseSpokenBrief(text);
    self->setAgenda(rows);
    self->setResult(text);
    if (spoken)
        self->speakSummary(text);
    self->track(card.kind, QStringLiteral("completed"));
    if (self->m_current && self->m_current->id == card.id)
        self->setLoading(false);
}

void ProactiveCoordinator::joinMeeting()
{
    if (!m_current || m_current->kind != ProactiveKind::meeting || m_current->events.isEmpty())
        return;
    const ProactiveCandidate card = *m_current;
    const std::optional<QUrl> link = card.events.first().joinURL;
    if (!link || !JoinLink::allowed(*link))
        return;
    if (!card.preview) {
        recordShown(card);
        if (openURL)
            openURL(*link);
    }
    track(ProactiveKind::meeting, QStringLiteral("join"));
    dismiss(true);
}

void ProactiveCoordinator::openMail(const std::optional<ProactiveMail> &mail)
{
    if (!m_current || (m_current->kind != ProactiveKind::email && m_current->kind != ProactiveKind::dateFound))
        return;
    const ProactiveCandidate card = *m_current;
    std::optional<ProactiveMail> chosen;
    if (mail) {
        for (const ProactiveMail &held : card.mails) {
            if (held.id == mail->id) {
                chosen = held;
                break;
            }
        }
    }
    if (!chosen && card.mails.size() == 1)
        chosen = card.mails.first();
    if (!chosen)
        return;
    track(ProactiveKind::email, QStringLiteral("open"));
    if (card.preview)
        return;
    const auto link = gmailThreadURL(chosen->threadID, m_checkpoint ? std::optional(m_checkpoint->account) : std::nullopt);
    if (!link)
        return;
    recordShown(card);
    if (openURL)
        openURL(*link);
}

void ProactiveCoordinator::openEvent(const std::optional<ProactiveEvent> &event)
{
    const QUrl fallback = event && event->source.startsWith(QLatin1String("Google"))
                              ? QUrl(QStringLiteral("https://") + ProactiveHosts::googleCalendarWeb
                                     + QStringLiteral("/calendar/r"))
                              : QUrl(QStringLiteral("ical://"));
    const QUrl link = event && event->link ? *event->link : fallback;
    // A local event opens in the desktop's calendar application.
    if (link.scheme() == QLatin1String("ical")) {
        if (openCalendarApplication)
            openCalendarApplication();
        return;
    }
    if (openURL)
        openURL(link);
}

void ProactiveCoordinator::showSummary()
{
    m_replyVoice->cancel();
    m_replyVoice->reset();
    setReplyDraft(std::nullopt);
    setActionError(std::nullopt);
}

void ProactiveCoordinator::performSmartAction(const ProactiveCandidate &card)
{
    track(card.kind, QStringLiteral("action"));
    recordShown(card);
    if (!card.preview) {
        switch (card.kind) {
        case ProactiveKind::conflict:
        case ProactiveKind::invite:
        case ProactiveKind::noVideo:
            openEvent(card.events.isEmpty() ? std::nullopt : std::optional(card.events.first()));
            break;
        case ProactiveKind::focus: {
            const auto event = card.events.isEmpty() ? focusEvent(card) : std::optional(card.events.first());
            if (event) {
                dismiss(false);
                if (composeEvent)
                    composeEvent(QStringLiteral("Focus time"), event->start, event->end, QString());
                return;
            }
            break;
        }
        case ProactiveKind::dateFound:
            if (card.found) {
                QDateTime start = card.found->start;
                if (card.found->allDay) {
                    const CalendarDates dates = calendar();
                    start = dates.atTime(card.found->start, 9).value_or(card.found->start);
                }
                const QString notes = card.mails.isEmpty()
                                          ? QString()
                                          : QStringLiteral("From an email by ") + card.mails.first().name()
                                                + QLatin1Char('.');
                dismiss(false);
                if (composeEvent)
                    composeEvent(card.found->title, start, start.addSecs(3600), notes);
                return;
            }
            break;
        case ProactiveKind::flight:
            if (card.flight) {
                if (card.actionTitle == QStringLiteral("Check in") && card.flight->checkInURL) {
                    if (openURL)
                        openURL(*card.flight->checkInURL);
                } else if (const auto link = gmailThreadURL(
                               card.flight->threadID, m_checkpoint ? std::optional(m_checkpoint->account) : std::nullopt)) {
                    if (openURL)
                        openURL(*link);
                }
            }
            break;
        default:
            break;
        }
    }
    dismiss(true);
}

// MARK: Published state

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

void ProactiveCoordinator::setCurrent(const std::optional<ProactiveCandidate> &card)
{
    if (sameCard(m_current, card))
        return;
    m_current = card;
    Q_EMIT currentChanged();
}

void ProactiveCoordinator::setAgenda(const QList<ProactiveAgendaRow> &rows)
{
    if (m_agenda == rows)
        return;
    m_agenda = rows;
    Q_EMIT cardStateChanged();
}

void ProactiveCoordinator::setCountdownValues(double progress, double remaining)
{
    if (m_progress == progress && m_remaining == remaining)
        return;
    m_progress = progress;
    m_remaining = remaining;
    Q_EMIT countdownChanged();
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

ProactiveCardText::State ProactiveCoordinator::cardTextState() const
{
    ProactiveCardText::State state;
    state.card = m_current ? &*m_current : nullptr;
    state.result = &m_result;
    state.agendaRows = m_agenda.size();
    state.hasReplyDraft = m_replyDraft.has_value();
    state.isLoading = m_isLoading;
    state.isDraftingReply = m_isDraftingReply;
    state.hasActionError = m_actionError.has_value();
    state.canRerollResult = canRerollResult();
    if (m_defaults) {
        state.responseFontSize = m_defaults->doubleValue(QStringLiteral("Tessaline.responseFontSize"));
        state.responseFont = m_defaults->stringValue(QStringLiteral("Tessaline.responseFont")).value_or(QString());
    }
    if (m_notetaker)
        state.notetakerAnswer = m_notetaker->answer();
    if (m_weekAheadBrief)
        state.weekAhead = ProactiveCardText::State::WeekAhead{m_weekAheadBrief->failed, m_weekAheadBrief->events.size(),
                                                              m_weekAheadBrief->mails.size()};
    return state;
}

QString ProactiveCoordinator::promptTitle() const
{
    return ProactiveCardText::promptTitle(cardTextState());
}

QString ProactiveCoordinator::promptDetail() const
{
    return ProactiveCardText::promptDetail(cardTextState());
}

QString ProactiveCoordinator::primaryTitle() const
{
    return ProactiveCardText::primaryTitle(cardTextState());
}

double ProactiveCoordinator::summaryHeight() const
{
    return ProactiveCardText::summaryHeight(cardTextState(), *m_measure);
}

double ProactiveCoordinator::notetakerLiveBody() const
{
    return ProactiveCardText::notetakerLiveBody(cardTextState(), *m_measure);
}

double ProactiveCoordinator::contentHeight() const
{
    return ProactiveCardText::contentHeight(cardTextState(), *m_measure);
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

void ProactiveCoordinator::presentResult(const ProactiveCandidate &card, const QString &result)
{
    setCurrent(card);
    setResult(result);
    setAgenda({});
    m_recordedPresentation.reset();
    setHovered(false);
    setFocused(false);
    // A result stays until the user is done with it: its bar stands full
    // and nothing counts down.
    setCountdownValues(1, 0);
    if (open)
        open();
}

namespace {

QCoro::Task<void> replacing(QPointer<ProactiveCoordinator> self, std::shared_ptr<bool> cancelled, QString cardID,
                            QString text)
{
    // The action is the caller's, and a dismissal clears it while it runs:
    // this copy keeps what it captured alive until it is done.
    const auto action = self->replaceAction;
    auto replace = action(text);
    const bool replaced = co_await std::move(replace);
    if (!self || *cancelled || !self->current() || self->current()->id != cardID)
        co_return;
    self->finishReplace(replaced);
}

QCoro::Task<void> rewritingAgain(QPointer<ProactiveCoordinator> self, std::shared_ptr<bool> cancelled,
                                 QString cardID, QString previous)
{
    const auto action = self->rerollAction;
    auto again = action(previous);
    const std::expected<QString, QString> written = co_await std::move(again);
    if (!self || *cancelled || !self->current() || self->current()->id != cardID)
        co_return;
    self->finishReroll(written);
}

} // namespace

void ProactiveCoordinator::setRerolling(bool rerolling)
{
    if (m_isRerolling == rerolling)
        return;
    m_isRerolling = rerolling;
    Q_EMIT cardStateChanged();
}

void ProactiveCoordinator::setReplacing(bool replacing)
{
    if (m_isReplacing == replacing)
        return;
    m_isReplacing = replacing;
    Q_EMIT cardStateChanged();
}

void ProactiveCoordinator::trackResultAction(const QString &action) const
{
    if (m_analytics)
        m_analytics->track(AnalyticsEvent::resultActionUsed,
                           {{AnalyticsField::feature, AnalyticsValue::category(QStringLiteral("agent"))},
                            {AnalyticsField::action, AnalyticsValue::category(action)}});
}

void ProactiveCoordinator::replaceResult()
{
    if (!canReplaceResult() || m_isReplacing || m_isRerolling)
        return;
    setReplacing(true);
    setActionError(std::nullopt);
    cancel(m_actionTask);
    m_actionTask = std::make_shared<TaskToken>();
    auto cancelled = std::shared_ptr<bool>(m_actionTask, &m_actionTask->cancelled);
    replacing(this, cancelled, m_current->id, *m_result);
}

void ProactiveCoordinator::finishReplace(bool replaced)
{
    setReplacing(false);
    trackResultAction(replaced ? QStringLiteral("replace") : QStringLiteral("replace_failed"));
    if (replaced)
        dismiss(true);
    else
        setActionError(QStringLiteral("Couldn't find the selected text. Select it again, then press Replace text."));
}

void ProactiveCoordinator::rerollResult()
{
    if (!canRerollResult() || m_isRerolling || m_isReplacing)
        return;
    setRerolling(true);
    setActionError(std::nullopt);
    cancel(m_actionTask);
    m_actionTask = std::make_shared<TaskToken>();
    auto cancelled = std::shared_ptr<bool>(m_actionTask, &m_actionTask->cancelled);
    rewritingAgain(this, cancelled, m_current->id, *m_result);
}

void ProactiveCoordinator::finishReroll(const std::expected<QString, QString> &written)
{
    setRerolling(false);
    if (!written) {
        setActionError(written.error());
        return;
    }
    const QString text = written->trimmed();
    if (text.isEmpty())
        setActionError(QStringLiteral("Something went wrong. Try relaunching the app."));
    else
        setResult(text);
    trackResultAction(QStringLiteral("rewrite_again"));
}

void ProactiveCoordinator::copyResult(Platform::Pasteboard &board)
{
    if (!showsSelectionResult())
        return;
    board.clear();
    board.setText(*m_result);
    trackResultAction(QStringLiteral("copy"));
}

void ProactiveCoordinator::askAboutResult()
{
    if (m_askVoice->isListening()) {
        m_askVoice->stop();
        return;
    }
    if (!canAskAboutResult())
        return;
    const auto ask = askAction;
    const QString cardID = m_current->id;
    trackResultAction(QStringLiteral("ask"));
    stopSummarySpeech();
    const QPointer<ProactiveCoordinator> self(this);
    m_askVoice->start([self, ask, cardID](const QString &question) {
        if (!self || !self->m_current || self->m_current->id != cardID)
            return;
        self->dismiss(false);
        ask(question);
    });
}

} // namespace Tessaline

namespace Tessaline {

// MARK: Mail dates and flights

QJsonObject ProactiveCoordinator::FlightState::toJson() const
{
    QJsonArray flightArray;
    for (const ProactiveFlight &flight : flights)
        flightArray.append(flight.toJson());
    return QJsonObject{{QStringLiteral("flights"), flightArray}, {QStringLiteral("read"), QJsonArray::fromStringList(read)}};
}

std::optional<ProactiveCoordinator::FlightState> ProactiveCoordinator::FlightState::fromJson(const QJsonObject &object)
{
    const QJsonValue flightValues = object.value(QLatin1String("flights"));
    const QJsonValue readValues = object.value(QLatin1String("read"));
    if (!flightValues.isArray() || !readValues.isArray())
        return std::nullopt;
    FlightState state;
    for (const QJsonValue &value : flightValues.toArray()) {
        const auto flight = value.isObject() ? ProactiveFlight::fromJson(value.toObject()) : std::nullopt;
        if (!flight)
            return std::nullopt;
        state.flights.append(*flight);
    }
    for (const QJsonValue &value : readValues.toArray()) {
        if (!value.isString())
            return std::nullopt;
        state.read.append(value.toString());
    }
    return state;
}

ProactiveCoordinator::FlightState ProactiveCoordinator::flightState() const
{
    if (!m_defaults || m_storageKey.isEmpty())
        return {};
    if (m_flightRecord && m_flightRecord->revision == m_defaults->revision()
        && m_flightRecord->record.first == m_storageKey)
        return m_flightRecord->record.second;
    const auto stored = m_defaults->objectValue(m_storageKey + QStringLiteral(".flights"));
    FlightState state = stored ? FlightState::fromJson(*stored).value_or(FlightState{}) : FlightState{};
    m_flightRecord = {m_defaults->revision(), {m_storageKey, state}};
    return state;
}

void ProactiveCoordinator::setFlightState(const FlightState &state)
{
    if (!m_defaults || m_storageKey.isEmpty())
        return;
    m_defaults->setValue(m_storageKey + QStringLiteral(".flights"), state.toJson());
}

void ProactiveCoordinator::noticeDatesAndFlights(const QList<ProactiveMail> &mails, const QDateTime &now)
{
    if (!hasEngine())
        return;
    if (switches().emailDates) {
        const QSet<QString> shown = shownSet();
        const CalendarDates dates = calendar();
        const DateMentionDetector detector(dates);
        for (const ProactiveMail &mail : mails) {
            if (shown.contains(QStringLiteral("date:") + mail.id) || FlightBooking::isBooking(mail.subject))
                continue;
            if (mail.labels.intersects(EmailDates::noiseLabels()))
                continue;
            if (mail.bulk && !mail.labels.contains(QStringLiteral("IMPORTANT")))
                continue;
            if (!EmailDates::plans().search(mail.subject + QStringLiteral(". ") + mail.snippet))
                continue;
            const auto found = EmailDates::find(mail.subject, mail.snippet, now, &detector, dates);
            if (!found)
                continue;
            const ProactiveCardSpec offer = EmailDates::card(*found, mail, now, dates);
            ProactiveCandidate candidate;
            candidate.id = offer.id;
            candidate.kind = ProactiveKind::dateFound;
            candidate.source = QStringLiteral("Gmail");
            candidate.title = offer.title;
            candidate.detail = offer.detail;
            candidate.expires = offer.expires;
            candidate.mails = {mail};
            candidate.found = *found;
            enqueue(candidate);
        }
    }

    if (!switches().flights)
        return;
    const auto account = selectedAccount(QStringLiteral("gmail"));
    if (!account)
        return;
    FlightState state = flightState();
    QList<ProactiveMail> taken;
    for (const ProactiveMail &mail : mails) {
        if (taken.size() == 2)
            break;
        if (FlightBooking::isBooking(mail.subject) && !state.read.contains(mail.id))
            taken.append(mail);
    }
    if (taken.isEmpty())
        return;
    for (const ProactiveMail &mail : std::as_const(taken))
        state.read.append(mail.id);
    if (state.read.size() > FlightState::readLimit)
        state.read = state.read.mid(state.read.size() - FlightState::readLimit);
    setFlightState(state);
    [[maybe_unused]] auto reading = flightRead(QPointer(this), m_generation, taken,
                                               googleAPI(QStringLiteral("gmail"), account->id, QStringLiteral("flight_read")));
}

QCoro::Task<void> ProactiveCoordinator::flightRead(QPointer<ProactiveCoordinator> self, QUuid generation,
                                                   QList<ProactiveMail> mails, GoogleAPI api)
{
    const ProactiveGoogleSource source{std::move(api)};
    QList<ProactiveFlight> found;
    for (const ProactiveMail &mail : std::as_const(mails)) {
        auto fetching = source.messageBody(mail.id);
        const auto body = co_await fetching;
        if (!self)
            co_return;
        if (!body)
            continue;
        found.append(FlightBooking::parse(body->html, mail.id, mail.threadID, self->wallNow()));
    }
    if (!self || self->m_generation != generation || found.isEmpty())
        co_return;
    FlightState state = self->flightState();
    QSet<QString> keys;
    for (const ProactiveFlight &flight : std::as_const(state.flights))
        keys.insert(flight.key());
    for (const ProactiveFlight &flight : std::as_const(found)) {
        const QString key = flight.key();
        if (keys.contains(key))
            continue;
        keys.insert(key);
        state.flights.append(flight);
    }
    std::stable_sort(state.flights.begin(), state.flights.end(),
                     [](const ProactiveFlight &a, const ProactiveFlight &b) { return a.departure < b.departure; });
    // The earliest departures are the ones whose cards come next: the
    // latest are dropped.
    if (state.flights.size() > FlightState::flightLimit)
        state.flights.resize(FlightState::flightLimit);
    self->setFlightState(state);
}

void ProactiveCoordinator::enqueueFlights(const QDateTime &now)
{
    if (!switches().flights || m_storageKey.isEmpty())
        return;
    FlightState state = flightState();
    const qsizetype before = state.flights.size();
    state.flights.removeIf([&](const ProactiveFlight &flight) { return flight.departure < now; });
    if (state.flights.size() != before)
        setFlightState(state);
    if (state.flights.isEmpty())
        return;
    const CalendarDates dates = calendar();
    // Cards that already wait or show are passed over like shown ones, before
    // their texts are written (this runs on every tick).
    const QSet<QString> &offered = offeredSet();
    for (const ProactiveFlight &flight : std::as_const(state.flights)) {
        const auto offer = FlightBooking::card(flight, now, offered, dates);
        if (!offer)
            continue;
        ProactiveCandidate candidate;
        candidate.id = offer->id;
        candidate.kind = ProactiveKind::flight;
        candidate.source = QStringLiteral("Flight");
        candidate.title = offer->title;
        candidate.detail = offer->detail;
        candidate.expires = offer->expires;
        candidate.flight = flight;
        candidate.actionTitle = offer->id.startsWith(QLatin1String("flight-checkin:")) && flight.checkInURL
                                    ? QStringLiteral("Check in")
                                    : QStringLiteral("Open booking");
        enqueue(candidate);
    }
}

} // namespace Tessaline

namespace Tessaline {

// MARK: Mail scan

void ProactiveCoordinator::scanMail(const QDateTime &now)
{
    const auto account = selectedAccount(QStringLiteral("gmail"));
    if (!account)
        return;
    GoogleAPI api = googleAPI(QStringLiteral("gmail"), account->id, QStringLiteral("mail_scan"));
    const QUuid generation = m_generation;
    const std::optional<ProactiveMailCheckpoint> checkpoint = m_checkpoint;
    m_nextMail = now.addSecs(30);
    m_mailTask = std::make_shared<TaskToken>();
    [[maybe_unused]] auto scanning = mailScan(QPointer(this), m_mailTask, generation, std::move(api), checkpoint, now);
}

ProactiveCandidate ProactiveCoordinator::mailCard(const QList<ProactiveMail> &mails, const QString &account,
                                                  const QDateTime &now) const
{
    const ProactiveMail &first = mails.first();
    ProactiveCandidate card;
    card.id = QStringLiteral("mail:") + first.id;
    card.kind = ProactiveKind::email;
    card.source = QStringLiteral("Gmail \u00B7 ") + account;
    if (mails.size() == 1) {
        card.title = first.name() + QStringLiteral(" emailed");
        card.detail = first.subject.isEmpty() ? QStringLiteral("View your new message.") : first.subject;
    } else {
        card.title = QString::number(mails.size()) + QStringLiteral(" new emails");
        card.detail = first.name() + QStringLiteral(": ") + first.subject;
    }
    card.expires = now.addSecs(3600);
    card.mails = mails;
    return card;
}

QCoro::Task<void> ProactiveCoordinator::mailScan(QPointer<ProactiveCoordinator> self, Task task, QUuid generation,
                                                 GoogleAPI api, std::optional<ProactiveMailCheckpoint> checkpoint,
                                                 QDateTime now)
{
    if (!self)
        co_return;
    ProactiveGoogleSource source{std::move(api)};
    source.metadataMemo = self->m_metadataMemo;
    auto scanning = source.scanMail(checkpoint, now);
    auto scanned = co_await scanning;
    if (!self)
        co_return;
    const auto clearTask = [&] {
        if (self && self->m_generation == generation && self->m_mailTask == task)
            self->m_mailTask.reset();
    };
    if (!scanned) {
        if (task->cancelled || self->m_generation != generation)
            co_return;
        // The kind and status only: a description may hold a server's body.
        qCWarning(lcProactive).noquote() << "mail scan failed:" << ProactiveGoogleSource::logSummary(scanned.error())
                                         << "status" << ProactiveGoogleSource::httpStatus(scanned.error()).value_or(0);
        self->m_mailFailures += 1;
        const int exponent = std::min(std::max(self->m_mailFailures - 1, 0), 6);
        self->m_nextMail = self->wallNow().addSecs(std::min<qint64>(30 * (qint64(1) << exponent), 300));
        self->setMailStatus(
            QStringLiteral("Inbox check failed. Retrying shortly. Reconnect Gmail in Settings \u2192 Apps if needed."));
        if (const auto *failure = std::get_if<GoogleAPI::Failure>(&scanned.error())) {
            auto refreshing = refreshExpiredConnection(self, *failure);
            co_await refreshing;
        }
        clearTask();
        co_return;
    }

    QSet<QString> handled;
    if (self->m_checkpoint)
        handled = QSet<QString>(self->m_checkpoint->handledIDs.begin(), self->m_checkpoint->handledIDs.end());
    if (task->cancelled || self->m_generation != generation)
        co_return;
    ProactiveGoogleSource::MailScan result = std::move(*scanned);
    self->m_checkpoint = result.checkpoint;
    self->m_checkpoint->acknowledge(handled);
    self->persistCheckpoint();
    if (result.messages.isEmpty() && checkpoint && checkpoint->historyID == result.checkpoint.historyID)
        self->m_emptyMailScans += 1;
    else
        self->m_emptyMailScans = 0;
    self->m_mailFailures = 0;
    const double idle = self->m_inputIdle ? self->m_inputIdle->secondsSinceLastInput().value_or(0) : 0;
    self->m_mailWaitIsIdle = idle >= 600;
    const qint64 interval = idle >= 600 ? 900
                                        : std::min<qint64>(30 * (qint64(1) << std::min(self->m_emptyMailScans, 6)), 180);
    self->m_nextMail = self->wallNow().addSecs(interval);
    if (!checkpoint)
        self->setMailStatus(QStringLiteral("Ready \u00B7 existing mail ignored"));
    else
        self->setMailStatus(QStringLiteral("Watching inbox \u00B7 checked ") + self->calendar().shortTime(now));

    const QString filter = self->m_defaults->stringValue(ProactivePreference::senders).value_or(QString());
    const QSet<QString> senders = ProactivePreference::senderAddresses(filter);
    if (!filter.trimmed().isEmpty() && senders.isEmpty()) {
        self->setMailStatus(QStringLiteral("Enter exact sender email addresses, or clear the filter for all senders."));
        clearTask();
        co_return;
    }
    QList<ProactiveMail> accepted;
    QStringList rejected;
    for (const ProactiveMail &mail : std::as_const(result.messages)) {
        if (handled.contains(mail.id))
            continue;
        if (senders.isEmpty() || senders.contains(mail.address()))
            accepted.append(mail);
        else
            rejected.append(mail.id);
    }
    if (!rejected.isEmpty() && self->m_checkpoint) {
        self->m_checkpoint->acknowledge(QSet<QString>(rejected.begin(), rejected.end()));
        self->persistCheckpoint();
    }
    QSet<QString> known;
    for (const ProactiveCandidate &card : std::as_const(self->m_queue)) {
        for (const ProactiveMail &mail : card.mails)
            known.insert(mail.id);
    }
    if (self->m_current) {
        for (const ProactiveMail &mail : self->m_current->mails)
            known.insert(mail.id);
    }
    QList<ProactiveMail> fresh;
    for (const ProactiveMail &mail : std::as_const(accepted)) {
        if (!known.contains(mail.id))
            fresh.append(mail);
    }
    self->noticeDatesAndFlights(fresh, now);
    if (self->switches().email) {
        if (!fresh.isEmpty() && self->m_queue.size() < queueLimit)
            self->enqueue(self->mailCard(fresh, self->m_checkpoint->account, now));
    } else if (!fresh.isEmpty() && self->m_checkpoint) {
        QSet<QString> ids;
        for (const ProactiveMail &mail : std::as_const(fresh))
            ids.insert(mail.id);
        self->m_checkpoint->acknowledge(ids);
        self->persistCheckpoint();
    }
    clearTask();
}

QCoro::Task<void> ProactiveCoordinator::refreshExpiredConnection(QPointer<ProactiveCoordinator> self,
                                                                 GoogleAPI::Failure failure)
{
    const auto expiredStatus = [](int status) { return status == 401 || status == 403 || status == 404 || status == 410; };
    bool expired = false;
    if (const auto *auth = std::get_if<OAuthSession::AuthError>(&failure.reason)) {
        using Kind = OAuthSession::AuthError::Kind;
        expired = auth->kind == Kind::reauthRequired || auth->kind == Kind::notConnected
                  || (auth->kind == Kind::http && expiredStatus(auth->status));
    } else {
        // The backend's read proxy refused: its status.
        expired = expiredStatus(failure.status);
    }
    if (!self || !expired)
        co_return;
    const QDateTime now = self->wallNow();
    if (self->m_lastConnectionRefresh.isValid() && secondsBetween(self->m_lastConnectionRefresh, now) <= 300)
        co_return;
    self->m_lastConnectionRefresh = now;
    if (const std::shared_ptr<ManagedIntegrations> managed = self->m_managed) {
        auto refreshing = managed->refresh();
        co_await refreshing;
    }
}

} // namespace Tessaline

namespace Tessaline {

// MARK: Awaiting replies

QJsonObject ProactiveCoordinator::ReplyWatchState::toJson() const
{
    QJsonObject examinedObject;
    for (auto it = examined.cbegin(); it != examined.cend(); ++it)
        examinedObject.insert(it.key(), ProactiveTime::referenceSeconds(it.value()));
    QJsonObject object{{QStringLiteral("examined"), examinedObject},
                       {QStringLiteral("nudged"), QJsonArray::fromStringList(nudged)},
                       {QStringLiteral("lastNudgeDay"), lastNudgeDay}};
    if (lastScan)
        object.insert(QStringLiteral("lastScan"), ProactiveTime::referenceSeconds(*lastScan));
    return object;
}

std::optional<ProactiveCoordinator::ReplyWatchState>
ProactiveCoordinator::ReplyWatchState::fromJson(const QJsonObject &object)
{
    const QJsonValue examinedValue = object.value(QLatin1String("examined"));
    const QJsonValue nudgedValue = object.value(QLatin1String("nudged"));
    const QJsonValue dayValue = object.value(QLatin1String("lastNudgeDay"));
    if (!examinedValue.isObject() || !nudgedValue.isArray() || !dayValue.isString())
        return std::nullopt;
    const auto date = [](const QJsonValue &value) -> std::optional<QDateTime> {
        if (!value.isDouble() || std::fabs(value.toDouble()) > 1e12)
            return std::nullopt;
        return ProactiveTime::fromReferenceSeconds(value.toDouble());
    };
    ReplyWatchState state;
    const QJsonObject examinedObject = examinedValue.toObject();
    for (auto it = examinedObject.constBegin(); it != examinedObject.constEnd(); ++it) {
        const auto when = date(it.value());
        if (!when)
            return std::nullopt;
        state.examined.insert(it.key(), *when);
    }
    for (const QJsonValue &value : nudgedValue.toArray()) {
        if (!value.isString())
            return std::nullopt;
        state.nudged.append(value.toString());
    }
    if (const QJsonValue scan = object.value(QLatin1String("lastScan")); !scan.isUndefined()) {
        state.lastScan = date(scan);
        if (!state.lastScan)
            return std::nullopt;
    }
    state.lastNudgeDay = dayValue.toString();
    return state;
}

ProactiveCoordinator::ReplyWatchState ProactiveCoordinator::replyState() const
{
    if (!m_defaults || m_storageKey.isEmpty())
        return {};
    const auto stored = m_defaults->objectValue(m_storageKey + QStringLiteral(".replyWatch"));
    return stored ? ReplyWatchState::fromJson(*stored).value_or(ReplyWatchState{}) : ReplyWatchState{};
}

void ProactiveCoordinator::setReplyState(const ReplyWatchState &state)
{
    if (!m_defaults || m_storageKey.isEmpty())
        return;
    m_defaults->setValue(m_storageKey + QStringLiteral(".replyWatch"), state.toJson());
}

ProactiveCandidate ProactiveCoordinator::nudgeCard(const AwaitingReply &reply, const QDateTime &now)
{
    const qint64 days = std::max<qint64>(reply.sentAt.msecsTo(now) / 1000 / 86400, 3);
    // An addressee without a display name is named by the address.
    const QString name = reply.recipientName.isEmpty() ? reply.recipientAddress : reply.recipientName;
    ProactiveCandidate card;
    card.id = QStringLiteral("nudge:") + reply.threadID;
    card.kind = ProactiveKind::nudge;
    card.source = QStringLiteral("Gmail");
    card.title = QStringLiteral("No reply from ") + name + QStringLiteral(" yet");
    card.detail = reply.subject.isEmpty()
                      ? QStringLiteral("You wrote ") + QString::number(days) + QStringLiteral(" days ago.")
                      : reply.subject + QStringLiteral(" \u00B7 sent ") + QString::number(days) + QStringLiteral(" days ago");
    card.expires = now.addSecs(3600);
    card.awaiting = reply;
    return card;
}

void ProactiveCoordinator::scanReplies(const QDateTime &now)
{
    if (!switches().replyNudges)
        return;
    const auto account = selectedAccount(QStringLiteral("gmail"));
    if (!account || secondsBetween(m_startedAt, now) <= 300 || m_storageKey.isEmpty())
        return;
    const ReplyWatchState state = replyState();
    if (state.lastScan && secondsBetween(*state.lastScan, now) < 10800) {
        m_nextReplyScan = state.lastScan->addSecs(10800);
        return;
    }
    m_nextReplyScan = now.addSecs(10800);
    QSet<QString> skipping(state.nudged.begin(), state.nudged.end());
    for (auto it = state.examined.cbegin(); it != state.examined.cend(); ++it) {
        if (secondsBetween(it.value(), now) < 86400)
            skipping.insert(it.key());
    }
    m_replyTaskRunning = true;
    [[maybe_unused]] auto scanning = replyScan(QPointer(this), m_generation,
                                               googleAPI(QStringLiteral("gmail"), account->id, QStringLiteral("reply_scan")),
                                               now, skipping);
}

QCoro::Task<void> ProactiveCoordinator::replyScan(QPointer<ProactiveCoordinator> self, QUuid generation, GoogleAPI api,
                                                  QDateTime now, QSet<QString> skipping)
{
    if (!self)
        co_return;
    const ProactiveGoogleSource source{std::move(api)};
    auto scanning = source.awaitingReplies(now, skipping);
    auto scanned = co_await scanning;
    if (!self)
        co_return;
    self->m_replyTaskRunning = false;
    if (self->m_generation != generation)
        co_return;
    if (!scanned) {
        // The kind and status only: a description may hold a server's body.
        qCWarning(lcProactive).noquote() << "reply scan failed:" << ProactiveGoogleSource::logSummary(scanned.error())
                                         << "status" << ProactiveGoogleSource::httpStatus(scanned.error()).value_or(0);
        self->m_nextReplyScan = self->wallNow().addSecs(1800);
        co_return;
    }
    ReplyWatchState state = self->replyState();
    state.lastScan = now;
    for (const QString &thread : std::as_const(scanned->examined))
        state.examined.insert(thread, now);
    state.examined.removeIf([&](const auto &entry) { return secondsBetween(entry.value(), now) >= 604800; });
    self->setReplyState(state);
    self->m_awaiting = scanned->awaiting;
}

void ProactiveCoordinator::enqueueAwaiting(const QDateTime &now)
{
    if (!switches().replyNudges || m_awaiting.isEmpty())
        return;
    const ReplyWatchState state = replyState();
    if (state.lastNudgeDay == dayKey(now))
        return;
    for (const AwaitingReply &reply : std::as_const(m_awaiting)) {
        if (!state.nudged.contains(reply.threadID)) {
            enqueue(nudgeCard(reply, now));
            return;
        }
    }
}

void ProactiveCoordinator::openAwaitingThread()
{
    if (!m_current || m_current->kind != ProactiveKind::nudge || !m_current->awaiting || !m_checkpoint)
        return;
    const auto link = gmailThreadURL(m_current->awaiting->threadID, m_checkpoint->account);
    if (!link)
        return;
    if (openURL)
        openURL(*link);
    track(ProactiveKind::nudge, QStringLiteral("open"));
}

} // namespace Tessaline
