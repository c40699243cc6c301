#include "Tessaline/Features/Notes/ScriptRunner.h"

#include "Tessaline/Core/Logging.h"
#include "Tessaline/Core/Outcome.h"
#include "Tessaline/Features/Notes/UserCharacters.h"

#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <memory>

TESSALINE_LOGGING_CATEGORY(lcScriptRunner, "ScriptRunner")

namespace Tessaline::ScriptRunner {

namespace {

// How one run ended, as the process reported it.
struct Ended
{
    bool started = true;
    QString startError;
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    int exitCode = 0;
    QByteArray output;
    QByteArray errorOutput;
    // The child wrote more than outputLimit and was killed.
    bool overflowed = false;
};

// One run: the child and the time limit's work. The process object goes
// with deleteLater, since the run ends from inside one of its signals.
struct Run
{
    std::unique_ptr<QProcess, void (*)(QProcess *)> process{new QProcess, [](QProcess *p) { p->deleteLater(); }};
    Outcome<Ended> ended;
    // What the child wrote so far, taken from the process as it arrives so
    // that neither grows past its limit.
    QByteArray output;
    QByteArray errorOutput;
    bool overflowed = false;
    ScheduledWork terminate;
    ScheduledWork kill;

    ~Run()
    {
        terminate.cancel();
        kill.cancel();
    }
};

constexpr int detailLength = 160;
// Of a line a child reports: enough for a path and its reason.
constexpr int reportedLength = 1000;

bool containsAnyCase(const QString &text, QLatin1StringView needle)
{
    return text.contains(needle, Qt::CaseInsensitive);
}

QString decoded(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes);
}

} // namespace

AppleNotesFailure failure(const QString &standardError, int status)
{
    using Kind = AppleNotesFailure::Kind;
    if (standardError.contains(QLatin1StringView("-1743")) || containsAnyCase(standardError, QLatin1StringView("not authorized"))
        || containsAnyCase(standardError, QLatin1StringView("not allowed")))
        return {Kind::notAllowed, QStringLiteral("Tessaline isn't allowed to use Local Notes. Turn it on in Tessaline's "
                                                 "Settings → Connections → Local Notes.")};
    if (standardError.contains(QLatin1StringView("-1728"))
        || standardError.contains(QStringLiteral("can’t get note"), Qt::CaseInsensitive)
        || containsAnyCase(standardError, QLatin1StringView("can't get note")))
        return {Kind::notFound, QStringLiteral("That note or folder isn't in Local Notes.")};
    if (standardError.contains(QLatin1StringView("9001")))
        return {Kind::other, QStringLiteral("That note is locked, so it can't be changed.")};
    if (standardError.contains(QLatin1StringView("-600")) || standardError.contains(QLatin1StringView("-10814")))
        return {Kind::notesMissing, QStringLiteral("Local Notes couldn't be opened on this computer.")};
    const QStringList lines = standardError.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString detail = lines.isEmpty() ? QStringLiteral("status ") + QString::number(status) : lines.last();
    return {Kind::other,
            QStringLiteral("Local Notes didn't respond as expected (") + leftCharacters(detail, detailLength) + QStringLiteral(").")};
}

