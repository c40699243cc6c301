#pragma once

#include <QString>

#include <unicode/unistr.h>

namespace Tessaline {

// Qt's and ICU's strings are both UTF-16: these copy between them as they are.
[[nodiscard]] inline icu::UnicodeString toIcu(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t *>(text.utf16()), int32_t(text.size()));
}

[[nodiscard]] inline QString fromIcu(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

} // namespace Tessaline
