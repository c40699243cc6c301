#include "Tessaline/Speech/ParakeetSupport.h"

namespace Tessaline {

bool ParakeetSupport::supports(const QLocale &locale)
{
    if (locale.language() == QLocale::C)
        return true;
    if (locale.language() == QLocale::AnyLanguage)
        return false;
    return QLocale::languageToCode(locale.language(), QLocale::ISO639Part1) == QLatin1String("en");
}

} // namespace Tessaline
