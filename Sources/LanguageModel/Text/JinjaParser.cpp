#include "LanguageModel/Text/JinjaSyntax.h"

#include "LanguageModel/Text/JinjaLexer.h"
#include "LanguageModel/Text/Utf8.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <set>

namespace Tessaline::LanguageModel::Jinja {

namespace {

using Lexing::SyntaxError;
using Lexing::Token;
using Lexing::TokenType;

constexpr std::size_t maximumSourceBytes = 1024 * 1024;
constexpr int maximumNesting = 100;

const std::set<std::string, std::less<>> &knownFilters()
{
    static const std::set<std::string, std::less<>> names = {
        "abs", "capitalize", "count", "d", "default", "first", "float", "int", "items", "join", "last", "length", "list",
        "lower", "map", "reject", "rejectattr", "replace", "reverse", "safe", "select", "selectattr", "string", "title",
        "tojson", "trim", "upper"};
    return names;
}

const std::set<std::string, std::less<>> &knownTests()
{
    static const std::set<std::string, std::less<>> names = {
        "defined", "undefined", "none", "boolean", "true", "false", "integer", "float", "number", "string", "mapping",
        "iterable", "sequence", "callable", "odd", "even", "divisibleby", "eq", "equalto", "==", "ne", "!=", "lt", "<",
        "lessthan", "le", "<=", "gt", ">", "greaterthan", "ge", ">=", "in", "lower", "upper"};
    return names;
}

class Parser
{
public:
    explicit Parser(std::vector<Token> tokens)
        : m_tokens(std::move(tokens))
    {
    }

    Body parseTemplate()
    {
        Body body = parseBody({});
        if (current().type != TokenType::end)
            fail("Unexpected '" + peekName() + "' tag.");
        return body;
    }

private:
    const Token &current() const { return m_tokens[m_position]; }
    const Token &lookahead(std::size_t n = 1) const { return m_tokens[std::min(m_position + n, m_tokens.size() - 1)]; }
    void advance()
    {
        if (m_position + 1 < m_tokens.size())
            ++m_position;
    }

    [[noreturn]] void fail(const std::string &message) const { throw SyntaxError{message, current().line}; }

    bool isSymbol(std::string_view symbol) const { return current().type == TokenType::symbol && current().text == symbol; }
    bool isName(std::string_view name) const { return current().type == TokenType::name && current().text == name; }

    bool skipSymbol(std::string_view symbol)
    {
        if (!isSymbol(symbol))
            return false;
        advance();
        return true;
    }

    bool skipName(std::string_view name)
    {
        if (!isName(name))
            return false;
        advance();
        return true;
    }

    void expectSymbol(std::string_view symbol)
    {
        if (!skipSymbol(symbol))
            fail("Expected '" + std::string(symbol) + "' but found " + describe(current()) + ".");
    }

    std::string expectName()
    {
        if (current().type != TokenType::name)
            fail("Expected a name but found " + describe(current()) + ".");
        std::string name = current().text;
        advance();
        return name;
    }

    void expectBlockEnd()
    {
        if (current().type != TokenType::blockEnd)
            fail("Expected the end of the statement but found " + describe(current()) + ".");
        advance();
    }

    static std::string describe(const Token &token)
    {
        switch (token.type) {
        case TokenType::blockEnd: return "the end of the statement";
        case TokenType::variableEnd: return "the end of the output tag";
        case TokenType::end: return "the end of the template";
        case TokenType::data: return "text";
        case TokenType::string: return "a string";
        case TokenType::integer:
        case TokenType::floating: return "a number";
        default: return "'" + token.text + "'";
        }
    }

    // The name of the statement at a block start, or "".
    std::string peekName() const
    {
        if (current().type != TokenType::blockBegin || lookahead().type != TokenType::name)
            return {};
        return lookahead().text;
    }

