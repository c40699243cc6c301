// Decode and prefill tokens per second, f32 and 4-bit, one thread and all
// cores; decode against the reference runner (the float64 numpy forward pass
// of Tests/Support/LanguageModel/make_model.py on the same model); and what a
// request costs when it starts from the cached
// instructions-and-examples prefix rather than from nothing: at the decoder's
// level, and as the clean-up worker makes a request (a fresh session with its
// instructions and examples, rendered through the model's chat template);
// and the worker program's resident memory, at ready and at its peak over a
// run of requests, against the size of its weights (workerMemory).
// On a generated model of about 50 million parameters and on one of the
// Qwen3-0.6B shape (random weights, about 2.4 GB in f32, written into the
// build folder on the first run that needs it), whose tokenizer is byte-level
// BPE as Qwen's with the merges make_model.py learns from English text on the
// system (licence texts and manuals, not the worker's prompt): 20,000 of them
// on the Qwen3-0.6B shape, as many as 8,192 ids hold on the small one, so that
// a prompt comes to about as many tokens as a real tokenizer makes of it.
// newAgainstOld times the kernels against the earlier dequantise-to-float
// ones (KernelChoice::dequantizing) in the same run, alternating them
// iteration by iteration so that a busy machine slows both alike;
// threadScaling alternates one thread and all cores the same way, beside what
// the machine's arithmetic and memory allow as many threads at the time.
//
//   build/benchmarks/LanguageModelBenchmark [--benchmark_filter=…]
//   TESSALINE_BENCHMARK_THREADS=8 … (all cores stands for 8 threads)
//   TESSALINE_BENCHMARK_WORKER=<another BrackwelCleanup> … (workerMemory runs that one)

#include "BrackwelCleanup/CleanupWorker.h"
#include "LanguageModel/Generator.h"
#include "LanguageModel/Model.h"
#include "LanguageModel/ModelContainer.h"
#include "LanguageModel/ThreadPool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <tuple>

using namespace Tessaline::LanguageModel;

