#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <array>
#include <expected>
#include <optional>

namespace Tessaline {

// How often the reminder of a new version was shown. Stored as JSON:
// "version" and "shown" required, "lastShown" (seconds since 2001) only
// when present.
struct UpdateReminderPolicy
{
    // The wait after the previous reminder, by the number already shown:
    // at most five reminders per version.
    static constexpr std::array<qint64, 5> gaps{0, 172800, 259200, 604800, 604800};

    QString version;
    qint64 shown = 0;
    std::optional<QDateTime> lastShown;

    // A minute after the update was found at the earliest, never within two
    // days of the previous reminder; a new version starts the count again.
    [[nodiscard]] bool isDue(const QString &available, const QDateTime &foundAt, const QDateTime &now) const;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static std::expected<UpdateReminderPolicy, QString> fromJson(const QJsonObject &object);
    friend bool operator==(const UpdateReminderPolicy &, const UpdateReminderPolicy &) = default;
};

// How often product feedback was asked for. Stored as JSON: "asked" and
// "done" required, "installedAt" and "lastAsked" only when present.
struct FeedbackAskPolicy
{
    // The wait after the previous request, by the number asked minus one.
    static constexpr std::array<qint64, 3> gaps{259200, 604800, 1209600};

    std::optional<QDateTime> installedAt;
    qint64 asked = 0;
    std::optional<QDateTime> lastAsked;
    bool done = false;

    // `hour` is the hour of now on the user's calendar (0 to 23): requests
    // come only from 10:00 to 18:59, the first three hours after
    // installedAt at the earliest.
    [[nodiscard]] bool isDue(const QDateTime &now, int hour) const;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static std::expected<FeedbackAskPolicy, QString> fromJson(const QJsonObject &object);
    friend bool operator==(const FeedbackAskPolicy &, const FeedbackAskPolicy &) = default;
};

// The day's count of cards shown. Stored as JSON with all three keys
// required; a record that does not decode reads as the empty one.
struct ProactiveBudget
{
    // The day key of the day counted.
    QString day;
    qint64 shown = 0;
    // The overflow digest was shown on that day.
    bool digestShown = false;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static std::expected<ProactiveBudget, QString> fromJson(const QJsonObject &object);
    friend bool operator==(const ProactiveBudget &, const ProactiveBudget &) = default;
};

// The dictation totals at the start of a week, from which the weekly recap
// counts. Stored as JSON with all three keys required; an empty weekStart
// means no baseline yet.
struct WeeklyRecapState
{
    // The week key of the week the baseline was taken in.
    QString weekStart;
    qint64 words = 0;
    double savedSeconds = 0;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static std::expected<WeeklyRecapState, QString> fromJson(const QJsonObject &object);
    friend bool operator==(const WeeklyRecapState &, const WeeklyRecapState &) = default;
};

// The timing of the card now shown: seconds in total and left, and the
// system uptime at the previous step (absent before the first).
struct ProactiveCountdown
{
    double duration = 0;
    double remaining = 0;
    std::optional<double> lastTick;
};

} // namespace Tessaline
