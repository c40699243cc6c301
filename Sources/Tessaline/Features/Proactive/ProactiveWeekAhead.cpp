// The week-ahead card: the week's meetings and the mails worth a reply,
// built once after the first-run setup with its progress on the card.
#include "Tessaline/Features/Proactive/ProactiveWeekAhead.h"

#include "Tessaline/Core/Logging.h"
#include "Tessaline/Features/Calendar/AppleCalendarPreference.h"
#include "Tessaline/Features/Proactive/Model/ProactiveGoogleSource.h"
#include "Tessaline/Features/Proactive/Model/ProactivePreference.h"
#include "Tessaline/Features/Proactive/ProactiveCardActions.h"
#include "Tessaline/Features/Proactive/ProactiveEngineSupport.h"

TESSALINE_LOGGING_CATEGORY(lcWeekAhead, "Proactive")

namespace Tessaline {

using namespace ProactiveEngine;

namespace {

using Kind = WeekAheadStep::Kind;
using State = WeekAheadStep::State;

ProactiveCandidate weekAheadCard()
{
    ProactiveCandidate card;
    card.id = QStringLiteral("week-ahead");
    card.kind = ProactiveKind::weekAhead;
    card.source = QStringLiteral("Tessaline");
    card.title = QStringLiteral("Your week ahead");
    card.expires = distantFuture();
    return card;
}

QString stateName(State state)
{
    switch (state) {
    case State::waiting: return QStringLiteral("waiting");
    case State::working: return QStringLiteral("working");
    case State::done: return QStringLiteral("done");
    }
    return {};
}

ProactiveEvent sampleEvent(const QString &title, const QDateTime &start)
{
    ProactiveEvent event;
    event.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    event.source = QStringLiteral("Calendar");
    event.title = title;
    event.start = start;
    event.end = start.addSecs(3600);
    return event;
}

ProactiveMail sampleMail(const QString &sender, const QString &subject, const QDateTime &now)
{
    ProactiveMail mail;
    mail.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    mail.sender = sender;
    mail.subject = subject;
    mail.received = now;
    mail.labels = {QStringLiteral("INBOX"), QStringLiteral("UNREAD"), QStringLiteral("IMPORTANT")};
    return mail;
}

} // namespace

ProactiveWeekAhead::ProactiveWeekAhead(Clock *clock, Preferences *defaults, Platform::CalendarStore *calendarStore,
                                       ProactivePresentation &presentation, Hooks hooks, QObject *parent)
    : QObject(parent), m_clock(clock), m_defaults(defaults), m_calendarStore(calendarStore),
      m_presentation(presentation), m_hooks(std::move(hooks))
{
}

QDateTime ProactiveWeekAhead::wallNow() const
{
    return m_clock ? m_clock->wallNow() : QDateTime::currentDateTimeUtc();
}

bool ProactiveWeekAhead::readsLocalCalendar() const
{
    return m_defaults && AppleCalendarPreference::isOn(*m_defaults) && m_calendarStore
           && m_calendarStore->authorizationStatus() == Platform::CalendarStore::AuthorizationStatus::fullAccess;
}

bool ProactiveWeekAhead::hasSources() const
{
    if (m_hooks.selectedAccount(QStringLiteral("gmail")) || m_hooks.selectedAccount(QStringLiteral("googlecalendar")))
        return true;
    return readsLocalCalendar();
}

void ProactiveWeekAhead::dismissed(const ProactiveCandidate &card)
{
    if (card.kind == ProactiveKind::weekAhead && m_brief) {
        setBrief(std::nullopt);
        setSteps({});
    }
}

void ProactiveWeekAhead::present()
{
    if (!m_hooks.available() || m_task || m_brief || !hasSources() || !m_clock) {
        qCInfo(lcWeekAhead) << "week ahead: not offered now";
        return;
    }
    if (m_defaults)
        m_defaults->setBool(offeredKey, true);
    const std::optional<ManagedIntegrations::Account> gmail = m_hooks.selectedAccount(QStringLiteral("gmail"));
    const bool calendar = m_hooks.selectedAccount(QStringLiteral("googlecalendar")) || readsLocalCalendar();
    m_account = gmail ? std::optional(gmail->label) : std::nullopt;
    QList<WeekAheadStep> steps;
    if (calendar)
        steps << WeekAheadStep{Kind::schedule, State::waiting};
    if (gmail)
        steps << WeekAheadStep{Kind::inbox, State::waiting};
    steps << WeekAheadStep{Kind::brief, State::waiting};
    setSteps(steps);
    qCInfo(lcWeekAhead).noquote() << "week ahead: building from" << steps.size() - 1 << "sources";
    showCard();
    m_task = std::make_shared<ProactiveTaskToken>();
    [[maybe_unused]] auto building = build(QPointer(this), m_task, gmail, calendar);
}

QCoro::Task<void> ProactiveWeekAhead::build(QPointer<ProactiveWeekAhead> self, Task task,
                                            std::optional<ManagedIntegrations::Account> gmail, bool calendar)
{
    int tried = 0;
    int failed = 0;
    QList<ProactiveEvent> events;
    if (calendar) {
        const Duration since = self->m_clock->continuousNow();
        self->setStep(Kind::schedule, State::working);
        const CalendarDates dates = self->m_hooks.calendar();
        const QDateTime from = dates.startOfDay(self->wallNow());
        const QDateTime to = dates.addingDays(from, 7).value_or(from.addDays(7));
        const Events fetched = co_await self->m_hooks.fetchEvents(from, to);
        if (!self)
            co_return;
        ++tried;
        if (!fetched)
            ++failed;
        else if (*fetched)
            events = **fetched;
        co_await pace(self, since);
        if (!self)
            co_return;
        self->setStep(Kind::schedule, State::done);
    }
    QList<ProactiveMail> inbox;
    QSet<QString> known;
    if (gmail) {
        const Duration since = self->m_clock->continuousNow();
        self->setStep(Kind::inbox, State::working);
        const ProactiveGoogleSource source{
            self->m_hooks.googleAPI(QStringLiteral("gmail"), gmail->id, QStringLiteral("week_ahead"))};
        auto reading = source.recentInbox(10);
        auto read = co_await reading;
        if (!self)
            co_return;
        ++tried;
        if (read) {
            inbox = *read;
            // Only whole addresses go into the sent-mail search; any other
            // sender counts as not known.
            QStringList addresses;
            for (const ProactiveMail &mail : WeekAhead::candidates(inbox)) {
                if (addresses.size() >= 8)
                    break;
                const QString address = mail.address();
                if (ProactivePreference::senderAddresses(address).contains(address))
                    addresses << address;
            }
            auto looking = source.writtenTo(addresses);
            known = co_await looking;
            if (!self)
                co_return;
        } else {
            ++failed;
        }
        co_await pace(self, since);
        if (!self)
            co_return;
        self->setStep(Kind::inbox, State::done);
    }
    const Duration since = self->m_clock->continuousNow();
    self->setStep(Kind::brief, State::working);
    const QList<ProactiveEvent> upcoming = WeekAhead::upcoming(ProactiveEvent::deduplicated(events), self->wallNow());
    WeekAheadBrief brief;
    brief.meetingCount = int(upcoming.size());
    brief.overlaps = int(ProactiveEvent::overlaps(upcoming).size());
    brief.events = upcoming.mid(0, 4);
    brief.mails = WeekAhead::worthAnswering(inbox, known, 3);
    brief.failed = tried > 0 && failed == tried;
    co_await pace(self, since);
    if (!self)
        co_return;
    self->setStep(Kind::brief, State::done);
    {
        auto settling = self->m_clock->sleep(settle, self);
        co_await settling;
    }
    if (!self)
        co_return;
    self->setBrief(brief);
    if (self->m_task == task)
        self->m_task.reset();
    self->m_hooks.track(ProactiveKind::weekAhead, QStringLiteral("ready"));
    qCInfo(lcWeekAhead).noquote() << "week ahead: ready," << brief.meetingCount << "meetings," << brief.mails.size()
                                  << "mails" << (brief.failed ? "(every source failed)" : "");
    // The finished card is seen: at once when nothing else is on screen,
    // else at the first check that finds the notch free.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (self->current() && self->current()->kind == ProactiveKind::weekAhead)
            co_return;
        if (!self->current() && self->m_hooks.available() && self->m_hooks.canPresent()) {
            self->showCard();
            co_return;
        }
        {
            auto waiting = self->m_clock->sleep(retry, self);
            co_await waiting;
        }
        if (!self || !self->m_brief)
            co_return;
    }
}

