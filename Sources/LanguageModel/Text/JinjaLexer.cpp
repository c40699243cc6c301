#include "LanguageModel/Text/JinjaLexer.h"

#include "LanguageModel/Text/Utf8.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>

namespace Tessaline::LanguageModel::Jinja::Lexing {

namespace {

// White space as the template language has it (Python's): the ASCII
// spaces, 0x1C to 0x1F, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028,
// U+2029, U+202F, U+205F and U+3000. The length in bytes of the white-space
// character that starts at `position` of the (valid UTF-8) text; 0 for any
// other character.
std::size_t spaceAt(std::string_view text, std::size_t position)
{
    if (position >= text.size())
        return 0;
    const auto lead = static_cast<unsigned char>(text[position]);
    if (lead < 0x80)
        return (lead == ' ' || (lead >= '\t' && lead <= '\r') || (lead >= 0x1C && lead <= 0x1F)) ? 1 : 0;
    if (lead != 0xC2 && lead != 0xE1 && lead != 0xE2 && lead != 0xE3)
        return 0;
    std::size_t end = position;
    const char32_t c = Utf8::next(text, end);
    const bool space = c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028
        || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
    return space ? end - position : 0;
}

// The length in bytes of the white-space character that ends at `end`; 0
// when the character there is another one.
std::size_t spaceBefore(std::string_view text, std::size_t end)
{
    for (std::size_t length = 1; length <= 3 && length <= end; ++length)
        if (spaceAt(text, end - length) == length)
            return length;
    return 0;
}

std::size_t skipSpace(std::string_view text, std::size_t position)
{
    while (const std::size_t length = spaceAt(text, position))
        position += length;
    return position;
}

void stripLeadingSpace(std::string &text)
{
    text.erase(0, skipSpace(text, 0));
}

void stripTrailingSpace(std::string &text)
{
    while (const std::size_t length = spaceBefore(text, text.size()))
        text.resize(text.size() - length);
}

bool isNameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

bool isNameChar(char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9');
}

} // namespace

std::string normalizedSource(std::string_view source)
{
    std::string out;
    out.reserve(source.size());
    for (std::size_t i = 0; i < source.size();) {
        const char c = source[i];
        if (c == '\r') {
            out.push_back('\n');
            i += (i + 1 < source.size() && source[i + 1] == '\n') ? 2 : 1;
        } else {
            out.push_back(c);
            ++i;
        }
    }
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}
Lexer::Lexer(std::string source)
    : m_source(std::move(source))
{
}

std::vector<Token> Lexer::run()
{
    const std::string &s = m_source;
    std::size_t position = 0;
    bool lineStarting = true;
    bool stripLeading = false;
    while (position <= s.size()) {
        const std::size_t start = findTagStart(position);
        std::string text = s.substr(position, (start == std::string::npos ? s.size() : start) - position);
        if (stripLeading) {
            stripLeadingSpace(text);
            stripLeading = false;
        }
        if (start == std::string::npos) {
            pushData(std::move(text));
            break;
        }
        const char kind = s[start + 1];
        const char modifier = start + 2 < s.size() ? s[start + 2] : '\0';
        if (modifier == '-') {
            stripTrailingSpace(text);
        } else if (modifier != '+' && kind != '{') {
            // Only white space from the last line break to the tag.
            const std::size_t newline = text.rfind('\n');
            const std::size_t lineStart = newline == std::string::npos ? 0 : newline + 1;
            if ((newline != std::string::npos || lineStarting) && skipSpace(text, lineStart) == text.size())
                text.erase(lineStart);
        }
        pushData(std::move(text));
        m_line = lineOf(start);
        std::size_t inside = start + 2 + ((modifier == '-' || modifier == '+') ? 1 : 0);
        std::size_t after = 0;
        bool stripAfter = false;
        if (kind == '#') {
            const std::size_t close = s.find("#}", inside);
            if (close == std::string::npos)
                throw SyntaxError{"A comment is not closed.", m_line};
            stripAfter = close > inside && s[close - 1] == '-';
            after = close + 2;
        } else {
            after = lexTag(inside, kind == '{', stripAfter);
        }
        if (stripAfter) {
            stripLeading = true;
            lineStarting = false;
        } else if (kind != '{' && after < s.size() && s[after] == '\n') {
            ++after; // trim_blocks
            lineStarting = true;
        } else {
            lineStarting = false;
        }
        if (kind == '%' && isRawBlock())
            after = lexRaw(after, stripLeading, lineStarting);
        position = after;
        if (position == s.size() && !stripLeading)
            break;
    }
    m_tokens.push_back({TokenType::end, {}, {}, lineOf(s.size())});
    return std::move(m_tokens);
}

std::size_t Lexer::findTagStart(std::size_t from) const
{
    for (std::size_t i = m_source.find('{', from); i != std::string::npos; i = m_source.find('{', i + 1)) {
        if (i + 1 < m_source.size() && (m_source[i + 1] == '{' || m_source[i + 1] == '%' || m_source[i + 1] == '#'))
            return i;
    }
    return std::string::npos;
}

int Lexer::lineOf(std::size_t position)
{
    m_lineCount += int(std::count(m_source.begin() + std::ptrdiff_t(m_lineCounted),
                                  m_source.begin() + std::ptrdiff_t(std::max(position, m_lineCounted)), '\n'));
    m_lineCounted = std::max(position, m_lineCounted);
    return m_lineCount;
}

void Lexer::pushData(std::string text)
{
    if (!text.empty())
        m_tokens.push_back({TokenType::data, std::move(text), {}, m_line});
}

bool Lexer::isRawBlock() const
{
    const std::size_t n = m_tokens.size();
    return n >= 3 && m_tokens[n - 1].type == TokenType::blockEnd && m_tokens[n - 2].type == TokenType::name
           && m_tokens[n - 2].text == "raw" && m_tokens[n - 3].type == TokenType::blockBegin;
}

std::size_t Lexer::lexRaw(std::size_t from, bool &stripLeading, bool &lineStarting)
{
    m_tokens.resize(m_tokens.size() - 3);
    for (std::size_t i = m_source.find("{%", from); i != std::string::npos; i = m_source.find("{%", i + 2)) {
        std::size_t j = i + 2;
        const bool stripBefore = j < m_source.size() && m_source[j] == '-';
        if (j < m_source.size() && (m_source[j] == '-' || m_source[j] == '+'))
            ++j;
        j = skipSpace(m_source, j);
        if (m_source.compare(j, 6, "endraw") != 0)
            continue;
        j = skipSpace(m_source, j + 6);
        bool stripAfter = false;
        if (j < m_source.size() && m_source[j] == '-') {
            stripAfter = true;
            ++j;
        }
        if (m_source.compare(j, 2, "%}") != 0)
            continue;
        std::string text = m_source.substr(from, i - from);
        if (stripLeading) {
            stripLeadingSpace(text);
            stripLeading = false;
        }
        if (stripBefore)
            stripTrailingSpace(text);
        pushData(std::move(text));
        j += 2;
        if (stripAfter) {
            stripLeading = true;
            lineStarting = false;
        } else if (j < m_source.size() && m_source[j] == '\n') {
            ++j;
            lineStarting = true;
        } else {
            lineStarting = false;
        }
        return j;
    }
    throw SyntaxError{"A raw block is not closed with endraw.", m_line};
}

std::size_t Lexer::lexTag(std::size_t position, bool isVariable, bool &stripAfter)
{
    const std::string &s = m_source;
    m_tokens.push_back({isVariable ? TokenType::variableBegin : TokenType::blockBegin, {}, {}, m_line});
    const char closing = isVariable ? '}' : '%';
    int depth = 0;
    while (true) {
        position = skipSpace(s, position);
        if (position >= s.size())
            throw SyntaxError{isVariable ? "An output tag is not closed with }}." : "A statement tag is not closed with %}.", m_line};
        const char c = s[position];
        if (depth == 0) {
            if (c == '-' && s.compare(position + 1, 2, std::string{closing, '}'}) == 0) {
                stripAfter = true;
                m_tokens.push_back({isVariable ? TokenType::variableEnd : TokenType::blockEnd, {}, {}, m_line});
                return position + 3;
            }
            if (c == closing && position + 1 < s.size() && s[position + 1] == '}') {
                m_tokens.push_back({isVariable ? TokenType::variableEnd : TokenType::blockEnd, {}, {}, m_line});
                return position + 2;
            }
        }
        if (isNameStart(c)) {
            std::size_t end = position;
            while (end < s.size() && isNameChar(s[end]) && !spaceAt(s, end))
                ++end;
            m_tokens.push_back({TokenType::name, s.substr(position, end - position), {}, m_line});
            position = end;
        } else if (c >= '0' && c <= '9') {
            position = lexNumber(position);
        } else if (c == '\'' || c == '"') {
            position = lexString(position);
        } else {
            static const std::array<std::string_view, 25> symbols = {
                "//", "**", "==", "!=", "<=", ">=", "+", "-", "*", "/", "%", "~", "<", ">", "=", "(", ")", "[", "]",
                "{", "}", ",", ".", ":", "|"};
            const auto match = std::find_if(symbols.begin(), symbols.end(),
                                            [&](std::string_view symbol) { return s.compare(position, symbol.size(), symbol) == 0; });
            if (match == symbols.end())
                throw SyntaxError{std::string("Unexpected character '") + c + "' in a tag.", m_line};
            if (*match == "(" || *match == "[" || *match == "{")
                ++depth;
            else if ((*match == ")" || *match == "]" || *match == "}") && depth > 0)
                --depth;
            m_tokens.push_back({TokenType::symbol, std::string(*match), {}, m_line});
            position += match->size();
        }
    }
}

std::size_t Lexer::lexNumber(std::size_t position)
{
    const std::string &s = m_source;
    std::size_t end = position;
    std::string digits;
    const auto readDigits = [&] {
        while (end < s.size() && ((s[end] >= '0' && s[end] <= '9') || (s[end] == '_' && end + 1 < s.size() && s[end + 1] >= '0' && s[end + 1] <= '9'))) {
            if (s[end] != '_')
                digits.push_back(s[end]);
            ++end;
        }
    };
    readDigits();
    bool floating = false;
    if (end + 1 < s.size() && s[end] == '.' && s[end + 1] >= '0' && s[end + 1] <= '9') {
        floating = true;
        digits.push_back('.');
        ++end;
        readDigits();
    }
    if (end < s.size() && (s[end] == 'e' || s[end] == 'E')) {
        std::size_t exponent = end + 1;
        if (exponent < s.size() && (s[exponent] == '+' || s[exponent] == '-'))
            ++exponent;
        if (exponent < s.size() && s[exponent] >= '0' && s[exponent] <= '9') {
            floating = true;
            digits += s.substr(end, exponent - end);
            end = exponent;
            readDigits();
        }
    }
    if (floating) {
        double value = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), value);
        m_tokens.push_back({TokenType::floating, digits, value, m_line});
    } else {
        int64_t value = 0;
        const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (result.ec != std::errc())
            throw SyntaxError{"The number " + digits + " is too large.", m_line};
        m_tokens.push_back({TokenType::integer, digits, value, m_line});
    }
    return end;
}

