#pragma once

#include <QString>

#include <unicode/uversion.h>

#include <memory>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace Tessaline {

// One of the system's text rules: an ICU regular expression, compiled once
// and searched anywhere in a text (unless it anchors itself), with no
// locale. Searching only reads the compiled pattern, so one instance may
// serve every thread. A pattern that does not compile matches nothing.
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

private:
    std::unique_ptr<icu::RegexPattern> m_pattern;
};

} // namespace Tessaline
