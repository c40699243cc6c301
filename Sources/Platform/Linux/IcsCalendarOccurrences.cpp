#include "Platform/Linux/IcsCalendarOccurrences.h"

#include "Platform/Linux/IcsCalendarFile.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace Tessaline::Platform::IcsOccurrences {

namespace {

std::vector<icalcomponent *> eventsOf(icalcomponent *root)
{
    std::vector<icalcomponent *> found;
    for (icalcomponent *event = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); event;
         event = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT))
        found.push_back(event);
    return found;
}

std::optional<QString> uidOf(icalcomponent *event)
{
    icalproperty *property = icalcomponent_get_first_property(event, ICAL_UID_PROPERTY);
    if (!property)
        return std::nullopt;
    return textOf(icalproperty_get_uid(property));
}

} // namespace

std::optional<QString> optionalText(icalcomponent *event, icalproperty_kind kind)
{
    icalproperty *property = icalcomponent_get_first_property(event, kind);
    if (!property)
        return std::nullopt;
    const icalvalue *value = icalproperty_get_value(property);
    if (!value)
        return QString();
    switch (icalvalue_isa(value)) {
    case ICAL_TEXT_VALUE:
        return textOf(icalvalue_get_text(value));
    case ICAL_URI_VALUE:
        return textOf(icalvalue_get_uri(value));
    default:
        return textOf(icalproperty_get_value_as_string(property));
    }
}

namespace {

QByteArray tzidOf(icalproperty *property)
{
    icalparameter *parameter = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    if (!parameter)
        return {};
    const char *tzid = icalparameter_get_tzid(parameter);
    return tzid ? QByteArray(tzid) : QByteArray();
}

Basis basisOf(icalproperty *property, const icaltimetype &time, icalcomponent *root)
{
    Basis basis;
    if (time.is_date) {
        basis.kind = Basis::Kind::date;
        return basis;
    }
    if (icaltime_is_utc(time)) {
        basis.kind = Basis::Kind::utc;
        return basis;
    }
    basis.tzid = tzidOf(property);
    if (basis.tzid.isEmpty())
        return basis;
    // The file's own VTIMEZONE first, then the system's zone database; a
    // zone neither knows leaves the time floating.
    if (icaltimezone *zone = icalcomponent_get_timezone(root, basis.tzid.constData())) {
        basis.kind = Basis::Kind::fileZone;
        basis.fileZone = zone;
        return basis;
    }
    if (QTimeZone::isTimeZoneIdAvailable(basis.tzid)) {
        basis.kind = Basis::Kind::systemZone;
        basis.systemZone = QTimeZone(basis.tzid);
        return basis;
    }
    basis.tzid.clear();
    return basis;
}

std::optional<QDateTime> instantOf(const icaltimetype &time, const Basis &basis, const QTimeZone &localZone)
{
    if (icaltime_is_null_time(time))
        return std::nullopt;
    const QDate date(time.year, time.month, time.day);
    if (!date.isValid())
        return std::nullopt;
    if (basis.kind == Basis::Kind::date)
        return QDateTime(date, QTime(0, 0), localZone);
    const QTime clock(time.hour, time.minute, std::min(time.second, 59));
    if (!clock.isValid())
        return std::nullopt;
    QDateTime instant;
    switch (basis.kind) {
    case Basis::Kind::utc:
        instant = QDateTime(date, clock, QTimeZone::utc());
        break;
    case Basis::Kind::fileZone: {
        icaltimetype local = time;
        local.zone = nullptr;
        instant = QDateTime::fromSecsSinceEpoch(qint64(icaltime_as_timet_with_zone(local, basis.fileZone)),
                                                QTimeZone::utc());
        break;
    }
    case Basis::Kind::systemZone:
        instant = QDateTime(date, clock, basis.systemZone);
        break;
    case Basis::Kind::floating:
    case Basis::Kind::date:
        instant = QDateTime(date, clock, localZone);
        break;
    }
    if (!instant.isValid())
        return std::nullopt;
    return instant;
}

icaltimetype fieldsOf(const QDate &date, const QTime &clock)
{
    icaltimetype time = icaltime_null_time();
    time.year = date.year();
    time.month = date.month();
    time.day = date.day();
    time.hour = clock.hour();
    time.minute = clock.minute();
    time.second = clock.second();
    return time;
}

} // namespace

