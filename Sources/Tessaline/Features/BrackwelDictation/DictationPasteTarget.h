#pragma once

#include <QtGlobal>

#include <optional>

namespace Tessaline {

// Where a text written on the user's behalf goes: the application in front
// when the user acted (the dictation key went down), captured then and used
// when the text is ready. Reading the focused element and its selection, and
// pasting, plug in here.
struct DictationPasteTarget
{
    // The process of the application in front.
    qint64 pid = 0;

    // The target for a dictation about to start; nothing when it cannot be
    // captured. With `promptForAccessibility` the user would be offered the
    // accessibility guide; with false nothing is ever asked.
    [[nodiscard]] static std::optional<DictationPasteTarget> capture(bool promptForAccessibility);
};

} // namespace Tessaline
