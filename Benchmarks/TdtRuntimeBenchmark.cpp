// The accurate final pass over 10 s of speech, on NVIDIA's Parakeet TDT
// 0.6B v2 shape (random weights in the hub's checkpoint layout): the
// transducer on every core and on one, beside the desktop's recogniser
// (pocketsphinx tuned for accuracy) on the same samples; and what the
// weights cost in memory: the checkpoint's conversion into the 8-bit cache
// (its peak, in a child process, against the checkpoint's size) and the
// loaded model's anonymous and file-backed memory.
//
//   build/benchmarks/TdtRuntimeBenchmark
//
// The checkpoint is written once by Tests/Support/SpeechModel/make_nemo.py
// into build/benchmark-models/parakeet-tdt-real/ (about 2.4 GB; a minute or
// two) and kept for later runs; TESSALINE_TDT_CHECKPOINT names another
// `.nemo` instead. "x_real_time" is the decoding time as a fraction of the
// audio's length; "vs_pocketsphinx" the transducer's time as a multiple of
// the desktop recogniser's, measured in the same run.
#include "SpeechCheckpoints.h"
#include "SpeechFixtures.h"

#include "Platform/SpeechDecoder.h"
#include "SpeechModel/TransducerModel.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <thread>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

constexpr double audioSeconds = 10;

std::vector<float> *speech = nullptr;
QString *checkpoint = nullptr;
QString *cacheFolder = nullptr;
double pocketsphinxSeconds = 0;

// The resident kB of the mappings of `path` (/proc/self/smaps).
qint64 mappedResident(const QString &path)
{
    QFile file(QStringLiteral("/proc/self/smaps"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    qint64 total = 0;
    bool inside = false;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty() && (std::isxdigit(static_cast<unsigned char>(line[0])) && line.contains('-')))
            inside = line.endsWith(QFile::encodeName(path));
        else if (inside && line.startsWith("Rss:"))
            total += line.mid(4).trimmed().split(' ').value(0).toLongLong();
    }
    return total;
}

void BM_PocketsphinxAccurate(benchmark::State &state)
{
    auto decoder = Platform::SpeechDecoder::load(Platform::SpeechDecoderConfiguration::fromModelDirectory(
        QStringLiteral(TESSALINE_POCKETSPHINX_FOLDER), Platform::SpeechDecoderConfiguration::Tuning::accurate));
    if (!decoder) {
        state.SkipWithError("pocketsphinx did not load");
        return;
    }
    std::chrono::duration<double> total{0};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto text = (*decoder)->transcribe(*speech);
        total += std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(text);
    }
    pocketsphinxSeconds = total.count() / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["x_real_time"] = pocketsphinxSeconds / audioSeconds;
}

void BM_Transducer(benchmark::State &state)
{
    const int threads = state.range(0) == 0 ? static_cast<int>(std::thread::hardware_concurrency()) : static_cast<int>(state.range(0));
    SpeechModel::LoadOptions options{.precision = SpeechModel::WeightPrecision::int8, .threads = threads,
                                     .cacheFolder = *cacheFolder};
    const qint64 anonymousBefore = processStatusKB("RssAnon:");
    auto model = SpeechModel::TransducerModel::load(*checkpoint, options);
    if (!model) {
        state.SkipWithError(qPrintable(model.error().message));
        return;
    }
    std::chrono::duration<double> total{0};
    std::size_t tokens = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto result = (*model)->transcribe(*speech);
        total += std::chrono::steady_clock::now() - start;
        tokens = result.emissions.size();
    }
    const double seconds = total.count() / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["threads"] = threads;
    state.counters["x_real_time"] = seconds / audioSeconds;
    state.counters["tokens"] = static_cast<double>(tokens);
    if (pocketsphinxSeconds > 0)
        state.counters["vs_pocketsphinx"] = seconds / pocketsphinxSeconds;
    // What the loaded model holds: its own anonymous memory, and the cache's
    // mapped pages (the weights, shared with the page cache).
    state.counters["anonymous_MB"] = double(processStatusKB("RssAnon:") - anonymousBefore) / 1024.0;
    state.counters["weights_mapped_MB"] = double(mappedResident(SpeechModel::TransducerModel::cachePath(*checkpoint, options))) / 1024.0;
}

// The conversion's peak, in a child of its own (this program with
// --convert), so that nothing else of this process counts.
void BM_ConvertCheckpoint(benchmark::State &state)
{
    for (auto _ : state) {
        QTemporaryDir scratch(*cacheFolder + QStringLiteral("/convert-XXXXXX"));
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--convert"), *checkpoint, scratch.path()});
        if (!child.waitForFinished(900000) || child.exitCode() != 0) {
            state.SkipWithError("the conversion failed");
            return;
        }
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        const double peakMB = figures.value(0).toDouble() / 1024.0;
        const double checkpointMB = double(QFileInfo(*checkpoint).size()) / 1024.0 / 1024.0;
        state.counters["peak_MB"] = peakMB;
        state.counters["checkpoint_MB"] = checkpointMB;
        state.counters["peak_vs_checkpoint"] = peakMB / checkpointMB;
        state.counters["cache_MB"] = figures.value(1).toDouble() / 1024.0 / 1024.0;
    }
}

int convertOnly(const QString &path, const QString &folder)
{
    SpeechModel::LoadOptions options{.precision = SpeechModel::WeightPrecision::int8, .threads = 0, .cacheFolder = folder};
    auto model = SpeechModel::TransducerModel::load(path, options);
    if (!model) {
        fprintf(stderr, "%s\n", qPrintable(model.error().message));
        return 1;
    }
    printf("%lld %lld\n", static_cast<long long>(processStatusKB("VmHWM:")),
           static_cast<long long>(QFileInfo(SpeechModel::TransducerModel::cachePath(path, options)).size()));
    return 0;
}

} // namespace

BENCHMARK(BM_ConvertCheckpoint)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PocketsphinxAccurate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Transducer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("com.marrowfinches.tessaline.*.debug=false"));
    if (argc == 4 && qstrcmp(argv[1], "--convert") == 0)
        return convertOnly(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));

    QString model = benchmarkCheckpoint("TESSALINE_TDT_CHECKPOINT", QStringLiteral(TESSALINE_BENCHMARK_MODELS "/parakeet-tdt-real"),
                                        {QStringLiteral("--shape"), QStringLiteral("real")});
    if (model.isEmpty())
        return 1;
    checkpoint = &model;
    QTemporaryDir scratch;
    QString caches = scratch.path();
    cacheFolder = &caches;

    auto spoken = speak(QStringLiteral("Remind me to call the dentist on Thursday afternoon about moving my appointment, "
                                       "then add milk, eggs and coffee to the shopping list and set a timer for ten "
                                       "minutes."),
                        QStringLiteral("slt"), Platform::speechSampleRate, 0.3, scratch.path());
    if (!spoken) {
        fprintf(stderr, "flite and sox are needed (scripts/setup installs them)\n");
        return 1;
    }
    std::vector<float> samples = std::move(spoken->samples);
    samples.resize(std::size_t(audioSeconds * Platform::speechSampleRate), 0.0f);
    speech = &samples;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    speech = nullptr;
    checkpoint = nullptr;
    cacheFolder = nullptr;
    return 0;
}