    Body parseBody(const std::vector<std::string_view> &stops)
    {
        Body body;
        while (true) {
            const Token &token = current();
            if (token.type == TokenType::end)
                return body;
            if (token.type == TokenType::data) {
                auto node = std::make_unique<Node>();
                node->kind = NodeKind::text;
                node->text = token.text;
                node->line = token.line;
                body.push_back(std::move(node));
                advance();
                continue;
            }
            if (token.type == TokenType::variableBegin) {
                auto node = std::make_unique<Node>();
                node->kind = NodeKind::output;
                node->line = token.line;
                advance();
                node->expressions.push_back(parseExpression());
                if (current().type != TokenType::variableEnd)
                    fail("Expected the end of the output tag but found " + describe(current()) + ".");
                advance();
                body.push_back(std::move(node));
                continue;
            }
            if (token.type != TokenType::blockBegin)
                fail("Unexpected " + describe(token) + ".");
            const std::string name = peekName();
            if (std::find(stops.begin(), stops.end(), name) != stops.end())
                return body;
            advance();
            body.push_back(parseStatement());
        }
    }

    // Consumes "{% name" of the tag that ended a body, failing when it is
    // not one of `names`.
    std::string closeBody(std::initializer_list<std::string_view> names, const char *what, int line)
    {
        const std::string name = peekName();
        if (current().type == TokenType::end || std::find(names.begin(), names.end(), name) == names.end())
            throw SyntaxError{std::string("The ") + what + " that starts on line " + std::to_string(line) + " is not closed.", line};
        advance();
        advance();
        return name;
    }

    std::unique_ptr<Node> parseStatement()
    {
        Nesting nesting(*this);
        const int line = current().line;
        if (current().type != TokenType::name)
            fail("A statement tag must start with a statement name.");
        const std::string keyword = current().text;
        advance();
        auto node = std::make_unique<Node>();
        node->line = line;
        if (keyword == "if") {
            node->kind = NodeKind::ifBlock;
            node->expressions.push_back(parseExpression());
            expectBlockEnd();
            while (true) {
                node->bodies.push_back(parseBody({"elif", "else", "endif"}));
                const std::string close = closeBody({"elif", "else", "endif"}, "if block", line);
                if (close == "elif") {
                    node->expressions.push_back(parseExpression());
                    expectBlockEnd();
                } else if (close == "else") {
                    expectBlockEnd();
                    node->bodies.push_back(parseBody({"endif"}));
                    closeBody({"endif"}, "if block", line);
                    expectBlockEnd();
                    break;
                } else {
                    expectBlockEnd();
                    break;
                }
            }
        } else if (keyword == "for") {
            node->kind = NodeKind::forLoop;
            const bool parenthesised = skipSymbol("(");
            do
                node->targets.push_back(expectName());
            while (skipSymbol(","));
            if (parenthesised)
                expectSymbol(")");
            if (!skipName("in"))
                fail("Expected 'in' in the for loop.");
            node->expressions.push_back(parseExpression(false));
            if (skipName("if"))
                node->expressions.push_back(parseExpression());
            else
                node->expressions.push_back(nullptr);
            if (isName("recursive"))
                fail("Recursive loops are not supported.");
            expectBlockEnd();
            ++m_loopDepth;
            node->bodies.push_back(parseBody({"else", "endfor"}));
            --m_loopDepth;
            if (closeBody({"else", "endfor"}, "for loop", line) == "else") {
                expectBlockEnd();
                node->bodies.push_back(parseBody({"endfor"}));
                closeBody({"endfor"}, "for loop", line);
            }
            expectBlockEnd();
        } else if (keyword == "set") {
            std::string name = expectName();
            if (skipSymbol(".")) {
                node->kind = NodeKind::setAttribute;
                node->text = std::move(name);
                node->attribute = expectName();
                expectSymbol("=");
                node->expressions.push_back(parseExpression());
                expectBlockEnd();
            } else if (isSymbol("=") || isSymbol(",")) {
                node->kind = NodeKind::set;
                node->targets.push_back(std::move(name));
                while (skipSymbol(","))
                    node->targets.push_back(expectName());
                expectSymbol("=");
                node->expressions.push_back(parseTupleOrExpression());
                expectBlockEnd();
            } else {
                if (current().type != TokenType::blockEnd)
                    fail("Expected '=' in the set statement.");
                advance();
                node->kind = NodeKind::setBlock;
                node->text = std::move(name);
                node->bodies.push_back(parseBody({"endset"}));
                closeBody({"endset"}, "set block", line);
                expectBlockEnd();
            }
        } else if (keyword == "macro") {
            node->kind = NodeKind::macro;
            node->text = expectName();
            expectSymbol("(");
            bool defaults = false;
            while (!isSymbol(")")) {
                node->targets.push_back(expectName());
                if (skipSymbol("=")) {
                    node->expressions.push_back(parseExpression());
                    defaults = true;
                } else {
                    if (defaults)
                        fail("A macro parameter without a default follows one with a default.");
                    node->expressions.push_back(nullptr);
                }
                if (!skipSymbol(","))
                    break;
            }
            expectSymbol(")");
            expectBlockEnd();
            const int loops = std::exchange(m_loopDepth, 0);
            node->bodies.push_back(parseBody({"endmacro"}));
            m_loopDepth = loops;
            closeBody({"endmacro"}, "macro", line);
            skipName(node->text);
            expectBlockEnd();
        } else if (keyword == "break" || keyword == "continue") {
            if (m_loopDepth == 0)
                fail("'" + keyword + "' is only allowed inside a for loop.");
            node->kind = keyword == "break" ? NodeKind::loopBreak : NodeKind::loopContinue;
            expectBlockEnd();
        } else if (keyword == "generation") {
            node->kind = NodeKind::block;
            expectBlockEnd();
            node->bodies.push_back(parseBody({"endgeneration"}));
            closeBody({"endgeneration"}, "generation block", line);
            expectBlockEnd();
        } else if (keyword.starts_with("end") || keyword == "elif" || keyword == "else") {
            throw SyntaxError{"Unexpected '" + keyword + "' tag.", line};
        } else if (keyword == "include" || keyword == "import" || keyword == "from" || keyword == "extends") {
            throw SyntaxError{"Templates cannot load other templates ('" + keyword + "').", line};
        } else {
            throw SyntaxError{"Unknown statement '" + keyword + "'.", line};
        }
        return node;
    }

