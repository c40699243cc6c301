// A streaming dictation's intake: 10 s of speech appended to a session in
// 100 ms microphone chunks (48 kHz) and finished, through the runtime (a
// copy per chunk, posted in order to the runtime's thread, resampled and fed
// in 160 ms pieces), against feeding the same chunks to the streaming
// recogniser directly on the calling thread.
//
//   build/benchmarks/ParakeetRuntimeBenchmark
//
// The speech is flite's "slt" voice at 48 kHz; the model is a checkpoint of
// Parakeet Realtime EOU's shape with random weights (the one the streaming
// benchmark writes, or TESSALINE_EOU_CHECKPOINT), installed into a temporary
// root. "x_real_time" is the
// time from the first chunk to the text as a fraction of the audio's
// length; "append_us" is what one append costs the capture thread;
// "vs_direct" is the session's time as a multiple of the direct feed's,
// measured in the same run.
#include "ManualClock.h"
#include "SpeechCheckpoints.h"
#include "SpeechFixtures.h"

#include "Tessaline/Speech/LocalSpeechModels.h"
#include "Tessaline/Speech/ParakeetRuntime.h"
#include "Tessaline/Speech/ParakeetSession.h"
#include "Tessaline/Speech/SpeechCaptureDriver.h"
#include "Tessaline/Speech/StreamingSpeechRecognizer.h"
#include "Tessaline/Speech/TdtRuntime.h"
#include "Tessaline/Speech/TransducerStreamingRecognizer.h"
#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Core/PreferencesStore.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <chrono>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

constexpr double audioSeconds = 10;
constexpr int microphoneRate = 48000;

std::vector<SpeechAudioChunk> *chunks = nullptr;
QString *modelDirectory = nullptr;
ParakeetRuntime *runtime = nullptr;
double directSeconds = 0;

void BM_DirectRecognizer(benchmark::State &state)
{
    auto recognizer = TransducerStreamingRecognizer::load(*modelDirectory);
    if (!recognizer) {
        state.SkipWithError("the streaming recogniser did not load");
        return;
    }
    std::chrono::duration<double> total{0};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        (*recognizer)->reset();
        for (const SpeechAudioChunk &chunk : *chunks)
            (void)(*recognizer)->process(chunk);
        auto text = (*recognizer)->finish();
        total += std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(text);
    }
    directSeconds = total.count() / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["x_real_time"] = directSeconds / audioSeconds;
}

void BM_SessionIntake(benchmark::State &state)
{
    std::chrono::duration<double> total{0};
    std::chrono::duration<double> appending{0};
    for (auto _ : state) {
        state.PauseTiming();
        const std::shared_ptr<ParakeetSession> session = QCoro::waitFor(runtime->beginSessionIfReady(false, {}, {}, {}));
        state.ResumeTiming();
        if (!session) {
            state.SkipWithError("no session");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        for (const SpeechAudioChunk &chunk : *chunks)
            session->append(chunk);
        appending += std::chrono::steady_clock::now() - start;
        auto text = QCoro::waitFor(session->finish());
        total += std::chrono::steady_clock::now() - start;
        if (!text || text->isEmpty()) {
            state.SkipWithError("the session heard nothing");
            return;
        }
    }
    const double iterations = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    const double seconds = total.count() / iterations;
    state.counters["x_real_time"] = seconds / audioSeconds;
    state.counters["append_us"] = appending.count() / iterations / double(chunks->size()) * 1e6;
    if (directSeconds > 0)
        state.counters["vs_direct"] = seconds / directSeconds;
}

} // namespace

BENCHMARK(BM_DirectRecognizer)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SessionIntake)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("com.marrowfinches.tessaline.*.debug=false"));
    QTemporaryDir folder;
    auto spoken = speak(QStringLiteral("Remind me to call the dentist on Thursday afternoon about moving my appointment, "
                                       "then add milk, eggs and coffee to the shopping list and set a timer for ten "
                                       "minutes."),
                        QStringLiteral("slt"), microphoneRate, 0.3, folder.path());
    if (!spoken) {
        fprintf(stderr, "flite and sox are needed (scripts/setup installs them)\n");
        return 1;
    }
    std::vector<float> samples = std::move(spoken->samples);
    samples.resize(std::size_t(audioSeconds * microphoneRate), 0.0f);
    std::vector<SpeechAudioChunk> pieces;
    const std::size_t chunkFrames = SpeechCaptureDelivery::chunkFrames(microphoneRate);
    for (std::size_t first = 0; first < samples.size(); first += chunkFrames) {
        SpeechAudioChunk chunk;
        chunk.samples.assign(samples.begin() + std::ptrdiff_t(first),
                             samples.begin() + std::ptrdiff_t(std::min(first + chunkFrames, samples.size())));
        chunk.time = {Duration::zero(), std::int64_t(first), double(microphoneRate)};
        pieces.push_back(std::move(chunk));
    }
    chunks = &pieces;

    ManualClock clock;
    HttpSession http(clock);
    Preferences defaults(std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline"));
    const QString checkpoint = benchmarkCheckpoint(
        "TESSALINE_EOU_CHECKPOINT", QStringLiteral(TESSALINE_BENCHMARK_MODELS "/parakeet-eou-real"),
        {QStringLiteral("--shape"), QStringLiteral("real"), QStringLiteral("--streaming"), QStringLiteral("--say"),
         QStringLiteral("set a timer for ten minutes")});
    if (checkpoint.isEmpty())
        return 1;
    LocalSpeechModels::Locations locations = LocalSpeechModels::defaultLocations();
    useTestRecognisers(locations, QStringLiteral(TESSALINE_SOURCE_DIR "/Resources/Assets/LocalSpeechModels.json"),
                       folder.path(), checkpoint);
    locations.root = folder.filePath(QStringLiteral("LocalModels"));
    locations.temporary = folder.path();
    locations.hub = QUrl();
    LocalSpeechModels models(http, defaults, locations, [](const QString &) { return std::nullopt; });
    auto directory = QCoro::waitFor(models.ensure(QStringLiteral("listener")));
    if (!directory) {
        fprintf(stderr, "%s\n", qPrintable(directory.error().message));
        return 1;
    }
    modelDirectory = &*directory;
    TdtRuntime accurate(models);
    ParakeetRuntime streaming(models, accurate, [] { return QLocale(QLocale::English, QLocale::UnitedStates); });
    // Loaded before the clock runs: the intake is measured, not the load.
    QCoro::waitFor(streaming.warmUp());
    if (!streaming.isLoaded()) {
        fprintf(stderr, "%s\n", qPrintable(streaming.loadFailure()));
        return 1;
    }
    runtime = &streaming;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    runtime = nullptr;
    modelDirectory = nullptr;
    chunks = nullptr;
    return 0;
}
