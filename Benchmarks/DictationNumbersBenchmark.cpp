// Rewriting the numbers of a long dictated transcript, against one search of
// the pattern that finds its number runs over the same text.
//
//   build/benchmarks/DictationNumbersBenchmark
//
// Each iteration does both, so they share the same machine state. The
// reported time is the rewrite; the "vs_run_search" counter is that time as
// a multiple of the single search, measured in the same run.
#include "Tessaline/Core/TextPattern.h"
#include "Tessaline/Features/BrackwelDictation/DictationNumbers.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <chrono>

using namespace Tessaline;

namespace {

// About 2,000 words: dictation as people speak it, numbers of every kind
// between ordinary words.
QString longTranscript()
{
    const QString paragraph = QStringLiteral(
        "So I talked to Sam at five thirty and we agreed on twenty five units for the first order, "
        "maybe two point five percent off if they pay within ten days. The meeting is at 3 pm tomorrow "
        "in room 4, and I have 2 questions about chapter two of the report from twenty twenty four. "
        "Call five five five one two one two before nine, or write to the team about the one hundred "
        "and five tickets and the five million budget. We watched Plan 9 yesterday and it was fine. ");
    QString text;
    for (int i = 0; i < 28; ++i)
        text += paragraph;
    return text;
}

void formatTranscript(benchmark::State &state)
{
    const QString text = longTranscript();
    const TextPattern &runs = DictationNumbers::runPattern();
    using Clock = std::chrono::steady_clock;
    std::chrono::duration<double> formatTotal{0}, searchTotal{0};
    for (auto _ : state) {
        const auto start = Clock::now();
        QString formatted = DictationNumbers::format(text);
        benchmark::DoNotOptimize(formatted.constData());
        const auto formattedAt = Clock::now();
        std::vector<TextMatch> found = runs.matches(text);
        benchmark::DoNotOptimize(found.data());
        const auto searched = Clock::now();
        formatTotal += formattedAt - start;
        searchTotal += searched - formattedAt;
        state.SetIterationTime(std::chrono::duration<double>(formattedAt - start).count());
    }
    state.counters["characters"] = double(text.size());
    if (searchTotal.count() > 0)
        state.counters["vs_run_search"] = formatTotal.count() / searchTotal.count();
}

} // namespace

BENCHMARK(formatTranscript)->Name("BM_DictationNumbersFormat")->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
