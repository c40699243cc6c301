#include "Tessaline/Features/Proactive/Model/ProactivePolicies.h"

#include "Tessaline/Features/Proactive/Model/ProactiveEvent.h"

#include <cmath>
#include <limits>

namespace Tessaline {

namespace {

// A whole JSON number that fits a signed 64-bit integer.
std::optional<qint64> integer(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) >= 9.2e18)
        return std::nullopt;
    return qint64(number);
}

// Absent when missing; an error when present and not a finite number.
std::expected<std::optional<QDateTime>, QString> optionalDate(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::optional<QDateTime>();
    if (!value.isDouble() || !std::isfinite(value.toDouble()) || std::fabs(value.toDouble()) > 1e13)
        return std::unexpected(key);
    return std::optional(ProactiveTime::fromReferenceSeconds(value.toDouble()));
}

bool within(const QDateTime &since, const QDateTime &now, qint64 seconds)
{
    return double(since.msecsTo(now)) / 1000.0 < double(seconds);
}

} // namespace

bool UpdateReminderPolicy::isDue(const QString &available, const QDateTime &foundAt, const QDateTime &now) const
{
    if (within(foundAt, now, 60))
        return false;
    if (lastShown && within(*lastShown, now, 172800))
        return false;
    if (available != version)
        return true;
    if (shown >= qint64(gaps.size()))
        return false;
    if (!lastShown)
        return shown == 0;
    return !within(*lastShown, now, gaps.at(std::size_t(std::max<qint64>(shown, 0))));
}

QJsonObject UpdateReminderPolicy::toJson() const
{
    QJsonObject object{{QStringLiteral("version"), version}, {QStringLiteral("shown"), shown}};
    if (lastShown)
        object.insert(QStringLiteral("lastShown"), ProactiveTime::referenceSeconds(*lastShown));
    return object;
}

std::expected<UpdateReminderPolicy, QString> UpdateReminderPolicy::fromJson(const QJsonObject &object)
{
    UpdateReminderPolicy policy;
    const QJsonValue version = object.value(QStringLiteral("version"));
    if (!version.isString())
        return std::unexpected(QStringLiteral("version"));
    policy.version = version.toString();
    const auto shown = integer(object.value(QStringLiteral("shown")));
    if (!shown)
        return std::unexpected(QStringLiteral("shown"));
    policy.shown = *shown;
    const auto lastShown = optionalDate(object, QStringLiteral("lastShown"));
    if (!lastShown)
        return std::unexpected(lastShown.error());
    policy.lastShown = *lastShown;
    return policy;
}

bool FeedbackAskPolicy::isDue(const QDateTime &now, int hour) const
{
    if (done || !installedAt)
        return false;
    if (asked > qint64(gaps.size()))
        return false;
    if (hour < 10 || hour > 18)
        return false;
    if (within(*installedAt, now, 10800))
        return false;
    if (asked < 1)
        return asked == 0;
    if (!lastAsked)
        return false;
    return !within(*lastAsked, now, gaps.at(std::size_t(asked - 1)));
}

QJsonObject FeedbackAskPolicy::toJson() const
{
    QJsonObject object{{QStringLiteral("asked"), asked}, {QStringLiteral("done"), done}};
    if (installedAt)
        object.insert(QStringLiteral("installedAt"), ProactiveTime::referenceSeconds(*installedAt));
    if (lastAsked)
        object.insert(QStringLiteral("lastAsked"), ProactiveTime::referenceSeconds(*lastAsked));
    return object;
}

std::expected<FeedbackAskPolicy, QString> FeedbackAskPolicy::fromJson(const QJsonObject &object)
{
    FeedbackAskPolicy policy;
    const auto installedAt = optionalDate(object, QStringLiteral("installedAt"));
    if (!installedAt)
        return std::unexpected(installedAt.error());
    policy.installedAt = *installedAt;
    const auto asked = integer(object.value(QStringLiteral("asked")));
    if (!asked)
        return std::unexpected(QStringLiteral("asked"));
    policy.asked = *asked;
    const auto lastAsked = optionalDate(object, QStringLiteral("lastAsked"));
    if (!lastAsked)
        return std::unexpected(lastAsked.error());
    policy.lastAsked = *lastAsked;
    const QJsonValue done = object.value(QStringLiteral("done"));
    if (!done.isBool())
        return std::unexpected(QStringLiteral("done"));
    policy.done = done.toBool();
    return policy;
}

QJsonObject ProactiveBudget::toJson() const
{
    return {{QStringLiteral("day"), day}, {QStringLiteral("shown"), shown}, {QStringLiteral("digestShown"), digestShown}};
}

std::expected<ProactiveBudget, QString> ProactiveBudget::fromJson(const QJsonObject &object)
{
    ProactiveBudget budget;
    const QJsonValue day = object.value(QStringLiteral("day"));
    if (!day.isString())
        return std::unexpected(QStringLiteral("day"));
    budget.day = day.toString();
    const auto shown = integer(object.value(QStringLiteral("shown")));
    if (!shown)
        return std::unexpected(QStringLiteral("shown"));
    budget.shown = *shown;
    const QJsonValue digest = object.value(QStringLiteral("digestShown"));
    if (!digest.isBool())
        return std::unexpected(QStringLiteral("digestShown"));
    budget.digestShown = digest.toBool();
    return budget;
}

QJsonObject WeeklyRecapState::toJson() const
{
    return {{QStringLiteral("weekStart"), weekStart},
            {QStringLiteral("words"), words},
            {QStringLiteral("savedSeconds"), savedSeconds}};
}

std::expected<WeeklyRecapState, QString> WeeklyRecapState::fromJson(const QJsonObject &object)
{
    WeeklyRecapState state;
    const QJsonValue week = object.value(QStringLiteral("weekStart"));
    if (!week.isString())
        return std::unexpected(QStringLiteral("weekStart"));
    state.weekStart = week.toString();
    const auto words = integer(object.value(QStringLiteral("words")));
    if (!words)
        return std::unexpected(QStringLiteral("words"));
    state.words = *words;
    const QJsonValue saved = object.value(QStringLiteral("savedSeconds"));
    if (!saved.isDouble() || !std::isfinite(saved.toDouble()))
        return std::unexpected(QStringLiteral("savedSeconds"));
    state.savedSeconds = saved.toDouble();
    return state;
}

} // namespace Tessaline
