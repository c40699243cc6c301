#include "Tessaline/Features/Proactive/Model/ProactiveSmartCards.h"

#include "Tessaline/Core/Characters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace Tessaline {

namespace {

bool timed(const ProactiveEvent &event)
{
    return !event.allDay && event.end > event.start;
}

double secondsBetween(const QDateTime &from, const QDateTime &to)
{
    return double(from.msecsTo(to)) / 1000.0;
}

QString stamp(const QDateTime &date)
{
    return ProactiveTime::shortestText(ProactiveTime::unixSeconds(date));
}

QString eventKey(const ProactiveEvent &event)
{
    return event.source + QLatin1Char(':') + event.id + QLatin1Char(':') + stamp(event.start);
}

QString trimmedAll(const QString &text)
{
    return text.trimmed();
}

} // namespace

namespace FocusFinder {

std::optional<ProactiveInterval> slot(const QList<ProactiveEvent> &events, const QDateTime &now,
                                      const CalendarDates &calendar)
{
    const int hour = calendar.hour(now);
    if (hour < 8 || hour > 14)
        return std::nullopt;
    const std::optional<QDateTime> dayEnd = calendar.atTime(now, 18);
    if (!dayEnd)
        return std::nullopt;
    QList<const ProactiveEvent *> today;
    const QDate date = calendar.local(now).date();
    for (const ProactiveEvent &event : events) {
        if (timed(event) && calendar.local(event.start).date() == date)
            today.append(&event);
    }
    if (today.size() < 2)
        return std::nullopt;

    // The next full or half hour of the reference clock (2001-01-01 UTC)
    // at least 15 minutes ahead.
    const double reference = ProactiveTime::referenceSeconds(now) + 900.0;
    const double rounded = std::ceil(reference / 1800.0) * 1800.0;
    QDateTime cursor = ProactiveTime::fromReferenceSeconds(rounded);

    QList<const ProactiveEvent *> sorted = today;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ProactiveEvent *a, const ProactiveEvent *b) { return a->start < b->start; });
    for (const ProactiveEvent *event : std::as_const(sorted)) {
        if (!(event->end > cursor))
            continue;
        if (secondsBetween(cursor, event->start) >= double(slotSeconds))
            break;
        cursor = event->end;
    }
    if (secondsBetween(cursor, *dayEnd) < double(slotSeconds))
        return std::nullopt;
    const QDateTime end = cursor.addSecs(slotSeconds);
    for (const ProactiveEvent *event : std::as_const(today)) {
        if (event->start < end && event->end > cursor)
            return std::nullopt;
    }
    return ProactiveInterval{cursor, end};
}

QDateTime settledUntil(const QDateTime &now, const CalendarDates &calendar)
{
    // slot() reads the hour, the day and the earliest start: the half hour
    // after now + 15 minutes, which moves on just after now + 15 minutes
    // reaches it.
    const double reference = ProactiveTime::referenceSeconds(now) + 900.0;
    QDateTime until = ProactiveTime::fromReferenceSeconds(std::ceil(reference / 1800.0) * 1800.0 - 900.0);
    const QTime time = calendar.local(now).time();
    const QDateTime nextHour =
        now.addMSecs(3600000 - (qint64(time.minute()) * 60000 + qint64(time.second()) * 1000 + time.msec()));
    until = std::min(until, nextHour);
    const QTimeZone::OffsetData change = calendar.zone().nextTransition(now);
    if (change.atUtc.isValid())
        until = std::min(until, change.atUtc);
    return until < now ? now : until;
}

ProactiveCardSpec card(const ProactiveInterval &slot, const QDateTime &now, const CalendarDates &calendar)
{
    Q_UNUSED(now);
    ProactiveCardSpec offer;
    offer.id = QStringLiteral("focus:") + QString::number(qint64(std::trunc(ProactiveTime::unixSeconds(slot.start))));
    offer.kind = ProactiveKind::focus;
    offer.title = QStringLiteral("2 free hours ")
                 + (calendar.hour(slot.start) < 12 ? QStringLiteral("this morning") : QStringLiteral("this afternoon"));
    offer.detail = calendar.shortTime(slot.start) + QStringLiteral(" \u2013 ") + calendar.shortTime(slot.end)
                  + QStringLiteral(" is open on a busy day. Block it for focus?");
    offer.expires = slot.start;
    return offer;
}

} // namespace FocusFinder

