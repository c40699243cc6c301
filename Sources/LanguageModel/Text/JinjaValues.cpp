#include "LanguageModel/Text/JinjaValues.h"

#include "LanguageModel/Text/Utf8.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace Tessaline::LanguageModel::Jinja {

namespace {

constexpr int maximumNesting = 256;

// Guards the recursion of printing and comparing against values that
// contain themselves through a namespace.
struct Descent
{
    Descent()
    {
        if (++depth() > maximumNesting) {
            --depth();
            throw ValueError{"A value is nested too deeply."};
        }
    }
    ~Descent() { --depth(); }
    Descent(const Descent &) = delete;
    Descent &operator=(const Descent &) = delete;
    static int &depth()
    {
        thread_local int value = 0;
        return value;
    }
};

void appendHex(std::string &out, char32_t c, int digits, char prefix)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "\\%c%0*x", prefix, digits, unsigned(c));
    out += buffer;
}

bool isPrintable(char32_t c)
{
    if (c == ' ')
        return true;
    switch (u_charType(UChar32(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
        return false;
    default:
        return true;
    }
}

std::string stringRepr(std::string_view text)
{
    const bool hasSingle = text.find('\'') != std::string_view::npos;
    const bool hasDouble = text.find('"') != std::string_view::npos;
    const char quote = hasSingle && !hasDouble ? '"' : '\'';
    std::string out(1, quote);
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = Utf8::next(text, i);
        if (c == char32_t(quote) || c == '\\') {
            out.push_back('\\');
            out.push_back(char(c));
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            appendHex(out, c, 2, 'x');
        } else if (c < 0x7F || isPrintable(c)) {
            Utf8::append(out, c);
        } else if (c <= 0xFF) {
            appendHex(out, c, 2, 'x');
        } else if (c <= 0xFFFF) {
            appendHex(out, c, 4, 'u');
        } else {
            appendHex(out, c, 8, 'U');
        }
    }
    out.push_back(quote);
    return out;
}

std::string sequenceRepr(const TemplateValue &value)
{
    Descent descent;
    const auto &items = value.asList();
    std::string out = value.isTuple() ? "(" : "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i)
            out += ", ";
        out += toRepr(items[i]);
    }
    if (value.isTuple() && items.size() == 1)
        out += ",";
    out += value.isTuple() ? ")" : "]";
    return out;
}

std::string dictRepr(const TemplateValue &value)
{
    Descent descent;
    std::string out = "{";
    bool first = true;
    for (const auto &[key, item] : value.asDict()) {
        if (!first)
            out += ", ";
        first = false;
        out += stringRepr(key) + ": " + toRepr(item);
    }
    return out + "}";
}

void jsonString(std::string &out, std::string_view text, bool ensureAscii)
{
    out.push_back('"');
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = Utf8::next(text, i);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20 || (ensureAscii && c >= 0x7F)) {
                if (c >= 0x10000) {
                    const char32_t v = c - 0x10000;
                    appendHex(out, 0xD800 + (v >> 10), 4, 'u');
                    appendHex(out, 0xDC00 + (v & 0x3FF), 4, 'u');
                } else {
                    appendHex(out, c, 4, 'u');
                }
            } else {
                Utf8::append(out, c);
            }
        }
    }
    out.push_back('"');
}