QCoro::Task<void> ProactiveWeekAhead::pace(QPointer<ProactiveWeekAhead> self, Duration since)
{
    if (!self)
        co_return;
    const Duration remaining = stepPace - (self->m_clock->continuousNow() - since);
    if (remaining > Duration::zero()) {
        auto waiting = self->m_clock->sleep(remaining, self);
        co_await waiting;
    }
}

void ProactiveWeekAhead::showCard()
{
    if (current() && current()->kind == ProactiveKind::weekAhead) {
        m_presentation.open();
        return;
    }
    m_hooks.dismiss(false);
    const ProactiveCandidate card = weekAheadCard();
    qCInfo(lcWeekAhead).noquote() << "card shown:" << ProactiveKinds::rawValue(card.kind);
    // It stays until the user is done with it: nothing counts down.
    m_presentation.show(card, std::nullopt, 0, ProactivePresentation::Work::kept);
    m_presentation.open();
    m_presentation.chime();
    m_hooks.track(ProactiveKind::weekAhead, QStringLiteral("shown"));
}

void ProactiveWeekAhead::setStep(WeekAheadStep::Kind kind, WeekAheadStep::State state)
{
    for (qsizetype i = 0; i < m_steps.size(); ++i) {
        if (m_steps.at(i).kind == kind) {
            if (m_steps.at(i).state == state)
                return;
            m_steps[i].state = state;
            Q_EMIT changed();
            return;
        }
    }
}

