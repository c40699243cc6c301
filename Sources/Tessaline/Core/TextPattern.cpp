#include "Tessaline/Core/TextPattern.h"

#include "Tessaline/Core/IcuText.h"

#include <unicode/regex.h>

namespace Tessaline {

TextPattern::TextPattern(const QString &source, Options options)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    const uint32_t flags = options == Options::caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0;
    m_pattern.reset(icu::RegexPattern::compile(toIcu(source), flags, parseError, status));
    if (U_FAILURE(status))
        m_pattern.reset();
}

TextPattern::TextPattern(TextPattern &&) noexcept = default;
TextPattern &TextPattern::operator=(TextPattern &&) noexcept = default;
TextPattern::~TextPattern() = default;

bool TextPattern::search(const QString &text) const
{
    if (!m_pattern)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString subject = toIcu(text);
    const std::unique_ptr<icu::RegexMatcher> matcher(m_pattern->matcher(subject, status));
    if (U_FAILURE(status))
        return false;
    const bool found = matcher->find(status);
    return U_SUCCESS(status) && found;
}

} // namespace Tessaline