std::size_t Lexer::lexString(std::size_t position)
{
    const std::string &s = m_source;
    const char quote = s[position];
    std::string value;
    std::size_t i = position + 1;
    const auto hex = [&](std::size_t at, int count) -> std::optional<char32_t> {
        if (at + std::size_t(count) > s.size())
            return std::nullopt;
        char32_t code = 0;
        for (int k = 0; k < count; ++k) {
            const char h = s[at + std::size_t(k)];
            const int digit = (h >= '0' && h <= '9') ? h - '0' : (h >= 'a' && h <= 'f') ? h - 'a' + 10 : (h >= 'A' && h <= 'F') ? h - 'A' + 10 : -1;
            if (digit < 0)
                return std::nullopt;
            code = code * 16 + char32_t(digit);
        }
        return code;
    };
    while (true) {
        if (i >= s.size())
            throw SyntaxError{"A string is not closed.", m_line};
        const char c = s[i];
        if (c == quote) {
            ++i;
            break;
        }
        if (c != '\\') {
            value.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 >= s.size())
            throw SyntaxError{"A string is not closed.", m_line};
        const char e = s[i + 1];
        i += 2;
        switch (e) {
        case 'n': value.push_back('\n'); break;
        case 't': value.push_back('\t'); break;
        case 'r': value.push_back('\r'); break;
        case '\\': value.push_back('\\'); break;
        case '\'': value.push_back('\''); break;
        case '"': value.push_back('"'); break;
        case 'a': value.push_back('\a'); break;
        case 'b': value.push_back('\b'); break;
        case 'f': value.push_back('\f'); break;
        case 'v': value.push_back('\v'); break;
        case '\n': break;
        case 'x':
        case 'u':
        case 'U': {
            const int count = e == 'x' ? 2 : e == 'u' ? 4 : 8;
            const auto code = hex(i, count);
            if (!code || *code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF))
                throw SyntaxError{"A string has an invalid \\" + std::string(1, e) + " escape.", m_line};
            Utf8::append(value, *code);
            i += std::size_t(count);
            break;
        }
        default:
            if (e >= '0' && e <= '7') {
                char32_t code = char32_t(e - '0');
                for (int k = 0; k < 2 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++k, ++i)
                    code = code * 8 + char32_t(s[i] - '0');
                Utf8::append(value, code);
            } else {
                value.push_back('\\');
                value.push_back(e);
            }
        }
    }
    m_tokens.push_back({TokenType::string, value, TemplateValue(value), m_line});
    return i;
}

} // namespace Tessaline::LanguageModel::Jinja::Lexing