    std::unique_ptr<Expr> make(ExprKind kind, int line)
    {
        auto expr = std::make_unique<Expr>();
        expr->kind = kind;
        expr->line = line;
        return expr;
    }

    // Long chains (a + b + c …, x|f|g …, x.a.b …) nest without recursion
    // in the parser, so the depth of the tree is bounded here as well: the
    // interpreter walks it recursively.
    std::unique_ptr<Expr> finished(std::unique_ptr<Expr> expr) const
    {
        for (const auto &child : expr->children)
            if (child)
                expr->depth = std::max(expr->depth, child->depth + 1);
        if (expr->depth > maximumNesting)
            throw SyntaxError{"The expression is nested too deeply.", expr->line};
        return expr;
    }

    std::unique_ptr<Expr> binary(Op op, std::unique_ptr<Expr> left, std::unique_ptr<Expr> right)
    {
        auto expr = make(ExprKind::binary, left->line);
        expr->op = op;
        expr->children.push_back(std::move(left));
        expr->children.push_back(std::move(right));
        return finished(std::move(expr));
    }

    struct Nesting
    {
        explicit Nesting(Parser &parser)
            : m_parser(parser)
        {
            if (++m_parser.m_nesting > maximumNesting)
                m_parser.fail("The expression is nested too deeply.");
        }
        ~Nesting() { --m_parser.m_nesting; }
        Nesting(const Nesting &) = delete;
        Nesting &operator=(const Nesting &) = delete;
        Parser &m_parser;
    };

