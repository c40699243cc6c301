#include "Tessaline/Speech/SpeechAudioCapture.h"

#include "Tessaline/Core/SerialQueue.h"

#include <QCoro/QCoroFuture>

namespace Tessaline {

SerialQueue &SpeechAudioCapture::queue()
{
    // Shared by every capture for the life of the process.
    static SerialQueue *const shared = new SerialQueue(QStringLiteral("speech-capture"));
    return *shared;
}

SpeechAudioCapture::SpeechAudioCapture(std::shared_ptr<SpeechCaptureDriver> driver)
    : m_driver(std::move(driver)), m_generation(std::make_shared<std::atomic<std::uint64_t>>(0))
{
}

SpeechAudioCapture::~SpeechAudioCapture()
{
    stop();
}

QCoro::Task<SpeechCaptureResult> SpeechAudioCapture::start(SpeechCaptureTap tap)
{
    // Raised before the task first waits, so that the start counts from the
    // moment it was asked for.
    const std::uint64_t token = ++*m_generation;
    // Named, not a temporary of the co_await: GCC 12 destroys a lambda
    // temporary in a co_await expression twice.
    QFuture<SpeechCaptureResult> outcome = queue().run(
        [driver = m_driver, generation = m_generation, token, tap = std::move(tap)]() mutable {
            if (generation->load() != token)
                return SpeechCaptureResult::cancelled();
            driver->stop();
            SpeechCaptureResult result = driver->start(std::move(tap));
            if (generation->load() == token)
                return result;
            driver->stop();
            return SpeechCaptureResult::cancelled();
        });
    co_return co_await outcome;
}

void SpeechAudioCapture::stop()
{
    ++*m_generation;
    queue().post([driver = m_driver] { driver->stop(); });
}

} // namespace Tessaline
