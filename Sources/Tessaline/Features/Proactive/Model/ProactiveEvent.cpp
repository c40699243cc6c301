#include "Tessaline/Features/Proactive/Model/ProactiveEvent.h"

#include <QJsonArray>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace Tessaline {

namespace ProactiveTime {

double unixSeconds(const QDateTime &instant)
{
    return double(instant.toMSecsSinceEpoch()) / 1000.0;
}

QDateTime fromUnixSeconds(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), QTimeZone::utc());
}

double referenceSeconds(const QDateTime &instant)
{
    return unixSeconds(instant) - double(referenceOffset);
}

QDateTime fromReferenceSeconds(double seconds)
{
    return fromUnixSeconds(seconds + double(referenceOffset));
}

QString shortestText(double value)
{
    char buffer[64];
    const bool plain = std::isfinite(value) && std::fabs(value) < 1e16;
    const auto written = plain ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
                               : std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, written.ptr - buffer);
    if (plain && !text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace ProactiveTime

QString ProactiveEvent::occurrenceID() const
{
    return source + QLatin1Char(':') + id + QLatin1Char(':') + ProactiveTime::shortestText(ProactiveTime::unixSeconds(start));
}

QList<ProactiveEvent> ProactiveEvent::deduplicated(const QList<ProactiveEvent> &events)
{
    QSet<QString> seen;
    QList<ProactiveEvent> kept;
    for (const ProactiveEvent &event : events) {
        if (event.sharedID && !event.sharedID->isEmpty()) {
            const QString key = *event.sharedID + QLatin1Char(':') + ProactiveTime::shortestText(ProactiveTime::unixSeconds(event.start));
            if (seen.contains(key))
                continue;
            seen.insert(key);
        }
        kept.append(event);
    }
    return kept;
}

QList<std::pair<ProactiveEvent, ProactiveEvent>> ProactiveEvent::overlaps(const QList<ProactiveEvent> &events)
{
    QList<ProactiveEvent> timed;
    for (const ProactiveEvent &event : events)
        if (!event.allDay && event.end > event.start)
            timed.append(event);
    std::stable_sort(timed.begin(), timed.end(), [](const auto &a, const auto &b) { return a.start < b.start; });
    QList<std::pair<ProactiveEvent, ProactiveEvent>> pairs;
    for (qsizetype i = 0; i < timed.size(); ++i) {
        const ProactiveEvent &a = timed.at(i);
        for (qsizetype j = i + 1; j < timed.size(); ++j) {
            const ProactiveEvent &b = timed.at(j);
            if (b.start >= a.end)
                break;
            if (a.start < b.end)
                pairs.append({a, b});
        }
    }
    return pairs;
}

QList<ProactiveAgendaRow> ProactiveAgendaRow::rows(const QList<ProactiveEvent> &events, const QLocale &locale,
                                                   const QTimeZone &zone)
{
    QList<ProactiveEvent> sorted = events;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.start < b.start; });
    QSet<QString> overlapping;
    for (const auto &[a, b] : ProactiveEvent::overlaps(sorted)) {
        overlapping.insert(a.occurrenceID());
        overlapping.insert(b.occurrenceID());
    }
    const auto shortTime = [&](const QDateTime &instant) {
        return locale.toString(instant.toTimeZone(zone).time(), QLocale::ShortFormat);
    };
    QList<ProactiveAgendaRow> rows;
    for (const ProactiveEvent &event : sorted) {
        const QString id = event.occurrenceID();
        rows.append({id,
                     event.allDay ? QStringLiteral("All day")
                                  : shortTime(event.start) + QStringLiteral(" \u2013 ") + shortTime(event.end),
                     event.title, overlapping.contains(id)});
    }
    return rows;
}

