#include "Tessaline/Diagnostics/CrashReport.h"

#include "Tessaline/Core/Characters.h"
#include "Tessaline/Core/IcuText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <memory>

namespace Tessaline {

namespace {

std::optional<QJsonObject> jsonObject(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QString> text(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

QJsonObject objectOrEmpty(const QJsonObject &object, const QString &key)
{
    return object.value(key).toObject();
}

// A list every element of which is an object; anything else is no list.
QList<QJsonObject> objectList(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        return {};
    QList<QJsonObject> result;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isObject())
            return {};
        result.append(element.toObject());
    }
    return result;
}

// A JSON number that is a whole number (true and false are not numbers).
std::optional<qint64> integer(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::floor(number) != number || std::abs(number) > 9.0e15)
        return std::nullopt;
    return qint64(number);
}

std::unique_ptr<icu::SimpleDateFormat> timestampFormat(const icu::TimeZone *zone)
{
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(toIcu(CrashReport::timestampPattern),
                                                          icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status))
        return nullptr;
    format->setLenient(false);
    if (zone)
        format->setTimeZone(*zone);
    return format;
}

} // namespace

std::optional<QDateTime> CrashReport::timestamp(const std::optional<QString> &value)
{
    if (!value)
        return std::nullopt;
    // ICU's parser divides by a power of ten as long as the fraction of a
    // second and fails with a division by zero past nine digits; no field of
    // the pattern has that many.
    qsizetype digits = 0;
    for (const QChar character : *value) {
        digits = character.isDigit() ? digits + 1 : 0;
        if (digits > 9)
            return std::nullopt;
    }
    const std::unique_ptr<icu::TimeZone> utc(icu::TimeZone::createTimeZone("UTC"));
    const auto format = timestampFormat(utc.get());
    if (!format)
        return std::nullopt;
    const icu::UnicodeString input = toIcu(*value);
    icu::ParsePosition position(0);
    const UDate moment = format->parse(input, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length())
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(moment)), Qt::UTC);
}

QString CrashReport::formatTimestamp(const QDateTime &moment, const QTimeZone &zone)
{
    const QByteArray id = zone.isValid() ? zone.id() : QByteArrayLiteral("UTC");
    const std::unique_ptr<icu::TimeZone> icuZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id.constData())));
    const auto format = timestampFormat(icuZone.get());
    if (!format)
        return {};
    icu::UnicodeString out;
    format->format(UDate(moment.toMSecsSinceEpoch()), out);
    return fromIcu(out);
}

std::optional<CrashReport> CrashReport::parse(const QByteArray &bytes, const QString &bundleID, const QDateTime &now)
{
    const qsizetype lineEnd = bytes.indexOf('\n');
    if (lineEnd < 0)
        return std::nullopt;
    const auto header = jsonObject(bytes.left(lineEnd));
    if (!header)
        return std::nullopt;
    if (text(*header, QStringLiteral("bug_type")) != crashBugType)
        return std::nullopt;
    if (text(*header, QStringLiteral("bundleID")) != bundleID)
        return std::nullopt;
    const auto incident = text(*header, QStringLiteral("incident_id"));
    if (!incident)
        return std::nullopt;
    const auto body = jsonObject(bytes.mid(lineEnd + 1));
    if (!body)
        return std::nullopt;

    const QJsonObject exception = objectOrEmpty(*body, QStringLiteral("exception"));
    const QJsonObject termination = objectOrEmpty(*body, QStringLiteral("termination"));
    QStringList images;
    for (const QJsonObject &image : objectList(*body, QStringLiteral("usedImages")))
        images.append(text(image, QStringLiteral("name")).value_or(QString()));
    const QList<QJsonObject> threads = objectList(*body, QStringLiteral("threads"));

    // The crashed thread: the one the file names, else the first marked as
    // triggered, else the first; a negative index names none.
    std::optional<qsizetype> selected;
    const QJsonValue faulting = body->value(QStringLiteral("faultingThread"));
    if (const auto index = integer(faulting)) {
        if (*index >= 0)
            selected = *index;
    } else {
        selected = 0;
        for (qsizetype candidate = 0; candidate < threads.size(); ++candidate) {
            const QJsonValue triggered = threads[candidate].value(QStringLiteral("triggered"));
            if (triggered.isBool() && triggered.toBool()) {
                selected = candidate;
                break;
            }
        }
    }
    const QJsonObject thread = selected && *selected < threads.size() ? threads[*selected] : QJsonObject();

    CrashReport report;
    report.incidentID = *incident;
    report.occurredAt = timestamp(text(*header, QStringLiteral("timestamp"))).value_or(now);
    report.exception = text(exception, QStringLiteral("type")).value_or(QString());
    report.signal = text(exception, QStringLiteral("signal")).value_or(QString());
    report.termination = text(termination, QStringLiteral("indicator")).value_or(QString());
    report.queue = text(thread, QStringLiteral("queue")).value_or(QString());
    for (const QJsonObject &frame : objectList(thread, QStringLiteral("frames"))) {
        if (report.frames.size() >= maximumFrames)
            break;
        Frame entry;
        entry.symbol = text(frame, QStringLiteral("symbol")).value_or(QStringLiteral("???"));
        if (const auto index = integer(frame.value(QStringLiteral("imageIndex"))); index && *index >= 0 && *index < images.size())
            entry.image = images[*index];
        report.frames.append(entry);
    }
    report.appVersion = text(*header, QStringLiteral("app_version")).value_or(QString());
    report.build = text(*header, QStringLiteral("build_version")).value_or(QString());
    report.osVersion = text(*header, QStringLiteral("os_version")).value_or(QString());
    return report;
}

QJsonObject CrashReport::payload() const
{
    QJsonArray frameList;
    for (const Frame &frame : frames)
        frameList.append(QJsonObject{{QStringLiteral("symbol"), Characters::prefix(frame.symbol, 400)},
                                     {QStringLiteral("image"), Characters::prefix(frame.image, 120)}});
    return {
        {QStringLiteral("incident_id"), incidentID},
        {QStringLiteral("occurred_at"), internetDateTime(occurredAt)},
        {QStringLiteral("exception"), Characters::prefix(exception, 120)},
        {QStringLiteral("signal"), Characters::prefix(signal, 60)},
        {QStringLiteral("termination"), Characters::prefix(termination, 200)},
        {QStringLiteral("queue"), Characters::prefix(queue, 200)},
        {QStringLiteral("frames"), frameList},
    };
}

QString internetDateTime(const QDateTime &moment)
{
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

} // namespace Tessaline