icaltimetype timeIn(const QDateTime &instant, const Basis &basis, const QTimeZone &localZone)
{
    switch (basis.kind) {
    case Basis::Kind::date:
        return dateOf(instant.toTimeZone(localZone).date());
    case Basis::Kind::utc:
        return utcTime(instant);
    case Basis::Kind::fileZone: {
        icaltimetype time =
            icaltime_from_timet_with_zone(time_t(instant.toSecsSinceEpoch()), 0, basis.fileZone);
        time.zone = nullptr;
        return time;
    }
    case Basis::Kind::systemZone: {
        const QDateTime local = instant.toTimeZone(basis.systemZone);
        return fieldsOf(local.date(), local.time());
    }
    case Basis::Kind::floating:
        break;
    }
    const QDateTime local = instant.toTimeZone(localZone);
    return fieldsOf(local.date(), local.time());
}

std::optional<ICalEvents::WrittenZone> writtenZoneOf(icalcomponent *event, icalproperty_kind kind, icalcomponent *root)
{
    using ICalEvents::WrittenZone;
    icalproperty *property = icalcomponent_get_first_property(event, kind);
    const icalvalue *value = property ? icalproperty_get_value(property) : nullptr;
    if (!value)
        return std::nullopt;
    const icaltimetype time = icalvalue_get_datetime(value);
    const Basis basis = basisOf(property, time, root);
    WrittenZone zone;
    switch (basis.kind) {
    case Basis::Kind::date:
        return std::nullopt;
    case Basis::Kind::utc:
        zone.kind = WrittenZone::Kind::utc;
        break;
    case Basis::Kind::fileZone:
        zone.kind = WrittenZone::Kind::named;
        zone.tzid = basis.tzid;
        zone.definition = basis.fileZone;
        break;
    case Basis::Kind::systemZone:
        zone.kind = WrittenZone::Kind::named;
        zone.tzid = basis.tzid;
        zone.systemZone = basis.systemZone;
        break;
    case Basis::Kind::floating:
        // (A TZID that no definition explains reads as floating too.)
        zone.kind = WrittenZone::Kind::floating;
        break;
    }
    return zone;
}

icalproperty *inBasis(icalproperty *property, const Basis &basis)
{
    if (basis.kind == Basis::Kind::date)
        icalproperty_set_parameter(property, icalparameter_new_value(ICAL_VALUE_DATE));
    else if (!basis.tzid.isEmpty())
        icalproperty_set_parameter(property, icalparameter_new_tzid(basis.tzid.constData()));
    return property;
}

namespace {

qint64 durationSeconds(const icaldurationtype &duration)
{
    const qint64 seconds = ((qint64(duration.weeks) * 7 + duration.days) * 24 + duration.hours) * 3600
        + qint64(duration.minutes) * 60 + duration.seconds;
    return std::clamp<qint64>(duration.is_neg ? -seconds : seconds, 0, longestDurationSeconds);
}

// Takes an event that lasts longer than `longest` as lasting that long, and
// counts the local days an all-day one lasts.
void limitLength(Timing &timing, qint64 longest, const QTimeZone &localZone)
{
    if (timing.end && timing.start.secsTo(*timing.end) > longest)
        timing.end = timing.start.addSecs(longest);
    if (timing.isAllDay && timing.end)
        timing.days = timing.start.toTimeZone(localZone).date().daysTo(timing.end->toTimeZone(localZone).date());
}

} // namespace

std::optional<Timing> timingOf(icalcomponent *event, icalcomponent *root, const QTimeZone &localZone)
{
    icalproperty *startProperty = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
    if (!startProperty)
        return std::nullopt;
    Timing timing;
    timing.startTime = icalproperty_get_dtstart(startProperty);
    timing.basis = basisOf(startProperty, timing.startTime, root);
    const auto start = instantOf(timing.startTime, timing.basis, localZone);
    if (!start)
        return std::nullopt;
    timing.start = *start;
    timing.isAllDay = timing.basis.kind == Basis::Kind::date;
    const QDate startDay = timing.start.toTimeZone(localZone).date();
    if (icalproperty *endProperty = icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY)) {
        const icaltimetype endTime = icalproperty_get_dtend(endProperty);
        timing.end = instantOf(endTime, basisOf(endProperty, endTime, root), localZone);
    } else if (icalproperty *durationProperty = icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
        const qint64 seconds = durationSeconds(icalproperty_get_duration(durationProperty));
        if (timing.isAllDay)
            timing.end = QDateTime(startDay.addDays(seconds / 86400), QTime(0, 0), localZone);
        else
            timing.end = timing.start.addSecs(seconds);
    } else if (timing.isAllDay) {
        // A date without an end lasts that day.
        timing.end = QDateTime(startDay.addDays(1), QTime(0, 0), localZone);
    }
    if (timing.end && (!timing.end->isValid() || *timing.end < timing.start))
        timing.end = timing.start;
    limitLength(timing, longestDurationSeconds, localZone);
    return timing;
}

