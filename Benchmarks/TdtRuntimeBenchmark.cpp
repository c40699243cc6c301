// The accurate final pass over 10 s of speech: TdtRuntime.transcribe (the
// recogniser tuned for accuracy, on its own thread, reached from the main
// thread) against the streaming-tuned recogniser decoding the same samples.
//
//   build/benchmarks/TdtRuntimeBenchmark
//
// The speech is flite's "slt" voice, brought to 16 kHz by sox; the models
// are the installed pocketsphinx-en-us, installed into a temporary root.
// "x_real_time" is decoding time as a fraction of the audio's length;
// "vs_streaming" is the accurate pass's time as a multiple of the streaming
// decoder's, measured in the same run.
#include "ManualClock.h"
#include "SpeechFixtures.h"

#include "Platform/SpeechDecoder.h"
#include "Tessaline/Speech/LocalSpeechModels.h"
#include "Tessaline/Speech/TdtRuntime.h"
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

std::vector<float> *speech = nullptr;
QString *modelDirectory = nullptr;
TdtRuntime *runtime = nullptr;
double streamingSeconds = 0;

void BM_StreamingDecoder(benchmark::State &state)
{
    auto decoder = Platform::SpeechDecoder::load(Platform::SpeechDecoderConfiguration::fromModelDirectory(
        *modelDirectory, Platform::SpeechDecoderConfiguration::Tuning::streaming));
    if (!decoder) {
        state.SkipWithError("the streaming recogniser did not load");
        return;
    }
    std::chrono::duration<double> total{0};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto text = (*decoder)->transcribe(*speech);
        total += std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(text);
    }
    streamingSeconds = total.count() / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["x_real_time"] = streamingSeconds / audioSeconds;
}

void BM_TdtRuntimeTranscribe(benchmark::State &state)
{
    // Loaded before the clock runs: the pass is measured, not the load.
    if (!QCoro::waitFor(runtime->readyManager())) {
        state.SkipWithError("the accurate recogniser did not load");
        return;
    }
    std::chrono::duration<double> total{0};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto text = QCoro::waitFor(runtime->transcribe(*speech));
        total += std::chrono::steady_clock::now() - start;
        if (!text || text->isEmpty()) {
            state.SkipWithError("the accurate recogniser heard nothing");
            return;
        }
    }
    const double seconds = total.count() / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["x_real_time"] = seconds / audioSeconds;
    if (streamingSeconds > 0)
        state.counters["vs_streaming"] = seconds / streamingSeconds;
}

} // namespace

BENCHMARK(BM_StreamingDecoder)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TdtRuntimeTranscribe)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("com.marrowfinches.tessaline.*.debug=false"));
    QTemporaryDir folder;
    auto spoken = speak(QStringLiteral("Remind me to call the dentist on Thursday afternoon about moving my appointment, "
                                       "then add milk, eggs and coffee to the shopping list and set a timer for ten "
                                       "minutes."),
                        QStringLiteral("slt"), Platform::speechSampleRate, 0.3, folder.path());
    if (!spoken) {
        fprintf(stderr, "flite and sox are needed (scripts/setup installs them)\n");
        return 1;
    }
    std::vector<float> samples = std::move(spoken->samples);
    samples.resize(std::size_t(audioSeconds * Platform::speechSampleRate), 0.0f);
    speech = &samples;

    ManualClock clock;
    HttpSession http(clock);
    Preferences defaults(std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline"));
    LocalSpeechModels::Locations locations = LocalSpeechModels::defaultLocations();
    locations.manifest = QStringLiteral(TESSALINE_SOURCE_DIR "/Resources/Assets/LocalSpeechModels.json");
    locations.root = folder.filePath(QStringLiteral("LocalModels"));
    locations.temporary = folder.path();
    locations.hub = QUrl();
    LocalSpeechModels models(http, defaults, locations, [](const QString &) { return std::nullopt; });
    auto directory = QCoro::waitFor(models.ensure(QStringLiteral("dictation")));
    if (!directory) {
        fprintf(stderr, "%s\n", qPrintable(directory.error().message));
        return 1;
    }
    modelDirectory = &*directory;
    TdtRuntime accurate(models);
    runtime = &accurate;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    runtime = nullptr;
    modelDirectory = nullptr;
    speech = nullptr;
    return 0;
}