void ProactiveWeekAhead::setSteps(const QList<WeekAheadStep> &steps)
{
    if (m_steps == steps)
        return;
    m_steps = steps;
    Q_EMIT changed();
}

void ProactiveWeekAhead::setBrief(const std::optional<WeekAheadBrief> &brief)
{
    if (m_brief == brief)
        return;
    m_brief = brief;
    Q_EMIT changed();
    Q_EMIT briefChanged();
}

void ProactiveWeekAhead::presentPreview()
{
    if (m_task || !m_clock)
        return;
    setBrief(std::nullopt);
    setSteps({{Kind::schedule, State::waiting}, {Kind::inbox, State::waiting}, {Kind::brief, State::waiting}});
    m_account.reset();
    showCard();
    m_task = std::make_shared<ProactiveTaskToken>();
    [[maybe_unused]] auto previewing = sample(QPointer(this), m_task);
}

QCoro::Task<void> ProactiveWeekAhead::sample(QPointer<ProactiveWeekAhead> self, Task task)
{
    for (const Kind kind : {Kind::schedule, Kind::inbox, Kind::brief}) {
        if (!self)
            co_return;
        self->setStep(kind, State::working);
        {
            auto waiting = self->m_clock->sleep(stepPace, self);
            co_await waiting;
        }
        if (!self)
            co_return;
        self->setStep(kind, State::done);
    }
    {
        auto settling = self->m_clock->sleep(settle, self);
        co_await settling;
    }
    if (!self)
        co_return;
    if (self->current() && self->current()->kind == ProactiveKind::weekAhead) {
        const CalendarDates dates = self->m_hooks.calendar();
        const QDateTime now = self->wallNow();
        const QDateTime today = dates.startOfDay(now);
        const auto day = [&dates, &today](int days, int hour, int minute) {
            const QDateTime date = dates.addingDays(today, days).value_or(today.addDays(days));
            return dates.atTime(date, hour, minute).value_or(date.addSecs(hour * 3600 + minute * 60));
        };
        WeekAheadBrief brief;
        brief.meetingCount = 6;
        brief.overlaps = 1;
        brief.events = {sampleEvent(QStringLiteral("Design review"), day(1, 10, 0)),
                        sampleEvent(QStringLiteral("Weekly one-to-one"), day(1, 10, 30)),
                        sampleEvent(QStringLiteral("Product planning"), day(2, 14, 0)),
                        sampleEvent(QStringLiteral("Investor call"), day(4, 17, 0))};
        brief.mails = {sampleMail(QStringLiteral("Avery Sample <avery@example.com>"),
                                  QStringLiteral("Can we move Thursday's review?"), now),
                       sampleMail(QStringLiteral("Jordan Example <jordan@example.org>"),
                                  QStringLiteral("Contract draft for your sign-off"), now)};
        self->setBrief(brief);
    }
    if (self->m_task == task)
        self->m_task.reset();
}

