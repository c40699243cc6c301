#pragma once

#include "LanguageModel/Text/TemplateValue.h"

#include <QString>

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Tessaline::LanguageModel {

struct TemplateError
{
    enum class Kind {
        missingTemplate, // the model folder has no chat template
        unreadable,      // the file holding it cannot be read or parsed as JSON
        syntax,          // the template text is not valid in the templates' language
        render,          // rendering failed (undefined value used, wrong types, …)
        raised,          // the template called raise_exception(message)
        limit,           // the render went past an iteration, depth or size limit
    };
    Kind kind;
    // For `raised` the template's own message; otherwise one English sentence.
    std::string message;
};

// Bounds on one render, so that a template (which is data from a model
// folder) cannot loop, recurse or grow without end.
struct TemplateLimits
{
    std::size_t maxIterations = 100000;         // loop turns and list elements built, in all
    int maxDepth = 64;                          // nested macro calls and nested values
    std::size_t maxOutputBytes = 4 * 1024 * 1024; // the output and every string built on the way
};

// What a chat template is rendered with.
struct TemplateContext
{
    // A list of {"role", "content"} dictionaries (more keys are passed on).
    TemplateValue messages = TemplateValue::list({});
    bool addGenerationPrompt = false;
    // A list of tool descriptions, or none when the conversation has no tools.
    TemplateValue tools = TemplateValue::none();
    // Further variables (e.g. "enable_thinking"); they win over the others.
    TemplateValue::Dict extra;

    static TemplateValue message(std::string_view role, std::string_view content);
};

// A chat template in the Jinja dialect that model folders publish, rendered
// as the reference renderer does (trim_blocks and lstrip_blocks on, no
// autoescaping, the trailing newline of the template dropped). The language
// covered: output, comments and statements with "-"/"+" whitespace control;
// if/elif/else; for (with unpacking, a filter condition, else, loop.index,
// index0, revindex, revindex0, first, last, length, previtem, nextitem,
// cycle()); break/continue; set (also of a namespace attribute, and as a
// block); macros with defaults and keyword arguments; generation blocks;
// raw blocks; literals, lists, dictionaries, attribute and subscript access,
// slices; the arithmetic, comparison, logic, membership and "~" operators;
// tests (defined, undefined, none, boolean, true, false, integer, float,
// number, string, mapping, iterable, sequence, callable, odd, even,
// divisibleby, eq/equalto/ne/lt/le/gt/ge, in, lower, upper); filters (abs,
// capitalize, count, d/default, first, float, int, items, join, last,
// length, list, lower, map, reject, rejectattr, replace, reverse, safe,
// select, selectattr, string, title, tojson, trim, upper); the string
// methods strip, lstrip, rstrip, startswith, endswith, split, rsplit,
// upper, lower, replace, title, capitalize; the dictionary methods get,
// items, keys, values; the functions range, namespace, dict and
// raise_exception.
//
// `tojson` writes like Python's json.dumps with ensure_ascii off (non-ASCII
// text stays as it is, ", " and ": " separators, "indent" and "sort_keys"
// honoured), which is what the reference renderer installs in place of the
// stock filter that escapes HTML characters.
//
// A template reaches nothing outside its render: no files, no environment,
// no attributes of host objects; includes, imports and extends are refused.
class ChatTemplate
{
public:
    // The template of a model folder: chat_template.jinja when present, else
    // "chat_template" of chat_template.json, else "chat_template" of
    // tokenizer_config.json, which is either text or a list of
    // {"name", "template"} entries of which "default" is taken. The
    // config's "bos_token", "eos_token", "unk_token" and "pad_token" (text or
    // {"content"}) become the variables of the same name.
    // Each file is a regular file of the folder (a link only to a file
    // inside it) of at most `maximumSize` bytes; a larger one is not read.
    static std::expected<ChatTemplate, TemplateError> fromTokenizerConfig(const QString &modelDirectory,
                                                                          qint64 maximumSize = maximumFileSize);
    static constexpr qint64 maximumFileSize = qint64(64) << 20;
    // A template given as text, with the special tokens it is rendered with.
    static std::expected<ChatTemplate, TemplateError> fromSource(std::string_view source,
                                                                 TemplateValue::Dict specialTokens = {});

    // Renders with `messages`, `add_generation_prompt`, `tools`, `documents`
    // (none), the special tokens and the extra variables.
    [[nodiscard]] std::expected<std::string, TemplateError> render(const TemplateContext &context,
                                                                   const TemplateLimits &limits = {}) const;

    [[nodiscard]] const TemplateValue::Dict &specialTokens() const;

    ChatTemplate(ChatTemplate &&) noexcept;
    ChatTemplate &operator=(ChatTemplate &&) noexcept;
    ChatTemplate(const ChatTemplate &) = delete;
    ChatTemplate &operator=(const ChatTemplate &) = delete;
    ~ChatTemplate();

    struct Program;

private:
    ChatTemplate(std::unique_ptr<Program> program, TemplateValue::Dict specialTokens);
    std::unique_ptr<Program> m_program;
    TemplateValue::Dict m_specialTokens;
};

} // namespace Tessaline::LanguageModel
