#pragma once

#include "Tessaline/Analytics/AnalyticsEvent.h"

#include <QJsonObject>
#include <QSet>

#include <optional>

// The whitelist every product event passes: each property is judged by its
// own field alone, whatever the event, and whatever fails is dropped without
// a word, so no free text of the user can reach the analytics service.
namespace Tessaline::AnalyticsSchema {

// The largest number a count, a duration or a latency may be.
inline constexpr double largestNumber = 86'400'000.0;

// The words a categorical field allows (exact, case-sensitive); nothing for
// the fields that take numbers, flags or identifiers.
[[nodiscard]] std::optional<QSet<QString>> allowedValues(AnalyticsField field);

// The surviving properties keyed by their field's key: categories from the
// field's list as text, finite numbers from 0 to largestNumber on the count,
// duration and latency fields, flags on the flag fields, and the operation's
// identifier in lower case.
[[nodiscard]] QJsonObject properties(const AnalyticsProperties &input);

} // namespace Tessaline::AnalyticsSchema
