#pragma once

namespace Tessaline {

class Preferences;

// The dictation switch read when a dictation ends.
class DictationPreferences
{
public:
    DictationPreferences() = delete;

    // Whether the writing style follows the application dictated into
    // ("Tessaline.appAwareWritingStyle"): the stored boolean, true when
    // nothing usable is stored.
    [[nodiscard]] static bool isAppAwareWritingEnabled(const Preferences &defaults);
};

} // namespace Tessaline
