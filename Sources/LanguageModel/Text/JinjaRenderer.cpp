#include "LanguageModel/Text/JinjaSyntax.h"
#include "LanguageModel/Text/JinjaValues.h"
#include "LanguageModel/Text/Utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <unordered_map>

namespace Tessaline::LanguageModel::Jinja {

namespace {

using Kind = TemplateError::Kind;
using Type = TemplateValue::Type;

struct Failure
{
    Kind kind;
    std::string message;
};

[[noreturn]] void fail(std::string message)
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

TemplateValue function(std::string name, Function body)
{
    return TemplateValue::object(std::make_shared<FunctionObject>(std::move(name), std::move(body)));
}

[[noreturn]] void failUndefined(const TemplateValue &value)
{
    fail(value.undefinedHint().empty() ? std::string("A value is undefined.") : value.undefinedHint());
}

void requireDefined(const TemplateValue &value)
{
    if (value.isUndefined())
        failUndefined(value);
}

int64_t integerArgument(const TemplateValue &value, const char *what)
{
    requireDefined(value);
    if (!value.isInteger() && !value.isBool())
        fail(std::string("'") + typeName(value) + "' object cannot be interpreted as an integer (" + what + ").");
    return value.asInteger();
}

enum class Flow { normal, breakLoop, continueLoop };

// Python's slice rules for a sequence of `length` items.
std::vector<std::size_t> sliceIndices(int64_t length, const TemplateValue &startValue, const TemplateValue &stopValue,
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

const std::vector<std::string_view> &stringMethods()
{
    static const std::vector<std::string_view> names = {"strip", "lstrip", "rstrip", "startswith", "endswith", "split", "rsplit",
                                                        "upper", "lower", "replace", "title", "capitalize"};
    return names;
}

bool isDictMethod(std::string_view name)
{
    return name == "get" || name == "items" || name == "keys" || name == "values";
}

// Methods that change a dictionary: reading them gives nothing, as the
// reference's immutable sandbox does.
bool isMutatingDictMethod(std::string_view name)
{
    return name == "pop" || name == "popitem" || name == "setdefault" || name == "update" || name == "clear" || name == "copy"
           || name == "fromkeys";
}

class Renderer
{
public:
    explicit Renderer(const TemplateLimits &limits)
        : m_limits(limits)
    {
    }

    ~Renderer()
    {
        // A namespace can hold itself, and a macro holds the frame that
        // holds it: empty them all so nothing leaks.
        for (const auto &space : m_namespaces)
            if (const auto alive = space.lock())
                alive->attributes.clear();
        for (const auto &macro : m_macros)
            if (const auto alive = macro.lock())
                alive->closure.reset();
    }
    Renderer(const Renderer &) = delete;
    Renderer &operator=(const Renderer &) = delete;

    std::string run(const Body &body, const TemplateValue::Dict &variables)
    {
        auto globals = std::make_shared<Frame>();
        installGlobals(*globals);
        auto root = std::make_shared<Frame>();
        root->parent = globals;
        for (const auto &[name, value] : variables)
            root->variables[name] = value;
        std::string out;
        renderBody(body, root, out);
        return out;
    }

    // --- Limits -------------------------------------------------------------

    void tick(std::size_t count = 1)
    {
        m_iterations += count;
        if (m_iterations > m_limits.maxIterations)
            throw Failure{Kind::limit, "The chat template ran more than " + std::to_string(m_limits.maxIterations) + " iterations."};
    }

    void checkSize(std::size_t bytes) const
    {
        if (bytes > m_limits.maxOutputBytes)
            throw Failure{Kind::limit, "The chat template produced more than " + std::to_string(m_limits.maxOutputBytes) + " bytes."};
    }

    TemplateValue checked(TemplateValue value) const
    {
        if (value.nesting() > m_limits.maxDepth)
            throw Failure{Kind::limit, "The chat template nested values more than " + std::to_string(m_limits.maxDepth) + " deep."};
        if (value.isString())
            checkSize(value.asString().size());
        return value;
    }

    TemplateValue makeList(TemplateValue::List items)
    {
        tick(items.size());
        return checked(TemplateValue::list(std::move(items)));
    }

    TemplateValue makeString(std::string text) const
    {
        checkSize(text.size());
        return TemplateValue(std::move(text));
    }

    // --- Statements ---------------------------------------------------------

    Flow renderBody(const Body &body, const FramePtr &frame, std::string &out)
    {
        for (const auto &node : body) {
            const Flow flow = renderNode(*node, frame, out);
            if (flow != Flow::normal)
                return flow;
        }
        return Flow::normal;
    }

    void append(std::string &out, std::string_view text) const
    {
        checkSize(out.size() + text.size());
        out += text;
    }

    Flow renderNode(const Node &node, const FramePtr &frame, std::string &out)
    {
        switch (node.kind) {
        case NodeKind::text:
            append(out, node.text);
            return Flow::normal;
        case NodeKind::output:
            append(out, toText(evaluate(*node.expressions[0], frame)));
            return Flow::normal;
        case NodeKind::ifBlock:
            for (std::size_t i = 0; i < node.expressions.size(); ++i)
                if (isTrue(evaluate(*node.expressions[i], frame)))
                    return renderBody(node.bodies[i], frame, out);
            if (node.bodies.size() > node.expressions.size())
                return renderBody(node.bodies.back(), frame, out);
            return Flow::normal;
        case NodeKind::forLoop:
            renderLoop(node, frame, out);
            return Flow::normal;
        case NodeKind::set:
            assign(node.targets, evaluate(*node.expressions[0], frame), *frame);
            return Flow::normal;
        case NodeKind::setAttribute: {
            const TemplateValue target = lookUp(node.text, *frame);
            const auto &object = target.asObject();
            if (!object || object->kind() != TemplateObject::Kind::space)
                fail("Cannot assign an attribute of '" + node.text + "', which is not a namespace.");
            TemplateValue value = checked(evaluate(*node.expressions[0], frame));
            auto &attributes = static_cast<NamespaceObject &>(*object).attributes;
            const auto existing = std::find_if(attributes.begin(), attributes.end(), [&](const auto &e) { return e.first == node.attribute; });
            if (existing != attributes.end())
                existing->second = std::move(value);
            else
                attributes.emplace_back(node.attribute, std::move(value));
            return Flow::normal;
        }
        case NodeKind::setBlock: {
            std::string text;
            renderBody(node.bodies[0], frame, text);
            frame->variables[node.text] = TemplateValue(std::move(text));
            return Flow::normal;
        }
        case NodeKind::macro: {
            auto macro = std::make_shared<MacroObject>();
            macro->node = &node;
            macro->closure = frame;
            m_macros.push_back(macro);
            frame->variables[node.text] = TemplateValue::object(std::move(macro));
            return Flow::normal;
        }
        case NodeKind::loopBreak:
            return Flow::breakLoop;
        case NodeKind::loopContinue:
            return Flow::continueLoop;
        case NodeKind::block:
            return renderBody(node.bodies[0], frame, out);
        }
        return Flow::normal;
    }

    void assign(const std::vector<std::string> &targets, const TemplateValue &value, Frame &frame)
    {
        if (targets.size() == 1) {
            frame.variables[targets[0]] = value;
            return;
        }
        if (!value.isList())
            fail("Cannot unpack a value of type '" + typeName(value) + "' into " + std::to_string(targets.size()) + " names.");
        if (value.asList().size() != targets.size())
            fail("Expected " + std::to_string(targets.size()) + " values to unpack, got " + std::to_string(value.asList().size()) + ".");
        for (std::size_t i = 0; i < targets.size(); ++i)
            frame.variables[targets[i]] = value.asList()[i];
    }

    TemplateValue::List iterate(const TemplateValue &value)
    {
        switch (value.type()) {
        case Type::undefined: return {};
        case Type::list: return value.asList();
        case Type::dict: {
            TemplateValue::List keys;
            for (const auto &entry : value.asDict())
                keys.emplace_back(entry.first);
            return keys;
        }
        case Type::string: {
            TemplateValue::List characters;
            const std::string &text = value.asString();
            for (std::size_t i = 0; i < text.size();) {
                const std::size_t start = i;
                Utf8::next(text, i);
                characters.emplace_back(text.substr(start, i - start));
            }
            return characters;
        }
        default:
            fail("'" + typeName(value) + "' object is not iterable.");
        }
    }

    void renderLoop(const Node &node, const FramePtr &frame, std::string &out)
    {
        TemplateValue::List items = iterate(evaluate(*node.expressions[0], frame));
        if (node.expressions[1]) {
            TemplateValue::List kept;
            for (const TemplateValue &item : items) {
                tick();
                auto scope = std::make_shared<Frame>();
                scope->parent = frame;
                assign(node.targets, item, *scope);
                if (isTrue(evaluate(*node.expressions[1], scope)))
                    kept.push_back(item);
            }
            items = std::move(kept);
        }
        if (items.empty()) {
            if (node.bodies.size() > 1)
                renderBody(node.bodies[1], frame, out);
            return;
        }
        const auto length = int64_t(items.size());
        for (int64_t i = 0; i < length; ++i) {
            tick();
            auto scope = std::make_shared<Frame>();
            scope->parent = frame;
            assign(node.targets, items[std::size_t(i)], *scope);
            TemplateValue::Dict loop = {
                {"index", i + 1},          {"index0", i},
                {"revindex", length - i},  {"revindex0", length - i - 1},
                {"first", i == 0},         {"last", i == length - 1},
                {"length", length},        {"depth", 1},
                {"depth0", 0},
            };
            if (i > 0)
                loop.emplace_back("previtem", items[std::size_t(i - 1)]);
            if (i + 1 < length)
                loop.emplace_back("nextitem", items[std::size_t(i + 1)]);
            loop.emplace_back("cycle", function("cycle", [i](Renderer &, const Arguments &arguments) {
                if (arguments.positional.empty())
                    fail("No items for cycling given.");
                return arguments.positional[std::size_t(i) % arguments.positional.size()];
            }));
            scope->variables["loop"] = TemplateValue::dict(std::move(loop));
            if (renderBody(node.bodies[0], scope, out) == Flow::breakLoop)
                break;
        }
    }

    // --- Expressions --------------------------------------------------------

    static TemplateValue lookUp(const std::string &name, const Frame &frame)
    {
        for (const Frame *f = &frame; f; f = f->parent.get()) {
            const auto found = f->variables.find(name);
            if (found != f->variables.end())
                return found->second;
        }
        return TemplateValue::undefined("'" + name + "' is undefined.");
    }

    TemplateValue evaluate(const Expr &expr, const FramePtr &frame)
    {
        switch (expr.kind) {
        case ExprKind::literal:
            return expr.value;
        case ExprKind::name:
            return lookUp(expr.text, *frame);
        case ExprKind::list: {
            TemplateValue::List items;
            for (const auto &child : expr.children)
                items.push_back(evaluate(*child, frame));
            if (expr.text == "tuple") {
                tick(items.size());
                return checked(TemplateValue::tuple(std::move(items)));
            }
            return makeList(std::move(items));
        }
        case ExprKind::dict: {
            TemplateValue::Dict entries;
            for (std::size_t i = 0; i + 1 < expr.children.size(); i += 2) {
                const TemplateValue key = evaluate(*expr.children[i], frame);
                if (!key.isString())
                    fail("Dictionary keys must be strings in chat templates.");
                entries.emplace_back(key.asString(), evaluate(*expr.children[i + 1], frame));
            }
            tick(entries.size());
            return checked(TemplateValue::dict(std::move(entries)));
        }
        case ExprKind::attribute:
            return attribute(evaluate(*expr.children[0], frame), expr.text);
        case ExprKind::subscript:
            return subscript(evaluate(*expr.children[0], frame), evaluate(*expr.children[1], frame));
        case ExprKind::slice: {
            const TemplateValue target = evaluate(*expr.children[0], frame);
            const auto part = [&](std::size_t i) { return expr.children[i] ? evaluate(*expr.children[i], frame) : TemplateValue::none(); };
            return slice(target, part(1), part(2), part(3));
        }
        case ExprKind::call: {
            const TemplateValue callee = evaluate(*expr.children[0], frame);
            return call(callee, arguments(expr, frame, 1));
        }
        case ExprKind::filter:
            return applyFilter(expr.text, evaluate(*expr.children[0], frame), arguments(expr, frame, 1));
        case ExprKind::test: {
            const bool result = applyTest(expr.text, evaluate(*expr.children[0], frame), arguments(expr, frame, 1));
            return result != expr.negated;
        }
        case ExprKind::unary: {
            const TemplateValue operand = evaluate(*expr.children[0], frame);
            if (expr.op == Op::logicalNot)
                return !isTrue(operand);
            requireDefined(operand);
            if (!operand.isNumber())
                fail("bad operand type for unary " + std::string(expr.op == Op::negate ? "-" : "+") + ": '" + typeName(operand) + "'");
            if (expr.op == Op::plus)
                return operand.isFloat() ? TemplateValue(operand.asDouble()) : TemplateValue(operand.asInteger());
            if (operand.isFloat())
                return -operand.asDouble();
            if (operand.asInteger() == std::numeric_limits<int64_t>::min())
                fail("The integer is too large.");
            return -operand.asInteger();
        }
        case ExprKind::binary: {
            if (expr.op == Op::logicalAnd) {
                TemplateValue left = evaluate(*expr.children[0], frame);
                return isTrue(left) ? evaluate(*expr.children[1], frame) : left;
            }
            if (expr.op == Op::logicalOr) {
                TemplateValue left = evaluate(*expr.children[0], frame);
                return isTrue(left) ? left : evaluate(*expr.children[1], frame);
            }
            return arithmetic(expr.op, evaluate(*expr.children[0], frame), evaluate(*expr.children[1], frame));
        }
        case ExprKind::compare: {
            TemplateValue left = evaluate(*expr.children[0], frame);
            for (std::size_t i = 0; i < expr.ops.size(); ++i) {
                TemplateValue right = evaluate(*expr.children[i + 1], frame);
                if (!compare(expr.ops[i], left, right))
                    return false;
                left = std::move(right);
            }
            return true;
        }
        case ExprKind::condition:
            if (isTrue(evaluate(*expr.children[0], frame)))
                return evaluate(*expr.children[1], frame);
            return expr.children[2] ? evaluate(*expr.children[2], frame) : TemplateValue::undefined("The condition was false.");
        }
        return {};
    }

    Arguments arguments(const Expr &expr, const FramePtr &frame, std::size_t first)
    {
        Arguments result;
        const std::size_t keywordStart = expr.children.size() - expr.keywords.size();
        for (std::size_t i = first; i < expr.children.size(); ++i) {
            TemplateValue value = evaluate(*expr.children[i], frame);
            if (i >= keywordStart)
                result.keywords.emplace_back(expr.keywords[i - keywordStart], std::move(value));
            else
                result.positional.push_back(std::move(value));
        }
        return result;
    }

    TemplateValue attribute(const TemplateValue &target, const std::string &name)
    {
        switch (target.type()) {
        case Type::undefined:
            failUndefined(target);
        case Type::dict:
            if (isDictMethod(name))
                return method(target, name);
            if (isMutatingDictMethod(name))
                return TemplateValue::undefined("Changing a dictionary is not allowed.");
            if (const TemplateValue *value = target.find(name))
                return *value;
            return TemplateValue::undefined("'dict object' has no attribute '" + name + "'.");
        case Type::string:
            if (std::find(stringMethods().begin(), stringMethods().end(), name) != stringMethods().end())
                return method(target, name);
            break;
        case Type::object:
            if (target.asObject()->kind() == TemplateObject::Kind::space) {
                for (const auto &[key, value] : static_cast<const NamespaceObject &>(*target.asObject()).attributes)
                    if (key == name)
                        return value;
            }
            break;
        default:
            break;
        }
        return TemplateValue::undefined("'" + typeName(target) + " object' has no attribute '" + name + "'.");
    }

    TemplateValue subscript(const TemplateValue &target, const TemplateValue &key)
    {
        requireDefined(target);
        if (target.isDict()) {
            if (key.isString()) {
                if (const TemplateValue *value = target.find(key.asString()))
                    return *value;
                if (isDictMethod(key.asString()))
                    return method(target, key.asString());
            }
            return TemplateValue::undefined("'dict object' has no attribute '" + toText(key) + "'.");
        }
        if ((target.isList() || target.isString()) && (key.isInteger() || key.isBool())) {
            int64_t index = key.asInteger();
            if (target.isList()) {
                const auto size = int64_t(target.asList().size());
                if (index < 0)
                    index += size;
                if (index >= 0 && index < size)
                    return target.asList()[std::size_t(index)];
            } else {
                const std::u32string points = codePoints(target.asString());
                const auto size = int64_t(points.size());
                if (index < 0)
                    index += size;
                if (index >= 0 && index < size)
                    return fromCodePoints(std::u32string_view(points).substr(std::size_t(index), 1));
            }
            return TemplateValue::undefined("'" + typeName(target) + " object' has no element " + std::to_string(key.asInteger()) + ".");
        }
        if (key.isString())
            return attribute(target, key.asString());
        return TemplateValue::undefined("'" + typeName(target) + " object' has no element " + toRepr(key) + ".");
    }

    TemplateValue slice(const TemplateValue &target, const TemplateValue &start, const TemplateValue &stop, const TemplateValue &step)
    {
        requireDefined(target);
        if (target.isList()) {
            const auto &items = target.asList();
            TemplateValue::List out;
            for (const std::size_t i : sliceIndices(int64_t(items.size()), start, stop, step))
                out.push_back(items[i]);
            tick(out.size());
            return target.isTuple() ? TemplateValue::tuple(std::move(out)) : TemplateValue::list(std::move(out));
        }
        if (target.isString()) {
            const std::u32string points = codePoints(target.asString());
            std::u32string out;
            for (const std::size_t i : sliceIndices(int64_t(points.size()), start, stop, step))
                out.push_back(points[i]);
            return fromCodePoints(out);
        }
        fail("'" + typeName(target) + "' object is not subscriptable.");
    }

    TemplateValue call(const TemplateValue &callee, const Arguments &arguments)
    {
        requireDefined(callee);
        const auto &object = callee.asObject();
        if (!object || object->kind() == TemplateObject::Kind::space)
            fail("'" + typeName(callee) + "' object is not callable.");
        if (object->kind() == TemplateObject::Kind::function)
            return static_cast<const FunctionObject &>(*object).call(*this, arguments);
        return callMacro(static_cast<const MacroObject &>(*object), arguments);
    }

    TemplateValue callMacro(const MacroObject &macro, const Arguments &arguments)
    {
        const Node &node = *macro.node;
        if (arguments.positional.size() > node.targets.size())
            fail("macro '" + node.text + "' takes not more than " + std::to_string(node.targets.size()) + " argument(s)");
        for (const auto &[key, value] : arguments.keywords)
            if (std::find(node.targets.begin(), node.targets.end(), key) == node.targets.end())
                fail("macro '" + node.text + "' takes no keyword argument '" + key + "'");
        if (++m_depth > m_limits.maxDepth) {
            --m_depth;
            throw Failure{Kind::limit, "The chat template called macros more than " + std::to_string(m_limits.maxDepth) + " deep."};
        }
        auto scope = std::make_shared<Frame>();
        scope->parent = macro.closure;
        for (std::size_t i = 0; i < node.targets.size(); ++i) {
            TemplateValue value = arguments.get(i, node.targets[i], TemplateValue::undefined("Missing argument '" + node.targets[i] + "'."));
            if (value.isUndefined() && node.expressions[i] && i >= arguments.positional.size())
                value = evaluate(*node.expressions[i], scope);
            scope->variables[node.targets[i]] = std::move(value);
        }
        std::string out;
        renderBody(node.bodies[0], scope, out);
        --m_depth;
        return TemplateValue(std::move(out));
    }

    bool compare(Op op, const TemplateValue &left, const TemplateValue &right)
    {
        switch (op) {
        case Op::equal: return equal(left, right);
        case Op::notEqual: return !equal(left, right);
        case Op::in: return contains(right, left);
        case Op::notIn: return !contains(right, left);
        default: break;
        }
        requireDefined(left);
        requireDefined(right);
        try {
            switch (op) {
            case Op::less: return less(left, right);
            case Op::lessEqual: return less(left, right) || equal(left, right);
            case Op::greater: return less(right, left);
            case Op::greaterEqual: return less(right, left) || equal(left, right);
            default: return false;
            }
        } catch (const ValueError &error) {
            fail(error.message);
        }
    }

    bool contains(const TemplateValue &container, const TemplateValue &item)
    {
        switch (container.type()) {
        case Type::undefined: return false;
        case Type::string:
            requireDefined(item);
            if (!item.isString())
                fail("'in <string>' requires string as left operand, not " + typeName(item) + ".");
            return container.asString().find(item.asString()) != std::string::npos;
        case Type::list:
            return std::any_of(container.asList().begin(), container.asList().end(), [&](const TemplateValue &v) { return equal(v, item); });
        case Type::dict:
            return item.isString() && container.find(item.asString()) != nullptr;
        default:
            fail("argument of type '" + typeName(container) + "' is not iterable.");
        }
    }

    TemplateValue arithmetic(Op op, const TemplateValue &a, const TemplateValue &b)
    {
        if (op == Op::concat)
            return makeString(toText(a) + toText(b));
        requireDefined(a);
        requireDefined(b);
        const auto unsupported = [&](const char *symbol) -> TemplateValue {
            fail(std::string("unsupported operand type(s) for ") + symbol + ": '" + typeName(a) + "' and '" + typeName(b) + "'");
        };
        const bool numbers = a.isNumber() && b.isNumber();
        const bool floating = numbers && (a.isFloat() || b.isFloat());
        int64_t result = 0;
        switch (op) {
        case Op::add:
            if (numbers)
            {
                if (floating)
                    return a.asDouble() + b.asDouble();
                if (__builtin_add_overflow(a.asInteger(), b.asInteger(), &result))
                    fail("The integer is too large.");
                return result;
            }
            if (a.isString() && b.isString())
                return makeString(a.asString() + b.asString());
            if (a.isList() && b.isList() && a.isTuple() == b.isTuple()) {
                TemplateValue::List items = a.asList();
                items.insert(items.end(), b.asList().begin(), b.asList().end());
                tick(items.size());
                return a.isTuple() ? TemplateValue::tuple(std::move(items)) : TemplateValue::list(std::move(items));
            }
            return unsupported("+");
        case Op::subtract:
            if (numbers)
            {
                if (floating)
                    return a.asDouble() - b.asDouble();
                if (__builtin_sub_overflow(a.asInteger(), b.asInteger(), &result))
                    fail("The integer is too large.");
                return result;
            }
            return unsupported("-");
        case Op::multiply:
            if (numbers)
            {
                if (floating)
                    return a.asDouble() * b.asDouble();
                if (__builtin_mul_overflow(a.asInteger(), b.asInteger(), &result))
                    fail("The integer is too large.");
                return result;
            }
            if ((a.isString() || a.isList()) && (b.isInteger() || b.isBool()))
                return repeat(a, b.asInteger());
            if ((b.isString() || b.isList()) && (a.isInteger() || a.isBool()))
                return repeat(b, a.asInteger());
            return unsupported("*");
        case Op::divide:
            if (!numbers)
                return unsupported("/");
            if (b.asDouble() == 0)
                fail("division by zero");
            return a.asDouble() / b.asDouble();
        case Op::floorDivide:
            if (!numbers)
                return unsupported("//");
            if (b.asDouble() == 0)
                fail("integer division or modulo by zero");
            if (floating)
                return std::floor(a.asDouble() / b.asDouble());
            if (a.asInteger() == std::numeric_limits<int64_t>::min() && b.asInteger() == -1)
                fail("The integer is too large.");
            return floorDivide(a.asInteger(), b.asInteger());
        case Op::modulo:
            if (a.isString())
                fail("Formatting strings with % is not supported in chat templates.");
            if (!numbers)
                return unsupported("%");
            if (b.asDouble() == 0)
                fail("integer division or modulo by zero");
            if (floating) {
                double m = std::fmod(a.asDouble(), b.asDouble());
                if (m != 0 && ((m < 0) != (b.asDouble() < 0)))
                    m += b.asDouble();
                return m;
            }
            if (b.asInteger() == -1)
                return int64_t(0);
            return a.asInteger() - floorDivide(a.asInteger(), b.asInteger()) * b.asInteger();
        case Op::power: {
            if (!numbers)
                return unsupported("**");
            if (floating || b.asInteger() < 0)
                return std::pow(a.asDouble(), b.asDouble());
            int64_t value = 1;
            for (int64_t exponent = b.asInteger(), base = a.asInteger(); exponent > 0; --exponent) {
                if (__builtin_mul_overflow(value, base, &value))
                    fail("The integer is too large.");
                if (value == 0 || value == 1)
                    break;
            }
            return value;
        }
        default:
            return {};
        }
    }

    static int64_t floorDivide(int64_t a, int64_t b)
    {
        int64_t q = a / b;
        if ((a % b != 0) && ((a < 0) != (b < 0)))
            --q;
        return q;
    }

    TemplateValue repeat(const TemplateValue &value, int64_t times)
    {
        if (times <= 0)
            return value.isString() ? TemplateValue(std::string()) : TemplateValue::list({});
        if (value.isString()) {
            checkSize(value.asString().size() * std::size_t(std::min<int64_t>(times, int64_t(m_limits.maxOutputBytes) + 1)));
            std::string out;
            for (int64_t i = 0; i < times; ++i)
                out += value.asString();
            return out;
        }
        tick(value.asList().size() * std::size_t(std::min<int64_t>(times, int64_t(m_limits.maxIterations) + 1)));
        TemplateValue::List items;
        for (int64_t i = 0; i < times; ++i)
            items.insert(items.end(), value.asList().begin(), value.asList().end());
        return value.isTuple() ? TemplateValue::tuple(std::move(items)) : TemplateValue::list(std::move(items));
    }

    // --- Methods of strings and dictionaries --------------------------------

    TemplateValue method(const TemplateValue &receiver, const std::string &name)
    {
        return function(name, [receiver, name](Renderer &renderer, const Arguments &arguments) {
            return renderer.callMethod(receiver, name, arguments);
        });
    }

    TemplateValue callMethod(const TemplateValue &receiver, const std::string &name, const Arguments &arguments)
    {
        if (receiver.isDict()) {
            if (name == "get") {
                const TemplateValue key = arguments.get(0, "key");
                const TemplateValue *value = key.isString() ? receiver.find(key.asString()) : nullptr;
                return value ? *value : arguments.get(1, "default", TemplateValue::none());
            }
            TemplateValue::List out;
            for (const auto &[key, value] : receiver.asDict()) {
                if (name == "items")
                    out.push_back(TemplateValue::tuple({TemplateValue(key), value}));
                else if (name == "keys")
                    out.emplace_back(key);
                else
                    out.push_back(value);
            }
            return makeList(std::move(out));
        }
        const std::string &text = receiver.asString();
        const auto stringArgument = [&](std::size_t index, std::string_view argumentName) {
            TemplateValue value = arguments.get(index, argumentName, TemplateValue::none());
            if (!value.isNone() && !value.isString())
                fail(std::string(name) + "() argument must be str or None, not " + typeName(value) + ".");
            return value;
        };
        try {
            if (name == "strip" || name == "lstrip" || name == "rstrip")
                return strip(text, stringArgument(0, "chars"), name != "rstrip", name != "lstrip");
            if (name == "upper")
                return upper(text);
            if (name == "lower")
                return lower(text);
            if (name == "title")
                return title(text);
            if (name == "capitalize")
                return capitalize(text);
            if (name == "startswith" || name == "endswith") {
                const TemplateValue affix = arguments.get(0, "prefix");
                const auto matches = [&](const TemplateValue &candidate) {
                    if (!candidate.isString())
                        fail(name + "() takes a string or a tuple of strings.");
                    const std::string &s = candidate.asString();
                    return name == "startswith" ? text.starts_with(s) : text.ends_with(s);
                };
                if (affix.isList())
                    return std::any_of(affix.asList().begin(), affix.asList().end(), matches);
                return matches(affix);
            }
            if (name == "split" || name == "rsplit") {
                const TemplateValue separator = stringArgument(0, "sep");
                const TemplateValue maxSplit = arguments.get(1, "maxsplit", int64_t(-1));
                TemplateValue::List parts;
                for (std::string &part : split(text, separator, integerArgument(maxSplit, "maxsplit"), name == "rsplit"))
                    parts.emplace_back(std::move(part));
                return makeList(std::move(parts));
            }
            if (name == "replace") {
                const TemplateValue old = arguments.get(0, "old"), replacement = arguments.get(1, "new");
                if (!old.isString() || !replacement.isString())
                    fail("replace() takes two strings.");
                return makeString(Jinja::replace(text, old.asString(), replacement.asString(),
                                                 integerArgument(arguments.get(2, "count", int64_t(-1)), "count")));
            }
        } catch (const ValueError &error) {
            fail(error.message);
        }
        fail("Unknown method '" + name + "'.");
    }

    // --- Globals ------------------------------------------------------------

    void installGlobals(Frame &globals)
    {
        globals.variables["raise_exception"] = function("raise_exception", [](Renderer &, const Arguments &arguments) -> TemplateValue {
            throw Failure{Kind::raised, toText(arguments.get(0, "message"))};
        });
        globals.variables["range"] = function("range", [](Renderer &renderer, const Arguments &arguments) {
            int64_t start = 0, stop = 0, step = 1;
            if (arguments.positional.size() == 1) {
                stop = integerArgument(arguments.positional[0], "range");
            } else if (arguments.positional.size() == 2 || arguments.positional.size() == 3) {
                start = integerArgument(arguments.positional[0], "range");
                stop = integerArgument(arguments.positional[1], "range");
                if (arguments.positional.size() == 3)
                    step = integerArgument(arguments.positional[2], "range");
            } else {
                fail("range expected 1 to 3 arguments.");
            }
            if (step == 0)
                fail("range() arg 3 must not be zero");
            TemplateValue::List items;
            for (int64_t i = start; step > 0 ? i < stop : i > stop; i += step) {
                renderer.tick();
                items.emplace_back(i);
            }
            return TemplateValue::list(std::move(items));
        });
        globals.variables["namespace"] = function("namespace", [](Renderer &renderer, const Arguments &arguments) {
            auto space = std::make_shared<NamespaceObject>();
            for (const TemplateValue &initial : arguments.positional) {
                if (!initial.isDict())
                    fail("namespace() takes a dictionary or keyword arguments.");
                space->attributes.insert(space->attributes.end(), initial.asDict().begin(), initial.asDict().end());
            }
            for (const auto &[key, value] : arguments.keywords)
                space->attributes.emplace_back(key, value);
            space->attributes = TemplateValue::dict(std::move(space->attributes)).asDict();
            renderer.m_namespaces.push_back(space);
            return TemplateValue::object(std::move(space));
        });
        globals.variables["dict"] = function("dict", [](Renderer &renderer, const Arguments &arguments) {
            TemplateValue::Dict entries;
            for (const TemplateValue &initial : arguments.positional) {
                if (!initial.isDict())
                    fail("dict() takes a dictionary or keyword arguments.");
                entries.insert(entries.end(), initial.asDict().begin(), initial.asDict().end());
            }
            entries.insert(entries.end(), arguments.keywords.begin(), arguments.keywords.end());
            return renderer.checked(TemplateValue::dict(std::move(entries)));
        });
    }

    // --- Filters ------------------------------------------------------------

    TemplateValue attributePath(const TemplateValue &item, const std::string &path)
    {
        TemplateValue value = item;
        std::size_t start = 0;
        while (true) {
            const std::size_t dot = path.find('.', start);
            const std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
            int64_t index = 0;
            const auto parsed = std::from_chars(part.data(), part.data() + part.size(), index);
            if (parsed.ec == std::errc() && parsed.ptr == part.data() + part.size())
                value = subscript(value, index);
            else
                value = subscript(value, part);
            if (dot == std::string::npos)
                return value;
            start = dot + 1;
        }
    }

    std::size_t length(const TemplateValue &value)
    {
        switch (value.type()) {
        case Type::undefined: return 0;
        case Type::string: return Utf8::length(value.asString());
        case Type::list: return value.asList().size();
        case Type::dict: return value.asDict().size();
        default: fail("object of type '" + typeName(value) + "' has no len()");
        }
    }

    // select / reject / selectattr / rejectattr.
    TemplateValue selectItems(const TemplateValue &sequence, const Arguments &arguments, bool byAttribute, bool keep)
    {
        const std::size_t testIndex = byAttribute ? 1 : 0;
        std::string attributeName;
        if (byAttribute) {
            const TemplateValue name = arguments.get(0, "attribute");
            if (!name.isString())
                fail("selectattr and rejectattr need an attribute name.");
            attributeName = name.asString();
        }
        const TemplateValue testName = arguments.get(testIndex, "");
        Arguments testArguments;
        for (std::size_t i = testIndex + 1; i < arguments.positional.size(); ++i)
            testArguments.positional.push_back(arguments.positional[i]);
        if (!testName.isUndefined() && (!testName.isString() || !isKnownTest(testName.asString())))
            fail("No test named " + toRepr(testName) + ".");
        TemplateValue::List out;
        for (const TemplateValue &item : iterate(sequence)) {
            tick();
            const TemplateValue subject = byAttribute ? attributePath(item, attributeName) : item;
            const bool passed = testName.isUndefined() ? isTrue(subject) : applyTest(testName.asString(), subject, testArguments);
            if (passed == keep)
                out.push_back(item);
        }
        return TemplateValue::list(std::move(out));
    }

    static bool isKnownTest(const std::string &name)
    {
        static const std::vector<std::string_view> names = {
            "defined", "undefined", "none", "boolean", "true", "false", "integer", "float", "number", "string", "mapping",
            "iterable", "sequence", "callable", "odd", "even", "divisibleby", "eq", "equalto", "==", "ne", "!=", "lt", "<",
            "lessthan", "le", "<=", "gt", ">", "greaterthan", "ge", ">=", "in", "lower", "upper"};
        return std::find(names.begin(), names.end(), name) != names.end();
    }

    // The reference renderer's tojson(x, ensure_ascii=False, indent=None,
    // separators=None, sort_keys=False).
    JsonOptions jsonOptions(const Arguments &arguments)
    {
        JsonOptions options;
        options.ensureAscii = isTrue(arguments.get(0, "ensure_ascii", false));
        const TemplateValue indent = arguments.get(1, "indent", TemplateValue::none());
        if (indent.isInteger()) {
            options.indented = true;
            options.indent = std::string(std::size_t(std::clamp<int64_t>(indent.asInteger(), 0, 64)), ' ');
        } else if (indent.isString()) {
            options.indented = true;
            options.indent = indent.asString();
        }
        const TemplateValue separators = arguments.get(2, "separators", TemplateValue::none());
        if (separators.isList() && separators.asList().size() == 2 && separators.asList()[0].isString()
            && separators.asList()[1].isString()) {
            options.itemSeparator = separators.asList()[0].asString();
            options.keySeparator = separators.asList()[1].asString();
        }
        options.sortKeys = isTrue(arguments.get(3, "sort_keys", false));
        return options;
    }

    TemplateValue toInteger(const TemplateValue &value, const TemplateValue &fallback)
    {
        if (value.isInteger() || value.isBool())
            return value.asInteger();
        if (value.isFloat()) {
            const double d = value.asDouble();
            if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
                fail("cannot convert float to integer");
            return int64_t(std::trunc(d));
        }
        if (value.isString()) {
            std::string text = strip(value.asString(), TemplateValue::none(), true, true);
            text.erase(std::remove(text.begin(), text.end(), '_'), text.end());
            const char *begin = text.data() + (text.starts_with('+') ? 1 : 0);
            int64_t parsed = 0;
            auto result = std::from_chars(begin, text.data() + text.size(), parsed);
            if (result.ec == std::errc() && result.ptr == text.data() + text.size() && !text.empty())
                return parsed;
            double d = 0;
            auto floating = std::from_chars(begin, text.data() + text.size(), d);
            if (floating.ec == std::errc() && floating.ptr == text.data() + text.size() && std::isfinite(d) && std::fabs(d) < 9.2e18)
                return int64_t(std::trunc(d));
        }
        return fallback;
    }

    TemplateValue toFloat(const TemplateValue &value, const TemplateValue &fallback)
    {
        if (value.isNumber())
            return value.asDouble();
        if (value.isString()) {
            std::string text = strip(value.asString(), TemplateValue::none(), true, true);
            const char *begin = text.data() + (text.starts_with('+') ? 1 : 0);
            double d = 0;
            auto result = std::from_chars(begin, text.data() + text.size(), d);
            if (result.ec == std::errc() && result.ptr == text.data() + text.size() && !text.empty())
                return d;
        }
        return fallback;
    }

    TemplateValue applyFilter(const std::string &name, const TemplateValue &value, const Arguments &arguments)
    {
        if (name == "default" || name == "d") {
            const bool boolean = isTrue(arguments.get(1, "boolean", false));
            if (value.isUndefined() || (boolean && !isTrue(value)))
                return arguments.get(0, "default_value", std::string());
            return value;
        }
        if (name == "length" || name == "count")
            return int64_t(length(value));
        if (name == "string" || name == "safe")
            return makeString(toText(value));
        if (name == "upper")
            return upper(toText(value));
        if (name == "lower")
            return lower(toText(value));
        if (name == "capitalize")
            return capitalize(toText(value));
        if (name == "title") {
            // Each word, after "-", white space or an opening bracket, gets a capital.
            const std::string text = toText(value);
            std::string out;
            bool wordStart = true;
            for (std::size_t i = 0; i < text.size();) {
                const std::size_t start = i;
                const char32_t c = Utf8::next(text, i);
                const bool separator = isPythonSpace(c) || c == '-' || c == '(' || c == '{' || c == '[' || c == '<';
                const std::string_view one(text.data() + start, i - start);
                if (separator) {
                    out += one;
                    wordStart = true;
                } else {
                    out += wordStart ? upper(one) : lower(one);
                    wordStart = false;
                }
            }
            return out;
        }
        if (name == "trim")
            return strip(toText(value), arguments.get(0, "chars", TemplateValue::none()), true, true);
        if (name == "replace") {
            const TemplateValue old = arguments.get(0, "old"), replacement = arguments.get(1, "new");
            const TemplateValue count = arguments.get(2, "count", TemplateValue::none());
            return makeString(Jinja::replace(toText(value), toText(old), toText(replacement), count.isNone() ? -1 : integerArgument(count, "count")));
        }
        if (name == "first" || name == "last") {
            if (value.isUndefined())
                return TemplateValue::undefined("No " + name + " item, sequence was empty.");
            TemplateValue::List items = iterate(value);
            if (items.empty())
                return TemplateValue::undefined("No " + name + " item, sequence was empty.");
            return name == "first" ? items.front() : items.back();
        }
        if (name == "list")
            return makeList(iterate(value));
        if (name == "reverse") {
            if (value.isString()) {
                std::u32string points = codePoints(value.asString());
                std::reverse(points.begin(), points.end());
                return fromCodePoints(points);
            }
            requireDefined(value);
            TemplateValue::List items = iterate(value);
            std::reverse(items.begin(), items.end());
            return makeList(std::move(items));
        }
        if (name == "join") {
            const TemplateValue separator = arguments.get(0, "d", std::string());
            const TemplateValue attributeName = arguments.get(1, "attribute", TemplateValue::none());
            std::string out;
            bool first = true;
            for (const TemplateValue &item : iterate(value)) {
                tick();
                if (!first)
                    out += toText(separator);
                first = false;
                out += toText(attributeName.isNone() ? item : attributePath(item, toText(attributeName)));
                checkSize(out.size());
            }
            return out;
        }
        if (name == "items") {
            if (value.isUndefined())
                return TemplateValue::list({});
            if (!value.isDict())
                fail("Can only get item pairs from a mapping.");
            TemplateValue::List pairs;
            for (const auto &[key, item] : value.asDict())
                pairs.push_back(TemplateValue::tuple({TemplateValue(key), item}));
            return makeList(std::move(pairs));
        }
        if (name == "map") {
            TemplateValue::List out;
            const TemplateValue attributeName = arguments.get(99, "attribute");
            if (!attributeName.isUndefined()) {
                const TemplateValue fallback = arguments.get(99, "default");
                for (const TemplateValue &item : iterate(value)) {
                    tick();
                    TemplateValue mapped = attributePath(item, toText(attributeName));
                    out.push_back(mapped.isUndefined() && !fallback.isUndefined() ? fallback : mapped);
                }
                return TemplateValue::list(std::move(out));
            }
            const TemplateValue filterName = arguments.get(0, "");
            static const std::vector<std::string_view> filters = {
                "abs", "capitalize", "count", "d", "default", "first", "float", "int", "items", "join", "last", "length", "list",
                "lower", "map", "reject", "rejectattr", "replace", "reverse", "safe", "select", "selectattr", "string", "title",
                "tojson", "trim", "upper"};
            if (!filterName.isString() || std::find(filters.begin(), filters.end(), filterName.asString()) == filters.end())
                fail("No filter named " + toRepr(filterName) + ".");
            Arguments rest;
            rest.positional.assign(arguments.positional.begin() + 1, arguments.positional.end());
            rest.keywords = arguments.keywords;
            for (const TemplateValue &item : iterate(value)) {
                tick();
                out.push_back(applyFilter(filterName.asString(), item, rest));
            }
            return TemplateValue::list(std::move(out));
        }
        if (name == "select" || name == "reject")
            return selectItems(value, arguments, false, name == "select");
        if (name == "selectattr" || name == "rejectattr")
            return selectItems(value, arguments, true, name == "selectattr");
        if (name == "tojson") {
            try {
                return makeString(toJson(value, jsonOptions(arguments)));
            } catch (const ValueError &error) {
                fail(error.message);
            }
        }
        if (name == "int")
            return toInteger(value, arguments.get(0, "default", int64_t(0)));
        if (name == "float")
            return toFloat(value, arguments.get(0, "default", 0.0));
        if (name == "abs") {
            requireDefined(value);
            if (value.isFloat())
                return std::fabs(value.asDouble());
            if (value.isNumber()) {
                if (value.asInteger() == std::numeric_limits<int64_t>::min())
                    fail("The integer is too large.");
                return int64_t(std::llabs(value.asInteger()));
            }
            fail("bad operand type for abs(): '" + typeName(value) + "'");
        }
        fail("No filter named '" + name + "'.");
    }

    // --- Tests --------------------------------------------------------------

    bool applyTest(const std::string &name, const TemplateValue &value, const Arguments &arguments)
    {
        const TemplateValue other = arguments.get(0, "value");
        if (name == "defined")
            return !value.isUndefined();
        if (name == "undefined")
            return value.isUndefined();
        if (name == "none")
            return value.isNone();
        if (name == "boolean")
            return value.isBool();
        if (name == "true")
            return value.isBool() && value.asBool();
        if (name == "false")
            return value.isBool() && !value.asBool();
        if (name == "integer")
            return value.isInteger();
        if (name == "float")
            return value.isFloat();
        if (name == "number")
            return value.isNumber();
        if (name == "string")
            return value.isString();
        if (name == "mapping")
            return value.isDict();
        if (name == "iterable" || name == "sequence")
            return value.isUndefined() || value.isString() || value.isList() || value.isDict();
        if (name == "callable")
            return value.isObject() && value.asObject()->kind() != TemplateObject::Kind::space;
        if (name == "odd" || name == "even" || name == "divisibleby") {
            requireDefined(value);
            const TemplateValue divisor = name == "divisibleby" ? other : TemplateValue(2);
            const TemplateValue remainder = arithmetic(Op::modulo, value, divisor);
            return name == "odd" ? equal(remainder, 1) : equal(remainder, 0);
        }
        if (name == "eq" || name == "equalto" || name == "==")
            return equal(value, other);
        if (name == "ne" || name == "!=")
            return !equal(value, other);
        if (name == "lt" || name == "<" || name == "lessthan")
            return compare(Op::less, value, other);
        if (name == "le" || name == "<=")
            return compare(Op::lessEqual, value, other);
        if (name == "gt" || name == ">" || name == "greaterthan")
            return compare(Op::greater, value, other);
        if (name == "ge" || name == ">=")
            return compare(Op::greaterEqual, value, other);
        if (name == "in")
            return contains(other, value);
        if (name == "lower")
            return isLower(toText(value));
        if (name == "upper")
            return isUpper(toText(value));
        fail("No test named '" + name + "'.");
    }

private:
    const TemplateLimits &m_limits;
    std::size_t m_iterations = 0;
    int m_depth = 0;
    std::vector<std::weak_ptr<NamespaceObject>> m_namespaces;
    std::vector<std::weak_ptr<MacroObject>> m_macros;
};

} // namespace

std::expected<std::string, TemplateError> render(const Body &body, const TemplateValue::Dict &variables, const TemplateLimits &limits)
{
    try {
        Renderer renderer(limits);
        return renderer.run(body, variables);
    } catch (const Failure &failure) {
        if (failure.kind == Kind::raised)
            return std::unexpected(TemplateError{failure.kind, failure.message});
        return std::unexpected(TemplateError{failure.kind, "The chat template could not be rendered: " + failure.message});
    } catch (const ValueError &error) {
        return std::unexpected(TemplateError{Kind::limit, "The chat template could not be rendered: " + error.message});
    } catch (const std::bad_alloc &) {
        return std::unexpected(TemplateError{Kind::limit, "The chat template needed more memory than there is."});
    }
}

} // namespace Tessaline::LanguageModel::Jinja