namespace CalendarTidy {

QString when(const QDateTime &date, const QDateTime &now, const CalendarDates &calendar)
{
    const QString time = calendar.shortTime(date);
    if (calendar.sameDay(date, now))
        return QStringLiteral("today at ") + time;
    if (const auto tomorrow = calendar.addingDays(now, 1); tomorrow && calendar.sameDay(date, *tomorrow))
        return QStringLiteral("tomorrow at ") + time;
    return calendar.shortWeekday(date) + QStringLiteral(" at ") + time;
}

namespace {

// Seconds before an event's start at which a window of cards() opens or
// closes: conflicts 1,800 to 86,400 s ahead, invitations until the start and
// up to 604,800 s ahead, missing video links 600 to 3,600 s ahead.
constexpr qint64 windowEdges[] = {86400, 1800, 604800, 0, 3600, 600};

} // namespace

QDateTime settledUntil(const QList<ProactiveEvent> &events, const QDateTime &now, const CalendarDates &calendar)
{
    // The texts name today and tomorrow: the answer holds within the day.
    const auto tomorrow = calendar.addingDays(calendar.startOfDay(now), 1);
    if (!tomorrow)
        return now;
    QDateTime until = calendar.startOfDay(*tomorrow);
    if (!(until > now))
        return now;
    for (const ProactiveEvent &event : events) {
        if (!timed(event))
            continue;
        for (const qint64 edge : windowEdges) {
            const QDateTime at = event.start.addMSecs(-edge * 1000);
            if (at >= now && at < until)
                until = at;
        }
    }
    return until;
}

QList<ProactiveCardSpec> cards(const QList<ProactiveEvent> &events, const QDateTime &now, const QSet<QString> &shown,
                               const CalendarDates &calendar)
{
    QList<const ProactiveEvent *> timedEvents;
    for (const ProactiveEvent &event : events) {
        if (timed(event))
            timedEvents.append(&event);
    }
    QList<ProactiveCardSpec> offers;

    // The overlapping pairs, as ProactiveEvent::overlaps finds them, without
    // copying the events.
    QList<const ProactiveEvent *> byStart = timedEvents;
    std::stable_sort(byStart.begin(), byStart.end(),
                     [](const ProactiveEvent *a, const ProactiveEvent *b) { return a->start < b->start; });
    QList<std::pair<const ProactiveEvent *, const ProactiveEvent *>> pairs;
    for (qsizetype i = 0; i < byStart.size(); ++i) {
        for (qsizetype j = i + 1; j < byStart.size(); ++j) {
            if (byStart.at(j)->start >= byStart.at(i)->end)
                break;
            if (byStart.at(j)->end > byStart.at(i)->start)
                pairs.append(std::pair(byStart.at(i), byStart.at(j)));
        }
    }
    for (const auto &[first, second] : std::as_const(pairs)) {
        const ProactiveEvent &a = *first;
        const ProactiveEvent &b = *second;
        const double lead = secondsBetween(now, a.start);
        if (lead < 1800 || lead > 86400)
            continue;
        const double overlap = secondsBetween(b.start, std::min(a.end, b.end));
        if (overlap < 600)
            continue;
        const QString id = QStringLiteral("conflict:") + eventKey(a) + QLatin1Char('|') + eventKey(b);
        if (shown.contains(id))
            continue;
        ProactiveCardSpec offer;
        offer.id = id;
        offer.kind = ProactiveKind::conflict;
        offer.title = QStringLiteral("Two meetings overlap");
        offer.detail = a.title + QStringLiteral(" and ") + b.title + QStringLiteral(", ") + when(b.start, now, calendar)
                      + QStringLiteral(". Move one?");
        offer.expires = a.start.addSecs(-900);
        offer.events = {a, b};
        offers.append(offer);
    }

    QList<std::pair<QString, const ProactiveEvent *>> pending;
    for (const ProactiveEvent *event : std::as_const(timedEvents)) {
        if (!event->needsReply || !(event->start > now) || secondsBetween(now, event->start) > 604800)
            continue;
        const QString id = QStringLiteral("invite:") + eventKey(*event);
        if (!shown.contains(id))
            pending.append({id, event});
    }
    std::stable_sort(pending.begin(), pending.end(),
                     [](const auto &a, const auto &b) { return a.second->start < b.second->start; });
    if (!pending.isEmpty()) {
        const ProactiveEvent &first = *pending.first().second;
        const qsizetype n = pending.size();
        ProactiveCardSpec offer;
        offer.id = pending.first().first;
        offer.kind = ProactiveKind::invite;
        if (n == 1) {
            offer.title = (first.organizer.isEmpty() ? QStringLiteral("You have") : first.organizer + QStringLiteral(" sent"))
                         + QStringLiteral(" an invite");
            offer.detail = first.title + QStringLiteral(", ") + when(first.start, now, calendar) + QStringLiteral(". Going?");
        } else {
            offer.title = QString::number(n) + QStringLiteral(" invites need a reply");
            offer.detail = first.title + QStringLiteral(", ") + when(first.start, now, calendar) + QStringLiteral(", and ")
                          + QString::number(n - 1) + QStringLiteral(" more.");
        }
        offer.expires = first.start;
        for (qsizetype i = 0; i < n; ++i) {
            if (i < 5)
                offer.events.append(*pending.at(i).second);
            offer.covers.append(pending.at(i).first);
        }
        offers.append(offer);
    }

    for (const ProactiveEvent *timedEvent : std::as_const(timedEvents)) {
        const ProactiveEvent &event = *timedEvent;
        if (!event.organizedByMe || event.attendees.isEmpty() || event.joinURL || !trimmedAll(event.location).isEmpty())
            continue;
        const double lead = secondsBetween(now, event.start);
        if (lead < 600 || lead > 3600)
            continue;
        const QString id = QStringLiteral("novideo:") + eventKey(event);
        if (shown.contains(id))
            continue;
        const qsizetype count = event.attendees.size();
        ProactiveCardSpec offer;
        offer.id = id;
        offer.kind = ProactiveKind::noVideo;
        offer.title = QStringLiteral("No video link yet");
        offer.detail = event.title + QStringLiteral(" starts at ") + calendar.shortTime(event.start) + QStringLiteral(" with ")
                      + QString::number(count) + QLatin1Char(' ')
                      + (count == 1 ? QStringLiteral("person") : QStringLiteral("people")) + QStringLiteral(". Add one?");
        offer.expires = event.start;
        offer.events = {event};
        offers.append(offer);
    }
    return offers;
}

} // namespace CalendarTidy

} // namespace Tessaline

