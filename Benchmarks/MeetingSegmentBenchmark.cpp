// One 15-second meeting segment transcribed as the notetaker does it: both
// lanes (the call's audio, then the microphone) through the notetaker's
// transcribe function over the accurate recogniser, against one lane alone.
//
//   build/benchmarks/MeetingSegmentBenchmark
//
// Each lane is flite speech (the call "rms", the microphone "slt") at 16 kHz
// padded to 15 s; the models are the installed pocketsphinx-en-us, installed
// into a temporary root. "x_real_time" is the time for the segment as a
// fraction of its 15 s; "vs_one_lane" is the two lanes' time as a multiple of
// one lane's, measured in the same run.
#include "ManualClock.h"
#include "SpeechFixtures.h"

#include "Platform/SpeechDecoder.h"
#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Core/PreferencesStore.h"
#include "Tessaline/Features/Notetaker/Notetaker.h"
#include "Tessaline/Speech/LocalSpeechModels.h"
#include "Tessaline/Speech/TdtRuntime.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <chrono>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

constexpr double segmentSeconds = 15;

std::vector<float> *microphone = nullptr;
std::vector<float> *call = nullptr;
Notetaker::Transcribe *transcribe = nullptr;
double oneLaneSeconds = 0;

bool transcribed(const std::vector<float> &samples)
{
    const auto text = QCoro::waitFor((*transcribe)(samples));
    return text && !text->isEmpty();
}

void BM_OneLane(benchmark::State &state)
{
    std::chrono::duration<double> total{0};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!transcribed(*microphone)) {
            state.SkipWithError("the recogniser heard nothing");
            return;
        }
        total += std::chrono::steady_clock::now() - start;
    }
    oneLaneSeconds = total.count() / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["x_real_time"] = oneLaneSeconds / segmentSeconds;
}

void BM_BothLanes(benchmark::State &state)
{
    std::chrono::duration<double> total{0};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!transcribed(*call) || !transcribed(*microphone)) {
            state.SkipWithError("the recogniser heard nothing");
            return;
        }
        total += std::chrono::steady_clock::now() - start;
    }
    const double seconds = total.count() / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["x_real_time"] = seconds / segmentSeconds;
    if (oneLaneSeconds > 0)
        state.counters["vs_one_lane"] = seconds / oneLaneSeconds;
}

} // namespace

BENCHMARK(BM_OneLane)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BothLanes)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("com.marrowfinches.tessaline.*.debug=false"));
    QTemporaryDir folder;
    auto mine = speak(QStringLiteral("I will send the budget report by Friday and book the room for the review on "
                                     "Monday morning."),
                      QStringLiteral("slt"), Platform::speechSampleRate, 0.3, folder.path());
    auto theirs = speak(QStringLiteral("Thanks. Can you also ask finance whether the travel costs are in the third "
                                       "quarter numbers, and share the slides with the whole team?"),
                        QStringLiteral("rms"), Platform::speechSampleRate, 0.3, folder.path());
    if (!mine || !theirs) {
        fprintf(stderr, "flite and sox are needed (scripts/setup installs them)\n");
        return 1;
    }
    const auto segment = [](std::vector<float> samples) {
        samples.resize(std::size_t(segmentSeconds * Platform::speechSampleRate), 0.0f);
        return samples;
    };
    std::vector<float> microphoneLane = segment(std::move(mine->samples));
    std::vector<float> callLane = segment(std::move(theirs->samples));
    microphone = &microphoneLane;
    call = &callLane;

    ManualClock clock;
    HttpSession http(clock);
    Preferences defaults(std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline"));
    LocalSpeechModels::Locations locations = LocalSpeechModels::defaultLocations();
    useDesktopRecogniserForDictation(locations, QStringLiteral(TESSALINE_SOURCE_DIR "/Resources/Assets/LocalSpeechModels.json"),
                                     folder.path());
    locations.root = folder.filePath(QStringLiteral("LocalModels"));
    locations.temporary = folder.path();
    locations.hub = QUrl();
    LocalSpeechModels models(http, defaults, locations, [](const QString &) { return std::nullopt; });
    TdtRuntime accurate(models);
    // Loaded before the clock runs: the passes are measured, not the load.
    if (!QCoro::waitFor(accurate.readyManager())) {
        fprintf(stderr, "the accurate recogniser did not load\n");
        return 1;
    }
    Notetaker::Transcribe lanes = Notetaker::transcriber(accurate);
    transcribe = &lanes;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    transcribe = nullptr;
    microphone = call = nullptr;
    return 0;
}
