#include "Tessaline/Features/BrackwelDictation/BrackwelStatistics.h"

#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Settings/SettingsStore.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

namespace Tessaline {

qint64 BrackwelStatistics::wordCount(const QString &text)
{
    qint64 words = 0;
    bool inWord = false;
    for (const char32_t scalar : text.toStdU32String()) {
        if (u_hasBinaryProperty(UChar32(scalar), UCHAR_WHITE_SPACE)) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    return words;
}

BrackwelStatisticsSnapshot BrackwelStatistics::snapshot(const Preferences &defaults)
{
    return {
        .dictatedWords = defaults.integerValue(DefaultsKey::brackwelDictatedWords),
        .speakingSeconds = defaults.doubleValue(DefaultsKey::brackwelSpeakingSeconds),
        .savedSeconds = defaults.doubleValue(DefaultsKey::brackwelSavedSeconds),
        .dictationCount = defaults.integerValue(DefaultsKey::brackwelDictationCount),
    };
}

BrackwelStatisticsSnapshot BrackwelStatistics::recordDictation(const QString &text, double speakingDuration,
                                                               Preferences &defaults)
{
    const qint64 words = wordCount(text);
    if (words == 0)
        return snapshot(defaults);
    // Not a number counts as 0, and so does an infinite one, which the
    // preference file could not hold.
    const double duration = std::isfinite(speakingDuration) && speakingDuration >= 0 ? speakingDuration : 0;
    const double typing = double(words) / typingWordsPerMinute * 60;
    defaults.setInteger(DefaultsKey::brackwelDictatedWords,
                        defaults.integerValue(DefaultsKey::brackwelDictatedWords) + words);
    defaults.setDouble(DefaultsKey::brackwelSpeakingSeconds,
                       defaults.doubleValue(DefaultsKey::brackwelSpeakingSeconds) + duration);
    defaults.setDouble(DefaultsKey::brackwelSavedSeconds,
                       defaults.doubleValue(DefaultsKey::brackwelSavedSeconds) + std::max(typing - duration, 0.0));
    defaults.setInteger(DefaultsKey::brackwelDictationCount,
                        defaults.integerValue(DefaultsKey::brackwelDictationCount) + 1);
    return snapshot(defaults);
}

} // namespace Tessaline