namespace Tessaline {

namespace EmailDates {

namespace {

const TextPattern &replyPrefix()
{
    static const TextPattern pattern(QStringLiteral("^(re|fwd?|fw)\\s*:\\s*"), TextPattern::Options::caseInsensitive);
    return pattern;
}

QString title(const QString &subject)
{
    QString rest = subject.trimmed();
    while (const auto match = replyPrefix().firstMatch(rest)) {
        if (match->range.length == 0)
            break;
        rest = rest.mid(match->range.end());
    }
    if (rest.isEmpty())
        return QStringLiteral("Event from email");
    return Characters::prefix(rest, 120);
}

} // namespace

const TextPattern &timePattern()
{
    static const TextPattern pattern(QStringLiteral("\\d{1,2}(:\\d{2})?\\s*(am|pm|a\\.m\\.|p\\.m\\.)|\\d{1,2}:\\d{2}"),
                                     TextPattern::Options::caseInsensitive);
    return pattern;
}

const TextPattern &promotional()
{
    static const TextPattern pattern(
        QStringLiteral("\\b(sale|% off|discount|deals?|offers?|unsubscribe|newsletter|webinar replay|coupons?|cashback|"
                       "promo|voucher|free shipping|shop now|buy now|limited time|last chance|early bird|flash)\\b"),
        TextPattern::Options::caseInsensitive);
    return pattern;
}

const TextPattern &plans()
{
    static const TextPattern pattern(
        QStringLiteral("\\b(meeting|meet|interview|appointment|invite|invitation|invited|rsvp|deadline|due|reservation|"
                       "reserved|booking|booked|scheduled|rescheduled|call|session|conference|workshop|ceremony|dinner|"
                       "lunch|party|wedding|exam|class|demo|hearing|visit|event|summit|meetup|hackathon|submission|"
                       "save the date)\\b"),
        TextPattern::Options::caseInsensitive);
    return pattern;
}

const QSet<QString> &noiseLabels()
{
    static const QSet<QString> labels{QStringLiteral("CATEGORY_PROMOTIONS"), QStringLiteral("CATEGORY_SOCIAL"),
                                      QStringLiteral("CATEGORY_FORUMS"), QStringLiteral("SPAM")};
    return labels;
}

std::optional<Found> find(const QString &subject, const QString &snippet, const QDateTime &now,
                          const DateDetector *detector, const CalendarDates &calendar)
{
    const QString text = subject + QStringLiteral(". ") + snippet;
    if (promotional().search(text) || !detector)
        return std::nullopt;
    for (const DateMention &mention : detector->mentions(text, now)) {
        if (!mention.date.isValid())
            continue;
        if (mention.range.location < 0 || mention.range.length < 0 || mention.range.end() > text.size())
            continue;
        const double lead = secondsBetween(now, mention.date);
        if (!(lead > 3600.0 && lead < 31536000.0))
            continue;
        const bool timed = timePattern().search(text, mention.range);
        return Found{title(subject), timed ? mention.date : calendar.startOfDay(mention.date), !timed};
    }
    return std::nullopt;
}

std::optional<Found> find(const QString &subject, const QString &snippet, const QDateTime &now)
{
    static const CalendarDates calendar;
    static const DateMentionDetector detector(calendar);
    return find(subject, snippet, now, &detector, calendar);
}

ProactiveCardSpec card(const Found &found, const ProactiveMail &mail, const QDateTime &now, const CalendarDates &calendar)
{
    QString day = calendar.skeleton(found.start, QStringLiteral("EEEMMMd"));
    if (!found.allDay)
        day += QStringLiteral(", ") + calendar.shortTime(found.start);
    ProactiveCardSpec card;
    card.id = QStringLiteral("date:") + mail.id;
    card.kind = ProactiveKind::dateFound;
    card.title = found.title;
    card.detail = day + QStringLiteral(" \u00B7 from ") + mail.name() + QStringLiteral(". Add it to your calendar?");
    card.expires = std::min(now.addSecs(43200), found.start);
    return card;
}

} // namespace EmailDates

namespace FlightBooking {

namespace {

constexpr int deepestLevel = 5;
constexpr int arrayElements = 20;

QString trimmedSpacesAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

std::optional<QString> text(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

QString code(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isObject() ? text(value.toObject(), "iataCode").value_or(QString()) : QString();
}

void collect(const QJsonValue &value, QList<ProactiveFlight> &flights, const QString &messageID,
             const QString &threadID, int depth)
{
    if (depth > deepestLevel)
        return;
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < std::min<qsizetype>(array.size(), arrayElements); ++i)
            collect(array.at(i), flights, messageID, threadID, depth + 1);
        return;
    }
    if (!value.isObject())
        return;
    const QJsonObject reservation = value.toObject();
    if (reservation.contains(QLatin1String("@graph")))
        collect(reservation.value(QLatin1String("@graph")), flights, messageID, threadID, depth + 1);
    if (text(reservation, "@type") != QStringLiteral("FlightReservation"))
        return;
    const QJsonValue flightValue = reservation.value(QLatin1String("reservationFor"));
    if (!flightValue.isObject())
        return;
    const QJsonObject flightObject = flightValue.toObject();
    const QString airline = code(flightObject, "airline");
    QString number = trimmedSpacesAndTabs(text(flightObject, "flightNumber").value_or(QString()));
    if (number.isEmpty())
        return;
    const std::optional<QString> departureText = text(flightObject, "departureTime");
    if (!departureText)
        return;
    const std::optional<QDateTime> departure = internetDateTime(*departureText);
    if (!departure)
        return;
    if (!number.startsWith(airline, Qt::CaseSensitive))
        number = trimmedSpacesAndTabs(airline + QLatin1Char(' ') + number);

