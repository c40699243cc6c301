#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QLocale>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>

#include <expected>
#include <optional>
#include <utility>

namespace Tessaline {

// Time points in the proactive records: instants in UTC.
namespace ProactiveTime {

// Seconds between 1970-01-01 and 2001-01-01 UTC.
inline constexpr qint64 referenceOffset = 978307200;

// Seconds since 1970 (with milliseconds), and back.
[[nodiscard]] double unixSeconds(const QDateTime &instant);
[[nodiscard]] QDateTime fromUnixSeconds(double seconds);
// Seconds since 2001-01-01 UTC: the stored records' form of a time point.
[[nodiscard]] double referenceSeconds(const QDateTime &instant);
[[nodiscard]] QDateTime fromReferenceSeconds(double seconds);
// The shortest decimal text that reads back to the same double, with a
// fractional part always ("1700000000.0", "1.5").
[[nodiscard]] QString shortestText(double value);

} // namespace ProactiveTime

// One calendar occurrence, from either calendar source. Texts are cut at
// the source: title 500, details 12,000, location 300 and organiser 200
// characters, at most 50 attendee names and addresses.
struct ProactiveEvent
{
    // The calendar's identifier, ":" and the event's identifier in it.
    QString id;
    // "Calendar · <calendar>" or "Google Calendar · <account>".
    QString source;
    QString title;
    QDateTime start;
    QDateTime end;
    bool allDay = false;
    QString details;
    // Names (else addresses) of the other participants.
    QStringList attendees;
    // Shared by the copies of one meeting in several calendars (the UID).
    std::optional<QString> sharedID;
    std::optional<QUrl> joinURL;
    // Lower-case addresses of the other participants, the user and rooms
    // or resources left out.
    QStringList attendeeEmails;
    QString location;
    // Invited, not answered, not the organiser.
    bool needsReply = false;
    bool organizedByMe = false;
    QString organizer;
    // Opens the event in its calendar application or web page.
    std::optional<QUrl> link;

    // source ":" id ":" start in seconds since 1970 (shortestText).
    [[nodiscard]] QString occurrenceID() const;

    // The list without later copies of one meeting (same non-empty
    // sharedID and start); order kept.
    [[nodiscard]] static QList<ProactiveEvent> deduplicated(const QList<ProactiveEvent> &events);
    // The pairs of timed events that overlap (touching ones do not), by the
    // first event's start, then the second's.
    [[nodiscard]] static QList<std::pair<ProactiveEvent, ProactiveEvent>> overlaps(const QList<ProactiveEvent> &events);

    friend bool operator==(const ProactiveEvent &, const ProactiveEvent &) = default;
};

// One line of a calendar card's agenda.
struct ProactiveAgendaRow
{
    // The event's occurrenceID.
    QString id;
    // "All day", or start " – " end as short times of the locale.
    QString time;
    QString title;
    // The event overlaps another of the agenda.
    bool overlap = false;

    // The rows in start order; times in the locale and the zone given.
    [[nodiscard]] static QList<ProactiveAgendaRow> rows(const QList<ProactiveEvent> &events,
                                                        const QLocale &locale = QLocale(),
                                                        const QTimeZone &zone = QTimeZone::systemTimeZone());

    friend bool operator==(const ProactiveAgendaRow &, const ProactiveAgendaRow &) = default;
};

// One inbox message.
struct ProactiveMail
{
    QString id;
    QString threadID;
    // The "From" header as written.
    QString sender;
    QString subject;
    QDateTime received;
    QString snippet;
    QSet<QString> labels;
    // List or bulk mail.
    bool bulk = false;

    // The text before the first "<", without spaces and double quotes
    // around it; the address when that is empty.
    [[nodiscard]] QString name() const;
    // Between the last "<" and a later last ">", else the whole trimmed
    // text; lower case.
    [[nodiscard]] QString address() const;

    friend bool operator==(const ProactiveMail &, const ProactiveMail &) = default;
};

// How far the incremental Gmail scan of one account has come. Stored as a
// JSON object keyed by the field names, every key required; time points as
// seconds since 2001-01-01 UTC.
struct ProactiveMailCheckpoint
{
    static constexpr qsizetype handledLimit = 2000;

    // The lower-case address of the account.
    QString account;
    QString historyID;
    // When the watch began: older mail is never reported.
    QDateTime baseline;
    QDateTime checkedAt;
    // Found and not yet handled, ascending.
    QStringList pendingIDs;
    // Handled, oldest first; at most handledLimit.
    QStringList handledIDs;

    // Takes the ids out of the pending and handled lists and appends them,
    // sorted, to the handled ones; then keeps the last handledLimit.
    void acknowledge(const QSet<QString> &ids);

    [[nodiscard]] QJsonObject toJson() const;
    // The first missing or mistyped key as the failure.
    [[nodiscard]] static std::expected<ProactiveMailCheckpoint, QString> fromJson(const QJsonObject &object);

    friend bool operator==(const ProactiveMailCheckpoint &, const ProactiveMailCheckpoint &) = default;
};

} // namespace Tessaline
