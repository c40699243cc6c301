#pragma once

#include "LanguageModel/Text/TemplateValue.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Tessaline::LanguageModel {

// What a render creates beyond plain values: namespaces, macros, functions.
struct TemplateObject
{
    enum class Kind { space, macro, function };
    virtual ~TemplateObject() = default;
    [[nodiscard]] virtual Kind kind() const = 0;
    [[nodiscard]] virtual std::string repr() const = 0;
};

} // namespace Tessaline::LanguageModel

// How template values print, compare and change, the way the reference
// language (Python underneath Jinja) does it. Internal to the interpreter.
namespace Tessaline::LanguageModel::Jinja {

struct ValueError
{
    std::string message;
};

// Python's repr() of a float ("1.0", "1e+16", "0.0001", "inf").
std::string floatText(double value);
// str(): strings as they are, containers with their items' repr().
std::string toText(const TemplateValue &value);
std::string toRepr(const TemplateValue &value);
std::string typeName(const TemplateValue &value);

struct JsonOptions
{
    std::string indent; // none when `indented` is false
    bool indented = false;
    std::string itemSeparator = ", ";
    std::string keySeparator = ": ";
    bool sortKeys = false;
    bool ensureAscii = false;
};
// json.dumps(); throws ValueError for values JSON cannot hold.
std::string toJson(const TemplateValue &value, const JsonOptions &options);

bool isTrue(const TemplateValue &value);
bool equal(const TemplateValue &a, const TemplateValue &b);
// a < b; throws ValueError when the kinds cannot be ordered.
bool less(const TemplateValue &a, const TemplateValue &b);

// Code points of UTF-8 text, and back.
std::u32string codePoints(std::string_view text);
std::string fromCodePoints(std::u32string_view text);

// Python's str methods.
bool isPythonSpace(char32_t c);
std::string upper(std::string_view text);
std::string lower(std::string_view text);
std::string capitalize(std::string_view text);
std::string title(std::string_view text);
std::string strip(std::string_view text, const TemplateValue &chars, bool left, bool right);
std::vector<std::string> split(std::string_view text, const TemplateValue &separator, int64_t maxSplit, bool fromRight);
std::string replace(std::string_view text, std::string_view old, std::string_view replacement, int64_t count);
bool isLower(std::string_view text);
bool isUpper(std::string_view text);

} // namespace Tessaline::LanguageModel::Jinja
