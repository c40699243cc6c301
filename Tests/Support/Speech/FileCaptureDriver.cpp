#include "FileCaptureDriver.h"

namespace Tessaline::Testing {

FileCaptureDriver::FileCaptureDriver(QString wavPath, std::size_t bufferFrames)
    : m_path(std::move(wavPath)), m_bufferFrames(bufferFrames)
{
}

SpeechCaptureResult FileCaptureDriver::start(SpeechCaptureTap tap)
{
    stop();
    const std::optional<AudioClip> clip = readWav(m_path);
    if (!clip || clip->sampleRate <= 0)
        return SpeechCaptureResult::failed(unreadable);
    ++m_opens;
    m_open = true;
    {
        std::unique_lock lock(m_holdMutex);
        m_waiting = m_hold;
        m_released.wait(lock, [this] { return !m_hold; });
        m_waiting = false;
    }
    const double rate = clip->sampleRate;
    m_delivery = std::make_shared<SpeechCaptureDelivery>(rate, std::move(tap));
    for (std::size_t first = 0; first < clip->samples.size(); first += m_bufferFrames) {
        const std::size_t end = std::min(first + m_bufferFrames, clip->samples.size());
        const auto frames = std::int64_t(first);
        m_delivery->post(std::vector<float>(clip->samples.begin() + std::ptrdiff_t(first),
                                            clip->samples.begin() + std::ptrdiff_t(end)),
                         SpeechCaptureTime{firstReadTime + seconds(double(frames) / rate), frames, rate});
    }
    return SpeechCaptureResult::started();
}

void FileCaptureDriver::stop()
{
    m_delivery.reset();
    m_open = false;
}

void FileCaptureDriver::holdStarts()
{
    const std::lock_guard lock(m_holdMutex);
    m_hold = true;
}

void FileCaptureDriver::releaseStarts()
{
    {
        const std::lock_guard lock(m_holdMutex);
        m_hold = false;
    }
    m_released.notify_all();
}

} // namespace Tessaline::Testing
