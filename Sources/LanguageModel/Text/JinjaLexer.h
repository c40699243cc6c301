#pragma once

#include "LanguageModel/Text/TemplateValue.h"

#include <string>
#include <string_view>
#include <vector>

// The template language's lexer: a template's source as a list of tokens
// (text between tags, and the names, literals and symbols inside them).
// Internal to the template interpreter.
namespace Tessaline::LanguageModel::Jinja::Lexing {

struct SyntaxError
{
    std::string message;
    int line;
};

enum class TokenType { data, variableBegin, variableEnd, blockBegin, blockEnd, name, string, integer, floating, symbol, end };

struct Token
{
    TokenType type;
    std::string text; // data, name, symbol, or the string's value
    TemplateValue value;
    int line;
};

// The template language's line breaks are "\n", "\r\n" and "\r"; each
// becomes "\n", and one trailing line break is dropped. Every other
// character (U+2028, U+0085, a form feed, …) is text and stays as written.
std::string normalizedSource(std::string_view source);

class Lexer
{
public:
    explicit Lexer(std::string source);
    std::vector<Token> run();

private:
    std::size_t findTagStart(std::size_t from) const;
    int lineOf(std::size_t position);
    void pushData(std::string text);
    bool isRawBlock() const;

    // The text up to {% endraw %} is kept as it is.
    std::size_t lexRaw(std::size_t from, bool &stripLeading, bool &lineStarting);

    // Reads the tokens of one {{ … }} or {% … %} tag and returns the position after it.
    std::size_t lexTag(std::size_t position, bool isVariable, bool &stripAfter);
    std::size_t lexNumber(std::size_t position);

    // String literals take the escapes of Python's unicode_escape codec;
    // an unknown escape stays as written.
    std::size_t lexString(std::size_t position);

    std::string m_source;
    std::vector<Token> m_tokens;
    int m_line = 1;
    int m_lineCount = 1;
    std::size_t m_lineCounted = 0;
};


} // namespace Tessaline::LanguageModel::Jinja::Lexing
