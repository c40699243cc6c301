#include "Tessaline/Features/BrackwelDictation/DictationPreferences.h"

#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Settings/SettingsStore.h"

namespace Tessaline {

bool DictationPreferences::isAppAwareWritingEnabled(const Preferences &defaults)
{
    const QJsonValue value = defaults.value(DefaultsKey::appAwareWritingStyle);
    if (value.isBool())
        return value.toBool();
    // A stored number converts to a boolean only as 0 or 1.
    if (value.isDouble() && (value.toDouble() == 0 || value.toDouble() == 1))
        return value.toDouble() == 1;
    return true;
}

} // namespace Tessaline
