#pragma once

#include <QString>

#include <unicode/uversion.h>

#include <memory>
#include <optional>
#include <vector>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace Tessaline {

// A stretch of a text in UTF-16 code units, the unit of QString and of ICU.
struct TextRange
{
    qsizetype location = 0;
    qsizetype length = 0;

    [[nodiscard]] qsizetype end() const { return location + length; }
    // Whether the two share at least one code unit.
    [[nodiscard]] bool overlaps(const TextRange &other) const
    {
        return location < other.end() && other.location < end();
    }
    friend bool operator==(const TextRange &, const TextRange &) = default;
};

// One match of a pattern: its range and the range of each capture group
// (nothing for a group that took no part in the match).
struct TextMatch
{
    TextRange range;
    // Group n is groups[n - 1].
    std::vector<std::optional<TextRange>> groups;

    // Group 0 is the whole match; nothing for a group that did not match or
    // does not exist.
    [[nodiscard]] std::optional<TextRange> group(int number) const;
};

// One of the system's text rules: an ICU regular expression, compiled once
// and searched anywhere in a text (unless it anchors itself), with no
// locale. Searching only reads the compiled pattern, so one instance may
// serve every thread. A pattern that does not compile matches nothing.
//
// Every search may be limited to a part of the text (`within`), which then
// behaves as if it were the whole text: "^" and "$" match at its ends and
// "\b" and look-arounds see nothing beyond them. Ranges in results are
// ranges of the whole text.
class TextPattern
{
public:
    enum class Options {
        none,
        caseInsensitive,
    };

    explicit TextPattern(const QString &source, Options options = Options::none);
    TextPattern(TextPattern &&) noexcept;
    TextPattern &operator=(TextPattern &&) noexcept;
    ~TextPattern();

    [[nodiscard]] bool isValid() const { return m_pattern != nullptr; }
    [[nodiscard]] bool search(const QString &text) const;
    [[nodiscard]] bool search(const QString &text, TextRange within) const;

    // The first match, or nothing.
    [[nodiscard]] std::optional<TextMatch> firstMatch(const QString &text) const;
    [[nodiscard]] std::optional<TextMatch> firstMatch(const QString &text, TextRange within) const;
    // Every match, left to right, none overlapping.
    [[nodiscard]] std::vector<TextMatch> matches(const QString &text) const;
    [[nodiscard]] std::vector<TextMatch> matches(const QString &text, TextRange within) const;

    // The text with every match replaced by `replacement` taken literally
    // ("$1" and "\" are inserted as they stand).
    [[nodiscard]] QString replacingMatches(const QString &text, const QString &replacement) const;
    // The text with every match replaced by `replacementTemplate` as ICU
    // expands it: "$1" is capture group 1 (empty when the group took no part
    // in the match), "\$" a dollar sign.
    [[nodiscard]] QString expandingMatches(const QString &text, const QString &replacementTemplate) const;

    // `literal` as a pattern that matches exactly that text: every character
    // that means something to the pattern syntax is quoted.
    [[nodiscard]] static QString escaped(const QString &literal);

private:
    std::unique_ptr<icu::RegexPattern> m_pattern;
};

} // namespace Tessaline
