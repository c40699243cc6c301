#include "LanguageModel/Text/JinjaRenderer.h"

namespace Tessaline::LanguageModel::Jinja::Rendering {

TemplateValue Renderer::lookUp(const std::string &name, const Frame &frame)
{
    for (const Frame *f = &frame; f; f = f->parent.get()) {
        const auto found = f->variables.find(name);
        if (found != f->variables.end())
            return found->second;
    }
    return TemplateValue::undefined("'" + name + "' is undefined.");
}

TemplateValue Renderer::evaluate(const Expr &expr, const FramePtr &frame)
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

Arguments Renderer::arguments(const Expr &expr, const FramePtr &frame, std::size_t first)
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

TemplateValue Renderer::attribute(const TemplateValue &target, const std::string &name)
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

TemplateValue Renderer::subscript(const TemplateValue &target, const TemplateValue &key)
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

TemplateValue Renderer::slice(const TemplateValue &target, const TemplateValue &start, const TemplateValue &stop, const TemplateValue &step)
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

TemplateValue Renderer::call(const TemplateValue &callee, const Arguments &arguments)
{
    requireDefined(callee);
    const auto &object = callee.asObject();
    if (!object || object->kind() == TemplateObject::Kind::space)
        fail("'" + typeName(callee) + "' object is not callable.");
    if (object->kind() == TemplateObject::Kind::function)
        return static_cast<const FunctionObject &>(*object).call(*this, arguments);
    return callMacro(static_cast<const MacroObject &>(*object), arguments);
}

TemplateValue Renderer::callMacro(const MacroObject &macro, const Arguments &arguments)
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

bool Renderer::compare(Op op, const TemplateValue &left, const TemplateValue &right)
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

bool Renderer::contains(const TemplateValue &container, const TemplateValue &item)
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

TemplateValue Renderer::arithmetic(Op op, const TemplateValue &a, const TemplateValue &b)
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

int64_t Renderer::floorDivide(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

TemplateValue Renderer::repeat(const TemplateValue &value, int64_t times)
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

TemplateValue Renderer::method(const TemplateValue &receiver, const std::string &name)
{
    return function(name, [receiver, name](Renderer &renderer, const Arguments &arguments) {
        return renderer.callMethod(receiver, name, arguments);
    });
}

TemplateValue Renderer::callMethod(const TemplateValue &receiver, const std::string &name, const Arguments &arguments)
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

} // namespace Tessaline::LanguageModel::Jinja::Rendering