    // `a, b` on the right of a set becomes a list.
    std::unique_ptr<Expr> parseTupleOrExpression()
    {
        auto first = parseExpression();
        if (!isSymbol(","))
            return first;
        auto list = make(ExprKind::list, first->line);
        list->text = "tuple";
        list->children.push_back(std::move(first));
        while (skipSymbol(",")) {
            if (current().type == TokenType::blockEnd)
                break;
            list->children.push_back(parseExpression());
        }
        return finished(std::move(list));
    }

    std::unique_ptr<Expr> parseExpression(bool allowCondition = true)
    {
        Nesting nesting(*this);
        auto expr = parseOr();
        while (allowCondition && skipName("if")) {
            auto condition = make(ExprKind::condition, expr->line);
            condition->children.push_back(parseOr());
            condition->children.push_back(std::move(expr));
            condition->children.push_back(skipName("else") ? parseExpression() : nullptr);
            expr = finished(std::move(condition));
        }
        return expr;
    }

    std::unique_ptr<Expr> parseOr()
    {
        auto left = parseAnd();
        while (skipName("or"))
            left = binary(Op::logicalOr, std::move(left), parseAnd());
        return left;
    }

    std::unique_ptr<Expr> parseAnd()
    {
        auto left = parseNot();
        while (skipName("and"))
            left = binary(Op::logicalAnd, std::move(left), parseNot());
        return left;
    }

    std::unique_ptr<Expr> parseNot()
    {
        if (isName("not")) {
            Nesting nesting(*this);
            auto expr = make(ExprKind::unary, current().line);
            advance();
            expr->op = Op::logicalNot;
            expr->children.push_back(parseNot());
            return finished(std::move(expr));
        }
        return parseCompare();
    }

    std::unique_ptr<Expr> parseCompare()
    {
        auto first = parseAdditive();
        std::unique_ptr<Expr> compare;
        while (true) {
            Op op = Op::none;
            if (current().type == TokenType::symbol) {
                const std::string &s = current().text;
                op = s == "==" ? Op::equal : s == "!=" ? Op::notEqual : s == "<" ? Op::less : s == "<=" ? Op::lessEqual
                   : s == ">" ? Op::greater : s == ">=" ? Op::greaterEqual : Op::none;
                if (op != Op::none)
                    advance();
            } else if (isName("in")) {
                op = Op::in;
                advance();
            } else if (isName("not") && lookahead().type == TokenType::name && lookahead().text == "in") {
                op = Op::notIn;
                advance();
                advance();
            }
            if (op == Op::none)
                break;
            if (!compare) {
                compare = make(ExprKind::compare, first->line);
                compare->children.push_back(std::move(first));
            }
            compare->ops.push_back(op);
            compare->children.push_back(parseAdditive());
        }
        return compare ? finished(std::move(compare)) : std::move(first);
    }

    std::unique_ptr<Expr> parseAdditive()
    {
        auto left = parseConcat();
        while (isSymbol("+") || isSymbol("-")) {
            const Op op = current().text == "+" ? Op::add : Op::subtract;
            advance();
            left = binary(op, std::move(left), parseConcat());
        }
        return left;
    }

    std::unique_ptr<Expr> parseConcat()
    {
        auto left = parseMultiplicative();
        while (skipSymbol("~"))
            left = binary(Op::concat, std::move(left), parseMultiplicative());
        return left;
    }

    std::unique_ptr<Expr> parseMultiplicative()
    {
        auto left = parsePower();
        while (isSymbol("*") || isSymbol("/") || isSymbol("//") || isSymbol("%")) {
            const std::string s = current().text;
            advance();
            const Op op = s == "*" ? Op::multiply : s == "/" ? Op::divide : s == "//" ? Op::floorDivide : Op::modulo;
            left = binary(op, std::move(left), parsePower());
        }
        return left;
    }

    std::unique_ptr<Expr> parsePower()
    {
        auto left = parseUnary(true);
        while (skipSymbol("**"))
            left = binary(Op::power, std::move(left), parseUnary(true));
        return left;
    }

