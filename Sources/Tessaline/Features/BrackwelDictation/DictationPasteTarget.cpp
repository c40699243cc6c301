#include "Tessaline/Features/BrackwelDictation/DictationPasteTarget.h"

namespace Tessaline {

std::optional<DictationPasteTarget> DictationPasteTarget::capture(bool promptForAccessibility)
{
    Q_UNUSED(promptForAccessibility);
    // Nothing reads the application in front yet.
    return std::nullopt;
}

} // namespace Tessaline
