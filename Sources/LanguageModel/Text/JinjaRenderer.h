#pragma once

#include "LanguageModel/Text/JinjaSyntax.h"
#include "LanguageModel/Text/JinjaValues.h"
#include "LanguageModel/Text/Utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <unordered_map>

// The template interpreter's renderer: one instance per render, walking the
// syntax tree with its limits. Internal to the template interpreter; its
// members live in JinjaRenderer.cpp (statements and limits),
// JinjaExpressions.cpp (expressions and methods) and JinjaFilters.cpp
// (globals, filters and tests).
namespace Tessaline::LanguageModel::Jinja::Rendering {

using Kind = TemplateError::Kind;
using Type = TemplateValue::Type;

struct Failure
{
    Kind kind;
    std::string message;
};

[[noreturn]] inline void fail(std::string message)
{
    throw Failure{Kind::render, std::move(message)};
}

struct Arguments
{
    std::vector<TemplateValue> positional;
    std::vector<std::pair<std::string, TemplateValue>> keywords;

    // The argument at `index` or named `name`, else `fallback`.
    [[nodiscard]] TemplateValue get(std::size_t index, std::string_view name, TemplateValue fallback = {}) const
    {
        if (index < positional.size())
            return positional[index];
        for (const auto &[key, value] : keywords)
            if (key == name)
                return value;
        return fallback;
    }
};

class Renderer;
using Function = std::function<TemplateValue(Renderer &, const Arguments &)>;

struct FunctionObject final : TemplateObject
{
    FunctionObject(std::string functionName, Function body)
        : name(std::move(functionName))
        , call(std::move(body))
    {
    }
    Kind kind() const override { return Kind::function; }
    std::string repr() const override { return "<function " + name + ">"; }
    std::string name;
    Function call;
};

struct NamespaceObject final : TemplateObject
{
    Kind kind() const override { return Kind::space; }
    std::string repr() const override { return "<Namespace " + toRepr(TemplateValue::dict(attributes)) + ">"; }
    TemplateValue::Dict attributes;
};

struct Frame
{
    std::unordered_map<std::string, TemplateValue> variables;
    std::shared_ptr<Frame> parent;
};
using FramePtr = std::shared_ptr<Frame>;

struct MacroObject final : TemplateObject
{
    Kind kind() const override { return Kind::macro; }
    std::string repr() const override { return "<Macro '" + node->text + "'>"; }
    const Node *node = nullptr;
    FramePtr closure;
};

inline TemplateValue function(std::string name, Function body)
{
    return TemplateValue::object(std::make_shared<FunctionObject>(std::move(name), std::move(body)));
}

[[noreturn]] inline void failUndefined(const TemplateValue &value)
{
    fail(value.undefinedHint().empty() ? std::string("A value is undefined.") : value.undefinedHint());
}

inline void requireDefined(const TemplateValue &value)
{
    if (value.isUndefined())
        failUndefined(value);
}

inline int64_t integerArgument(const TemplateValue &value, const char *what)
{
    requireDefined(value);
    if (!value.isInteger() && !value.isBool())
        fail(std::string("'") + typeName(value) + "' object cannot be interpreted as an integer (" + what + ").");
    return value.asInteger();
}

enum class Flow { normal, breakLoop, continueLoop };

// Python's slice rules for a sequence of `length` items.
inline std::vector<std::size_t> sliceIndices(int64_t length, const TemplateValue &startValue, const TemplateValue &stopValue,
                                      const TemplateValue &stepValue)
{
    const auto number = [](const TemplateValue &v) -> std::optional<int64_t> {
        if (v.isUndefined() || v.isNone())
            return std::nullopt;
        return integerArgument(v, "slice");
    };
    const int64_t step = number(stepValue).value_or(1);
    if (step == 0)
        fail("slice step cannot be zero");
    const auto adjust = [&](std::optional<int64_t> v, bool isStart) -> int64_t {
        if (!v)
            return step < 0 ? (isStart ? length - 1 : -1) : (isStart ? 0 : length);
        int64_t i = *v;
        if (i < 0) {
            i += length;
            if (i < 0)
                i = step < 0 ? -1 : 0;
        } else if (i >= length) {
            i = step < 0 ? length - 1 : length;
        }
        return i;
    };
    const int64_t start = adjust(number(startValue), true);
    const int64_t stop = adjust(number(stopValue), false);
    std::vector<std::size_t> indices;
    for (int64_t i = start; step > 0 ? i < stop : i > stop; i += step)
        indices.push_back(std::size_t(i));
    return indices;
}

inline const std::vector<std::string_view> &stringMethods()
{
    static const std::vector<std::string_view> names = {"strip", "lstrip", "rstrip", "startswith", "endswith", "split", "rsplit",
                                                        "upper", "lower", "replace", "title", "capitalize"};
    return names;
}

inline bool isDictMethod(std::string_view name)
{
    return name == "get" || name == "items" || name == "keys" || name == "values";
}

// Methods that change a dictionary: reading them gives nothing, as the
// reference's immutable sandbox does.
inline bool isMutatingDictMethod(std::string_view name)
{
    return name == "pop" || name == "popitem" || name == "setdefault" || name == "update" || name == "clear" || name == "copy"
           || name == "fromkeys";
}

class Renderer
{
public:
    explicit Renderer(const TemplateLimits &limits);
    ~Renderer();
    Renderer(const Renderer &) = delete;
    Renderer &operator=(const Renderer &) = delete;
    std::string run(const Body &body, const TemplateValue::Dict &variables);

