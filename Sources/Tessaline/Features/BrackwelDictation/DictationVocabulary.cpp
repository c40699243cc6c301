#include "Tessaline/Features/BrackwelDictation/DictationVocabulary.h"

namespace Tessaline {

QStringList DictationVocabulary::contextualStrings(const Preferences &defaults)
{
    Q_UNUSED(defaults);
    return {};
}

} // namespace Tessaline
