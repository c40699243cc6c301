// A chat template, fuzzed (the input's first field; the second is a message
// text): it parses or fails with a syntax error, and a parsed one renders a
// conversation with tools, or fails, within the limits it is given; a
// runaway loop, recursion or output stops with the limit error, under the
// limits renders have in the program.

#include "FuzzSupport.h"

#include "LanguageModel/Text/ChatTemplate.h"

using namespace Tessaline;
using namespace Tessaline::LanguageModel;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Fuzz::silenceLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::Fields fields(Fuzz::bytes(data, size));
    const QByteArray source = fields.next();
    QByteArray content = fields.rest();
    if (content.isEmpty())
        content = "What's on my calendar tomorrow?";

    TemplateValue::Dict specialTokens{{"bos_token", TemplateValue(std::string("<s>"))},
                                      {"eos_token", TemplateValue(std::string("</s>"))}};
    auto chat = ChatTemplate::fromSource(std::string_view(source.constData(), std::size_t(source.size())), specialTokens);
    if (!chat) {
        FUZZ_CHECK(!chat.error().message.empty() || chat.error().kind == TemplateError::Kind::raised);
        return 0;
    }

    TemplateContext context;
    context.messages = TemplateValue::list({
        TemplateContext::message("system", "You rewrite dictated text."),
        TemplateContext::message("user", std::string_view(content.constData(), std::size_t(content.size()))),
        TemplateContext::message("assistant", "<think>\n\n</think>\n\nSure."),
        TemplateContext::message("user", "Thanks"),
    });
    context.addGenerationPrompt = true;
    context.tools = TemplateValue::list({TemplateValue::dict({
        {"type", TemplateValue(std::string("function"))},
        {"function", TemplateValue::dict({{"name", TemplateValue(std::string("get_weather"))},
                                          {"description", TemplateValue(std::string("The weather"))}})},
    })});
    context.extra.push_back({"enable_thinking", TemplateValue(false)});

    // The limits every render has: a runaway template stops with the limit
    // error well within libFuzzer's time-out.
    const TemplateLimits limits;
    const auto rendered = chat->render(context, limits);
    if (rendered)
        FUZZ_CHECK(rendered->size() <= limits.maxOutputBytes);
    else
        FUZZ_CHECK(!rendered.error().message.empty() || rendered.error().kind == TemplateError::Kind::raised);
    return 0;
}
