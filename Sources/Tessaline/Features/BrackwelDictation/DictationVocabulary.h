#pragma once

#include <QString>
#include <QStringList>

namespace Tessaline {

class Preferences;

// The user's dictation vocabulary (personal dictionary and replacements)
// and what dictation does with it.
class DictationVocabulary
{
public:
    DictationVocabulary() = delete;

    static inline const QString personalDictionaryKey = QStringLiteral("Tessaline.personalDictionary");
    static inline const QString replacementsKey = QStringLiteral("Tessaline.dictationReplacements");
    // At most this many hints go to the recogniser.
    static constexpr qsizetype contextualStringLimit = 100;

    // The recogniser's hints from the stored vocabulary. For now none: the
    // vocabulary's lists are read once dictation text handling is in place.
    [[nodiscard]] static QStringList contextualStrings(const Preferences &defaults);
};

} // namespace Tessaline