void jsonValue(std::string &out, const TemplateValue &value, const JsonOptions &options, int level)
{
    Descent descent;
    const auto newline = [&](int depth) {
        out.push_back('\n');
        for (int i = 0; i < depth; ++i)
            out += options.indent;
    };
    const std::string itemSeparator = options.indented && options.itemSeparator == ", " ? std::string(",") : options.itemSeparator;
    switch (value.type()) {
    case TemplateValue::Type::none:
        out += "null";
        return;
    case TemplateValue::Type::boolean:
        out += value.asBool() ? "true" : "false";
        return;
    case TemplateValue::Type::integer:
        out += std::to_string(value.asInteger());
        return;
    case TemplateValue::Type::floating: {
        const double d = value.asDouble();
        out += std::isnan(d) ? "NaN" : std::isinf(d) ? (d > 0 ? "Infinity" : "-Infinity") : floatText(d);
        return;
    }
    case TemplateValue::Type::string:
        jsonString(out, value.asString(), options.ensureAscii);
        return;
    case TemplateValue::Type::list: {
        const auto &items = value.asList();
        if (items.empty()) {
            out += "[]";
            return;
        }
        out.push_back('[');
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i)
                out += itemSeparator;
            if (options.indented)
                newline(level + 1);
            jsonValue(out, items[i], options, level + 1);
        }
        if (options.indented)
            newline(level);
        out.push_back(']');
        return;
    }
    case TemplateValue::Type::dict: {
        TemplateValue::Dict entries = value.asDict();
        if (entries.empty()) {
            out += "{}";
            return;
        }
        if (options.sortKeys)
            std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        out.push_back('{');
        bool first = true;
        for (const auto &[key, item] : entries) {
            if (!first)
                out += itemSeparator;
            first = false;
            if (options.indented)
                newline(level + 1);
            jsonString(out, key, options.ensureAscii);
            out += options.keySeparator;
            jsonValue(out, item, options, level + 1);
        }
        if (options.indented)
            newline(level);
        out.push_back('}');
        return;
    }
    case TemplateValue::Type::undefined:
    case TemplateValue::Type::object:
        break;
    }
    throw ValueError{"Object of type " + typeName(value) + " is not JSON serializable."};
}

icu::UnicodeString unicode(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
}

std::string utf8(const icu::UnicodeString &text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string titleOf(char32_t c)
{
    icu::UnicodeString one{static_cast<UChar32>(c)};
    return utf8(one.toTitle(nullptr, icu::Locale::getRoot(), U_TITLECASE_NO_LOWERCASE | U_TITLECASE_NO_BREAK_ADJUSTMENT));
}

} // namespace

std::string floatText(double value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string scientific(buffer, result.ptr);
    // "d.ddde±XX": the shortest digits that read back as the same double.
    const auto e = scientific.find('e');
    const bool negative = scientific[0] == '-';
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < e; ++i)
        if (scientific[i] != '.')
            digits.push_back(scientific[i]);
    const int exponent = std::stoi(scientific.substr(e + 1));
    std::string out = negative ? "-" : "";
    if (exponent >= -5 + 1 && exponent < 16) {
        if (exponent < 0) {
            out += "0." + std::string(std::size_t(-exponent - 1), '0') + digits;
        } else if (std::size_t(exponent) + 1 >= digits.size()) {
            out += digits + std::string(std::size_t(exponent) + 1 - digits.size(), '0') + ".0";
        } else {
            out += digits.substr(0, std::size_t(exponent) + 1) + "." + digits.substr(std::size_t(exponent) + 1);
        }
        return out;
    }
    out += digits.substr(0, 1);
    if (digits.size() > 1)
        out += "." + digits.substr(1);
    char tail[16];
    std::snprintf(tail, sizeof tail, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return out + tail;
}

std::string typeName(const TemplateValue &value)
{
    switch (value.type()) {
    case TemplateValue::Type::undefined: return "Undefined";
    case TemplateValue::Type::none: return "NoneType";
    case TemplateValue::Type::boolean: return "bool";
    case TemplateValue::Type::integer: return "int";
    case TemplateValue::Type::floating: return "float";
    case TemplateValue::Type::string: return "str";
    case TemplateValue::Type::list: return value.isTuple() ? "tuple" : "list";
    case TemplateValue::Type::dict: return "dict";
    case TemplateValue::Type::object:
        switch (value.asObject()->kind()) {
        case TemplateObject::Kind::space: return "Namespace";
        case TemplateObject::Kind::macro: return "Macro";
        case TemplateObject::Kind::function: return "function";
        }
    }
    return "object";
}

std::string toText(const TemplateValue &value)
{
    switch (value.type()) {
    case TemplateValue::Type::undefined: return {};
    case TemplateValue::Type::string: return value.asString();
    default: return toRepr(value);
    }
}

std::string toRepr(const TemplateValue &value)
{
    switch (value.type()) {
    case TemplateValue::Type::undefined: return "Undefined";
    case TemplateValue::Type::none: return "None";
    case TemplateValue::Type::boolean: return value.asBool() ? "True" : "False";
    case TemplateValue::Type::integer: return std::to_string(value.asInteger());
    case TemplateValue::Type::floating: return floatText(value.asDouble());
    case TemplateValue::Type::string: return stringRepr(value.asString());
    case TemplateValue::Type::list: return sequenceRepr(value);
    case TemplateValue::Type::dict: return dictRepr(value);
    case TemplateValue::Type::object: {
        Descent descent;
        return value.asObject()->repr();
    }
    }
    return {};
}

