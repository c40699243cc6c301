// Decode and prefill tokens per second, f32 and 4-bit, one thread and all
// cores; decode against the reference runner (the float64 numpy forward pass
// of Tests/Support/LanguageModel/make_model.py on the same model); and what a
// request costs when it starts from the cached instructions-and-examples
// prefix rather than from nothing: at the decoder's level, and as the
// clean-up worker makes a request (a fresh session with its instructions and
// examples, rendered through the model's chat template).
//
//   build/bin/LanguageModelBenchmark [--benchmark_filter=…]

#include "BrackwelCleanup/CleanupWorker.h"
#include "LanguageModel/Generator.h"
#include "LanguageModel/Model.h"
#include "LanguageModel/ModelContainer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

using namespace Tessaline::LanguageModel;

namespace {

// About the size of the clean-up worker's fixed prefix, and of one request.
constexpr int prefixTokens = 900;
constexpr int requestTokens = 40;
constexpr int replyTokens = 24;

const char *formatName(int format) { return format == 0 ? "f32" : "q4"; }

int allCores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

QString modelDirectory(int format)
{
    const QString directory = QStringLiteral(TESSALINE_BENCHMARK_MODELS "/") + QLatin1String(formatName(format));
    if (!QFile::exists(directory + QStringLiteral("/config.json"))) {
        QProcess generator;
        generator.start(QStringLiteral(TESSALINE_PYTHON3),
                        {QStringLiteral(TESSALINE_MAKE_MODEL), QStringLiteral("bench"), directory, QLatin1String(formatName(format))});
        if (!generator.waitForFinished(600000) || generator.exitCode() != 0)
            qFatal("make_model.py could not write %s", qPrintable(directory));
    }
    return directory;
}

std::shared_ptr<Model> model(int format, int threads)
{
    static std::map<std::pair<int, int>, std::shared_ptr<Model>> loaded;
    auto &entry = loaded[{format, threads}];
    if (entry)
        return entry;
    auto result = Model::load(modelDirectory(format), {threads, KernelChoice::best});
    if (!result)
        qFatal("%s", qPrintable(result.error().message));
    entry = *result;
    return entry;
}

std::vector<int> randomTokens(int count, int vocabulary, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pick(0, vocabulary - 1);
    std::vector<int> tokens(static_cast<std::size_t>(count));
    for (int &token : tokens)
        token = pick(random);
    return tokens;
}

int threadsFor(const benchmark::State &state) { return state.range(1) == 0 ? 1 : allCores(); }

void describe(benchmark::State &state, const Model &m)
{
    state.SetLabel(QStringLiteral("%1, %2 M parameters, %3 threads")
                       .arg(QLatin1String(formatName(static_cast<int>(state.range(0)))))
                       .arg(static_cast<double>(m.parameterCount()) / 1e6, 0, 'f', 1)
                       .arg(m.threadCount())
                       .toStdString());
}

// Single-token steps after a 64-token prompt: the decode path.
void decode(benchmark::State &state)
{
    const auto m = model(static_cast<int>(state.range(0)), threadsFor(state));
    const std::vector<int> prompt = randomTokens(64, m->config().vocabSize, 1);
    const KVState start = *m->prefill(prompt);
    constexpr int steps = 32;
    for (auto _ : state) {
        auto generator = Generator::fromPrefix(start, {});
        for (int i = 0; i < steps; ++i)
            benchmark::DoNotOptimize(generator->step(prompt[static_cast<std::size_t>(i)]));
    }
    state.counters["tokens/s"] = benchmark::Counter(static_cast<double>(state.iterations() * steps), benchmark::Counter::kIsRate);
    describe(state, *m);
}

// The reference runner's greedy decode after the same prompt, once per
// format: tokens per second.
double referenceDecodeRate(int format, const std::vector<int> &prompt)
{
    static std::map<int, double> measured;
    if (const auto known = measured.find(format); known != measured.end())
        return known->second;
    QJsonArray ids;
    for (const int token : prompt)
        ids.append(token);
    QProcess reference;
    reference.start(QStringLiteral(TESSALINE_PYTHON3),
                    {QStringLiteral(TESSALINE_MAKE_MODEL), QStringLiteral("speed"), modelDirectory(format),
                     QString::fromUtf8(QJsonDocument(ids).toJson(QJsonDocument::Compact)), QStringLiteral("8")});
    if (!reference.waitForFinished(600000) || reference.exitCode() != 0)
        qFatal("the reference runner failed: %s", reference.readAllStandardError().constData());
    const double rate = QJsonDocument::fromJson(reference.readAllStandardOutput()).object().value(u"tokens_per_second").toDouble();
    measured[format] = rate;
    return rate;
}

// Greedy single-token steps after a 64-token prompt, here and in the
// reference runner on the same weights.
void decodeAgainstReference(benchmark::State &state)
{
    const auto format = static_cast<int>(state.range(0));
    const auto m = model(format, threadsFor(state));
    const std::vector<int> prompt = randomTokens(64, m->config().vocabSize, 1);
    const KVState start = *m->prefill(prompt);
    constexpr int steps = 32;
    using Clock = std::chrono::steady_clock;
    Clock::duration spent{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto generator = Generator::fromPrefix(start, {});
        for (int i = 0; i < steps; ++i)
            benchmark::DoNotOptimize(generator->step(prompt[static_cast<std::size_t>(i)]));
        spent += Clock::now() - t0;
    }
    const double ours = static_cast<double>(state.iterations() * steps) / std::chrono::duration<double>(spent).count();
    const double reference = referenceDecodeRate(format, prompt);
    state.counters["tokens/s"] = ours;
    state.counters["reference tokens/s"] = reference;
    state.counters["x reference"] = ours / reference;
    describe(state, *m);
}

// One 512-token chunk from an empty state.
void prefill(benchmark::State &state)
{
    const auto m = model(static_cast<int>(state.range(0)), threadsFor(state));
    const std::vector<int> prompt = randomTokens(defaultPrefillStep, m->config().vocabSize, 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(m->prefill(prompt));
    state.counters["tokens/s"] = benchmark::Counter(static_cast<double>(state.iterations() * prompt.size()), benchmark::Counter::kIsRate);
    describe(state, *m);
}

// One clean-up-sized request (prefix, request, greedy reply), started from
// the cached prefix and from nothing, timed in the same run.
void prefixCachedRequest(benchmark::State &state)
{
    const auto m = model(static_cast<int>(state.range(0)), threadsFor(state));
    const std::vector<int> prefix = randomTokens(prefixTokens, m->config().vocabSize, 3);
    const std::vector<int> request = randomTokens(requestTokens, m->config().vocabSize, 4);
    std::vector<int> whole = prefix;
    whole.insert(whole.end(), request.begin(), request.end());
    const KVState snapshot = *m->prefill(prefix);
    GenerationParameters parameters;
    parameters.maxNewTokens = replyTokens;

    using Clock = std::chrono::steady_clock;
    Clock::duration cached{}, uncached{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto generator = Generator::fromPrefix(snapshot, request);
        benchmark::DoNotOptimize(generator->generate({}, parameters));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(Generator(m).generate(whole, parameters));
        const auto t2 = Clock::now();
        cached += t1 - t0;
        uncached += t2 - t1;
    }
    const auto perRequest = [&](Clock::duration total) {
        return std::chrono::duration<double, std::milli>(total).count() / static_cast<double>(state.iterations());
    };
    state.counters["cached ms"] = perRequest(cached);
    state.counters["uncached ms"] = perRequest(uncached);
    state.counters["cached/uncached"] = perRequest(cached) / perRequest(uncached);
    state.counters["prefix speed-up"] = perRequest(uncached) / perRequest(cached);
    describe(state, *m);
}

// One clean-up request as the worker makes it: a new session on the loaded
// container (which keeps the prefix's state), against rendering, tokenising
// and running the same prompt from nothing. The generated model's tokenizer
// has no merges, so its prompts are a token per byte: longer than a real
// model's.
void cleanupRequest(benchmark::State &state)
{
    const auto format = static_cast<int>(state.range(0));
    static std::map<std::pair<int, int>, std::shared_ptr<ModelContainer>> loaded;
    auto &container = loaded[{format, threadsFor(state)}];
    if (!container) {
        auto result = ModelContainer::load(modelDirectory(format), {threadsFor(state), KernelChoice::best});
        if (!result)
            qFatal("%s", qPrintable(result.error().message));
        container = *result;
    }
    const QString prompt = Tessaline::CleanupWorker::prompt(QStringLiteral("so the thing is that the page are loading very slow"));
    // Fills the kept prefix, as the worker's warm-up does.
    benchmark::DoNotOptimize(Tessaline::CleanupWorker::openSession(container, replyTokens).generate(prompt));

    using Clock = std::chrono::steady_clock;
    Clock::duration cached{}, uncached{};
    std::size_t promptTokens = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto session = Tessaline::CleanupWorker::openSession(container, replyTokens);
        benchmark::DoNotOptimize(session.generate(prompt));
        const auto t1 = Clock::now();
        const std::vector<int> tokens = container->tokenizer().encode(*session.prompt(prompt));
        benchmark::DoNotOptimize(Generator(container->model()).generate(tokens, session.parameters()));
        const auto t2 = Clock::now();
        cached += t1 - t0;
        uncached += t2 - t1;
        promptTokens = tokens.size();
    }
    const auto perRequest = [&](Clock::duration total) {
        return std::chrono::duration<double, std::milli>(total).count() / static_cast<double>(state.iterations());
    };
    state.counters["prompt tokens"] = static_cast<double>(promptTokens);
    state.counters["cached ms"] = perRequest(cached);
    state.counters["uncached ms"] = perRequest(uncached);
    state.counters["cached/uncached"] = perRequest(cached) / perRequest(uncached);
    state.counters["prefix speed-up"] = perRequest(uncached) / perRequest(cached);
    describe(state, *container->model());
}

void formatsAndThreads(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"q4", "all_cores"});
    for (int format : {0, 1})
        for (int threads : {0, 1})
            b->Args({format, threads});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK(decode)->Apply(formatsAndThreads);
BENCHMARK(decodeAgainstReference)->Apply(formatsAndThreads);
BENCHMARK(prefill)->Apply(formatsAndThreads);
BENCHMARK(prefixCachedRequest)->Apply(formatsAndThreads);
BENCHMARK(cleanupRequest)->Apply(formatsAndThreads);

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
