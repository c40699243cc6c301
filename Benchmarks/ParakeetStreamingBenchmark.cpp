// The streaming recogniser on NVIDIA's Parakeet Realtime EOU 120M shape
// (random weights in the hub's checkpoint layout, 8-bit): the compute of
// each 160 ms piece of speech as the microphone delivers it, on every core,
// on 8, 4 and one, and how long after the piece that carries the end-of-utterance
// token has been appended the stream reports it.
//
//   build/benchmarks/ParakeetStreamingBenchmark
//
// The checkpoint is written once by Tests/Support/SpeechModel/make_nemo.py
// (--shape real --streaming --say, so that its prediction network and joint
// say a short sentence and then "<EOU>", the encoder's weights random) into
// build/benchmark-models/parakeet-eou-real/ (about 460 MB) and kept for
// later runs; TESSALINE_EOU_CHECKPOINT names another `.nemo` instead.
// The weights' pages are the mapped cache's; "anonymous_MB" is what the
// loaded model and a stream add to the process besides them.
// "ms_per_chunk" is the mean compute of a 160 ms piece after the first,
// "worst_ms" the slowest, "x_real_time" their sum over the audio's length;
// "eou_report_ms" (mean) and "eou_worst_ms" are the wall time of the call
// that appended the piece carrying the token until it returned with the
// end of utterance (this checkpoint says its sentence, and then "<EOU>",
// within the first piece), and
// "eou_audio_ms" how much of that piece lies past the end of the frame the
// token was emitted at (what the model had to hear after it).
#include "SpeechCheckpoints.h"
#include "SpeechFixtures.h"

#include "Platform/SpeechDecoder.h"
#include "SpeechModel/StreamingTranscriber.h"
#include "SpeechModel/TransducerModel.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

constexpr std::size_t pieceSamples = 2560; // 160 ms at 16 kHz
constexpr std::int64_t samplesPerEncoderFrame = 1280;

std::vector<float> *speech = nullptr;
QString *checkpoint = nullptr;
QString *cacheFolder = nullptr;

int threadsOf(const benchmark::State &state)
{
    return state.range(0) == 0 ? static_cast<int>(std::thread::hardware_concurrency()) : static_cast<int>(state.range(0));
}

std::unique_ptr<SpeechModel::TransducerModel> loadModel(benchmark::State &state, int threads)
{
    SpeechModel::LoadOptions options{.precision = SpeechModel::WeightPrecision::int8, .threads = threads, .cacheFolder = *cacheFolder};
    auto model = SpeechModel::TransducerModel::load(*checkpoint, options);
    if (!model) {
        state.SkipWithError(qPrintable(model.error().message));
        return nullptr;
    }
    return std::move(*model);
}

void BM_StreamingChunk(benchmark::State &state)
{
    const int threads = threadsOf(state);
    const qint64 anonymousBefore = processStatusKB("RssAnon:");
    auto model = loadModel(state, threads);
    if (!model)
        return;
    auto transcriber = SpeechModel::StreamingTranscriber::create(*model);
    if (!transcriber) {
        state.SkipWithError(qPrintable(transcriber.error().message));
        return;
    }
    std::vector<double> times;
    for (auto _ : state) {
        (*transcriber)->reset();
        for (std::size_t at = 0; at < speech->size(); at += pieceSamples) {
            const auto piece = std::span<const float>(*speech).subspan(at, std::min(pieceSamples, speech->size() - at));
            const auto start = std::chrono::steady_clock::now();
            auto update = (*transcriber)->feed(piece);
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            benchmark::DoNotOptimize(update);
            // The first piece runs the shorter first step; the rest are the steady state.
            if (at > 0)
                times.push_back(took.count());
        }
        benchmark::DoNotOptimize((*transcriber)->finish());
    }
    double total = 0;
    for (const double t : times)
        total += t;
    const double mean = times.empty() ? 0 : total / double(times.size());
    state.counters["threads"] = threads;
    state.counters["ms_per_chunk"] = mean;
    state.counters["worst_ms"] = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
    state.counters["x_real_time"] = mean / 160.0;
    state.counters["anonymous_MB"] = double(processStatusKB("RssAnon:") - anonymousBefore) / 1024.0;
}

void BM_EndOfUtteranceReport(benchmark::State &state)
{
    const int threads = threadsOf(state);
    auto model = loadModel(state, threads);
    if (!model)
        return;
    auto transcriber = SpeechModel::StreamingTranscriber::create(*model);
    if (!transcriber) {
        state.SkipWithError(qPrintable(transcriber.error().message));
        return;
    }
    // One stream first, so that the weights' pages are in as they are for
    // any utterance after the first.
    for (std::size_t at = 0; at < speech->size(); at += pieceSamples)
        benchmark::DoNotOptimize((*transcriber)->feed(std::span<const float>(*speech).subspan(at, std::min(pieceSamples, speech->size() - at))));
    double totalReport = 0, worstReport = 0, worstAudio = 0;
    for (auto _ : state) {
        (*transcriber)->reset();
        bool reported = false;
        for (std::size_t at = 0; at < speech->size() && !reported; at += pieceSamples) {
            const auto piece = std::span<const float>(*speech).subspan(at, std::min(pieceSamples, speech->size() - at));
            const auto start = std::chrono::steady_clock::now();
            const auto update = (*transcriber)->feed(piece);
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            if (update.endOfUtterance) {
                reported = true;
                totalReport += took.count();
                worstReport = std::max(worstReport, took.count());
                const auto heard = static_cast<std::int64_t>(at + piece.size());
                const std::int64_t tokenEnd = (update.endOfUtteranceFrame + 1) * samplesPerEncoderFrame;
                worstAudio = std::max(worstAudio, double(heard - tokenEnd) / 16.0);
            }
        }
        if (!reported) {
            state.SkipWithError("the checkpoint emitted no end of utterance");
            return;
        }
    }
    state.counters["threads"] = threads;
    state.counters["eou_report_ms"] = totalReport / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["eou_worst_ms"] = worstReport;
    state.counters["eou_audio_ms"] = worstAudio;
}

} // namespace

BENCHMARK(BM_StreamingChunk)->Arg(0)->Arg(8)->Arg(4)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EndOfUtteranceReport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("com.marrowfinches.tessaline.*.debug=false"));
    QString model = benchmarkCheckpoint("TESSALINE_EOU_CHECKPOINT", QStringLiteral(TESSALINE_BENCHMARK_MODELS "/parakeet-eou-real"),
                                        {QStringLiteral("--shape"), QStringLiteral("real"), QStringLiteral("--streaming"),
                                         QStringLiteral("--say"), QStringLiteral("set a timer for ten minutes")});
    if (model.isEmpty())
        return 1;
    checkpoint = &model;
    QTemporaryDir scratch(QStringLiteral(TESSALINE_BENCHMARK_MODELS "/parakeet-eou-cache-XXXXXX"));
    QString caches = scratch.path();
    cacheFolder = &caches;

    auto spoken = speak(QStringLiteral("Remind me to call the dentist on Thursday afternoon about moving my appointment, "
                                       "then add milk, eggs and coffee to the shopping list."),
                        QStringLiteral("slt"), Platform::speechSampleRate, 0.3, scratch.path());
    if (!spoken) {
        fprintf(stderr, "flite and sox are needed (scripts/setup installs them)\n");
        return 1;
    }
    std::vector<float> samples = std::move(spoken->samples);
    speech = &samples;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    speech = nullptr;
    checkpoint = nullptr;
    cacheFolder = nullptr;
    return 0;
}
