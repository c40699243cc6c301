#include "Tessaline/Features/Proactive/ProactivePreviews.h"

#include <QUuid>

namespace Tessaline::ProactivePreviews {

namespace {

ProactiveEvent event(const QString &id, const QString &title, const QDateTime &start, const QDateTime &end,
                     QStringList attendees = {}, QString details = {})
{
    ProactiveEvent e;
    e.id = id;
    e.source = QStringLiteral("Calendar");
    e.title = title;
    e.start = start;
    e.end = end;
    e.allDay = false;
    e.details = std::move(details);
    e.attendees = std::move(attendees);
    return e;
}

QString freshID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

std::optional<ProactiveCandidate> sample(ProactiveKind kind, const QDateTime &now, const CalendarDates &calendar,
                                         const QString &id)
{
    ProactiveCandidate card;
    card.id = id;
    card.kind = kind;
    card.preview = true;
    card.expires = now.addSecs(60);
    using K = ProactiveKind;
    switch (kind) {
    case K::meeting: {
        const ProactiveEvent standup =
            event(id, QStringLiteral("Lantern Project Sync"), now.addSecs(300), now.addSecs(2100),
                  {QStringLiteral("Orla"), QStringLiteral("Teodor")},
                  QStringLiteral("Walk through the lantern prototype and agree on next week's demo."));
        card.source = QStringLiteral("Calendar");
        card.title = standup.title;
        card.detail = QStringLiteral("Starts in 5 minutes. Prepare a brief?");
        card.expires = standup.start;
        card.events = {standup};
        return card;
    }
    case K::email:
        card.source = QStringLiteral("Gmail");
        card.title = QStringLiteral("New email");
        card.detail = QStringLiteral("Orla \u00B7 Can we move the lantern review to Thursday?");
        return card;
    case K::morning: {
        const auto ten = calendar.atTime(now, 10, 0);
        const auto tenThirty = calendar.atTime(now, 10, 30);
        const auto two = calendar.atTime(now, 14, 0);
        if (!ten || !tenThirty || !two)
            return std::nullopt;
        card.source = QStringLiteral("Today's calendar");
        card.title = QStringLiteral("Your day, at a glance");
        card.detail = QStringLiteral("3 meetings today, 1 overlap. Review?");
        card.events = {event(freshID(), QStringLiteral("Kite Design Review"), *ten, ten->addSecs(3600)),
                       event(freshID(), QStringLiteral("Pebble Planning"), *tenThirty, tenThirty->addSecs(3600)),
                       event(freshID(), QStringLiteral("Marmalade Retro"), *two, two->addSecs(1800))};
        return card;
    }
    case K::update:
        card.source = QStringLiteral("Tessaline");
        card.title = QStringLiteral("Tessaline 9.9.9 is ready");
        card.detail = QStringLiteral("A new update is available. Install it now?");
        return card;
    case K::wrapup: {
        const ProactiveEvent ended = event(id, QStringLiteral("Lantern Project Sync"), now.addSecs(-1920),
                                           now.addSecs(-120), {QStringLiteral("Orla"), QStringLiteral("Teodor")});
        card.source = QStringLiteral("Calendar");
        card.title = ended.title + QStringLiteral(" just ended");
        card.detail = QStringLiteral("Send everyone a quick follow-up?");
        card.events = {ended};
        return card;
    }
    case K::nudge:
        card.awaiting = AwaitingReply{QStringLiteral("preview"), QStringLiteral("preview"), QStringLiteral("Wren Halloway"),
                                      QStringLiteral("wren@example.com"), QStringLiteral("Kite prototype feedback"),
                                      now.addSecs(-345600)};
        card.source = QStringLiteral("Gmail");
        card.title = QStringLiteral("No reply from Wren Halloway yet");
        card.detail = QStringLiteral("Kite prototype feedback \u00B7 sent 4 days ago");
        return card;
    case K::evening: {
        const auto tomorrow = calendar.addingDays(calendar.startOfDay(now), 1);
        const auto start = tomorrow ? calendar.atTime(*tomorrow, 9, 30) : std::nullopt;
        if (!start)
            return std::nullopt;
        const ProactiveEvent first = event(id, QStringLiteral("Pebble Planning"), *start, start->addSecs(1800));
        card.source = QStringLiteral("Tomorrow's calendar");
        card.title = QStringLiteral("Tomorrow, at a glance");
        card.detail = QStringLiteral("1 meeting, first at ") + calendar.shortTime(first.start) + QStringLiteral(": ")
                      + first.title + QStringLiteral(". Review?");
        card.events = {first};
        return card;
    }
    case K::recap:
        card.source = QStringLiteral("Brackwel");
        card.title = QStringLiteral("Last week with Brackwel");
        card.detail = QStringLiteral("You dictated ") + calendar.grouped(2340)
                      + QStringLiteral(" words and saved about 31 minutes.");
        card.recap = ProactiveRecapStats{2340, 31};
        return card;
    case K::feedback:
        card.source = QStringLiteral("Tessaline");
        card.title = QStringLiteral("How's Tessaline treating you?");
        card.detail = QStringLiteral("Your feedback shapes what we build next. Got a minute?");
        return card;
    case K::notetaker:
        card.source = QStringLiteral("Zoom");
        card.title = QStringLiteral("Take notes for this meeting?");
        card.detail = QStringLiteral("Recorded and transcribed on this Mac. No bot joins the call.");
        return card;
    case K::notesReady:
        card.source = QStringLiteral("Notes");
        card.title = QStringLiteral("Lantern Project Sync");
        card.detail = QStringLiteral("The team picked Thursday for the lantern demo.");
        return card;
    case K::conflict: {
        const ProactiveEvent first = event(id, QStringLiteral("Kite Design Review"), now.addSecs(10800),
                                           now.addSecs(14400), {QStringLiteral("Orla")});
        const ProactiveEvent second = event(id + QLatin1Char('b'), QStringLiteral("1:1 with Teodor"),
                                            now.addSecs(12600), now.addSecs(14400), {QStringLiteral("Teodor")});
        card.source = QStringLiteral("Calendar");
        card.title = QStringLiteral("Two meetings overlap");
        card.detail = first.title + QStringLiteral(" and ") + second.title + QStringLiteral(", today at ")
                      + calendar.shortTime(second.start) + QStringLiteral(". Move one?");
        card.events = {first, second};
        return card;
    }
    case K::invite:
        card.source = QStringLiteral("Invites");
        card.title = QStringLiteral("Orla Quince sent an invite");
        card.detail = QStringLiteral("Marmalade Retro, tomorrow at 3:00 PM. Going?");
        return card;
    case K::noVideo:
        card.source = QStringLiteral("Calendar");
        card.title = QStringLiteral("No video link yet");
        card.detail = QStringLiteral("Kite Design Review starts at ") + calendar.shortTime(now.addSecs(1800))
                      + QStringLiteral(" with 3 people. Add one?");
        return card;
    case K::focus:
        card.source = QStringLiteral("Today's calendar");
        card.title = QStringLiteral("2 free hours this afternoon");
        card.detail = QStringLiteral("2:00 PM \u2013 4:00 PM is open on a busy day. Block it for focus?");
        return card;
    case K::dateFound:
        card.source = QStringLiteral("Gmail");
        card.title = QStringLiteral("Lantern Festival Picnic");
        card.detail = QStringLiteral("Sat, Jun 14 \u00B7 from Orla. Add it to your calendar?");
        return card;
    case K::flight:
        card.source = QStringLiteral("Flight");
        card.title = QStringLiteral("Check-in is open");
        card.detail = QStringLiteral("ZZ 123 \u00B7 Avalon to Elsewhere, Fri at 9:40 AM");
        card.actionTitle = QStringLiteral("Check in");
        return card;
    default:
        break;
    }
    return std::nullopt;
}

} // namespace Tessaline::ProactivePreviews
