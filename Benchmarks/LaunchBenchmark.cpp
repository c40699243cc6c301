// The resting program's cost: the real Tessaline program, signed in with the
// loopback backend and past its onboarding, against a bare Qt Quick window
// of the notch panel's size (LaunchBaselineWindow), started in turns in the
// same run. For each: the time from exec to its first frame on the screen
// (the program's "the notch drew its first frame" line, the window's
// "bare window drew its first frame"), and at rest (10 s after exec, and not
// before the program's local voice models are loaded) its resident memory
// (VmRSS), the anonymous part of it (smaps_rollup) and its threads. One
// start of each warms the caches (fonts, QML, the downloaded voice models
// and their conversion) first; the medians of the rounds after it are
// reported, with the program's as ratios to the window's.
//
// Needs the tests' desktop (an X server with a window manager and a
// compositor, a session bus and a fresh home):
//   Tests/Support/run-test desktop build/benchmarks/LaunchBenchmark
// (TESSALINE_LAUNCH_ROUNDS=<n> for another number of rounds than 5,
// TESSALINE_LAUNCH_LOG=<file> to keep the program's output of its last start,
// TESSALINE_LAUNCH_SMAPS=<file> to keep its /proc/PID/smaps at rest,
// TESSALINE_TEST_DICTATION_CHECKPOINT and TESSALINE_TEST_LISTENER_CHECKPOINT
// to publish other checkpoints, such as the real-shape ones, as the
// recognisers').
#include "ProgramDesktop.h"
#include "SignedInDesktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

using namespace Tessaline::Testing;

