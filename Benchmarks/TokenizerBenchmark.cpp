// Tokenizing a prompt of about four thousand tokens and rendering the clean-up
// worker's conversation through the fixture's chat template.
//
// The ratio to quote is BM_EncodeFirstTime against BM_Encode: the same text
// with and without the word cache already holding its words.

#include "LanguageModel/Text/ChatTemplate.h"
#include "LanguageModel/Text/Tokenizer.h"

#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <optional>

using namespace Tessaline::LanguageModel;

namespace {

struct Fixture
{
    QTemporaryDir folder;
    std::optional<Tokenizer> tokenizer;
    std::optional<ChatTemplate> chat;
    std::string text;

    Fixture()
    {
        QProcess python;
        python.start(QStringLiteral(TESSALINE_REFERENCE_PYTHON),
                     {QStringLiteral(TESSALINE_SOURCE_DIR "/Tests/Support/LanguageModel/tokenizer_fixture.py"), QStringLiteral("write"),
                      folder.path(), QStringLiteral("--vocab-size"), QStringLiteral("780")});
        python.waitForFinished(60000);
        if (auto loaded = Tokenizer::load(folder.path()))
            tokenizer.emplace(std::move(*loaded));
        if (auto loaded = ChatTemplate::fromTokenizerConfig(folder.path()))
            chat.emplace(std::move(*loaded));
        for (int i = 0; text.size() < 12000; ++i)
            text += "On Tuesdays the market opens at 7:30; the woman who sells honey asks everyone, \"Would you like to taste it first?\" "
                    "Sale number " + std::to_string(i * 7919) + " of the day goes to a neighbour who can't say no.\n";
    }
};

Fixture &fixture()
{
    static Fixture instance;
    return instance;
}

void BM_Encode(benchmark::State &state)
{
    Fixture &f = fixture();
    if (!f.tokenizer) {
        state.SkipWithError("the fixture tokenizer did not load");
        return;
    }
    std::size_t tokens = 0;
    for (auto _ : state) {
        const auto ids = f.tokenizer->encode(f.text);
        tokens += ids.size();
        benchmark::DoNotOptimize(ids.data());
    }
    state.counters["tokens/s"] = benchmark::Counter(double(tokens), benchmark::Counter::kIsRate);
    state.counters["tokens"] = double(tokens) / double(state.iterations());
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);

void BM_EncodeFirstTime(benchmark::State &state)
{
    Fixture &f = fixture();
    std::size_t tokens = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto fresh = Tokenizer::load(f.folder.path());
        state.ResumeTiming();
        if (!fresh) {
            state.SkipWithError("the fixture tokenizer did not load");
            return;
        }
        const auto ids = fresh->encode(f.text);
        tokens += ids.size();
        benchmark::DoNotOptimize(ids.data());
    }
    state.counters["tokens/s"] = benchmark::Counter(double(tokens), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EncodeFirstTime)->Unit(benchmark::kMillisecond);

void BM_RenderConversation(benchmark::State &state)
{
    Fixture &f = fixture();
    if (!f.chat) {
        state.SkipWithError("the fixture chat template did not load");
        return;
    }
    TemplateValue::List messages = {TemplateContext::message("system", std::string(850, 'x'))};
    for (int i = 0; i < 15; ++i) {
        messages.push_back(TemplateContext::message("user", "<dictation>hello this is a test number " + std::to_string(i) + "</dictation>"));
        messages.push_back(TemplateContext::message("assistant", "Hello, this is a test number " + std::to_string(i) + "."));
    }
    messages.push_back(TemplateContext::message("user", "<dictation>what time is the meeting</dictation>"));
    TemplateContext context;
    context.messages = TemplateValue::list(std::move(messages));
    context.addGenerationPrompt = true;
    context.extra = {{"enable_thinking", false}};
    for (auto _ : state) {
        auto prompt = f.chat->render(context);
        benchmark::DoNotOptimize(prompt);
    }
}
BENCHMARK(BM_RenderConversation)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