namespace {

// About the size of the clean-up worker's fixed prefix, and of one request.
constexpr int prefixTokens = 900;
constexpr int requestTokens = 40;
constexpr int replyTokens = 24;

const char *formatName(int format) { return format == 0 ? "f32" : "q4"; }
// 0: the 50-million-parameter model; 1: the Qwen3-0.6B shape.
const char *shapeName(int shape) { return shape == 0 ? "50M" : "qwen3-0.6b"; }

// Every core, or TESSALINE_BENCHMARK_THREADS of them (to measure scaling on
// a machine that other work shares).
int allCores()
{
    static const int cores = [] {
        bool ok = false;
        const int chosen = qEnvironmentVariableIntValue("TESSALINE_BENCHMARK_THREADS", &ok);
        return ok && chosen > 0 ? chosen : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    }();
    return cores;
}

// The generated model's folder in the build folder; "-bpe" tells it from the
// folders of models whose tokenizer has no merges (an earlier build's, and
// CleanupRuntimeBenchmark's), which are never reused for these.
QString modelDirectory(int format, int shape = 0)
{
    const QString name = (shape == 0 ? QLatin1String(formatName(format))
                                     : QLatin1String(shapeName(shape)) + QLatin1Char('-') + QLatin1String(formatName(format)))
                         + QStringLiteral("-bpe");
    const QString directory = QStringLiteral(TESSALINE_BENCHMARK_MODELS "/") + name;
    if (!QFile::exists(directory + QStringLiteral("/config.json"))) {
        QStringList arguments{QStringLiteral(TESSALINE_MAKE_MODEL), QStringLiteral("bench"), directory, QLatin1String(formatName(format))};
        if (shape != 0)
            arguments << QLatin1String(shapeName(shape));
        arguments << QStringLiteral("--learned-tokenizer");
        QProcess generator;
        generator.start(QStringLiteral(TESSALINE_PYTHON3), arguments);
        if (!generator.waitForFinished(1800000) || generator.exitCode() != 0)
            qFatal("make_model.py could not write %s", qPrintable(directory));
    }
    return directory;
}

std::shared_ptr<Model> model(int format, int threads, int shape = 0, KernelChoice kernels = KernelChoice::best)
{
    static std::map<std::tuple<int, int, int, KernelChoice>, std::shared_ptr<Model>> loaded;
    auto &entry = loaded[{format, threads, shape, kernels}];
    if (entry)
        return entry;
    auto result = Model::load(modelDirectory(format, shape), {threads, kernels});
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
// and running the same prompt from nothing.
void cleanupRequest(benchmark::State &state)
{
    const auto format = static_cast<int>(state.range(0));
    const auto shape = static_cast<int>(state.range(2));
    static std::map<std::tuple<int, int, int>, std::shared_ptr<ModelContainer>> loaded;
    auto &container = loaded[{format, threadsFor(state), shape}];
    if (!container) {
        auto result = ModelContainer::load(modelDirectory(format, shape), {threadsFor(state), KernelChoice::best});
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

// Decode (16 steps after a 32-token prompt) or one 512-token prefill chunk,
// with the kernels and with the earlier dequantising ones, alternately.
void newAgainstOld(benchmark::State &state)
{
    const auto format = static_cast<int>(state.range(0));
    const int threads = threadsFor(state);
    const auto shape = static_cast<int>(state.range(2));
    const bool prefillPhase = state.range(3) != 0;
    const auto fresh = model(format, threads, shape, KernelChoice::best);
    const auto earlier = model(format, threads, shape, KernelChoice::dequantizing);
    const std::vector<int> prompt = randomTokens(prefillPhase ? defaultPrefillStep : 32, fresh->config().vocabSize, 5);
    constexpr int steps = 16;
    const KVState freshStart = prefillPhase ? fresh->emptyState() : *fresh->prefill(prompt);
    const KVState earlierStart = prefillPhase ? earlier->emptyState() : *earlier->prefill(prompt);

    using Clock = std::chrono::steady_clock;
    const auto run = [&](const std::shared_ptr<Model> &m, const KVState &start) {
        const auto t0 = Clock::now();
        if (prefillPhase) {
            benchmark::DoNotOptimize(m->prefill(prompt));
        } else {
            auto generator = Generator::fromPrefix(start, {});
            for (int i = 0; i < steps; ++i)
                benchmark::DoNotOptimize(generator->step(prompt[static_cast<std::size_t>(i)]));
        }
        return Clock::now() - t0;
    };
    Clock::duration freshTime{}, earlierTime{};
    bool freshFirst = true;
    for (auto _ : state) {
        if (freshFirst) {
            freshTime += run(fresh, freshStart);
            earlierTime += run(earlier, earlierStart);
        } else {
            earlierTime += run(earlier, earlierStart);
            freshTime += run(fresh, freshStart);
        }
        freshFirst = !freshFirst;
    }
    const double tokens = static_cast<double>(state.iterations()) * (prefillPhase ? static_cast<double>(prompt.size()) : steps);
    const auto perSecond = [&](Clock::duration total) { return tokens / std::chrono::duration<double>(total).count(); };
    state.counters["new tokens/s"] = perSecond(freshTime);
    state.counters["old tokens/s"] = perSecond(earlierTime);
    state.counters["new/old"] = perSecond(freshTime) / perSecond(earlierTime);
    state.SetLabel(QStringLiteral("%1 %2 %3, %4 threads")
                       .arg(QLatin1String(shapeName(shape)), QLatin1String(formatName(format)),
                            QLatin1String(prefillPhase ? "prefill" : "decode"))
                       .arg(fresh->threadCount())
                       .toStdString());
}

// How far `threads` plain threads speed up arithmetic that needs no memory
// and no coordination, against one: what the machine itself allows at the
// moment (other work on it takes cores away from both).
double machineSpeedUp(int threads)
{
    const auto spin = [] {
        double a = 1.0, b = 1.0;
        for (int i = 0; i < 40'000'000; ++i) {
            a = a * 1.0000001 + 1e-9;
            b = b * 0.9999999 + 1e-9;
        }
        benchmark::DoNotOptimize(a + b);
    };
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    spin();
    const auto t1 = Clock::now();
    std::vector<std::thread> all;
    for (int i = 0; i < threads; ++i)
        all.emplace_back(spin);
    for (std::thread &thread : all)
        thread.join();
    const auto t2 = Clock::now();
    return threads * std::chrono::duration<double>(t1 - t0).count() / std::chrono::duration<double>(t2 - t1).count();
}

// How many GB/s `threads` threads read from memory, each streaming its own
// part of a buffer far larger than the caches: the ceiling of a decode step,
// which reads every weight once. The threads first touch their own part and
// are all running before the clock starts; each keeps eight independent
// vector sums, so that neither the additions nor starting threads is measured.
double machineReadBandwidth(int threads)
{
    const std::size_t floats = std::size_t{256} << 20; // 1 GB
    const std::size_t share = floats / static_cast<std::size_t>(threads) / 64 * 64;
    std::unique_ptr<float[]> buffer(new float[floats]);
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<double> seconds(static_cast<std::size_t>(threads));
    constexpr int rounds = 3;
    std::vector<std::thread> all;
    for (int i = 0; i < threads; ++i)
        all.emplace_back([&, i] {
            float *part = buffer.get() + share * static_cast<std::size_t>(i);
            std::fill(part, part + share, 1.0f);
            ready.fetch_add(1);
            while (!go.load())
                std::this_thread::yield();
            using Clock = std::chrono::steady_clock;
            const auto t0 = Clock::now();
            // Vectors of the baseline instruction set, so that the loop
            // reads at the memory's pace whatever the optimiser makes of it.
            using Lanes = float __attribute__((vector_size(16)));
            Lanes sums[8] = {};
            for (int round = 0; round < rounds; ++round)
                for (std::size_t at = 0; at < share; at += 64) {
#pragma GCC unroll 16
                    for (int k = 0; k < 16; ++k) {
                        Lanes lanes;
                        __builtin_memcpy(&lanes, part + at + 4 * static_cast<std::size_t>(k), sizeof lanes);
                        sums[k % 8] += lanes;
                    }
                }
            benchmark::DoNotOptimize(sums);
            seconds[static_cast<std::size_t>(i)] = std::chrono::duration<double>(Clock::now() - t0).count();
        });
    while (ready.load() < threads)
        std::this_thread::yield();
    go.store(true);
    for (std::thread &thread : all)
        thread.join();
    const double slowest = *std::max_element(seconds.begin(), seconds.end());
    return static_cast<double>(rounds) * static_cast<double>(share * static_cast<std::size_t>(threads) * sizeof(float)) / slowest / 1e9;
}

// Decode (16 steps after a 32-token prompt) on one thread and on all cores,
// alternately: how far the threads speed up the decode path. Beside it, what
// the machine allowed plain arithmetic on as many threads (before and after;
// other work on the machine takes cores from both), the weights' bytes read
// per second (the size of the weights file times the tokens per second), and
// what the machine's memory gives one thread and all of them: a decode step
// reads every weight once, so where one thread already streams near its
// share, all cores cannot be faster than the memory lets them.
void threadScaling(benchmark::State &state)
{
    const auto format = static_cast<int>(state.range(0));
    const auto shape = static_cast<int>(state.range(1));
    const auto single = model(format, 1, shape);
    const auto many = model(format, allCores(), shape);
    const std::vector<int> prompt = randomTokens(32, single->config().vocabSize, 5);
    constexpr int steps = 16;
    const KVState singleStart = *single->prefill(prompt);
    const KVState manyStart = *many->prefill(prompt);
    using Clock = std::chrono::steady_clock;
    const auto run = [&](const KVState &start) {
        const auto t0 = Clock::now();
        auto generator = Generator::fromPrefix(start, {});
        for (int i = 0; i < steps; ++i)
            benchmark::DoNotOptimize(generator->step(prompt[static_cast<std::size_t>(i)]));
        return Clock::now() - t0;
    };
    Clock::duration singleTime{}, manyTime{};
    bool singleFirst = true;
    const double machineBefore = machineSpeedUp(many->threadCount());
    for (auto _ : state) {
        if (singleFirst) {
            singleTime += run(singleStart);
            manyTime += run(manyStart);
        } else {
            manyTime += run(manyStart);
            singleTime += run(singleStart);
        }
        singleFirst = !singleFirst;
    }
    const double tokens = static_cast<double>(state.iterations()) * steps;
    const auto perSecond = [&](Clock::duration total) { return tokens / std::chrono::duration<double>(total).count(); };
    state.counters["1 thread tokens/s"] = perSecond(singleTime);
    state.counters["all cores tokens/s"] = perSecond(manyTime);
    state.counters["speed-up"] = perSecond(manyTime) / perSecond(singleTime);
    state.counters["machine speed-up"] = std::min(machineBefore, machineSpeedUp(many->threadCount()));
    const double weightBytes =
        static_cast<double>(QFileInfo(modelDirectory(format, shape) + QStringLiteral("/model.safetensors")).size());
    state.counters["1 thread weights GB/s"] = perSecond(singleTime) * weightBytes / 1e9;
    state.counters["all cores weights GB/s"] = perSecond(manyTime) * weightBytes / 1e9;
    state.counters["machine 1 thread read GB/s"] = machineReadBandwidth(1);
    state.counters["machine read GB/s"] = machineReadBandwidth(many->threadCount());
    state.SetLabel(QStringLiteral("%1 %2 decode, 1 against %3 threads")
                       .arg(QLatin1String(shapeName(shape)), QLatin1String(formatName(format)))
                       .arg(many->threadCount())
                       .toStdString());
}

// Fields of /proc/<pid>/status in MiB (VmRSS, RssAnon, RssFile, VmHWM, …).
std::map<QByteArray, double> statusMegabytes(qint64 pid)
{
    std::map<QByteArray, double> fields;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return fields;
    for (const QByteArray &line : status.readAll().split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.endsWith(" kB"))
            fields[line.left(colon)] = line.mid(colon + 1).chopped(3).trimmed().toDouble() / 1024.0;
    }
    return fields;
}

// The next line the worker writes, or nothing when it ends first.
std::optional<QByteArray> workerLine(QProcess &worker)
{
    while (!worker.canReadLine())
        if (!worker.waitForReadyRead(600000))
            return std::nullopt;
    return worker.readLine().trimmed();
}

// A dictation of exactly `words` words, different for every seed.
QString dictation(int words, unsigned seed)
{
    static const char *const vocabulary[] = {
        "so", "the", "thing", "is", "that", "we", "need", "to", "send", "report", "before", "friday", "and", "I",
        "think", "maybe", "um", "meeting", "with", "team", "about", "launch", "was", "were", "going", "next", "week",
        "please", "check", "page", "loading", "slow", "when", "open", "it", "my", "boss", "said", "our", "new",
        "office", "has", "one", "big", "room", "for", "call", "him", "later", "actually", "tomorrow", "morning"};
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(vocabulary) - 1);
    QStringList text;
    for (int i = 0; i < words; ++i)
        text << QLatin1String(vocabulary[pick(random)]);
    return text.join(QLatin1Char(' '));
}

// The worker program built beside this benchmark, or TESSALINE_BENCHMARK_WORKER
// (another build of it, to set against this one).
QString workerProgram()
{
    const QString chosen = qEnvironmentVariable("TESSALINE_BENCHMARK_WORKER");
    return chosen.isEmpty() ? QStringLiteral(TESSALINE_CLEANUP_WORKER) : chosen;
}

// The clean-up worker program itself (BrackwelCleanup, as the application
// starts it) on the Qwen3-0.6B shape in 4-bit: its resident memory once it
// says it is ready, and its peak over ten requests of 40 words, against the
// size of the weights file. From /proc: VmRSS at ready (with its anonymous
// and file-backed parts) and VmHWM then, the load's peak; VmHWM after the
// requests, the mark reset at ready ("5" into clear_refs), so that it is the
// requests' own peak. Beside them, a request's time, and how many tokens the
// worker's prompt for a 40-word request comes to (instructions, examples and
// the request, through the model's chat template and tokenizer).
void workerMemory(benchmark::State &state)
{
    const QString directory = modelDirectory(1, 1);
    const double weightMegabytes =
        static_cast<double>(QFileInfo(directory + QStringLiteral("/model.safetensors")).size()) / (1024.0 * 1024.0);
    constexpr int requests = 10;
    constexpr int requestWords = 40;
    std::map<QByteArray, double> ready, after;
    double loadPeak = 0;
    using Clock = std::chrono::steady_clock;
    Clock::duration spent{};
    for (auto _ : state) {
        QProcess worker;
        worker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        worker.start(workerProgram(), {directory});
        if (!worker.waitForStarted())
            qFatal("the clean-up worker did not start");
        const auto first = workerLine(worker);
        if (!first || QJsonDocument::fromJson(*first).object().value(u"ready") != QJsonValue(true))
            qFatal("the clean-up worker did not get ready: %s", first ? first->constData() : "it ended");
        ready = statusMegabytes(worker.processId());
        loadPeak = ready[QByteArrayLiteral("VmHWM")];
        QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(worker.processId()));
        if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
            qFatal("the worker's peak could not be reset");
        clear.close();
        const auto t0 = Clock::now();
        for (int i = 0; i < requests; ++i) {
            const QJsonObject request{{QStringLiteral("id"), QString::number(i)},
                                      {QStringLiteral("text"), dictation(requestWords, static_cast<unsigned>(i))}};
            worker.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
            const auto reply = workerLine(worker);
            if (!reply || !QJsonDocument::fromJson(*reply).object().contains(u"text"))
                qFatal("the clean-up worker did not answer: %s", reply ? reply->constData() : "it ended");
        }
        spent += Clock::now() - t0;
        after = statusMegabytes(worker.processId());
        worker.closeWriteChannel();
        if (!worker.waitForFinished(60000))
            qFatal("the clean-up worker did not end with its input");
    }
    {
        auto container = ModelContainer::load(directory, {1, KernelChoice::best});
        if (!container)
            qFatal("%s", qPrintable(container.error().message));
        const auto session = Tessaline::CleanupWorker::openSession(*container, replyTokens);
        const auto text = session.prompt(Tessaline::CleanupWorker::prompt(dictation(requestWords, 0)));
        if (!text)
            qFatal("%s", qPrintable(text.error().message));
        const auto tokens = static_cast<double>((*container)->tokenizer().encode(*text).size());
        state.counters["prompt tokens"] = tokens;
        state.counters["prompt chars/token"] = static_cast<double>(QString::fromStdString(*text).size()) / tokens;
    }
    state.counters["weights MiB"] = weightMegabytes;
    state.counters["ready MiB"] = ready[QByteArrayLiteral("VmRSS")];
    state.counters["ready anonymous MiB"] = ready[QByteArrayLiteral("RssAnon")];
    state.counters["ready file MiB"] = ready[QByteArrayLiteral("RssFile")];
    state.counters["load peak MiB"] = loadPeak;
    state.counters["requests peak MiB"] = after[QByteArrayLiteral("VmHWM")];
    state.counters["ready/weights"] = ready[QByteArrayLiteral("VmRSS")] / weightMegabytes;
    state.counters["requests peak/weights"] = after[QByteArrayLiteral("VmHWM")] / weightMegabytes;
    state.counters["request ms"] =
        std::chrono::duration<double, std::milli>(spent).count() / static_cast<double>(state.iterations() * requests);
    state.SetLabel(QStringLiteral("qwen3-0.6b q4 worker, %1 requests of %2 words").arg(requests).arg(requestWords).toStdString());
}

// One matrix–vector product of a quantised matrix small enough to stay in a
// core's cache (4-bit 1024 × 1024, 8-bit 512 × 1024, groups of 64), on one
// thread: what each kernel computes per second when memory does not hold it back.
void quantizedMatvec(benchmark::State &state)
{
    const auto choice = static_cast<KernelChoice>(state.range(0));
    const auto bits = static_cast<int>(state.range(1));
    if (!Kernels::supports(choice)) {
        state.SkipWithError("this processor lacks the instructions");
        return;
    }
    const std::int64_t rows = bits == 4 ? 1024 : 512;
    const std::int64_t cols = 1024;
    const int groupSize = 64;
    std::mt19937 random(9);
    std::vector<std::uint32_t> words(static_cast<std::size_t>(rows * cols * bits / 32));
    for (std::uint32_t &word : words)
        word = static_cast<std::uint32_t>(random());
    std::normal_distribution<float> normal;
    std::vector<float> scales(static_cast<std::size_t>(rows * cols / groupSize)), biases(scales.size());
    for (std::size_t i = 0; i < scales.size(); ++i) {
        scales[i] = 0.01f * std::abs(normal(random));
        biases[i] = -0.05f * std::abs(normal(random));
    }
    std::vector<float> x(static_cast<std::size_t>(cols)), y(static_cast<std::size_t>(rows));
    for (float &value : x)
        value = normal(random);
    LinearWeight weight;
    weight.format = WeightFormat::quantized;
    weight.rows = rows;
    weight.cols = cols;
    weight.bits = bits;
    weight.groupSize = groupSize;
    weight.data = words.data();
    weight.scales = scales.data();
    weight.biases = biases.data();
    ThreadPool pool(1);
    const Kernels kernels(choice);
    kernels.prepare(weight, pool);
    for (auto _ : state) {
        kernels.matvec(weight, x.data(), y.data(), pool);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.counters["Gweights/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(rows * cols) / 1e9, benchmark::Counter::kIsRate);
    static const char *const names[] = {"best", "avx512", "avx2", "portable", "dequantizing"};
    state.SetLabel(std::string(names[state.range(0)]) + ", " + std::to_string(bits) + "-bit");
}

void kernelChoices(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"kernels", "bits"});
    for (int bits : {4, 8})
        for (const KernelChoice choice : {KernelChoice::avx512, KernelChoice::avx2, KernelChoice::portable, KernelChoice::dequantizing})
            b->Args({static_cast<int>(choice), bits});
    b->Unit(benchmark::kMicrosecond)->UseRealTime();
}

void formatsAndThreads(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"q4", "all_cores"});
    for (int format : {0, 1})
        for (int threads : {0, 1})
            b->Args({format, threads});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

