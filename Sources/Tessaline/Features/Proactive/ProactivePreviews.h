#pragma once

#include "Tessaline/Core/CalendarDates.h"
#include "Tessaline/Features/Proactive/Model/ProactiveCandidate.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace Tessaline {

// The example cards of the settings' preview: one made-up card of each
// kind, plainly fictional, timed around `now` in the user's calendar.
namespace ProactivePreviews {

// The example of the kind with card id `id`; none for the kinds without
// one (selection, the live meeting card, the week ahead), and none when the
// calendar cannot form one of its fixed times.
[[nodiscard]] std::optional<ProactiveCandidate> sample(ProactiveKind kind, const QDateTime &now,
                                                       const CalendarDates &calendar, const QString &id);

} // namespace ProactivePreviews

} // namespace Tessaline
