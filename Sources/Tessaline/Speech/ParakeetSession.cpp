#include "Tessaline/Speech/ParakeetSession.h"

#include "Tessaline/Speech/SpeechCaptureDriver.h"
#include "Tessaline/Speech/TdtRuntime.h"
#include "Platform/SpeechDecoder.h"

#include <QPromise>

#include <QCoro/QCoroFuture>

namespace Tessaline {

ParakeetSession::ParakeetSession(std::shared_ptr<ParakeetRuntime::Actor> runtime, QUuid id,
                                 ParakeetRuntime::TextCallback onFailure, std::unique_ptr<DictationRecording> recording,
                                 QPointer<TdtRuntime> accurate)
    : m_runtime(std::move(runtime)), m_id(id), m_onFailure(std::move(onFailure)), m_accurate(std::move(accurate)),
      m_recording(std::move(recording))
{
}

ParakeetSession::~ParakeetSession() = default;

void ParakeetSession::append(const SpeechAudioChunk &buffer)
{
    // A private copy, so that the capture's buffer is free again at once.
    auto copy = std::make_shared<const SpeechAudioChunk>(buffer);
    const std::lock_guard lock(m_lock);
    if (m_closed)
        return;
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    // The jobs run one after another on the runtime's thread, in the order
    // of the appends; a job whose session isn't ready yet waits there, in
    // the same order, until it is (or never will be).
    m_runtime->post([self = shared_from_this(), copy = std::move(copy), promise, cancelled] {
        if (cancelled->load()) {
            promise->finish();
            return;
        }
        if (self->m_recording) {
            const auto recorded = self->m_recording->append(*copy);
            if (!recorded) {
                self->m_recordingFailure = recorded.error();
                if (self->m_onFailure)
                    self->m_onFailure(ParakeetRuntime::recordingFailed);
                promise->finish();
                return;
            }
        }
        self->m_runtime->process(copy, self->m_id, self->m_onFailure, [promise] { promise->finish(); });
    });
    m_tail = promise->future();
    m_tailCancelled = std::move(cancelled);
}

QFuture<void> ParakeetSession::close()
{
    const std::lock_guard lock(m_lock);
    m_closed = true;
    m_tailCancelled.reset();
    return std::exchange(m_tail, QFuture<void>());
}

QFuture<std::expected<QString, ParakeetError>> ParakeetSession::finishAtRuntime(
    std::shared_ptr<ParakeetRuntime::Actor> runtime, QUuid id)
{
    auto promise = std::make_shared<QPromise<std::expected<QString, ParakeetError>>>();
    promise->start();
    QFuture<std::expected<QString, ParakeetError>> future = promise->future();
    runtime->post([runtime, id, promise] {
        runtime->finish(id, [promise](std::expected<QString, ParakeetError> text) {
            promise->addResult(std::move(text));
            promise->finish();
        });
    });
    return future;
}

QCoro::Task<std::expected<QString, ParakeetError>> ParakeetSession::finish(CancelFlag cancelled)
{
    // Kept alive until the text is known.
    const std::shared_ptr<ParakeetSession> self = shared_from_this();
    const QFuture<void> tail = close();
    if (!tail.isFinished())
        co_await tail;
    if (cancelled && cancelled->load()) {
        // Nobody waits for this text any more: let later sessions have the
        // recogniser instead of waiting behind this one for ever.
        co_await cancel();
        co_return std::unexpected(ParakeetError::cancelled());
    }
    const QFuture<std::expected<QString, ParakeetError>> finishing = finishAtRuntime(m_runtime, m_id);
    const std::expected<QString, ParakeetError> streamed = co_await finishing;
    if (!streamed || !m_recording)
        co_return streamed;
    // The accurate pass over the whole recording stands for the streamed text.
    if (m_recordingFailure)
        co_return std::unexpected(ParakeetError::failed(m_recordingFailure->message));
    auto samples = m_recording->takeSamples();
    if (!samples)
        co_return std::unexpected(ParakeetError::failed(samples.error().message));
    if (!m_accurate)
        co_return std::unexpected(ParakeetError::failed(Platform::SpeechDecoder::couldNotTranscribe));
    const auto text = co_await m_accurate->transcribe(std::move(*samples));
    if (!text)
        co_return std::unexpected(ParakeetError::failed(text.error().message));
    co_return QString(*text);
}

QCoro::Task<void> ParakeetSession::cancel()
{
    const std::shared_ptr<ParakeetSession> self = shared_from_this();
    {
        const std::lock_guard lock(m_lock);
        m_closed = true;
        // The last job does nothing once it runs; the earlier ones find the
        // session gone and drop their buffers.
        if (m_tailCancelled)
            m_tailCancelled->store(true);
        m_tailCancelled.reset();
        m_tail = QFuture<void>();
    }
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    const QFuture<void> done = promise->future();
    m_runtime->post([runtime = m_runtime, id = m_id, promise] {
        runtime->cancel(id);
        promise->finish();
    });
    co_await done;
}

} // namespace Tessaline