void ProactiveWeekAhead::openMail(const ProactiveMail &mail)
{
    const std::optional<QString> account = m_hooks.mailAccount().or_else([this] { return m_account; });
    const std::optional<QUrl> url = ProactiveCardActions::gmailThreadURL(mail.threadID, account);
    if (!url)
        return;
    m_hooks.track(ProactiveKind::weekAhead, QStringLiteral("open_mail"));
    m_hooks.openURL(*url);
}

void ProactiveWeekAhead::openMail(const QString &mailID)
{
    if (!m_brief)
        return;
    for (const ProactiveMail &mail : std::as_const(m_brief->mails)) {
        if (mail.id == mailID) {
            openMail(mail);
            return;
        }
    }
}

void ProactiveWeekAhead::openEvent(const QString &occurrenceID)
{
    if (!m_brief)
        return;
    for (const ProactiveEvent &event : std::as_const(m_brief->events)) {
        if (event.occurrenceID() == occurrenceID) {
            m_hooks.track(ProactiveKind::weekAhead, QStringLiteral("open_event"));
            m_hooks.openEvent(event);
            return;
        }
    }
}

QVariantList ProactiveWeekAhead::stepList() const
{
    QVariantList list;
    for (const WeekAheadStep &step : m_steps)
        list << QVariantMap{{QStringLiteral("id"), step.id()}, {QStringLiteral("state"), stateName(step.state)}};
    return list;
}

QVariantMap ProactiveWeekAhead::briefMap() const
{
    if (!m_brief)
        return {};
    const WeekAheadBrief &brief = *m_brief;
    const CalendarDates dates = m_hooks.calendar();
    const QDateTime now = wallNow();
    // Every listed meeting that overlaps another listed one.
    QSet<QString> overlapping;
    for (const auto &[a, b] : ProactiveEvent::overlaps(brief.events))
        overlapping << a.occurrenceID() << b.occurrenceID();
    QVariantList events;
    for (const ProactiveEvent &event : brief.events)
        events << QVariantMap{{QStringLiteral("id"), event.occurrenceID()},
                              {QStringLiteral("title"), event.title},
                              {QStringLiteral("time"), WeekAhead::dayLabel(event.start, now, dates) + QLatin1Char(' ')
                                                           + dates.shortTime(event.start)},
                              {QStringLiteral("overlaps"), overlapping.contains(event.occurrenceID())}};
    QVariantList mails;
    for (const ProactiveMail &mail : brief.mails)
        mails << QVariantMap{{QStringLiteral("id"), mail.id},
                             {QStringLiteral("name"), mail.name()},
                             {QStringLiteral("subject"), mail.subject.isEmpty() ? QStringLiteral("No subject") : mail.subject}};
    QVariantList pages;
    for (const WeekAheadPage page : WeekAheadLayout::pages(brief))
        pages << (page == WeekAheadPage::meetings ? QStringLiteral("meetings") : QStringLiteral("mail"));
    const auto count = [](qsizetype n, const QString &one, const QString &many) {
        return n == 1 ? one : QString::number(n) + many;
    };
    return {{QStringLiteral("summary"), WeekAhead::summary(brief)},
            {QStringLiteral("failed"), brief.failed},
            {QStringLiteral("events"), events},
            {QStringLiteral("mails"), mails},
            {QStringLiteral("pages"), pages},
            {QStringLiteral("meetingsTitle"),
             count(brief.meetingCount, QStringLiteral("1 meeting this week"), QStringLiteral(" meetings this week"))},
            {QStringLiteral("mailTitle"),
             count(brief.mails.size(), QStringLiteral("1 email worth a reply"), QStringLiteral(" emails worth a reply"))},
            {QStringLiteral("emptyTitle"), brief.failed ? QStringLiteral("Couldn't reach your accounts")
                                                        : QStringLiteral("Nothing needs you this week")}};
}

} // namespace Tessaline