std::string toJson(const TemplateValue &value, const JsonOptions &options)
{
    std::string out;
    jsonValue(out, value, options, 0);
    return out;
}

bool isTrue(const TemplateValue &value)
{
    switch (value.type()) {
    case TemplateValue::Type::undefined:
    case TemplateValue::Type::none: return false;
    case TemplateValue::Type::boolean: return value.asBool();
    case TemplateValue::Type::integer: return value.asInteger() != 0;
    case TemplateValue::Type::floating: return value.asDouble() != 0;
    case TemplateValue::Type::string: return !value.asString().empty();
    case TemplateValue::Type::list: return !value.asList().empty();
    case TemplateValue::Type::dict: return !value.asDict().empty();
    case TemplateValue::Type::object: return true;
    }
    return false;
}

bool equal(const TemplateValue &a, const TemplateValue &b)
{
    if (a.isNumber() && b.isNumber()) {
        if (a.isFloat() || b.isFloat())
            return a.asDouble() == b.asDouble();
        return a.asInteger() == b.asInteger();
    }
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case TemplateValue::Type::undefined:
    case TemplateValue::Type::none: return true;
    case TemplateValue::Type::string: return a.asString() == b.asString();
    case TemplateValue::Type::list: {
        if (a.isTuple() != b.isTuple() || a.asList().size() != b.asList().size())
            return false;
        Descent descent;
        for (std::size_t i = 0; i < a.asList().size(); ++i)
            if (!equal(a.asList()[i], b.asList()[i]))
                return false;
        return true;
    }
    case TemplateValue::Type::dict: {
        if (a.asDict().size() != b.asDict().size())
            return false;
        Descent descent;
        for (const auto &[key, item] : a.asDict()) {
            const TemplateValue *other = b.find(key);
            if (!other || !equal(item, *other))
                return false;
        }
        return true;
    }
    case TemplateValue::Type::object: return a.asObject() == b.asObject();
    default: return false;
    }
}

bool less(const TemplateValue &a, const TemplateValue &b)
{
    if (a.isNumber() && b.isNumber()) {
        if (a.isFloat() || b.isFloat())
            return a.asDouble() < b.asDouble();
        return a.asInteger() < b.asInteger();
    }
    if (a.isString() && b.isString())
        return a.asString() < b.asString(); // UTF-8 byte order is code point order
    if (a.isList() && b.isList() && a.isTuple() == b.isTuple()) {
        Descent descent;
        const auto &x = a.asList();
        const auto &y = b.asList();
        for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
            if (equal(x[i], y[i]))
                continue;
            return less(x[i], y[i]);
        }
        return x.size() < y.size();
    }
    throw ValueError{"'<' not supported between instances of '" + typeName(a) + "' and '" + typeName(b) + "'."};
}

std::u32string codePoints(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();)
        out.push_back(Utf8::next(text, i));
    return out;
}

std::string fromCodePoints(std::u32string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char32_t c : text)
        Utf8::append(out, c);
    return out;
}

bool isPythonSpace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680
           || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string upper(std::string_view text)
{
    return utf8(unicode(text).toUpper(icu::Locale::getRoot()));
}

std::string lower(std::string_view text)
{
    return utf8(unicode(text).toLower(icu::Locale::getRoot()));
}

std::string capitalize(std::string_view text)
{
    if (text.empty())
        return {};
    std::size_t i = 0;
    const char32_t first = Utf8::next(text, i);
    return titleOf(first) + lower(text.substr(i));
}

std::string title(std::string_view text)
{
    std::string out;
    bool previousCased = false;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = Utf8::next(text, i);
        out += previousCased ? lower(text.substr(start, i - start)) : titleOf(c);
        previousCased = u_hasBinaryProperty(UChar32(c), UCHAR_CASED);
    }
    return out;
}

std::string strip(std::string_view text, const TemplateValue &chars, bool left, bool right)
{
    const std::u32string points = codePoints(text);
    const std::u32string set = chars.isString() ? codePoints(chars.asString()) : std::u32string();
    const auto strips = [&](char32_t c) {
        return chars.isString() ? set.find(c) != std::u32string::npos : isPythonSpace(c);
    };
    std::size_t begin = 0, end = points.size();
    while (left && begin < end && strips(points[begin]))
        ++begin;
    while (right && end > begin && strips(points[end - 1]))
        --end;
    return fromCodePoints(std::u32string_view(points).substr(begin, end - begin));
}

