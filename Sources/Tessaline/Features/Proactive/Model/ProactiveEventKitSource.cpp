#include "Tessaline/Features/Proactive/Model/ProactiveEventKitSource.h"

#include "Tessaline/Core/Characters.h"
#include "Tessaline/Features/Proactive/Model/ProactiveRecords.h"

#include <QUuid>

namespace Tessaline {

namespace {

using Participant = Platform::CalendarStore::Participant;

// Spaces and tabs (not line breaks) at both ends.
QString trimmedOnLine(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    const auto blank = [](QChar c) { return c.isSpace() && c != QLatin1Char('\n') && c != QLatin1Char('\r')
                                            && c != QChar(0x2028) && c != QChar(0x2029) && c != QChar(0x0B)
                                            && c != QChar(0x0C) && c != QChar(0x85); };
    while (from < to && blank(text.at(from)))
        ++from;
    while (to > from && blank(text.at(to - 1)))
        --to;
    return text.mid(from, to - from);
}

bool isCurrentUser(const Participant &participant, const QStringList &ownAddresses)
{
    QString address = participant.url.trimmed();
    if (address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        address = address.mid(7);
    address = address.toLower();
    return !address.isEmpty() && ownAddresses.contains(address);
}

QStringList normalised(const QStringList &addresses)
{
    QStringList own;
    for (const QString &address : addresses) {
        const QString lower = address.trimmed().toLower();
        if (!lower.isEmpty())
            own.append(lower);
    }
    return own;
}

} // namespace

ProactiveEventKitSource::ProactiveEventKitSource(const Platform::CalendarStore &store, QStringList ownAddresses,
                                                 QTimeZone localZone)
    : m_store(store), m_ownAddresses(normalised(ownAddresses)), m_localZone(std::move(localZone))
{
}

QCoro::Task<std::optional<QList<ProactiveEvent>>>
ProactiveEventKitSource::events(QDateTime from, QDateTime to, std::optional<QStringList> googleAccounts) const
{
    if (m_store.authorizationStatus() != Platform::CalendarStore::AuthorizationStatus::fullAccess)
        co_return std::nullopt;
    const QList<Platform::CalendarStore::Calendar> calendars = m_store.calendars();
    if (googleAccounts) {
        bool found = false;
        for (const QString &account : *googleAccounts) {
            const QString address = trimmedOnLine(account.toLower());
            if (!address.contains(QLatin1Char('@')))
                continue;
            for (const auto &calendar : calendars)
                found = found || calendar.title.toLower() == address || calendar.sourceTitle.toLower().contains(address);
            if (found)
                break;
        }
        if (!found)
            co_return std::nullopt;
    }
    QSet<QString> kept;
    for (const auto &calendar : calendars)
        if (calendar.type != Platform::CalendarStore::Calendar::Type::subscription
            && calendar.type != Platform::CalendarStore::Calendar::Type::birthday)
            kept.insert(calendar.identifier);
    if (kept.isEmpty())
        co_return std::nullopt;
    QList<ProactiveEvent> mapped;
    const QList<Platform::CalendarStore::Event> read = co_await m_store.eventsAsync(from, to, m_localZone);
    for (const auto &event : read) {
        if (!event.calendar || !kept.contains(event.calendar->identifier))
            continue;
        if (auto proactive = map(event, m_ownAddresses))
            mapped.append(std::move(*proactive));
    }
    co_return ProactiveEvent::deduplicated(mapped);
}

std::optional<ProactiveEvent> ProactiveEventKitSource::map(const Platform::CalendarStore::Event &event,
                                                           const QStringList &ownAddresses)
{
    if (event.status == Platform::CalendarStore::Event::Status::cancelled)
        return std::nullopt;
    if (!event.start.isValid() || !event.end || !event.end->isValid())
        return std::nullopt;
    const QStringList own = normalised(ownAddresses);
    bool pending = false;
    QList<Participant> others;
    for (const Participant &participant : event.attendees) {
        if (isCurrentUser(participant, own)) {
            if (participant.status == Participant::Status::declined)
                return std::nullopt;
            pending = pending || participant.status == Participant::Status::pending;
            continue;
        }
        if (participant.type == Participant::Type::room || participant.type == Participant::Type::resource)
            continue;
        others.append(participant);
    }
    others = others.mid(0, 50);
    const bool organizerIsMe = event.organizer && isCurrentUser(*event.organizer, own);

    ProactiveEvent proactive;
    const QString calendarID = event.calendar ? event.calendar->identifier : QString();
    proactive.id = calendarID + QLatin1Char(':')
                   + event.identifier.value_or(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    proactive.source = QStringLiteral("Calendar \u00B7 ") + (event.calendar ? event.calendar->title : QString());
    proactive.title = Characters::prefix(event.title.value_or(QStringLiteral("Untitled meeting")), 500);
    if (proactive.title.isEmpty())
        proactive.title = QStringLiteral("Untitled meeting");
    proactive.start = event.start;
    proactive.end = *event.end;
    proactive.allDay = event.isAllDay;
    proactive.details = Characters::prefix(event.notes.value_or(QString()), 12000);
    for (const Participant &participant : others) {
        proactive.attendees.append(participant.name && !participant.name->isEmpty()
                                       ? *participant.name
                                       : QString(participant.url).remove(QStringLiteral("mailto:")));
        if (participant.url.startsWith(QLatin1String("mailto:")))
            proactive.attendeeEmails.append(participant.url.mid(7).toLower());
    }
    proactive.sharedID = event.externalIdentifier;
    proactive.joinURL = JoinLink::extract({event.url, event.location, event.notes});
    proactive.location = Characters::prefix(event.location.value_or(QString()), 300);
    proactive.needsReply = pending && !organizerIsMe;
    proactive.organizedByMe = organizerIsMe;
    if (event.organizer && event.organizer->name)
        proactive.organizer = Characters::prefix(*event.organizer->name, 200);
    if (event.identifier)
        proactive.link = ProactiveLinks::macCalendar(*event.identifier);
    return proactive;
}

} // namespace Tessaline