QCoro::Task<std::expected<QString, AppleNotesFailure>> run(Clock &clock, Invocation invocation)
{
    auto state = std::make_shared<Run>();
    QProcess *process = state->process.get();
    process->setProgram(invocation.program);
    process->setArguments(invocation.arguments);
    process->setProcessEnvironment(invocation.environment);
    process->setProcessChannelMode(QProcess::SeparateChannels);

    // The process keeps what the child writes in its own buffers, read
    // from the pipes whenever the event loop runs, so a child never stalls
    // on a full pipe.
    const std::weak_ptr<Run> weak = state;
    // Standard output past its limit ends the child: the answer is not
    // read. Standard error past its limit is dropped.
    const auto take = [weak] {
        const auto run = weak.lock();
        if (!run || run->overflowed)
            return;
        QProcess *child = run->process.get();
        run->output += child->readAllStandardOutput();
        const QByteArray errors = child->readAllStandardError();
        run->errorOutput += errors.left(std::max<qsizetype>(0, errorOutputLimit - run->errorOutput.size()));
        if (run->output.size() > outputLimit) {
            run->overflowed = true;
            run->output.clear();
            TESSALINE_LOG_ERROR(lcScriptRunner, "a child wrote more than %1 bytes and is killed", outputLimit);
            child->kill();
        }
    };
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, take);
    QObject::connect(process, &QProcess::readyReadStandardError, process, take);
    QObject::connect(process, &QProcess::finished, process, [weak, take](int exitCode, QProcess::ExitStatus exitStatus) {
        take();
        const auto run = weak.lock();
        if (!run)
            return;
        run->ended.settle(Ended{true, {}, exitStatus, exitCode, run->output, run->errorOutput, run->overflowed});
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [weak](QProcess::ProcessError error) {
        const auto run = weak.lock();
        if (!run || error != QProcess::FailedToStart)
            return;
        run->ended.settle(Ended{false, run->process->errorString(), QProcess::NormalExit, 0, {}, {}});
    });

    process->start(QIODevice::ReadWrite);
    if (!state->ended.isSettled()) {
        process->write(invocation.input);
        process->closeWriteChannel();
        // The limit in whole seconds, from now; ended children are left be.
        const auto limit = std::chrono::floor<std::chrono::seconds>(invocation.limit);
        state->terminate = clock.schedule(limit, process, [weak, &clock] {
            const auto run = weak.lock();
            if (!run || run->process->state() == QProcess::NotRunning)
                return;
            qCInfo(lcScriptRunner) << "a child ran past its time limit and is asked to end";
            run->process->terminate();
            run->kill = clock.schedule(killDelay, run->process.get(), [weak] {
                const auto stubborn = weak.lock();
                if (!stubborn || stubborn->process->state() == QProcess::NotRunning)
                    return;
                TESSALINE_LOG_ERROR(lcScriptRunner, "a child ignored the request to end and is killed");
                stubborn->process->kill();
            });
        });
    }

    const Ended ended = co_await state->ended.wait();
    if (!ended.started) {
        TESSALINE_LOG_ERROR(lcScriptRunner, "a child did not start: %1", ended.startError);
        co_return std::unexpected(AppleNotesFailure{AppleNotesFailure::Kind::other,
                                                    QStringLiteral("Couldn't start ")
                                                        + QFileInfo(invocation.program).fileName()
                                                        + QStringLiteral(": ") + ended.startError});
    }
    if (ended.overflowed)
        co_return std::unexpected(AppleNotesFailure{
            AppleNotesFailure::Kind::other,
            QStringLiteral("Local Notes answered with more than %1 MB, which is too much to read.").arg(outputLimit >> 20)});
    if (ended.exitStatus == QProcess::CrashExit)
        co_return std::unexpected(AppleNotesFailure{
            AppleNotesFailure::Kind::timedOut, QStringLiteral("Local Notes took too long to answer. Try a narrower search.")});
    if (ended.exitCode != 0)
        co_return std::unexpected(failure(decoded(ended.errorOutput), ended.exitCode));
    // What a child that did its work says on standard error (a note it
    // passed over) goes to the log, a line each.
    for (const QByteArray &line : ended.errorOutput.split('\n')) {
        if (!line.trimmed().isEmpty())
            TESSALINE_LOG_ERROR(lcScriptRunner, "a child reported: %1", leftCharacters(decoded(line), reportedLength));
    }
    QString output = decoded(ended.output);
    if (output.endsWith(QLatin1Char('\n')))
        output.chop(1);
    co_return output;
}

QProcessEnvironment environmentOf(const QStringList &names)
{
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment environment;
    for (const QString &name : names) {
        if (system.contains(name))
            environment.insert(name, system.value(name));
    }
    return environment;
}

} // namespace Tessaline::ScriptRunner
