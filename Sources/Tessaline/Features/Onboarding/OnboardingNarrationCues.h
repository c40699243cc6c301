#pragma once

#include "Platform/ProductOnboardingAccess.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

// The timing of the narration's "permissions" clip: when the voice names each
// permission, and when it speaks each word of the paragraph shown with it.
namespace Tessaline::OnboardingNarrationCues {

// The clip the cues belong to.
inline const QString permissionsClip = QStringLiteral("permissions");

// A half-open stretch of seconds into a clip: from `start`, up to but not
// including `end`.
struct Interval
{
    double start = 0;
    double end = 0;
    [[nodiscard]] bool contains(double seconds) const { return start <= seconds && seconds < end; }
    friend bool operator==(const Interval &, const Interval &) = default;
};

// One spoken word as the paragraph shows it, punctuation included.
struct WordCue
{
    QString text;
    Interval interval;
    friend bool operator==(const WordCue &, const WordCue &) = default;
};

// While the voice names a permission.
struct HighlightWindow
{
    ProductOnboardingAccess permission;
    Interval interval;
};

// Microphone 3.34–5.48, input monitoring 6.09–7.64, accessibility 10.74–12.24.
[[nodiscard]] const std::array<HighlightWindow, 3> &permissions();

// The permission named at `seconds` into `clip`: only in the "permissions"
// clip, at a finite time inside one of its windows.
[[nodiscard]] std::optional<ProductOnboardingAccess> highlightedPermission(const QString &clip, double seconds);

// The paragraph's runs of words between the permission buttons, in the order
// they are shown.
enum class Passage {
    // "You talk, I’ll do the typing with", before the voice button.
    voiceLead,
    // "Turn on", before the shortcuts button.
    shortcutsLead,
    // "so your shortcuts work wherever you are,", after it.
    shortcutsTail,
    // "and", before the control button.
    controlLead,
    // "so I can write and click when you ask.", after it.
    controlTail,
};
inline constexpr std::array allPassages{Passage::voiceLead, Passage::shortcutsLead, Passage::shortcutsTail,
                                        Passage::controlLead, Passage::controlTail};

[[nodiscard]] const QList<WordCue> &words(Passage passage);
// The full stop after the voice button, a word of its own.
[[nodiscard]] const WordCue &voiceFullStop();

} // namespace Tessaline::OnboardingNarrationCues
