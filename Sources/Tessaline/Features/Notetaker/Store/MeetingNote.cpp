#include "Tessaline/Features/Notetaker/Store/MeetingNote.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace Tessaline {

namespace {

const QString bullet = QStringLiteral("\u2022 ");

QStringList section(const QString &heading, const QStringList &items)
{
    QStringList rows{heading};
    for (const QString &item : items)
        rows << bullet + item;
    return rows;
}

QJsonArray stringArray(const QStringList &items)
{
    QJsonArray array;
    for (const QString &item : items)
        array.append(item);
    return array;
}

// A required array of strings; nothing when it is missing or holds anything else.
std::optional<QStringList> readStrings(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        return std::nullopt;
    QStringList items;
    for (const QJsonValue item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        items << item.toString();
    }
    return items;
}

std::optional<QString> readString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<MeetingNote::Status> readStatus(const QString &raw)
{
    for (const auto status : {MeetingNote::Status::recording, MeetingNote::Status::processing,
                              MeetingNote::Status::ready, MeetingNote::Status::failed})
        if (MeetingNote::rawValue(status) == raw)
            return status;
    return std::nullopt;
}

std::optional<MeetingNote::Speaker> readSpeaker(const QString &raw)
{
    if (raw == QLatin1String("me"))
        return MeetingNote::Speaker::me;
    if (raw == QLatin1String("others"))
        return MeetingNote::Speaker::others;
    return std::nullopt;
}

} // namespace

QString MeetingNote::notesText() const
{
    QStringList blocks{title};
    if (!summary.isEmpty())
        blocks << summary;
    const std::pair<QString, const QStringList *> sections[] = {{QStringLiteral("Decisions"), &decisions},
                                                                {QStringLiteral("Action items"), &actionItems},
                                                                {QStringLiteral("Key dates"), &keyDates}};
    for (const auto &[heading, items] : sections)
        if (!items->isEmpty())
            blocks << section(heading, *items).join(QLatin1Char('\n'));
    return blocks.join(QStringLiteral("\n\n"));
}

