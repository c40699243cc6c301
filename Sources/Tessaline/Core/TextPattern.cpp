#include "Tessaline/Core/TextPattern.h"

#include "Tessaline/Core/IcuText.h"

#include <unicode/regex.h>

#include <algorithm>

namespace Tessaline {

namespace {

// A read-only ICU view of the text's own UTF-16 buffer: no copy, so a search
// limited to a small part of a long text costs only that part.
icu::UnicodeString aliasOf(const QString &text)
{
    return icu::UnicodeString(false, reinterpret_cast<const char16_t *>(text.utf16()), int32_t(text.size()));
}

TextRange clamped(TextRange within, qsizetype size)
{
    const qsizetype start = std::clamp<qsizetype>(within.location, 0, size);
    const qsizetype end = std::clamp<qsizetype>(within.end(), start, size);
    return {start, end - start};
}

// A matcher over `subject` limited to `within`; nothing when the pattern is
// invalid or ICU refuses.
std::unique_ptr<icu::RegexMatcher> matcherFor(const icu::RegexPattern *pattern, const icu::UnicodeString &subject,
                                              TextRange within)
{
    if (!pattern)
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(subject, status));
    if (U_FAILURE(status))
        return nullptr;
    const TextRange region = clamped(within, subject.length());
    if (region.location != 0 || region.length != subject.length()) {
        matcher->region(int64_t(region.location), int64_t(region.end()), status);
        if (U_FAILURE(status))
            return nullptr;
    }
    return matcher;
}

TextMatch currentMatch(icu::RegexMatcher &matcher)
{
    UErrorCode status = U_ZERO_ERROR;
    TextMatch match;
    const int32_t start = matcher.start(status);
    const int32_t end = matcher.end(status);
    match.range = {start, end - start};
    const int32_t count = matcher.groupCount();
    match.groups.reserve(std::size_t(count));
    for (int32_t group = 1; group <= count; ++group) {
        const int32_t groupStart = matcher.start(group, status);
        const int32_t groupEnd = matcher.end(group, status);
        if (U_FAILURE(status) || groupStart < 0)
            match.groups.emplace_back(std::nullopt);
        else
            match.groups.emplace_back(TextRange{groupStart, groupEnd - groupStart});
    }
    return match;
}

} // namespace

std::optional<TextRange> TextMatch::group(int number) const
{
    if (number == 0)
        return range;
    if (number < 0 || std::size_t(number) > groups.size())
        return std::nullopt;
    return groups[std::size_t(number - 1)];
}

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
    return search(text, {0, text.size()});
}

bool TextPattern::search(const QString &text, TextRange within) const
{
    const icu::UnicodeString subject = aliasOf(text);
    const std::unique_ptr<icu::RegexMatcher> matcher = matcherFor(m_pattern.get(), subject, within);
    if (!matcher)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    const bool found = matcher->find(status);
    return U_SUCCESS(status) && found;
}

std::optional<TextMatch> TextPattern::firstMatch(const QString &text) const
{
    return firstMatch(text, {0, text.size()});
}

std::optional<TextMatch> TextPattern::firstMatch(const QString &text, TextRange within) const
{
    const icu::UnicodeString subject = aliasOf(text);
    const std::unique_ptr<icu::RegexMatcher> matcher = matcherFor(m_pattern.get(), subject, within);
    if (!matcher)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    if (!matcher->find(status) || U_FAILURE(status))
        return std::nullopt;
    return currentMatch(*matcher);
}

std::vector<TextMatch> TextPattern::matches(const QString &text) const
{
    return matches(text, {0, text.size()});
}

std::vector<TextMatch> TextPattern::matches(const QString &text, TextRange within) const
{
    std::vector<TextMatch> found;
    const icu::UnicodeString subject = aliasOf(text);
    const std::unique_ptr<icu::RegexMatcher> matcher = matcherFor(m_pattern.get(), subject, within);
    if (!matcher)
        return found;
    UErrorCode status = U_ZERO_ERROR;
    while (matcher->find(status) && U_SUCCESS(status))
        found.push_back(currentMatch(*matcher));
    return found;
}

QString TextPattern::replacingMatches(const QString &text, const QString &replacement) const
{
    const std::vector<TextMatch> found = matches(text);
    if (found.empty())
        return text;
    QString result;
    result.reserve(text.size());
    qsizetype copied = 0;
    for (const TextMatch &match : found) {
        result += QStringView(text).sliced(copied, match.range.location - copied);
        result += replacement;
        copied = match.range.end();
    }
    result += QStringView(text).sliced(copied);
    return result;
}

QString TextPattern::expandingMatches(const QString &text, const QString &replacementTemplate) const
{
    const icu::UnicodeString subject = aliasOf(text);
    const std::unique_ptr<icu::RegexMatcher> matcher = matcherFor(m_pattern.get(), subject, {0, text.size()});
    if (!matcher)
        return text;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString replaced = matcher->replaceAll(toIcu(replacementTemplate), status);
    if (U_FAILURE(status))
        return text;
    return fromIcu(replaced);
}

QString TextPattern::escaped(const QString &literal)
{
    QString pattern;
    pattern.reserve(literal.size() * 2);
    for (const QChar c : literal) {
        // ICU takes a backslash before any character that is not a letter or
        // a digit as that character itself; letters and digits after one
        // would mean classes and back references.
        if (c.unicode() < 0x80 && !c.isLetterOrNumber() && !c.isSpace())
            pattern += u'\\';
        pattern += c;
    }
    return pattern;
}

} // namespace Tessaline