    std::unique_ptr<Expr> parseUnary(bool withFilters)
    {
        Nesting nesting(*this);
        std::unique_ptr<Expr> expr;
        if (isSymbol("-") || isSymbol("+")) {
            expr = make(ExprKind::unary, current().line);
            expr->op = current().text == "-" ? Op::negate : Op::plus;
            advance();
            expr->children.push_back(parseUnary(false));
            expr = finished(std::move(expr));
        } else {
            expr = parsePrimary();
        }
        expr = parsePostfix(std::move(expr));
        if (withFilters)
            expr = parseFiltersAndTests(std::move(expr));
        return expr;
    }

    std::unique_ptr<Expr> parsePrimary()
    {
        const Token &token = current();
        const int line = token.line;
        switch (token.type) {
        case TokenType::name: {
            auto expr = make(ExprKind::literal, line);
            const std::string &name = token.text;
            if (name == "true" || name == "True")
                expr->value = true;
            else if (name == "false" || name == "False")
                expr->value = false;
            else if (name == "none" || name == "None")
                expr->value = TemplateValue::none();
            else {
                expr->kind = ExprKind::name;
                expr->text = name;
            }
            advance();
            return expr;
        }
        case TokenType::string: {
            std::string value;
            while (current().type == TokenType::string) {
                value += current().text;
                advance();
            }
            auto expr = make(ExprKind::literal, line);
            expr->value = TemplateValue(std::move(value));
            return expr;
        }
        case TokenType::integer:
        case TokenType::floating: {
            auto expr = make(ExprKind::literal, line);
            expr->value = token.value;
            advance();
            return expr;
        }
        case TokenType::symbol:
            if (skipSymbol("(")) {
                auto tuple = make(ExprKind::list, line);
                tuple->text = "tuple";
                if (skipSymbol(")"))
                    return tuple;
                auto first = parseExpression();
                if (skipSymbol(")"))
                    return first;
                tuple->children.push_back(std::move(first));
                while (skipSymbol(",")) {
                    if (isSymbol(")"))
                        break;
                    tuple->children.push_back(parseExpression());
                }
                expectSymbol(")");
                return finished(std::move(tuple));
            }
            if (skipSymbol("[")) {
                auto list = make(ExprKind::list, line);
                while (!isSymbol("]")) {
                    list->children.push_back(parseExpression());
                    if (!skipSymbol(","))
                        break;
                }
                expectSymbol("]");
                return finished(std::move(list));
            }
            if (skipSymbol("{")) {
                auto dict = make(ExprKind::dict, line);
                while (!isSymbol("}")) {
                    dict->children.push_back(parseExpression());
                    expectSymbol(":");
                    dict->children.push_back(parseExpression());
                    if (!skipSymbol(","))
                        break;
                }
                expectSymbol("}");
                return finished(std::move(dict));
            }
            break;
        default:
            break;
        }
        fail("Unexpected " + describe(token) + " in an expression.");
    }

    void parseArguments(Expr &call)
    {
        // After "(": positional arguments, then name=value ones.
        while (!isSymbol(")")) {
            if (current().type == TokenType::name && lookahead().type == TokenType::symbol && lookahead().text == "=") {
                call.keywords.push_back(current().text);
                advance();
                advance();
                call.children.push_back(parseExpression());
            } else {
                if (!call.keywords.empty())
                    fail("A positional argument follows a keyword argument.");
                call.children.push_back(parseExpression());
            }
            if (!skipSymbol(","))
                break;
        }
        expectSymbol(")");
    }

