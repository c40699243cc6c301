#pragma once

#include "Tessaline/Core/Preferences.h"

#include <QString>

namespace Tessaline {

// The user's switch for Apple Calendar (the local calendar store): the
// assistant's calendar tools are offered only while it is on.
namespace AppleCalendarPreference {

inline const QString enabledKey = QStringLiteral("Tessaline.appleCalendar.enabled");

// What is stored; on while nothing is.
[[nodiscard]] inline bool isOn(const Preferences &defaults)
{
    const QJsonValue stored = defaults.value(enabledKey);
    return stored.isBool() ? stored.toBool() : true;
}

} // namespace AppleCalendarPreference

} // namespace Tessaline