    ProactiveFlight flight;
    flight.messageID = messageID;
    flight.threadID = threadID;
    flight.number = Characters::prefix(number, 12);
    flight.from = Characters::prefix(code(flightObject, "departureAirport"), 4);
    flight.to = Characters::prefix(code(flightObject, "arrivalAirport"), 4);
    flight.departure = *departure;
    if (const auto terminal = text(flightObject, "departureTerminal"))
        flight.terminal = Characters::prefix(*terminal, 8);
    if (const auto link = text(reservation, "checkinUrl"); link && link->startsWith(QLatin1String("https:"))) {
        const QUrl url(*link, QUrl::StrictMode);
        if (url.isValid() && url.scheme() == QLatin1String("https"))
            flight.checkInURL = url;
    }
    flights.append(flight);
}

const TextPattern &bookingWords()
{
    static const TextPattern pattern(
        QStringLiteral("\\b(flight|boarding pass|e-?ticket|itinerary|booking (is )?confirmed|pnr|web check-?in|your trip)\\b"),
        TextPattern::Options::caseInsensitive);
    return pattern;
}

const TextPattern &marketing()
{
    static const TextPattern pattern(
        QStringLiteral("\\b(sale|deal|offer|% off|fares from|discount|save up to|coupon|cashback)\\b"),
        TextPattern::Options::caseInsensitive);
    return pattern;
}

} // namespace

bool isBooking(const QString &subject)
{
    return bookingWords().search(subject) && !marketing().search(subject);
}

std::optional<QDateTime> internetDateTime(const QString &text)
{
    static const TextPattern form(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(\\.\\d+)?"
                                                 "(Z|([+-])(\\d{2}):(\\d{2}))$"));
    const auto match = form.firstMatch(text);
    if (!match)
        return std::nullopt;
    const auto number = [&](int group) {
        const TextRange range = *match->group(group);
        return text.mid(range.location, range.length).toInt();
    };
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    if (match->group(9)) {
        const int hours = number(10);
        const int minutes = number(11);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offset = (hours * 60 + minutes) * 60;
        if (text.at(match->group(9)->location) == QLatin1Char('-'))
            offset = -offset;
    }
    qint64 milliseconds = 0;
    if (const auto fraction = match->group(7)) {
        // ".5" is half a second; digits past the millisecond are dropped.
        QString digits = text.mid(fraction->location + 1, std::min<qsizetype>(fraction->length - 1, 3));
        while (digits.size() < 3)
            digits += QLatin1Char('0');
        milliseconds = digits.toInt();
    }
    const QDateTime local(date, time, QTimeZone::utc());
    return local.addSecs(-offset).addMSecs(milliseconds);
}