std::optional<QDateTime> recurrenceIdOf(icalcomponent *event, icalcomponent *root, const QTimeZone &localZone)
{
    icalproperty *property = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY);
    if (!property)
        return std::nullopt;
    const icaltimetype time = icalproperty_get_recurrenceid(property);
    return instantOf(time, basisOf(property, time, root), localZone);
}

std::vector<Entry> entriesOf(icalcomponent *root)
{
    std::vector<Entry> entries;
    QHash<QString, size_t> byUid;
    for (icalcomponent *event : eventsOf(root)) {
        const std::optional<QString> uid = uidOf(event);
        const bool isOverride = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY) != nullptr;
        if (uid) {
            const auto known = byUid.constFind(*uid);
            if (known != byUid.constEnd()) {
                Series &series = entries[*known].series;
                if (isOverride)
                    series.overrides.push_back(event);
                else if (!series.master)
                    series.master = event;
                else // A second master of one UID is an event of its own.
                    entries.push_back(Entry{uid, Series{event, {}}});
                continue;
            }
            byUid.insert(*uid, entries.size());
        }
        Entry entry{uid, {}};
        if (isOverride)
            entry.series.overrides.push_back(event);
        else
            entry.series.master = event;
        entries.push_back(std::move(entry));
    }
    return entries;
}

Series seriesOf(icalcomponent *root, const QString &uid)
{
    for (Entry &entry : entriesOf(root)) {
        if (entry.uid == uid)
            return entry.series;
    }
    return {};
}

