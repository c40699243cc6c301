#pragma once

#include "LanguageModel/Text/ChatTemplate.h"
#include "LanguageModel/Text/TemplateValue.h"

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The syntax tree of a chat template. Internal to the template interpreter.
namespace Tessaline::LanguageModel::Jinja {

enum class ExprKind {
    literal,     // value
    name,        // text
    list,        // children
    dict,        // children as key, value, key, value, …
    attribute,   // children[0] . text
    subscript,   // children[0] [ children[1] ]
    slice,       // children[0] [ children[1] : children[2] : children[3] ] (null parts absent)
    call,        // children[0] ( children[1…] ), keyword names in keywords for the last ones
    filter,      // children[0] | text ( children[1…] )
    test,        // children[0] is [not] text ( children[1…] )
    unary,       // op children[0]
    binary,      // children[0] op children[1]
    compare,     // children[0] ops[0] children[1] ops[1] children[2] …
    condition,   // children[1] if children[0] else children[2] (absent: undefined)
};

enum class Op {
    none,
    add, subtract, multiply, divide, floorDivide, modulo, power, concat,
    logicalAnd, logicalOr, logicalNot, negate, plus,
    equal, notEqual, less, lessEqual, greater, greaterEqual, in, notIn,
};

struct Expr
{
    ExprKind kind = ExprKind::literal;
    Op op = Op::none;
    TemplateValue value;
    std::string text;
    std::vector<std::unique_ptr<Expr>> children; // null entries for absent slice parts
    std::vector<std::string> keywords;           // names of the trailing keyword arguments
    std::vector<Op> ops;
    bool negated = false;
    int line = 1;
    int depth = 1; // of the tree below and including this node
};

enum class NodeKind { text, output, ifBlock, forLoop, set, setAttribute, setBlock, macro, loopBreak, loopContinue, block };

struct Node
{
    NodeKind kind = NodeKind::text;
    std::string text;                 // text, or the name set / defined
    std::string attribute;            // setAttribute: the attribute of the namespace `text`
    std::vector<std::string> targets; // for: loop variables; set: names unpacked; macro: parameters
    std::vector<std::unique_ptr<Expr>> expressions; // if: conditions; for: iterable, filter; set/output: value; macro: defaults (null when none)
    std::vector<std::vector<std::unique_ptr<Node>>> bodies; // if: one per branch (+ else); for: body, else; others: body
    int line = 1;
};

using Body = std::vector<std::unique_ptr<Node>>;

std::expected<Body, TemplateError> parse(std::string_view source);

// Renders a parsed template with the given top-level variables.
std::expected<std::string, TemplateError> render(const Body &body, const TemplateValue::Dict &variables,
                                                 const TemplateLimits &limits);

} // namespace Tessaline::LanguageModel::Jinja
