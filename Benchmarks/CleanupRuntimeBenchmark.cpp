// A clean-up round trip through the runtime and the real worker program (the
// request line, the worker's session and generation, the reply line, the
// reasoning rule) against the worker's own generation of the same reply in
// this process, on the benchmark model (about 50 million parameters, 4-bit
// group-wise), timed in the same run.
//
//   build/benchmarks/CleanupRuntimeBenchmark [--benchmark_filter=…]

#include "BrackwelCleanup/CleanupWorker.h"
#include "LanguageModel/ModelContainer.h"
#include "Tessaline/Features/BrackwelDictation/LocalCleanupRuntime.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Core/PreferencesStore.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace Tessaline;

namespace {

const QString dictated = QStringLiteral("so the thing is that the page are loading very slow");
const QStringList modelFiles{QStringLiteral("config.json"), QStringLiteral("generation_config.json"),
                             QStringLiteral("tokenizer.json"), QStringLiteral("tokenizer_config.json"),
                             QStringLiteral("model.safetensors")};

QString modelDirectory()
{
    const QString directory = QStringLiteral(TESSALINE_BENCHMARK_MODELS "/q4");
    if (!QFile::exists(directory + QStringLiteral("/config.json"))) {
        QProcess generator;
        generator.start(QStringLiteral(TESSALINE_PYTHON3),
                        {QStringLiteral(TESSALINE_MAKE_MODEL), QStringLiteral("bench"), directory, QStringLiteral("q4")});
        if (!generator.waitForFinished(600000) || generator.exitCode() != 0)
            qFatal("make_model.py could not write %s", qPrintable(directory));
    }
    return directory;
}

// The runtime over a model store that installs the benchmark model (from
// its folder, as the speech package's files are) and its worker, ready.
struct Runtime
{
    Runtime() : http(clock)
    {
        QJsonArray files;
        for (const QString &name : modelFiles) {
            QFile file(QDir(modelDirectory()).filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                qFatal("%s is missing", qPrintable(name));
            QCryptographicHash hash(QCryptographicHash::Sha256);
            hash.addData(&file);
            files.append(QJsonObject{{QStringLiteral("path"), name},
                                     {QStringLiteral("remotePath"), name},
                                     {QStringLiteral("bytes"), double(file.size())},
                                     {QStringLiteral("sha256"), QString::fromLatin1(hash.result().toHex())}});
        }
        QFile manifest(folder.filePath(QStringLiteral("manifest.json")));
        manifest.open(QIODevice::WriteOnly);
        manifest.write(QJsonDocument(QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("cleanup")},
                                                            {QStringLiteral("repository"), QStringLiteral("bench")},
                                                            {QStringLiteral("revision"), QStringLiteral("main")},
                                                            {QStringLiteral("files"), files}}})
                           .toJson());
        manifest.close();
        LocalSpeechModels::Locations locations;
        locations.manifest = folder.filePath(QStringLiteral("manifest.json"));
        locations.root = folder.filePath(QStringLiteral("LocalModels"));
        locations.temporary = folder.path();
        locations.packageFolder = [](const QString &) { return modelDirectory(); };
        store = std::make_unique<LocalSpeechModels>(http, defaults, locations, [](const QString &) { return std::nullopt; });
        runtime = std::make_unique<LocalCleanupRuntime>(LocalCleanupRuntime::Services{clock, *store});
        const auto prepared = QCoro::waitFor(runtime->prepare());
        if (!prepared)
            qFatal("the worker did not start: %s", qPrintable(prepared.error().message));
    }

    QTemporaryDir folder;
    SystemClock clock;
    HttpSession http;
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    std::unique_ptr<LocalSpeechModels> store;
    std::unique_ptr<LocalCleanupRuntime> runtime;
};

void cleanupRoundTrip(benchmark::State &state)
{
    static Runtime runtime;
    static std::shared_ptr<LanguageModel::ModelContainer> container = [] {
        auto loaded = LanguageModel::ModelContainer::load(modelDirectory());
        if (!loaded)
            qFatal("%s", qPrintable(loaded.error().message));
        // The kept prefix, as the worker's warm-up fills it.
        benchmark::DoNotOptimize(CleanupWorker::openSession(*loaded, CleanupWorker::warmUpTokens)
                                     .respond(QString::fromUtf8(CleanupWorker::warmUpPrompt.data(),
                                                                qsizetype(CleanupWorker::warmUpPrompt.size()))));
        return *loaded;
    }();

    using Clock = std::chrono::steady_clock;
    Clock::duration roundTrips{}, generations{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(QCoro::waitFor(runtime.runtime->clean(dictated)));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(CleanupWorker::openSession(container, CleanupWorker::tokenBudget(dictated))
                                     .respond(CleanupWorker::prompt(dictated)));
        const auto t2 = Clock::now();
        roundTrips += t1 - t0;
        generations += t2 - t1;
    }
    const auto perRequest = [&](Clock::duration total) {
        return std::chrono::duration<double, std::milli>(total).count() / static_cast<double>(state.iterations());
    };
    state.counters["round trip ms"] = perRequest(roundTrips);
    state.counters["generation ms"] = perRequest(generations);
    state.counters["round trip/generation"] = perRequest(roundTrips) / perRequest(generations);
    state.SetLabel("q4, " + std::to_string(container->model()->parameterCount() / 1000000) + " M parameters");
}

} // namespace

BENCHMARK(cleanupRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
