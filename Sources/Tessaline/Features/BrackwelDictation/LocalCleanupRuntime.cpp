#include "Tessaline/Features/BrackwelDictation/LocalCleanupRuntime.h"

#include "Tessaline/Features/BrackwelDictation/WorkerOutputLines.h"
#include "Tessaline/Core/Logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <utility>

namespace Tessaline {

TESSALINE_LOGGING_CATEGORY(lcCleanupRuntime, "LocalCleanupRuntime")

namespace {

LocalSpeechError sentence(const QString &message)
{
    return LocalSpeechError::unavailable(message);
}

// The request line: compact JSON and one line feed.
QByteArray requestLine(const QString &id, const QString &text)
{
    QJsonObject request;
    request.insert(QStringLiteral("id"), id);
    request.insert(QStringLiteral("text"), text);
    return QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
}

// What follows the first "</think>", or the whole answer.
QString withoutReasoning(const QString &answer)
{
    static const QString closing = QStringLiteral("</think>");
    const qsizetype end = answer.indexOf(closing);
    return end < 0 ? answer : answer.mid(end + closing.size());
}

} // namespace

LocalCleanupRuntime::LocalCleanupRuntime(Services services, QObject *parent)
    : QObject(parent), m_clock(services.clock), m_models(services.models), m_program(std::move(services.program))
{
}

LocalCleanupRuntime::~LocalCleanupRuntime()
{
    // Whoever still waits hears that the worker is gone and touches nothing
    // of this object afterwards.
    m_closing = true;
    auto startup = std::exchange(m_startup, {});
    auto requests = std::exchange(m_requests, {});
    auto loading = std::exchange(m_loading, {});
    if (QProcess *process = std::exchange(m_process, nullptr)) {
        process->disconnect(this);
        process->closeWriteChannel();
        process->terminate();
        if (!process->waitForFinished(1000)) {
            process->kill();
            process->waitForFinished(1000);
        }
        delete process;
    }
    if (startup)
        startup->settle(std::unexpected(sentence(workerStopped)));
    for (const auto &request : std::as_const(requests))
        request->settle(std::unexpected(sentence(workerStopped)));
    if (loading)
        loading->settle(std::unexpected(sentence(workerStopped)));
    // Workers of earlier runs still ending are children: their QProcess
    // kills and reaps them as it goes.
}

QString LocalCleanupRuntime::workerExecutable()
{
    const QString overridden = qEnvironmentVariable("TESSALINE_CLEANUP_WORKER");
    if (!overridden.isEmpty())
        return QFileInfo(overridden).absoluteFilePath();
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../libexec/tessaline/BrackwelCleanup"));
}

QProcessEnvironment LocalCleanupRuntime::workerEnvironment()
{
    static const QStringList names = {QStringLiteral("HOME"),   QStringLiteral("PATH"),     QStringLiteral("TMPDIR"),
                                      QStringLiteral("LANG"),   QStringLiteral("LC_ALL"),   QStringLiteral("LC_CTYPE")};
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment environment;
    for (const QString &name : names)
        if (system.contains(name))
            environment.insert(name, system.value(name));
    return environment;
}

bool LocalCleanupRuntime::gone(const QPointer<LocalCleanupRuntime> &runtime)
{
    return !runtime || runtime->m_closing;
}

qint64 LocalCleanupRuntime::workerProcessId() const
{
    return m_process ? m_process->processId() : 0;
}

QCoro::Task<std::expected<void, LocalSpeechError>> LocalCleanupRuntime::prepare()
{
    if (m_ready)
        co_return {};
    std::shared_ptr<Outcome<Started>> loading = m_loading;
    if (!loading) {
        loading = std::make_shared<Outcome<Started>>();
        m_loading = loading;
        // The start is a task of its own: a caller that stops waiting does
        // not shorten it.
        runStart(loading);
    }
    co_return co_await loading->wait();
}

QCoro::Task<void> LocalCleanupRuntime::runStart(std::shared_ptr<Outcome<Started>> loading)
{
    const QPointer<LocalCleanupRuntime> self(this);
    Started result = co_await start();
    if (!gone(self) && m_loading == loading)
        m_loading.reset();
    loading->settle(std::move(result));
}

QCoro::Task<std::expected<void, LocalSpeechError>> LocalCleanupRuntime::start()
{
    const QPointer<LocalCleanupRuntime> self(this);
    // The models first: a missing model is downloaded even when the program
    // turns out to be missing.
    const auto directory = co_await m_models.ensure(cleanupRole);
    if (gone(self))
        co_return std::unexpected(sentence(workerStopped));
    if (!directory)
        co_return std::unexpected(directory.error());
    const QFileInfo program(m_program);
    if (!program.isFile() || !program.isExecutable())
        co_return std::unexpected(sentence(missingWorker));

    auto *process = new QProcess(this);
    process->setProgram(program.absoluteFilePath());
    process->setArguments({*directory});
    process->setProcessEnvironment(workerEnvironment());
    process->setStandardErrorFile(QProcess::nullDevice());

    const QUuid launch = QUuid::createUuid();
    m_launch = launch;
    m_ready = false;
    m_process = process;
    auto lines = std::make_shared<WorkerOutputLines>();
    const auto read = [this, process, lines, launch] {
        const QStringList complete = lines->append(process->readAllStandardOutput());
        for (const QString &line : complete)
            receive(line, launch);
    };
    connect(process, &QProcess::readyReadStandardOutput, this, read);
    connect(process, &QProcess::readChannelFinished, this, [this, lines, launch, read] {
        read();
        if (const auto last = lines->finish())
            receive(*last, launch);
        failed(launch, workerStopped);
    });
    connect(process, &QProcess::finished, this, [this, launch] { failed(launch, workerStopped); });
    connect(process, &QProcess::errorOccurred, this, [this, process, launch](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            launchFailed(launch, process->errorString());
        else if (error == QProcess::ReadError)
            failed(launch, workerStopped);
        // A failed write shows as the worker's end, which the reader or
        // the end of the process reports.
    });

    // The waiter exists before the process runs, so that no ready line can
    // come before it.
    auto startup = std::make_shared<Outcome<Started>>();
    m_startup = startup;
    process->start(QIODevice::ReadWrite);
    m_clock.schedule(startLimit, [this, launch] { startTimedOut(launch); }, this);
    qCDebug(lcCleanupRuntime) << "started a clean-up worker";
    co_return co_await startup->wait();
}

QCoro::Task<std::expected<QString, LocalSpeechError>> LocalCleanupRuntime::clean(QString text,
                                                                                 CancellationHandle cancellation)
{
    const QPointer<LocalCleanupRuntime> self(this);
    // A download is the set-up's to wait for, not a dictation's.
    if (!m_ready && !m_models.isInstalled(cleanupRole))
        co_return std::unexpected(sentence(m_models.status()));
    const auto prepared = co_await prepare();
    if (gone(self))
        co_return std::unexpected(sentence(workerStopped));
    if (!prepared)
        co_return std::unexpected(prepared.error());
    if (cancellation.isCancelled())
        co_return std::unexpected(LocalSpeechError{LocalSpeechError::Kind::cancelled, cancelled});

    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QByteArray line = requestLine(id, text);
    // The run may have failed since it was ready: nothing is written then.
    if (!m_process || !m_launch)
        co_return std::unexpected(sentence(workerStopped));
    auto reply = std::make_shared<Outcome<Answer>>();
    m_requests.insert(id, reply);
    if (m_process->write(line) != line.size()) {
        m_requests.remove(id);
        co_return std::unexpected(LocalSpeechError{LocalSpeechError::Kind::process, m_process->errorString()});
    }
    const QUuid launch = *m_launch;
    // Not cancelled by the reply: it then finds no request and does nothing.
    m_clock.schedule(
        requestLimit,
        [this, id, launch] {
            if (m_requests.contains(id))
                failed(launch, tookTooLong);
        },
        this);
    qCDebug(lcCleanupRuntime) << "asked for a clean-up of" << text.size() << "characters";

    const Answer answer = co_await reply->wait();
    if (!answer)
        co_return std::unexpected(answer.error());
    if (cancellation.isCancelled())
        co_return std::unexpected(LocalSpeechError{LocalSpeechError::Kind::cancelled, cancelled});
    const QString cleaned = withoutReasoning(*answer).trimmed();
    if (cleaned.isEmpty())
        co_return std::unexpected(sentence(returnedNoText));
    co_return cleaned;
}

std::optional<LocalCleanupRuntime::WorkerLine> LocalCleanupRuntime::WorkerLine::decode(const QString &line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    WorkerLine decoded;
    const QJsonValue ready = object.value(QStringLiteral("ready"));
    decoded.ready = ready.isBool() && ready.toBool();
    if (const QJsonValue id = object.value(QStringLiteral("id")); id.isString())
        decoded.id = id.toString();
    if (const QJsonValue text = object.value(QStringLiteral("text")); text.isString())
        decoded.text = text.toString();
    decoded.error = object.contains(QStringLiteral("error"));
    return decoded;
}

void LocalCleanupRuntime::receive(const QString &line, const QUuid &launch)
{
    if (m_launch != launch)
        return;
    const auto decoded = WorkerLine::decode(line);
    if (!decoded)
        return;
    if (decoded->ready) {
        m_ready = true;
        if (auto startup = std::exchange(m_startup, {}))
            startup->settle({});
        return;
    }
    if (decoded->id) {
        if (auto request = m_requests.take(*decoded->id)) {
            if (decoded->text)
                request->settle(*decoded->text);
            else
                request->settle(std::unexpected(sentence(couldNotFinish)));
            return;
        }
    }
    if (decoded->error)
        failed(launch, couldNotLoad);
}

void LocalCleanupRuntime::startTimedOut(const QUuid &launch)
{
    if (m_launch == launch && !m_ready)
        failed(launch, setupTimedOut);
}

void LocalCleanupRuntime::failed(const QUuid &launch, const QString &message)
{
    // Only a run's first failure counts, and only while it is current.
    if (m_launch != launch)
        return;
    m_launch.reset();
    m_ready = false;
    auto startup = std::exchange(m_startup, {});
    auto requests = std::exchange(m_requests, {});
    stop(std::exchange(m_process, nullptr));
    qCInfo(lcCleanupRuntime) << "the clean-up worker's run ended:" << message;
    if (startup)
        startup->settle(std::unexpected(sentence(message)));
    for (const auto &request : std::as_const(requests))
        request->settle(std::unexpected(sentence(message)));
}

void LocalCleanupRuntime::launchFailed(const QUuid &launch, const QString &description)
{
    if (m_launch != launch)
        return;
    m_launch.reset();
    m_ready = false;
    auto startup = std::exchange(m_startup, {});
    stop(std::exchange(m_process, nullptr));
    TESSALINE_LOG_ERROR(lcCleanupRuntime, "the clean-up worker could not be started: %1", description);
    if (startup)
        startup->settle(std::unexpected(LocalSpeechError{LocalSpeechError::Kind::process, description}));
}

void LocalCleanupRuntime::stop(QProcess *process)
{
    if (!process)
        return;
    process->disconnect(this);
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->closeWriteChannel();
    process->terminate();
    const QPointer<QProcess> stopping(process);
    m_clock.schedule(
        killDelay,
        [stopping] {
            if (stopping && stopping->state() != QProcess::NotRunning)
                stopping->kill();
        },
        process);
}

} // namespace Tessaline
