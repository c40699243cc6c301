#include "LanguageModel/Text/JinjaRenderer.h"

namespace Tessaline::LanguageModel::Jinja::Rendering {

void Renderer::installGlobals(Frame &globals)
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

TemplateValue Renderer::attributePath(const TemplateValue &item, const std::string &path)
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

std::size_t Renderer::length(const TemplateValue &value)
{
    switch (value.type()) {
    case Type::undefined: return 0;
    case Type::string: return Utf8::length(value.asString());
    case Type::list: return value.asList().size();
    case Type::dict: return value.asDict().size();
    default: fail("object of type '" + typeName(value) + "' has no len()");
    }
}

TemplateValue Renderer::selectItems(const TemplateValue &sequence, const Arguments &arguments, bool byAttribute, bool keep)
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

bool Renderer::isKnownTest(const std::string &name)
{
    static const std::vector<std::string_view> names = {
        "defined", "undefined", "none", "boolean", "true", "false", "integer", "float", "number", "string", "mapping",
        "iterable", "sequence", "callable", "odd", "even", "divisibleby", "eq", "equalto", "==", "ne", "!=", "lt", "<",
        "lessthan", "le", "<=", "gt", ">", "greaterthan", "ge", ">=", "in", "lower", "upper"};
    return std::find(names.begin(), names.end(), name) != names.end();
}

JsonOptions Renderer::jsonOptions(const Arguments &arguments)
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

TemplateValue Renderer::toInteger(const TemplateValue &value, const TemplateValue &fallback)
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

TemplateValue Renderer::toFloat(const TemplateValue &value, const TemplateValue &fallback)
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

TemplateValue Renderer::applyFilter(const std::string &name, const TemplateValue &value, const Arguments &arguments)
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

bool Renderer::applyTest(const std::string &name, const TemplateValue &value, const Arguments &arguments)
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

} // namespace Tessaline::LanguageModel::Jinja::Rendering