QList<ProactiveFlight> parse(const QString &html, const QString &messageID, const QString &threadID,
                             const QDateTime &now)
{
    const TextPattern blocks(QStringLiteral("(?s)<script[^>]*type\\s*=\\s*[\"']application/ld\\+json[\"'][^>]*>(.*?)</script>"),
                             TextPattern::Options::caseInsensitive);
    QList<ProactiveFlight> collected;
    for (const TextMatch &match : blocks.matches(html)) {
        const auto content = match.group(1);
        if (!content)
            continue;
        QJsonParseError error;
        const QJsonDocument document
            = QJsonDocument::fromJson(html.mid(content->location, content->length).toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || (!document.isObject() && !document.isArray()))
            continue;
        collect(document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()), collected,
                messageID, threadID, 0);
    }
    QList<ProactiveFlight> kept;
    QSet<QString> keys;
    for (const ProactiveFlight &flight : collected) {
        if (flight.departure <= now)
            continue;
        const QString key = flight.key();
        if (keys.contains(key))
            continue;
        keys.insert(key);
        kept.append(flight);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const ProactiveFlight &a, const ProactiveFlight &b) { return a.departure < b.departure; });
    return kept;
}

std::optional<ProactiveCardSpec> card(const ProactiveFlight &flight, const QDateTime &now, const QSet<QString> &shown,
                                      const CalendarDates &calendar)
{
    // The engine asks on every tick: the dates are written only for a card
    // that is due.
    const double lead = secondsBetween(now, flight.departure);
    ProactiveCardSpec card;
    card.kind = ProactiveKind::flight;
    if (lead >= 10800.0 && lead <= 86400.0) {
        card.id = QStringLiteral("flight-checkin:") + flight.key();
        if (shown.contains(card.id))
            return std::nullopt;
        const QString day = calendar.skeleton(flight.departure, QStringLiteral("EEEMMMd"));
        const QString time = calendar.shortTime(flight.departure);
        card.title = QStringLiteral("Check-in is open");
        card.detail = flight.route() + QStringLiteral(", ") + day + QStringLiteral(" at ") + time + QLatin1Char('.');
        card.expires = flight.departure.addSecs(-10800);
        return card;
    }
    if (lead >= 1800.0 && lead < 10800.0) {
        card.id = QStringLiteral("flight-day:") + flight.key();
        if (shown.contains(card.id))
            return std::nullopt;
        card.title = QStringLiteral("Flight at ") + calendar.shortTime(flight.departure);
        card.detail = flight.route();
        if (flight.terminal)
            card.detail += QStringLiteral(" \u00B7 Terminal ") + *flight.terminal;
        card.detail += QStringLiteral(". Have a good trip.");
        card.expires = flight.departure.addSecs(-1800);
        return card;
    }
    return std::nullopt;
}

} // namespace FlightBooking

} // namespace Tessaline
