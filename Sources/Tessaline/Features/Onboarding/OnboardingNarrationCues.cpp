#include "Tessaline/Features/Onboarding/OnboardingNarrationCues.h"

#include <cmath>

namespace Tessaline::OnboardingNarrationCues {

namespace {

QList<WordCue> makeWords(std::initializer_list<std::tuple<const char16_t *, double, double>> cues)
{
    QList<WordCue> list;
    for (const auto &[text, start, end] : cues)
        list.append({QString::fromUtf16(text), {start, end}});
    return list;
}

} // namespace

const std::array<HighlightWindow, 3> &permissions()
{
    static const std::array<HighlightWindow, 3> windows{{
        {ProductOnboardingAccess::microphone, {3.34, 5.48}},
        {ProductOnboardingAccess::inputMonitoring, {6.09, 7.64}},
        {ProductOnboardingAccess::accessibility, {10.74, 12.24}},
    }};
    return windows;
}

std::optional<ProductOnboardingAccess> highlightedPermission(const QString &clip, double seconds)
{
    if (clip != permissionsClip || !std::isfinite(seconds))
        return std::nullopt;
    for (const HighlightWindow &window : permissions())
        if (window.interval.contains(seconds))
            return window.permission;
    return std::nullopt;
}

const QList<WordCue> &words(Passage passage)
{
    static const QList<WordCue> voiceLead = makeWords({
        {u"You", 0.06, 0.37},
        {u"talk,", 0.37, 0.61},
        {u"I\u2019ll", 1.16, 1.56},
        {u"do", 1.56, 1.78},
        {u"the", 1.78, 2.11},
        {u"typing", 2.11, 2.29},
        {u"with", 2.86, 3.08},
    });
    static const QList<WordCue> shortcutsLead = makeWords({
        {u"Turn", 5.62, 5.89},
        {u"on", 5.89, 6.09},
    });
    static const QList<WordCue> shortcutsTail = makeWords({
        {u"so", 7.64, 7.81},
        {u"your", 7.81, 8.08},
        {u"shortcuts", 8.14, 8.92},
        {u"work", 8.92, 9.26},
        {u"wherever", 9.26, 9.92},
        {u"you", 9.93, 10.03},
        {u"are,", 10.03, 10.48},
    });
    static const QList<WordCue> controlLead = makeWords({
        {u"and", 10.52, 10.74},
    });
    static const QList<WordCue> controlTail = makeWords({
        {u"so", 12.24, 12.26},
        {u"I", 12.26, 12.35},
        {u"can", 12.35, 12.64},
        {u"write", 12.64, 12.96},
        {u"and", 12.96, 13.09},
        {u"click", 13.21, 13.32},
        {u"when", 13.48, 13.81},
        {u"you", 13.81, 13.98},
        {u"ask.", 13.98, 14.23},
    });
    switch (passage) {
    case Passage::voiceLead: return voiceLead;
    case Passage::shortcutsLead: return shortcutsLead;
    case Passage::shortcutsTail: return shortcutsTail;
    case Passage::controlLead: return controlLead;
    case Passage::controlTail: return controlTail;
    }
    return voiceLead;
}

const WordCue &voiceFullStop()
{
    static const WordCue stop{QStringLiteral("."), {4.83, 4.98}};
    return stop;
}

} // namespace Tessaline::OnboardingNarrationCues
