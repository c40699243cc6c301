#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

class QJsonValue;

namespace Tessaline::LanguageModel {

struct TemplateObject; // namespaces, macros and functions inside a render

// A value as chat templates see it: the JSON kinds (none, booleans, integers,
// floats, strings, lists, dictionaries with their insertion order) plus
// "undefined", which is what an unknown name or a missing key gives. Values
// are immutable; lists and dictionaries share their contents when copied.
class TemplateValue
{
public:
    using List = std::vector<TemplateValue>;
    using Dict = std::vector<std::pair<std::string, TemplateValue>>;

    enum class Type { undefined, none, boolean, integer, floating, string, list, dict, object };

    TemplateValue() = default; // undefined
    TemplateValue(bool value);
    TemplateValue(int value);
    TemplateValue(int64_t value);
    TemplateValue(double value);
    TemplateValue(std::string value);
    TemplateValue(std::string_view value);
    TemplateValue(const char *value);

    static TemplateValue none();
    // `hint` names what was missing, for the error when the value is used.
    static TemplateValue undefined(std::string hint = {});
    static TemplateValue list(List items);
    // A list that prints as a tuple, "(a, b)", and equals only tuples.
    static TemplateValue tuple(List items);
    // Later entries with an existing key replace the earlier value in place.
    static TemplateValue dict(Dict entries);
    static TemplateValue object(std::shared_ptr<TemplateObject> object);
    // JSON null becomes none; numbers that are whole and fit become integers.
    // Keys come in QJsonObject's (sorted) order; build dictionaries directly
    // where the order of keys matters to the output.
    static TemplateValue fromJson(const QJsonValue &json);

    [[nodiscard]] Type type() const;
    [[nodiscard]] bool isUndefined() const { return type() == Type::undefined; }
    [[nodiscard]] bool isNone() const { return type() == Type::none; }
    [[nodiscard]] bool isBool() const { return type() == Type::boolean; }
    [[nodiscard]] bool isInteger() const { return type() == Type::integer; }
    [[nodiscard]] bool isFloat() const { return type() == Type::floating; }
    [[nodiscard]] bool isString() const { return type() == Type::string; }
    [[nodiscard]] bool isList() const { return type() == Type::list; }
    [[nodiscard]] bool isDict() const { return type() == Type::dict; }
    [[nodiscard]] bool isObject() const { return type() == Type::object; }
    // Booleans count as numbers, as they do in the templates' language.
    [[nodiscard]] bool isNumber() const { return isBool() || isInteger() || isFloat(); }

    [[nodiscard]] bool asBool() const;     // the boolean itself (false for other kinds)
    [[nodiscard]] int64_t asInteger() const; // integers and booleans
    [[nodiscard]] double asDouble() const;   // any number
    [[nodiscard]] const std::string &asString() const; // empty for other kinds
    [[nodiscard]] const List &asList() const;          // empty for other kinds
    [[nodiscard]] const Dict &asDict() const;          // empty for other kinds
    [[nodiscard]] const std::shared_ptr<TemplateObject> &asObject() const;
    [[nodiscard]] const std::string &undefinedHint() const;
    [[nodiscard]] bool isTuple() const;
    // How deeply lists and dictionaries are nested in this value (0 for others).
    [[nodiscard]] int nesting() const;

    // The value under `key` of a dictionary, or nullptr.
    [[nodiscard]] const TemplateValue *find(std::string_view key) const;

private:
    struct Undefined
    {
        std::string hint;
    };
    struct None
    {
    };
    struct ListBox
    {
        List items;
        int nesting = 1;
        bool tuple = false;
    };
    struct DictBox
    {
        Dict entries;
        int nesting = 1;
    };
    using Storage = std::variant<Undefined, None, bool, int64_t, double, std::string, std::shared_ptr<const ListBox>,
                                 std::shared_ptr<const DictBox>, std::shared_ptr<TemplateObject>>;
    Storage m_value;
};

} // namespace Tessaline::LanguageModel