QString ProactiveMail::name() const
{
    QString piece = sender.section(QLatin1Char('<'), 0, 0);
    const auto trimmable = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('"'); };
    qsizetype from = 0;
    qsizetype to = piece.size();
    while (from < to && trimmable(piece.at(from)))
        ++from;
    while (to > from && trimmable(piece.at(to - 1)))
        --to;
    piece = piece.mid(from, to - from);
    return piece.isEmpty() ? address() : piece;
}

QString ProactiveMail::address() const
{
    const qsizetype open = sender.lastIndexOf(QLatin1Char('<'));
    const qsizetype close = sender.lastIndexOf(QLatin1Char('>'));
    if (open >= 0 && close >= 0 && open < close)
        return sender.mid(open + 1, close - open - 1).toLower();
    return sender.trimmed().toLower();
}

void ProactiveMailCheckpoint::acknowledge(const QSet<QString> &ids)
{
    pendingIDs.removeIf([&](const QString &id) { return ids.contains(id); });
    handledIDs.removeIf([&](const QString &id) { return ids.contains(id); });
    QStringList added(ids.cbegin(), ids.cend());
    std::sort(added.begin(), added.end());
    handledIDs.append(added);
    if (handledIDs.size() > handledLimit)
        handledIDs.remove(0, handledIDs.size() - handledLimit);
}

namespace {

QJsonArray texts(const QStringList &list)
{
    QJsonArray array;
    for (const QString &text : list)
        array.append(text);
    return array;
}

} // namespace

QJsonObject ProactiveMailCheckpoint::toJson() const
{
    return {{QStringLiteral("account"), account},
            {QStringLiteral("historyID"), historyID},
            {QStringLiteral("baseline"), ProactiveTime::referenceSeconds(baseline)},
            {QStringLiteral("checkedAt"), ProactiveTime::referenceSeconds(checkedAt)},
            {QStringLiteral("pendingIDs"), texts(pendingIDs)},
            {QStringLiteral("handledIDs"), texts(handledIDs)}};
}

std::expected<ProactiveMailCheckpoint, QString> ProactiveMailCheckpoint::fromJson(const QJsonObject &object)
{
    const auto string = [&](const QString &key) -> std::optional<QString> {
        const QJsonValue value = object.value(key);
        return value.isString() ? std::optional(value.toString()) : std::nullopt;
    };
    const auto date = [&](const QString &key) -> std::optional<QDateTime> {
        const QJsonValue value = object.value(key);
        if (!value.isDouble() || !std::isfinite(value.toDouble()) || std::fabs(value.toDouble()) > 1e13)
            return std::nullopt;
        return ProactiveTime::fromReferenceSeconds(value.toDouble());
    };
    const auto list = [&](const QString &key) -> std::optional<QStringList> {
        const QJsonValue value = object.value(key);
        if (!value.isArray())
            return std::nullopt;
        QStringList result;
        for (const QJsonValue &item : value.toArray()) {
            if (!item.isString())
                return std::nullopt;
            result.append(item.toString());
        }
        return result;
    };
    ProactiveMailCheckpoint checkpoint;
    const auto account = string(QStringLiteral("account"));
    if (!account)
        return std::unexpected(QStringLiteral("account"));
    const auto historyID = string(QStringLiteral("historyID"));
    if (!historyID)
        return std::unexpected(QStringLiteral("historyID"));
    const auto baseline = date(QStringLiteral("baseline"));
    if (!baseline)
        return std::unexpected(QStringLiteral("baseline"));
    const auto checkedAt = date(QStringLiteral("checkedAt"));
    if (!checkedAt)
        return std::unexpected(QStringLiteral("checkedAt"));
    const auto pending = list(QStringLiteral("pendingIDs"));
    if (!pending)
        return std::unexpected(QStringLiteral("pendingIDs"));
    const auto handled = list(QStringLiteral("handledIDs"));
    if (!handled)
        return std::unexpected(QStringLiteral("handledIDs"));
    return ProactiveMailCheckpoint{*account, *historyID, *baseline, *checkedAt, *pending, *handled};
}

} // namespace Tessaline