    std::unique_ptr<Expr> parsePostfix(std::unique_ptr<Expr> expr)
    {
        while (true) {
            const int line = current().line;
            if (skipSymbol(".")) {
                auto access = make(ExprKind::attribute, line);
                if (current().type == TokenType::integer) {
                    access->kind = ExprKind::subscript;
                    access->children.push_back(std::move(expr));
                    auto index = make(ExprKind::literal, line);
                    index->value = current().value;
                    access->children.push_back(std::move(index));
                    advance();
                } else {
                    access->text = expectName();
                    access->children.push_back(std::move(expr));
                }
                expr = finished(std::move(access));
            } else if (skipSymbol("[")) {
                std::unique_ptr<Expr> parts[3];
                int part = 0;
                bool isSlice = false;
                while (true) {
                    if (isSymbol(":")) {
                        isSlice = true;
                        advance();
                        if (++part > 2)
                            fail("A slice has at most three parts.");
                        continue;
                    }
                    if (isSymbol("]"))
                        break;
                    if (parts[part])
                        fail("Expected ']' in a subscript.");
                    parts[part] = parseExpression();
                }
                expectSymbol("]");
                auto access = make(isSlice ? ExprKind::slice : ExprKind::subscript, line);
                access->children.push_back(std::move(expr));
                if (isSlice) {
                    for (auto &p : parts)
                        access->children.push_back(std::move(p));
                } else {
                    if (!parts[0])
                        fail("A subscript needs an index.");
                    access->children.push_back(std::move(parts[0]));
                }
                expr = finished(std::move(access));
            } else if (skipSymbol("(")) {
                auto call = make(ExprKind::call, line);
                call->children.push_back(std::move(expr));
                parseArguments(*call);
                expr = finished(std::move(call));
            } else {
                return expr;
            }
        }
    }

    std::unique_ptr<Expr> parseFiltersAndTests(std::unique_ptr<Expr> expr)
    {
        while (true) {
            const int line = current().line;
            if (skipSymbol("|")) {
                auto filter = make(ExprKind::filter, line);
                filter->text = expectName();
                if (!knownFilters().contains(filter->text))
                    throw SyntaxError{"No filter named '" + filter->text + "'.", line};
                filter->children.push_back(std::move(expr));
                if (skipSymbol("("))
                    parseArguments(*filter);
                expr = finished(std::move(filter));
            } else if (skipName("is")) {
                auto test = make(ExprKind::test, line);
                test->negated = skipName("not");
                if (current().type == TokenType::name)
                    test->text = expectName();
                else if (current().type == TokenType::symbol && knownTests().contains(current().text)) {
                    test->text = current().text;
                    advance();
                } else
                    fail("Expected a test name after 'is'.");
                if (!knownTests().contains(test->text))
                    throw SyntaxError{"No test named '" + test->text + "'.", line};
                test->children.push_back(std::move(expr));
                if (skipSymbol("(")) {
                    parseArguments(*test);
                } else {
                    const Token &next = current();
                    const bool argumentFollows = next.type == TokenType::string || next.type == TokenType::integer
                                                 || next.type == TokenType::floating
                                                 || (next.type == TokenType::name && next.text != "else" && next.text != "or"
                                                     && next.text != "and" && next.text != "if" && next.text != "is")
                                                 || (next.type == TokenType::symbol && (next.text == "[" || next.text == "{"));
                    if (argumentFollows)
                        test->children.push_back(parsePostfix(parsePrimary()));
                }
                expr = finished(std::move(test));
            } else if (skipSymbol("(")) {
                auto call = make(ExprKind::call, line);
                call->children.push_back(std::move(expr));
                parseArguments(*call);
                expr = finished(std::move(call));
            } else {
                return expr;
            }
        }
    }

    std::vector<Token> m_tokens;
    std::size_t m_position = 0;
    int m_loopDepth = 0;
    int m_nesting = 0;
};

} // namespace

std::expected<Body, TemplateError> parse(std::string_view source)
{
    if (source.size() > maximumSourceBytes)
        return std::unexpected(TemplateError{TemplateError::Kind::syntax, "The chat template is larger than 1 MiB."});
    try {
        Lexing::Lexer lexer(Lexing::normalizedSource(Utf8::sanitized(source)));
        Parser parser(lexer.run());
        return parser.parseTemplate();
    } catch (const SyntaxError &error) {
        return std::unexpected(TemplateError{TemplateError::Kind::syntax,
                                             "The chat template has an error on line " + std::to_string(error.line) + ": " + error.message});
    }
}

} // namespace Tessaline::LanguageModel::Jinja