    // --- Limits -------------------------------------------------------------

    void tick(std::size_t count = 1);
    void checkSize(std::size_t bytes) const;
    TemplateValue checked(TemplateValue value) const;
    TemplateValue makeList(TemplateValue::List items);
    TemplateValue makeString(std::string text) const;

    // --- Statements ---------------------------------------------------------

    Flow renderBody(const Body &body, const FramePtr &frame, std::string &out);
    void append(std::string &out, std::string_view text) const;
    Flow renderNode(const Node &node, const FramePtr &frame, std::string &out);
    void assign(const std::vector<std::string> &targets, const TemplateValue &value, Frame &frame);
    TemplateValue::List iterate(const TemplateValue &value);
    void renderLoop(const Node &node, const FramePtr &frame, std::string &out);

    // --- Expressions --------------------------------------------------------

    static TemplateValue lookUp(const std::string &name, const Frame &frame);
    TemplateValue evaluate(const Expr &expr, const FramePtr &frame);
    Arguments arguments(const Expr &expr, const FramePtr &frame, std::size_t first);
    TemplateValue attribute(const TemplateValue &target, const std::string &name);
    TemplateValue subscript(const TemplateValue &target, const TemplateValue &key);
    TemplateValue slice(const TemplateValue &target, const TemplateValue &start, const TemplateValue &stop, const TemplateValue &step);
    TemplateValue call(const TemplateValue &callee, const Arguments &arguments);
    TemplateValue callMacro(const MacroObject &macro, const Arguments &arguments);
    bool compare(Op op, const TemplateValue &left, const TemplateValue &right);
    bool contains(const TemplateValue &container, const TemplateValue &item);
    TemplateValue arithmetic(Op op, const TemplateValue &a, const TemplateValue &b);
    static int64_t floorDivide(int64_t a, int64_t b);
    TemplateValue repeat(const TemplateValue &value, int64_t times);

    // --- Methods of strings and dictionaries --------------------------------

    TemplateValue method(const TemplateValue &receiver, const std::string &name);
    TemplateValue callMethod(const TemplateValue &receiver, const std::string &name, const Arguments &arguments);

    // --- Globals ------------------------------------------------------------

    void installGlobals(Frame &globals);

    // --- Filters ------------------------------------------------------------

    TemplateValue attributePath(const TemplateValue &item, const std::string &path);
    std::size_t length(const TemplateValue &value);
    // select / reject / selectattr / rejectattr.
    TemplateValue selectItems(const TemplateValue &sequence, const Arguments &arguments, bool byAttribute, bool keep);
    static bool isKnownTest(const std::string &name);
    // The reference renderer's tojson(x, ensure_ascii=False, indent=None,
    // separators=None, sort_keys=False).
    JsonOptions jsonOptions(const Arguments &arguments);
    TemplateValue toInteger(const TemplateValue &value, const TemplateValue &fallback);
    TemplateValue toFloat(const TemplateValue &value, const TemplateValue &fallback);
    TemplateValue applyFilter(const std::string &name, const TemplateValue &value, const Arguments &arguments);

    // --- Tests --------------------------------------------------------------

    bool applyTest(const std::string &name, const TemplateValue &value, const Arguments &arguments);

private:
    const TemplateLimits &m_limits;
    std::size_t m_iterations = 0;
    int m_depth = 0;
    std::vector<std::weak_ptr<NamespaceObject>> m_namespaces;
    std::vector<std::weak_ptr<MacroObject>> m_macros;
};

} // namespace Tessaline::LanguageModel::Jinja::Rendering