namespace {

// TESSALINE_LAUNCH_ROUNDS sets another count (0: the warm-up round only).
int rounds()
{
    bool ok = false;
    const int wanted = qEnvironmentVariableIntValue("TESSALINE_LAUNCH_ROUNDS", &ok);
    return ok && wanted >= 0 ? wanted : 5;
}
constexpr int restMilliseconds = 10000;

struct Launch
{
    double firstFrameMilliseconds = 0;
    double residentMegabytes = 0;
    double anonymousMegabytes = 0;
    double threads = 0;
};

// "<key>: <number> kB" (or a bare count) from a /proc file of `pid`.
std::optional<double> procField(qint64 pid, const char *file, const QByteArray &key)
{
    QFile proc(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!proc.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : proc.readAll().split('\n')) {
        if (!line.startsWith(key + ':'))
            continue;
        const QList<QByteArray> parts = line.mid(key.size() + 1).simplified().split(' ');
        bool ok = false;
        const double value = parts.value(0).toDouble(&ok);
        if (ok)
            return value;
    }
    return std::nullopt;
}

// What a start of the program waits for before it counts as at rest: its
// local voice models installed (downloaded and converted on the first start
// of a home, which may take minutes for real checkpoints) and loaded.
struct Readiness
{
    QByteArray line;
    int timeoutMilliseconds = 0;
};

// Starts `program`, waits for `firstFrameLine` in its output, for `ready`
// and for the rest period, measures, and ends it by its process id.
std::optional<Launch> launch(const QString &program, const QProcessEnvironment &environment,
                             const char *firstFrameLine, QString &why, const QStringList &wrapper = {},
                             const Readiness &ready = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProcessEnvironment(environment);
    QByteArray log;
    QElapsedTimer sinceExec;
    sinceExec.start();
    if (wrapper.isEmpty())
        process.start(program, {});
    else
        process.start(wrapper.first(), wrapper.mid(1) << program);
    if (!process.waitForStarted(10000)) {
        why = program + QStringLiteral(" did not start: ") + process.errorString();
        return std::nullopt;
    }
    std::optional<double> firstFrame;
    while (sinceExec.elapsed() < 30000 && process.state() == QProcess::Running) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        process.waitForReadyRead(5);
        log += process.readAll();
        if (log.contains(firstFrameLine)) {
            firstFrame = double(sinceExec.nsecsElapsed()) / 1e6;
            break;
        }
    }
    Launch measured;
    if (firstFrame) {
        measured.firstFrameMilliseconds = *firstFrame;
        // The loopback backend and the hub answer from this process meanwhile.
        QElapsedTimer waiting;
        waiting.start();
        while (!ready.line.isEmpty() && !log.contains(ready.line) && process.state() == QProcess::Running
               && waiting.elapsed() < ready.timeoutMilliseconds) {
            QTest::qWait(20);
            log += process.readAll();
        }
        if (!ready.line.isEmpty() && !log.contains(ready.line)) {
            why = program + QStringLiteral(" never said \"") + QString::fromUtf8(ready.line)
                  + QStringLiteral("\"; its output:\n") + QString::fromUtf8(log.right(4000));
            process.kill();
            process.waitForFinished(5000);
            return std::nullopt;
        }
        while (sinceExec.elapsed() < restMilliseconds && process.state() == QProcess::Running)
            QTest::qWait(20);
        log += process.readAll();
    }
    const qint64 pid = process.processId();
    const auto resident = procField(pid, "status", "VmRSS");
    const auto anonymous = procField(pid, "smaps_rollup", "Anonymous");
    const auto threads = procField(pid, "status", "Threads");
    // TESSALINE_LAUNCH_SMAPS: where the program's /proc/PID/smaps at rest
    // goes, of its last start, to see which mappings hold the memory.
    if (const QString keep = qEnvironmentVariable("TESSALINE_LAUNCH_SMAPS"); !keep.isEmpty()
                                                                       && program.endsWith(QLatin1String("/Tessaline"))) {
        QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
        QFile file(keep);
        if (smaps.open(QIODevice::ReadOnly) && file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(smaps.readAll());
    }
    process.terminate();
    if (!QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, 10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    log += process.readAll();
    // TESSALINE_LAUNCH_LOG: where the program's output of its last start
    // goes (the launch log's timeline among it).
    if (const QString keep = qEnvironmentVariable("TESSALINE_LAUNCH_LOG"); !keep.isEmpty()
                                                                      && program.endsWith(QLatin1String("/Tessaline"))) {
        QFile file(keep);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(log);
    }
    if (!firstFrame || !resident || !anonymous || !threads) {
        why = program + QStringLiteral(" drew no first frame, or ended early; its output:\n")
              + QString::fromUtf8(log.right(4000));
        return std::nullopt;
    }
    measured.residentMegabytes = *resident / 1024;
    measured.anonymousMegabytes = *anonymous / 1024;
    measured.threads = *threads;
    return measured;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

QString baselinePath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("LaunchBaselineWindow"));
}

void BM_LaunchToRestingNotch(benchmark::State &state)
{
    SignedInDesktop desktop;
    if (!desktop.start()) {
        state.SkipWithError(qPrintable(desktop.why()));
        return;
    }
    // The program as the user runs it, with its default logging.
    QProcessEnvironment programEnvironment = QProcessEnvironment::systemEnvironment();
    programEnvironment.remove(QStringLiteral("QT_LOGGING_RULES"));
    programEnvironment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QProcessEnvironment bareEnvironment = programEnvironment;
    // TESSALINE_LAUNCH_WRAPPER: a command the program (not the window) is
    // started through, such as "heaptrack -o <file>"; its figures are then
    // the wrapper's, and only its profile counts.
    const QStringList wrapper =
        qEnvironmentVariable("TESSALINE_LAUNCH_WRAPPER").split(QLatin1Char(' '), Qt::SkipEmptyParts);

    std::vector<Launch> program, bare;
    for (auto _ : state) {
        for (int round = 0, last = rounds(); round <= last; ++round) {
            QString why;
            // Turns alternate which one starts first; round 0 only warms up.
            const bool programFirst = round % 2 == 0;
            std::optional<Launch> a, b;
            for (int turn = 0; turn < 2; ++turn) {
                // The first start installs the voice models into the home
                // (real checkpoints: gigabytes, then their conversion);
                // every start is measured with them loaded.
                const Readiness modelsLoaded{"the local voice models are ready", round == 0 ? 1800000 : 120000};
                if ((turn == 0) == programFirst)
                    a = launch(programPath(), programEnvironment, "the notch drew its first frame", why, wrapper,
                               modelsLoaded);
                else
                    b = launch(baselinePath(), bareEnvironment, "bare window drew its first frame", why);
                if (!why.isEmpty()) {
                    state.SkipWithError(qPrintable(why));
                    return;
                }
            }
            if (round == 0)
                continue;
            program.push_back(*a);
            bare.push_back(*b);
        }
    }
    const auto medianOf = [](const std::vector<Launch> &launches, double Launch::*field) {
        std::vector<double> values;
        for (const Launch &one : launches)
            values.push_back(one.*field);
        return median(values);
    };
    const double frame = medianOf(program, &Launch::firstFrameMilliseconds);
    const double bareFrame = medianOf(bare, &Launch::firstFrameMilliseconds);
    const double resident = medianOf(program, &Launch::residentMegabytes);
    const double bareResident = medianOf(bare, &Launch::residentMegabytes);
    const double anonymous = medianOf(program, &Launch::anonymousMegabytes);
    const double bareAnonymous = medianOf(bare, &Launch::anonymousMegabytes);
    state.counters["first frame ms"] = frame;
    state.counters["bare first frame ms"] = bareFrame;
    state.counters["first frame/bare"] = frame / bareFrame;
    state.counters["RSS MB"] = resident;
    state.counters["bare RSS MB"] = bareResident;
    state.counters["RSS/bare"] = resident / bareResident;
    state.counters["anon MB"] = anonymous;
    state.counters["bare anon MB"] = bareAnonymous;
    state.counters["threads"] = medianOf(program, &Launch::threads);
    state.counters["bare threads"] = medianOf(bare, &Launch::threads);
}
BENCHMARK(BM_LaunchToRestingNotch)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    // The keyring the signed-in desktop starts is unlocked with this.
    if (qEnvironmentVariableIsEmpty("TESSALINE_TEST_KEYRING_PASSWORD"))
        qputenv("TESSALINE_TEST_KEYRING_PASSWORD", "tessaline-test-keyring");
    if (qEnvironmentVariableIsEmpty("TESSALINE_BUILD_DIR"))
        qputenv("TESSALINE_BUILD_DIR", TESSALINE_BUILD_DIR);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