// The 50M model in both formats on one thread and all cores, and the
// Qwen3-0.6B shape in 4-bit on all cores (the model users get).
void cleanupShapes(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"q4", "all_cores", "qwen3_0_6b"});
    for (int format : {0, 1})
        for (int threads : {0, 1})
            b->Args({format, threads, 0});
    b->Args({1, 1, 1});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void newAgainstOldShapes(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"q4", "all_cores", "qwen3_0_6b", "prefill"});
    for (int shape : {1, 0})
        for (int format : {1, 0}) {
            for (int threads : {0, 1})
                b->Args({format, threads, shape, 0});
            // One thread's prefill of the large shape takes tens of seconds.
            if (shape == 0)
                b->Args({format, 0, shape, 1});
            b->Args({format, 1, shape, 1});
        }
    // Several alternations even on the large shape, where one takes seconds.
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(10.0);
}

void scalingShapes(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"q4", "qwen3_0_6b"});
    for (int shape : {1, 0})
        for (int format : {1, 0})
            b->Args({format, shape});
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(10.0);
}

} // namespace

BENCHMARK(decode)->Apply(formatsAndThreads);
BENCHMARK(decodeAgainstReference)->Apply(formatsAndThreads);
BENCHMARK(prefill)->Apply(formatsAndThreads);
BENCHMARK(prefixCachedRequest)->Apply(formatsAndThreads);
BENCHMARK(cleanupRequest)->Apply(cleanupShapes);
BENCHMARK(newAgainstOld)->Apply(newAgainstOldShapes);
BENCHMARK(threadScaling)->Apply(scalingShapes);
BENCHMARK(quantizedMatvec)->Apply(kernelChoices);
BENCHMARK(workerMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
