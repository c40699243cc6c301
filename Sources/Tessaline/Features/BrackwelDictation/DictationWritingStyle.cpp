#include "Tessaline/Features/BrackwelDictation/DictationWritingStyle.h"

namespace Tessaline {

QString rawValue(DictationWritingStyle style)
{
    switch (style) {
    case DictationWritingStyle::standard: return QStringLiteral("standard");
    case DictationWritingStyle::chat: return QStringLiteral("chat");
    case DictationWritingStyle::email: return QStringLiteral("email");
    case DictationWritingStyle::notes: return QStringLiteral("notes");
    case DictationWritingStyle::literal: return QStringLiteral("literal");
    }
    return {};
}

std::optional<DictationWritingStyle> dictationWritingStyle(const QString &raw)
{
    for (const DictationWritingStyle style : allDictationWritingStyles)
        if (rawValue(style) == raw)
            return style;
    return std::nullopt;
}

DictationWritingStyle detectWritingStyle(const std::optional<QString> &, const std::optional<QString> &)
{
    return DictationWritingStyle::standard;
}

} // namespace Tessaline