QString MeetingNote::timestamp(double seconds)
{
    // Offsets that are not finite or beyond the integer range never come
    // from the recorder; they are held to the range instead of overflowing.
    qint64 s = 0;
    if (std::isfinite(seconds))
        s = seconds >= 9.2e18 ? std::numeric_limits<qint64>::max()
            : seconds <= -9.2e18 ? std::numeric_limits<qint64>::min()
                                 : static_cast<qint64>(std::trunc(seconds));
    const qint64 t = std::max<qint64>(s, 0);
    const qint64 hours = t / 3600;
    const qint64 minutes = (t % 3600) / 60;
    const qint64 rest = t % 60;
    const auto two = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    if (s < 3600)
        return two(minutes) + QLatin1Char(':') + two(rest);
    return QString::number(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(rest);
}

QString MeetingNote::transcript(const QList<Line> &lines)
{
    QStringList rows;
    rows.reserve(lines.size());
    for (const Line &line : lines)
        rows << QLatin1Char('[') + timestamp(line.offset) + QStringLiteral("] ")
                    + (line.speaker == Speaker::me ? QStringLiteral("You") : QStringLiteral("Others"))
                    + QStringLiteral(": ") + line.text;
    return rows.join(QLatin1Char('\n'));
}

QString MeetingNote::rawValue(Speaker speaker)
{
    return speaker == Speaker::me ? QStringLiteral("me") : QStringLiteral("others");
}

QString MeetingNote::rawValue(Status status)
{
    switch (status) {
    case Status::recording:
        return QStringLiteral("recording");
    case Status::processing:
        return QStringLiteral("processing");
    case Status::ready:
        return QStringLiteral("ready");
    case Status::failed:
        return QStringLiteral("failed");
    }
    return {};
}

QString MeetingNote::dateText(const QDateTime &date)
{
    // Written field by field: Qt's ISO form can end in "+00:00".
    const QDateTime utc = date.toUTC();
    const QDate day = utc.date();
    const QTime time = utc.time();
    return QStringLiteral("%1-%2-%3T%4:%5:%6Z")
        .arg(day.year(), 4, 10, QLatin1Char('0'))
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'))
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'));
}

std::optional<QDateTime> MeetingNote::readDate(const QString &text)
{
    static const QRegularExpression form(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})[Tt](\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(?:([Zz])|([+-])(\d{2}):(\d{2}))$)"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto number = [&match](int group) { return match.capturedView(group).toInt(); };
    const QDate day(number(1), number(2), number(3));
    const int hour = number(4), minute = number(5), second = number(6);
    // A leap second is not a time Qt can hold; such a date is unreadable.
    if (!day.isValid() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    int milliseconds = 0;
    if (match.hasCaptured(7))
        milliseconds = match.captured(7).leftJustified(3, QLatin1Char('0')).left(3).toInt();
    int offset = 0;
    if (!match.hasCaptured(8)) {
        const int offsetHours = number(10), offsetMinutes = number(11);
        if (offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        offset = (offsetHours * 3600 + offsetMinutes * 60) * (match.capturedView(9) == u"-" ? -1 : 1);
    }
    const QDateTime local(day, QTime(hour, minute, second, milliseconds), QTimeZone::utc());
    if (!local.isValid())
        return std::nullopt;
    return local.addSecs(-offset);
}

QString MeetingNote::idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> MeetingNote::readID(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

std::optional<QByteArray> MeetingNote::encoded() const
{
    if (!startedAt.isValid() || (endedAt && !endedAt->isValid()))
        return std::nullopt;
    QJsonArray lineArray;
    for (const Line &line : lines) {
        // JSON has no form for these; such a note is not stored.
        if (!std::isfinite(line.offset))
            return std::nullopt;
        lineArray.append(QJsonObject{{QStringLiteral("speaker"), rawValue(line.speaker)},
                                     {QStringLiteral("offset"), line.offset},
                                     {QStringLiteral("text"), line.text}});
    }
    QJsonObject object{{QStringLiteral("id"), idText(id)},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("app"), app},
                       {QStringLiteral("startedAt"), dateText(startedAt)},
                       {QStringLiteral("status"), rawValue(status)},
                       {QStringLiteral("lines"), lineArray},
                       {QStringLiteral("summary"), summary},
                       {QStringLiteral("decisions"), stringArray(decisions)},
                       {QStringLiteral("actionItems"), stringArray(actionItems)},
                       {QStringLiteral("keyDates"), stringArray(keyDates)}};
    if (endedAt)
        object.insert(QStringLiteral("endedAt"), dateText(*endedAt));
    if (error)
        object.insert(QStringLiteral("error"), *error);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<MeetingNote> MeetingNote::decoded(const QByteArray &bytes)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    MeetingNote note;
    const auto idValue = readString(object, QStringLiteral("id"));
    const auto title = readString(object, QStringLiteral("title"));
    const auto app = readString(object, QStringLiteral("app"));
    const auto started = readString(object, QStringLiteral("startedAt"));
    const auto status = readString(object, QStringLiteral("status"));
    const auto summary = readString(object, QStringLiteral("summary"));
    const auto decisions = readStrings(object, QStringLiteral("decisions"));
    const auto actionItems = readStrings(object, QStringLiteral("actionItems"));
    const auto keyDates = readStrings(object, QStringLiteral("keyDates"));
    if (!idValue || !title || !app || !started || !status || !summary || !decisions || !actionItems || !keyDates)
        return std::nullopt;
    const auto id = readID(*idValue);
    const auto startedAt = readDate(*started);
    const auto knownStatus = readStatus(*status);
    if (!id || !startedAt || !knownStatus)
        return std::nullopt;
    note.id = *id;
    note.title = *title;
    note.app = *app;
    note.startedAt = *startedAt;
    note.status = *knownStatus;
    note.summary = *summary;
    note.decisions = *decisions;
    note.actionItems = *actionItems;
    note.keyDates = *keyDates;

    const QJsonValue ended = object.value(QStringLiteral("endedAt"));
    if (!ended.isUndefined() && !ended.isNull()) {
        if (!ended.isString())
            return std::nullopt;
        note.endedAt = readDate(ended.toString());
        if (!note.endedAt)
            return std::nullopt;
    }
    const QJsonValue error = object.value(QStringLiteral("error"));
    if (!error.isUndefined() && !error.isNull()) {
        if (!error.isString())
            return std::nullopt;
        note.error = error.toString();
    }

    const QJsonValue lines = object.value(QStringLiteral("lines"));
    if (!lines.isArray())
        return std::nullopt;
    for (const QJsonValue entry : lines.toArray()) {
        if (!entry.isObject())
            return std::nullopt;
        const QJsonObject line = entry.toObject();
        const auto speaker = readString(line, QStringLiteral("speaker"));
        const auto text = readString(line, QStringLiteral("text"));
        const QJsonValue offset = line.value(QStringLiteral("offset"));
        if (!speaker || !text || !offset.isDouble())
            return std::nullopt;
        const auto who = readSpeaker(*speaker);
        if (!who)
            return std::nullopt;
        note.lines.append({*who, offset.toDouble(), *text});
    }
    return note;
}

} // namespace Tessaline
