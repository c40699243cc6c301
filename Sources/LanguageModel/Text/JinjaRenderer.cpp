#include "LanguageModel/Text/JinjaRenderer.h"

namespace Tessaline::LanguageModel::Jinja::Rendering {

Renderer::Renderer(const TemplateLimits &limits)
    : m_limits(limits)
{
}

Renderer::~Renderer()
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

std::string Renderer::run(const Body &body, const TemplateValue::Dict &variables)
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

void Renderer::tick(std::size_t count)
{
    m_iterations += count;
    if (m_iterations > m_limits.maxIterations)
        throw Failure{Kind::limit, "The chat template ran more than " + std::to_string(m_limits.maxIterations) + " iterations."};
}

void Renderer::checkSize(std::size_t bytes) const
{
    if (bytes > m_limits.maxOutputBytes)
        throw Failure{Kind::limit, "The chat template produced more than " + std::to_string(m_limits.maxOutputBytes) + " bytes."};
}

TemplateValue Renderer::checked(TemplateValue value) const
{
    if (value.nesting() > m_limits.maxDepth)
        throw Failure{Kind::limit, "The chat template nested values more than " + std::to_string(m_limits.maxDepth) + " deep."};
    if (value.isString())
        checkSize(value.asString().size());
    return value;
}

TemplateValue Renderer::makeList(TemplateValue::List items)
{
    tick(items.size());
    return checked(TemplateValue::list(std::move(items)));
}

TemplateValue Renderer::makeString(std::string text) const
{
    checkSize(text.size());
    return TemplateValue(std::move(text));
}

Flow Renderer::renderBody(const Body &body, const FramePtr &frame, std::string &out)
{
    for (const auto &node : body) {
        const Flow flow = renderNode(*node, frame, out);
        if (flow != Flow::normal)
            return flow;
    }
    return Flow::normal;
}

void Renderer::append(std::string &out, std::string_view text) const
{
    checkSize(out.size() + text.size());
    out += text;
}

Flow Renderer::renderNode(const Node &node, const FramePtr &frame, std::string &out)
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

void Renderer::assign(const std::vector<std::string> &targets, const TemplateValue &value, Frame &frame)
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

TemplateValue::List Renderer::iterate(const TemplateValue &value)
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

void Renderer::renderLoop(const Node &node, const FramePtr &frame, std::string &out)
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

} // namespace Tessaline::LanguageModel::Jinja::Rendering

namespace Tessaline::LanguageModel::Jinja {

std::expected<std::string, TemplateError> render(const Body &body, const TemplateValue::Dict &variables, const TemplateLimits &limits)
{
    try {
        Rendering::Renderer renderer(limits);
        return renderer.run(body, variables);
    } catch (const Rendering::Failure &failure) {
        if (failure.kind == TemplateError::Kind::raised)
            return std::unexpected(TemplateError{failure.kind, failure.message});
        return std::unexpected(TemplateError{failure.kind, "The chat template could not be rendered: " + failure.message});
    } catch (const ValueError &error) {
        return std::unexpected(TemplateError{TemplateError::Kind::limit, "The chat template could not be rendered: " + error.message});
    } catch (const std::bad_alloc &) {
        return std::unexpected(TemplateError{TemplateError::Kind::limit, "The chat template needed more memory than there is."});
    }
}

} // namespace Tessaline::LanguageModel::Jinja