namespace {

template<size_t size>
qint64 partCount(const short (&part)[size])
{
    qint64 count = 0;
    while (count < qint64(size) && part[count] != ICAL_RECURRENCE_ARRAY_MAX)
        ++count;
    return count;
}

// The most instants one period of a rule (a month of a monthly rule, a year
// of a yearly one) can hold before BYSETPOS picks among them.
qint64 mostInPeriod(const icalrecurrencetype &rule)
{
    const qint64 months = partCount(rule.by_month);
    // What BYDAY allows in one period: each weekday it names, however
    // placed, falls at most five times in a month and 53 in a year.
    const qint64 namedDays = partCount(rule.by_day);
    qint64 weekdays = namedDays;
    if (rule.freq == ICAL_MONTHLY_RECURRENCE)
        weekdays = namedDays * 5;
    else if (rule.freq == ICAL_YEARLY_RECURRENCE)
        weekdays = namedDays * (months ? 5 * months : 53);
    qint64 days = 1;
    switch (rule.freq) {
    case ICAL_YEARLY_RECURRENCE:
        days = 366;
        if (const qint64 yearDays = partCount(rule.by_year_day))
            days = std::min(days, yearDays);
        if (const qint64 weeks = partCount(rule.by_week_no))
            days = std::min(days, weeks * 7);
        if (const qint64 monthDays = partCount(rule.by_month_day))
            days = std::min(days, monthDays * (months ? months : 12));
        break;
    case ICAL_MONTHLY_RECURRENCE:
        days = 31;
        if (const qint64 monthDays = partCount(rule.by_month_day))
            days = std::min(days, monthDays);
        break;
    case ICAL_WEEKLY_RECURRENCE:
        days = 7;
        break;
    default:
        break;
    }
    if (weekdays)
        days = std::min(days, weekdays);
    const auto timesOf = [](qint64 count) { return std::max<qint64>(count, 1); };
    qint64 times = timesOf(partCount(rule.by_second));
    if (rule.freq != ICAL_SECONDLY_RECURRENCE)
        times *= timesOf(partCount(rule.by_minute));
    if (rule.freq != ICAL_SECONDLY_RECURRENCE && rule.freq != ICAL_MINUTELY_RECURRENCE)
        times *= timesOf(partCount(rule.by_hour));
    return days * times;
}

// Whether a monthly or yearly recurrence rule names days that exist: the
// nth weekday of a month for n up to 5, of a year up to 53, a day that one
// of its months has, and a BYSETPOS within what one month or year can hold.
bool canRecur(const icalrecurrencetype &rule)
{
    const int most = rule.freq == ICAL_MONTHLY_RECURRENCE ? 5 : rule.freq == ICAL_YEARLY_RECURRENCE ? 53 : 0;
    for (int i = 0; i < ICAL_BY_DAY_SIZE && rule.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
        const int position = icalrecurrencetype_day_position(rule.by_day[i]);
        if (most && std::abs(position) > most)
            return false;
    }
    if (!most)
        return true;
    // A day of the month none of the months named has (the 30th of
    // February).
    if (partCount(rule.by_month) && partCount(rule.by_month_day)) {
        static constexpr int lengths[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        int longest = 0;
        for (int i = 0; i < ICAL_BY_MONTH_SIZE && rule.by_month[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
            const int month = icalrecurrencetype_month_month(rule.by_month[i]);
            longest = std::max(longest, month >= 1 && month <= 12 ? lengths[month - 1] : 31);
        }
        bool someDay = false;
        for (int i = 0; i < ICAL_BY_MONTHDAY_SIZE && rule.by_month_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
            someDay = someDay || std::abs(rule.by_month_day[i]) <= longest;
        if (!someDay)
            return false;
    }
    // libical picks by BYSETPOS in months and years only, and searches for
    // the pick month after month.
    if (partCount(rule.by_set_pos) == 0)
        return true;
    const qint64 inPeriod = mostInPeriod(rule);
    for (int i = 0; i < ICAL_BY_SETPOS_SIZE && rule.by_set_pos[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
        if (rule.by_set_pos[i] != 0 && std::abs(rule.by_set_pos[i]) <= inPeriod)
            return true;
    }
    return false;
}

// The length of one step of a rule's frequency, for the frequencies whose
// steps have one (a day or less); 0 for weeks, months and years.
qint64 stepSeconds(const icalrecurrencetype &rule)
{
    const qint64 interval = std::max<qint64>(rule.interval, 1);
    switch (rule.freq) {
    case ICAL_SECONDLY_RECURRENCE:
        return interval;
    case ICAL_MINUTELY_RECURRENCE:
        return interval * 60;
    case ICAL_HOURLY_RECURRENCE:
        return interval * 3600;
    case ICAL_DAILY_RECURRENCE:
        return interval * 86400;
    default:
        return 0;
    }
}

// The fields of a time read as if they were UTC, in seconds: the arithmetic
// libical does on a rule's fields, whatever zone they stand in.
qint64 fieldSeconds(const icaltimetype &time)
{
    return QDateTime(QDate(time.year, time.month, time.day), QTime(time.hour, time.minute, std::min(time.second, 59)),
                     QTimeZone::utc())
        .toSecsSinceEpoch();
}

icaltimetype shiftedFields(const icaltimetype &time, qint64 seconds)
{
    const QDateTime moved = QDateTime(QDate(time.year, time.month, time.day),
                                      QTime(time.hour, time.minute, std::min(time.second, 59)), QTimeZone::utc())
                                .addSecs(seconds);
    icaltimetype shifted = fieldsOf(moved.date(), moved.time());
    shifted.is_date = time.is_date;
    shifted.is_daylight = time.is_daylight;
    shifted.zone = time.zone;
    return shifted;
}

// Whether a rule names no part (no BYDAY, BYMONTH, … BYSETPOS): each of its
// instances is then one step after the one before.
bool hasNoParts(const icalrecurrencetype &rule)
{
    return partCount(rule.by_second) == 0 && partCount(rule.by_minute) == 0 && partCount(rule.by_hour) == 0
        && partCount(rule.by_day) == 0 && partCount(rule.by_month_day) == 0 && partCount(rule.by_year_day) == 0
        && partCount(rule.by_week_no) == 0 && partCount(rule.by_month) == 0 && partCount(rule.by_set_pos) == 0;
}

// An instant written like a series' DTSTART (same basis, same zone).
icaltimetype likeStart(const QDateTime &instant, const Timing &timing, const QTimeZone &localZone)
{
    icaltimetype time = timeIn(instant, timing.basis, localZone);
    time.is_date = timing.startTime.is_date;
    time.zone = timing.startTime.zone;
    return time;
}

// libical walks a rule one step of its frequency at a time from where its
// iterator starts, testing each step against the rule's parts, until the
// next instance, the rule's UNTIL or the year 2582. So the walk is given a
// start near the question and an end right after it, and never more steps
// than one rule may take per question: a series begun centuries ago, or a
// rule whose parts match seldom or never (the 30th of February, every
// second), answers as quickly as any other.
icalrecur_iterator *iteratorFor(icalrecurrencetype rule, const Timing &timing, const QTimeZone &localZone,
                                const std::optional<QDateTime> &skipBefore, const std::optional<QDateTime> &until,
                                std::optional<icaltimetype> &ignoreBefore)
{
    const qint64 step = stepSeconds(rule);
    const bool dateOnly = timing.startTime.is_date;
    // Where the walk starts: the instances before `skipBefore` end before
    // the window, and a rule with COUNT must count them from DTSTART.
    const bool skips = skipBefore && skipBefore->isValid() && *skipBefore > timing.start;
    const bool jumps = skips && rule.count == 0;
    // Moved starts stop two days short of `skipBefore`, measured in the
    // rule's fields from DTSTART.
    const QDateTime target = skips ? skipBefore->addSecs(-fieldSlackSeconds) : QDateTime();
    const auto fieldsToTarget = [&] {
        return fieldSeconds(likeStart(target, timing, localZone)) - fieldSeconds(timing.startTime);
    };
    QDateTime walkStart = timing.start;
    icaltimetype iteratorStart = timing.startTime;
    bool setStart = false;
    if (jumps && (step == 0 || rule.freq == ICAL_DAILY_RECURRENCE)) {
        // libical starts these frequencies anew at any day of the series.
        setStart = true;
        walkStart = *skipBefore;
    } else if (skips && rule.count > 0 && hasNoParts(rule) && (step > 0 || rule.freq == ICAL_WEEKLY_RECURRENCE)) {
        // A rule with COUNT and no parts steps evenly from DTSTART: the
        // instances before `skipBefore` are whole steps, counted without
        // walking them. (Weeks are seven days of the fields, as days are.)
        const qint64 even = step > 0 ? step : 7 * 86400 * std::max<qint64>(rule.interval, 1);
        const qint64 distance = fieldsToTarget();
        if (distance > even && (!dateOnly || even % 86400 == 0)) {
            const qint64 steps = distance / even;
            if (steps >= rule.count)
                return nullptr;
            iteratorStart = shiftedFields(timing.startTime, steps * even);
            rule.count -= int(steps);
            walkStart = std::max(timing.start, target.addSecs(-even));
        }
    } else if (jumps && !dateOnly) {
        // Shorter steps start from a DTSTART moved by whole steps, which
        // keeps every instance after it; the first steps after the moved
        // start may differ, so the move stops short of `skipBefore` and
        // what comes before it is left out.
        const qint64 distance = fieldsToTarget();
        if (distance > step) {
            iteratorStart = shiftedFields(timing.startTime, distance / step * step);
            ignoreBefore = likeStart(*skipBefore, timing, localZone);
            walkStart = std::max(timing.start, target.addSecs(-step));
        }
    }
    // The walk ends a little after `until`: its fields stand for the same
    // instant give or take a daylight-saving shift, or a day for dates.
    std::optional<QDateTime> end;
    if (until)
        end = until->addSecs(dateOnly ? fieldSlackSeconds : 6 * 3600);
    if (step > 0) {
        const QDateTime stepsEnd =
            walkStart.addSecs(std::min<qint64>(step, longestDurationSeconds) * IcsCalendarFile::maximumInstancesPerRule);
        if (!end || stepsEnd < *end)
            end = stepsEnd;
    }
    if (end && end->isValid() && end->date().year() <= 9999) {
        const icaltimetype last = likeStart(*end, timing, localZone);
        if (icaltime_is_null_time(rule.until) || icaltime_compare(last, rule.until) < 0)
            rule.until = last;
    }
    icalrecur_iterator *iterator = icalrecur_iterator_new(rule, iteratorStart);
    if (iterator && setStart && !icalrecur_iterator_set_start(iterator, likeStart(*skipBefore, timing, localZone))) {
        // The walk then starts at DTSTART, still bounded by its end.
        icalrecur_iterator_free(iterator);
        iterator = icalrecur_iterator_new(rule, iteratorStart);
    }
    return iterator;
}

// The instants a series' master names (DTSTART, its RRULEs and RDATEs)
// that are not excluded, sorted, each once. Instances that end before the
// window are passed over; those starting before `skipBefore` are known to,
// and their rules need not walk them. Walking stops at `until`. With
// `firstOnly` each source stops at its first instance.
std::vector<QDateTime> instancesOf(icalcomponent *master, const Timing &timing, icalcomponent *root,
                                   const QTimeZone &localZone, const std::set<qint64> &excluded,
                                   const std::function<bool(const QDateTime &)> &endsBeforeWindow,
                                   const std::optional<QDateTime> &skipBefore, const std::optional<QDateTime> &until,
                                   bool firstOnly)
{
    std::map<qint64, QDateTime> found;
    // Returns whether the walk of this source goes on.
    auto offer = [&](const QDateTime &instant) {
        if (until && instant >= *until)
            return false;
        if (excluded.count(instant.toSecsSinceEpoch()) || endsBeforeWindow(instant))
            return true;
        found.emplace(instant.toSecsSinceEpoch(), instant);
        return !firstOnly;
    };
    offer(timing.start);
    // A rule's instances all come at or after DTSTART.
    const bool startIsFirst = firstOnly && found.count(timing.start.toSecsSinceEpoch());
    std::set<std::string> rulesWalked;
    for (icalproperty *property : startIsFirst ? std::vector<icalproperty *>() : propertiesOf(master, ICAL_RRULE_PROPERTY)) {
        icalrecurrencetype rule = icalproperty_get_rrule(property);
        // A rule with no instance at all ("the eighth Monday of the month")
        // adds none; libical would search for its first one without end.
        if (!canRecur(rule))
            continue;
        // A rule written twice gives the same instances twice.
        if (const char *text = icalrecurrencetype_as_string(&rule); text && !rulesWalked.insert(text).second)
            continue;
        std::optional<icaltimetype> ignoreBefore;
        icalrecur_iterator *iterator = iteratorFor(rule, timing, localZone, skipBefore, until, ignoreBefore);
        if (!iterator)
            continue;
        for (int walked = 0; walked < IcsCalendarFile::maximumInstancesPerRule; ++walked) {
            const icaltimetype next = icalrecur_iterator_next(iterator);
            if (icaltime_is_null_time(next))
                break;
            if (ignoreBefore && icaltime_compare(next, *ignoreBefore) < 0)
                continue;
            const auto instant = instantOf(next, timing.basis, localZone);
            if (!instant)
                break;
            if (!offer(*instant))
                break;
        }
        icalrecur_iterator_free(iterator);
    }
    for (icalproperty *property : propertiesOf(master, ICAL_RDATE_PROPERTY)) {
        const icaldatetimeperiodtype value = icalproperty_get_rdate(property);
        const icaltimetype time = icaltime_is_null_time(value.time) ? value.period.start : value.time;
        if (const auto instant = instantOf(time, basisOf(property, time, root), localZone))
            offer(*instant);
    }
    std::vector<QDateTime> instants;
    instants.reserve(found.size());
    for (const auto &entry : found)
        instants.push_back(entry.second);
    return instants;
}

} // namespace

std::set<qint64> exclusionsOf(icalcomponent *master, icalcomponent *root, const QTimeZone &localZone)
{
    std::set<qint64> excluded;
    for (icalproperty *property : propertiesOf(master, ICAL_EXDATE_PROPERTY)) {
        const icaltimetype time = icalproperty_get_exdate(property);
        if (const auto instant = instantOf(time, basisOf(property, time, root), localZone))
            excluded.insert(instant->toSecsSinceEpoch());
    }
    return excluded;
}

namespace {

QDateTime endOfInstance(const QDateTime &start, const Timing &timing, const QTimeZone &localZone)
{
    if (!timing.end)
        return start;
    if (timing.isAllDay) {
        return QDateTime(start.toTimeZone(localZone).date().addDays(timing.days), QTime(0, 0), localZone);
    }
    // Counted in UTC: an end decades ahead, past the zone's table of
    // changes, costs Qt a reading of the zone's rule for every instance.
    return start.toUTC().addSecs(timing.start.secsTo(*timing.end));
}

bool overlaps(const Occurrence &occurrence, const Window &window)
{
    if (window.to && occurrence.start >= *window.to)
        return false;
    if (!window.from)
        return true;
    if (window.startsIn)
        return occurrence.start >= *window.from;
    const QDateTime end = occurrence.end.value_or(occurrence.start);
    return end > *window.from || occurrence.start >= *window.from;
}

} // namespace

std::vector<Occurrence> occurrencesOf(const Series &series, icalcomponent *root, const QTimeZone &localZone,
                                      const Window &window, bool *repeats)
{
    std::vector<Occurrence> occurrences;
    const bool isSeries = series.master && hasRules(series.master);
    if (repeats)
        *repeats = isSeries;
    std::optional<Timing> masterTiming;
    if (series.master)
        masterTiming = timingOf(series.master, root, localZone);

    if (!isSeries) {
        if (masterTiming)
            occurrences.push_back({series.master, masterTiming->start, masterTiming->end, masterTiming->isAllDay, {}});
        for (icalcomponent *override : series.overrides) {
            const auto timing = timingOf(override, root, localZone);
            if (timing)
                occurrences.push_back({override, timing->start, timing->end, timing->isAllDay,
                                       recurrenceIdOf(override, root, localZone)});
        }
    } else if (masterTiming) {
        const std::set<qint64> excluded = exclusionsOf(series.master, root, localZone);
        QHash<qint64, icalcomponent *> overridden;
        for (icalcomponent *override : series.overrides) {
            if (const auto recurrence = recurrenceIdOf(override, root, localZone)) {
                if (!overridden.contains(recurrence->toSecsSinceEpoch()))
                    overridden.insert(recurrence->toSecsSinceEpoch(), override);
            }
        }
        Timing &timing = *masterTiming;
        limitLength(timing, longestInstanceSeconds, localZone);
        // Instances long before the window are passed over without the
        // zone arithmetic of their end (two days spare any zone's shift).
        // Asked only for those that start in it, the walk needs no earlier
        // instance however long each lasts.
        const qint64 duration = timing.end && !window.startsIn ? timing.start.secsTo(*timing.end) : 0;
        const qint64 longest = duration + 2 * 86400;
        // The instances nearer the window that still end before it are
        // left out with the others outside it, at the end.
        auto endsBeforeWindow = [&](const QDateTime &start) {
            if (!window.from || start >= *window.from)
                return false;
            return window.startsIn || start.secsTo(*window.from) > longest;
        };
        std::optional<QDateTime> skipBefore;
        if (window.from)
            skipBefore = window.from->addSecs(-longest);
        for (const QDateTime &start :
             instancesOf(series.master, timing, root, localZone, excluded, endsBeforeWindow, skipBefore, window.to,
                         window.first)) {
            if (overridden.contains(start.toSecsSinceEpoch()))
                continue;
            Occurrence occurrence{series.master, start, std::nullopt, timing.isAllDay, start};
            if (timing.end)
                occurrence.end = endOfInstance(start, timing, localZone);
            occurrences.push_back(occurrence);
        }
        for (auto it = overridden.constBegin(); it != overridden.constEnd(); ++it) {
            if (excluded.count(it.key()))
                continue;
            const QDateTime recurrence = QDateTime::fromSecsSinceEpoch(it.key(), QTimeZone::utc());
            Occurrence occurrence{it.value(), recurrence, std::nullopt, timing.isAllDay, recurrence};
            if (const auto own = timingOf(it.value(), root, localZone)) {
                occurrence.start = own->start;
                occurrence.end = own->end;
                occurrence.isAllDay = own->isAllDay;
            } else if (timing.end) {
                occurrence.end = endOfInstance(recurrence, timing, localZone);
            }
            occurrences.push_back(occurrence);
        }
    }
    std::stable_sort(occurrences.begin(), occurrences.end(),
                     [](const Occurrence &a, const Occurrence &b) { return a.start < b.start; });
    std::vector<Occurrence> inWindow;
    for (const Occurrence &occurrence : occurrences) {
        if (overlaps(occurrence, window))
            inWindow.push_back(occurrence);
    }
    return inWindow;
}

} // namespace Tessaline::Platform::IcsOccurrences
