#include "Tessaline/Features/BrackwelDictation/LocalDictationSetup.h"

#include "Tessaline/Features/BrackwelDictation/LocalCleanupRuntime.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Core/Outcome.h"
#include "Tessaline/Speech/ParakeetRuntime.h"
#include "Tessaline/Speech/TdtRuntime.h"

#include <QScopeGuard>

#include <optional>

namespace Tessaline {

TESSALINE_LOGGING_CATEGORY(lcDictationSetup, "LocalDictationSetup")

// The progress poller's state: cancelling wakes its sleep and ends it.
struct LocalDictationSetup::Poll
{
    bool cancelled = false;
    ScheduledWork sleep;
    std::shared_ptr<Outcome<bool>> wake;

    void cancel()
    {
        cancelled = true;
        sleep.cancel();
        if (wake)
            wake->settle(false);
    }
};

LocalDictationSetup::LocalDictationSetup(Services services, QObject *parent)
    : QObject(parent), m_services(services)
{
}

LocalDictationSetup::~LocalDictationSetup() = default;

QString LocalDictationSetup::failureSentence(const LocalSpeechError &error)
{
    return error.kind == LocalSpeechError::Kind::unavailable ? error.message : preparationFailed;
}

QString LocalDictationSetup::failureSentence(const TdtError &error)
{
    if (error.kind == TdtError::Kind::models && error.cause)
        return failureSentence(*error.cause);
    return preparationFailed;
}

void LocalDictationSetup::prepare()
{
    if (m_ready || m_preparing)
        return;
    setPreparing(true);
    setErrorMessage({});
    setMessage(preparingMessage);
    [[maybe_unused]] auto preparation = runPreparation();
}

QCoro::Task<void> LocalDictationSetup::runPreparation()
{
    const QPointer<LocalDictationSetup> self(this);
    auto pollState = std::make_shared<Poll>();
    // Also when this object goes away meanwhile: the poller then ends.
    const auto stopPolling = qScopeGuard([pollState] { pollState->cancel(); });
    auto polling = poll(pollState);

    // The three loads run side by side; the streaming recogniser is awaited
    // first, then the accurate one, then the worker.
    auto accurate = m_services.accurate.readyManager();
    const bool withWorker = m_services.models.canProvide(LocalCleanupRuntime::cleanupRole);
    std::optional<QCoro::Task<std::expected<void, LocalSpeechError>>> worker;
    if (withWorker)
        worker.emplace(m_services.cleanup.prepare());
    else
        qCInfo(lcDictationSetup) << "no clean-up model can be had: dictation cleans by its rules";
    co_await m_services.streaming.warmUp();
    if (!self)
        co_return;
    qCDebug(lcDictationSetup) << "the streaming recogniser is warm";

    std::optional<QString> failure;
    const auto accurateLoaded = co_await accurate;
    if (!self)
        co_return;
    qCDebug(lcDictationSetup) << "the accurate recogniser is" << (accurateLoaded ? "loaded" : "not loaded");
    if (!accurateLoaded) {
        failure = failureSentence(accurateLoaded.error());
        // The worker's start is not shortened: the failure is told once it
        // has ended too.
        if (worker)
            co_await *worker;
    } else if (worker) {
        const auto started = co_await *worker;
        if (!started)
            failure = failureSentence(started.error());
    }
    if (!self)
        co_return;
    if (!failure && !m_services.streaming.isLoaded())
        failure = listenerFailed;

    // The poller ends before the final sentence, so that no late round
    // writes over it.
    pollState->cancel();
    co_await polling;
    if (!self)
        co_return;
    if (failure) {
        TESSALINE_LOG_ERROR(lcDictationSetup, "the local voice models are not ready: %1", *failure);
        setMessage(*failure);
        setErrorMessage(*failure);
    } else {
        qCInfo(lcDictationSetup) << "the local voice models are ready";
        setReady(true);
        setDownloadProgress(m_services.models.progress());
        setMessage(readyMessage);
    }
    setPreparing(false);
}

QCoro::Task<void> LocalDictationSetup::poll(std::shared_ptr<Poll> state)
{
    const QPointer<LocalDictationSetup> self(this);
    for (;;) {
        if (state->cancelled || !self)
            co_return;
        const LocalSpeechDownloadProgress progress = m_services.models.progress();
        const QString status = m_services.models.status();
        setDownloadProgress(progress);
        setMessage(status);
        auto wake = std::make_shared<Outcome<bool>>();
        state->wake = wake;
        state->sleep = m_services.clock.schedule(pollInterval, [wake] { wake->settle(true); }, this);
        const bool elapsed = co_await wake->wait();
        if (!elapsed || state->cancelled || !self)
            co_return;
    }
}

void LocalDictationSetup::setReady(bool ready)
{
    if (m_ready == ready)
        return;
    m_ready = ready;
    Q_EMIT isReadyChanged();
}

void LocalDictationSetup::setPreparing(bool preparing)
{
    if (m_preparing == preparing)
        return;
    m_preparing = preparing;
    Q_EMIT isPreparingChanged();
}

void LocalDictationSetup::setDownloadProgress(const LocalSpeechDownloadProgress &progress)
{
    if (m_downloadProgress == progress)
        return;
    m_downloadProgress = progress;
    Q_EMIT downloadProgressChanged();
}

void LocalDictationSetup::setErrorMessage(const QString &message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

void LocalDictationSetup::setMessage(const QString &message)
{
    if (m_message == message)
        return;
    m_message = message;
    Q_EMIT messageChanged();
}

} // namespace Tessaline