std::vector<std::string> split(std::string_view text, const TemplateValue &separator, int64_t maxSplit, bool fromRight)
{
    std::vector<std::string> parts;
    if (separator.isString()) {
        const std::string &sep = separator.asString();
        if (sep.empty())
            throw ValueError{"empty separator"};
        if (!fromRight) {
            std::size_t start = 0;
            while (maxSplit < 0 || int64_t(parts.size()) < maxSplit) {
                const std::size_t at = text.find(sep, start);
                if (at == std::string_view::npos)
                    break;
                parts.emplace_back(text.substr(start, at - start));
                start = at + sep.size();
            }
            parts.emplace_back(text.substr(start));
        } else {
            std::size_t end = text.size();
            while (maxSplit < 0 || int64_t(parts.size()) < maxSplit) {
                if (end < sep.size())
                    break;
                const std::size_t at = text.rfind(sep, end - sep.size());
                if (at == std::string_view::npos)
                    break;
                parts.emplace_back(text.substr(at + sep.size(), end - at - sep.size()));
                end = at;
            }
            parts.emplace_back(text.substr(0, end));
            std::reverse(parts.begin(), parts.end());
        }
        return parts;
    }
    // Runs of white space, with none at the ends.
    const std::u32string points = codePoints(text);
    if (!fromRight) {
        std::size_t i = 0;
        while (true) {
            while (i < points.size() && isPythonSpace(points[i]))
                ++i;
            if (i >= points.size())
                break;
            if (maxSplit >= 0 && int64_t(parts.size()) == maxSplit) {
                std::size_t end = points.size();
                while (end > i && isPythonSpace(points[end - 1]))
                    --end;
                parts.push_back(fromCodePoints(std::u32string_view(points).substr(i, end - i)));
                break;
            }
            std::size_t j = i;
            while (j < points.size() && !isPythonSpace(points[j]))
                ++j;
            parts.push_back(fromCodePoints(std::u32string_view(points).substr(i, j - i)));
            i = j;
        }
    } else {
        std::size_t end = points.size();
        while (true) {
            while (end > 0 && isPythonSpace(points[end - 1]))
                --end;
            if (end == 0)
                break;
            if (maxSplit >= 0 && int64_t(parts.size()) == maxSplit) {
                std::size_t begin = 0;
                while (begin < end && isPythonSpace(points[begin]))
                    ++begin;
                parts.push_back(fromCodePoints(std::u32string_view(points).substr(begin, end - begin)));
                break;
            }
            std::size_t begin = end;
            while (begin > 0 && !isPythonSpace(points[begin - 1]))
                --begin;
            parts.push_back(fromCodePoints(std::u32string_view(points).substr(begin, end - begin)));
            end = begin;
        }
        std::reverse(parts.begin(), parts.end());
    }
    return parts;
}

std::string replace(std::string_view text, std::string_view old, std::string_view replacement, int64_t count)
{
    std::string out;
    int64_t done = 0;
    if (old.empty()) {
        // Python puts the replacement before every character and at the end.
        for (std::size_t i = 0; i < text.size();) {
            if (count < 0 || done < count) {
                out += replacement;
                ++done;
            }
            const std::size_t start = i;
            Utf8::next(text, i);
            out += text.substr(start, i - start);
        }
        if (count < 0 || done < count)
            out += replacement;
        return out;
    }
    std::size_t start = 0;
    while (count < 0 || done < count) {
        const std::size_t at = text.find(old, start);
        if (at == std::string_view::npos)
            break;
        out += text.substr(start, at - start);
        out += replacement;
        start = at + old.size();
        ++done;
    }
    out += text.substr(start);
    return out;
}

bool isLower(std::string_view text)
{
    bool cased = false;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = UChar32(Utf8::next(text, i));
        if (u_isUUppercase(c) || u_istitle(c))
            return false;
        cased = cased || u_isULowercase(c);
    }
    return cased;
}

bool isUpper(std::string_view text)
{
    bool cased = false;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = UChar32(Utf8::next(text, i));
        if (u_isULowercase(c) || u_istitle(c))
            return false;
        cased = cased || u_isUUppercase(c);
    }
    return cased;
}

} // namespace Tessaline::LanguageModel::Jinja
