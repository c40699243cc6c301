#pragma once

#include <QString>
#include <QtGlobal>

namespace Tessaline {

class Preferences;

// The four running totals of dictation, as read at one moment.
struct BrackwelStatisticsSnapshot
{
    qint64 dictatedWords = 0;
    double speakingSeconds = 0;
    double savedSeconds = 0;
    qint64 dictationCount = 0;

    friend bool operator==(const BrackwelStatisticsSnapshot &, const BrackwelStatisticsSnapshot &) = default;
};

// The running totals of dictation use, kept in the preferences
// ("Tessaline.brackwelDictatedWords", "Tessaline.brackwelSpeakingSeconds",
// "Tessaline.brackwelSavedSeconds", "Tessaline.brackwelDictationCount";
// registered with zero defaults by the settings). Main thread.
class BrackwelStatistics
{
public:
    BrackwelStatistics() = delete;

    // Typing speed the saved time is measured against.
    static constexpr double typingWordsPerMinute = 50;

    // Adds one delivered dictation: its words, its speaking time (a negative
    // or non-finite duration counts as 0), the time typing the words would have
    // taken beyond it, and one to the count. A text without words changes
    // nothing. The totals afterwards.
    static BrackwelStatisticsSnapshot recordDictation(const QString &text, double speakingDuration,
                                                      Preferences &defaults);
    // The totals; a missing key reads 0.
    [[nodiscard]] static BrackwelStatisticsSnapshot snapshot(const Preferences &defaults);
    // The pieces between characters with the Unicode White_Space property.
    [[nodiscard]] static qint64 wordCount(const QString &text);
};

} // namespace Tessaline
