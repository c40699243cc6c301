// A dictation from the key's release to its delivery through the
// controller (the final transcript, the rules, a clean-up that answers at
// once, the meaning guard, statistics and events, the result panel's step),
// against the baseline of the speech service alone from the same release to
// the recogniser's final transcript, on the same scripted engines.
//
//   build/benchmarks/DictationPipelineBenchmark
//
// "vs_final" is the delivery's time as a multiple of the final transcript's,
// measured in the same run. The paste itself (clipboard, keystroke, the
// target application's read) is the desktop's and not timed here.
#include "ManualClock.h"
#include "SpeechRig.h"

#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Core/PreferencesStore.h"
#include "Tessaline/Features/BrackwelDictation/BrackwelDictationViewModel.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTest>

#include <chrono>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

const QStringList words = QStringLiteral("so I think we should move the meeting to thursday afternoon and "
                                         "then send the notes to everyone on the team before friday")
                              .split(u' ');
double finalSeconds = 0;

struct Engines
{
    ManualClock clock;
    SpeechRig rig{clock};
    Engines()
    {
        const QString text = words.join(u' ');
        rig.streaming->words = words;
        rig.streaming->finishText = text;
        rig.accurate->text = text;
    }
    // A speech service warms the streaming recogniser up as it is made.
    bool loaded() { return QTest::qWaitFor([this] { return rig.streamingRuntime().isLoaded(); }, 10000); }
    // Speaks every word into the service's microphone until it shows them.
    bool speak(SpeechService &speech)
    {
        if (!QTest::qWaitFor([&speech] { return speech.inputPhase() == SpeechInputPhase::listening; }, 5000))
            return false;
        // One more word shows for each piece the recogniser is fed.
        return QTest::qWaitFor(
            [this, &speech] {
                if (speech.partialTranscript() == words.join(u' '))
                    return true;
                rig.lastMicrophone()->speak(ScriptedMicrophone::tone(0.1));
                return false;
            },
            10000);
    }
};

void BM_FinalTranscript(benchmark::State &state)
{
    Engines engines;
    SpeechService speech(engines.rig.engines(), true, false);
    if (!engines.loaded()) {
        state.SkipWithError("the streaming recogniser did not load");
        return;
    }
    std::chrono::duration<double> total{0};
    for (auto _ : state) {
        state.PauseTiming();
        bool arrived = false;
        speech.startDictation(false, true, [&arrived](const QString &) { arrived = true; }, {});
        if (!engines.speak(speech)) {
            state.SkipWithError("the dictation heard nothing");
            return;
        }
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        speech.stopDictation(true);
        if (!QTest::qWaitFor([&arrived] { return arrived; }, 5000)) {
            state.SkipWithError("no final transcript");
            return;
        }
        total += std::chrono::steady_clock::now() - start;
    }
    finalSeconds = total.count() / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

void BM_ReleaseToDelivery(benchmark::State &state)
{
    Engines engines;
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    BrackwelDictationViewModel dictation(BrackwelDictationViewModel::Services{
        .clock = engines.clock,
        .engines = engines.rig.engines(),
        .defaults = defaults,
        .clean = [](QString text) -> QCoro::Task<BrackwelDictationViewModel::CleanResult> { co_return text; },
    });
    if (!engines.loaded()) {
        state.SkipWithError("the streaming recogniser did not load");
        return;
    }
    std::chrono::duration<double> total{0};
    for (auto _ : state) {
        state.PauseTiming();
        dictation.cancel(true);
        dictation.start(std::nullopt);
        if (!engines.speak(*dictation.speech())) {
            state.SkipWithError("the dictation heard nothing");
            return;
        }
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        dictation.stop();
        if (!QTest::qWaitFor([&dictation] { return dictation.state() == BrackwelDictationViewModel::State::result; },
                             5000)) {
            state.SkipWithError("nothing was delivered");
            return;
        }
        total += std::chrono::steady_clock::now() - start;
    }
    const double seconds = total.count() / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    if (finalSeconds > 0)
        state.counters["vs_final"] = seconds / finalSeconds;
}

} // namespace

BENCHMARK(BM_FinalTranscript)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ReleaseToDelivery)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("com.marrowfinches.tessaline.*.debug=false\n"
                                                    "com.marrowfinches.tessaline.*.info=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
