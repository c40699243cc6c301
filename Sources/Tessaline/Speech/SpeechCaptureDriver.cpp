#include "Tessaline/Speech/SpeechCaptureDriver.h"

#include <algorithm>
#include <cmath>

namespace Tessaline {

SpeechCaptureDelivery::SpeechCaptureDelivery(double sampleRate, SpeechCaptureTap tap)
    : m_sampleRate(sampleRate), m_chunkFrames(chunkFrames(sampleRate)), m_tap(std::move(tap)),
      m_queue(QStringLiteral("speech-capture.tap"))
{
    m_pending.reserve(m_chunkFrames);
}

std::uint32_t SpeechCaptureDelivery::chunkFrames(double sampleRate)
{
    // std::round rounds halves away from zero.
    return std::max<std::uint32_t>(std::uint32_t(std::max(0.0, std::round(sampleRate * 0.1))), 256);
}

void SpeechCaptureDelivery::post(std::vector<float> buffer, SpeechCaptureTime time)
{
    m_queue.post([self = shared_from_this(), buffer = std::move(buffer), time] { self->accumulate(buffer, time); });
}

void SpeechCaptureDelivery::after(std::move_only_function<void()> work)
{
    m_queue.post([self = shared_from_this(), work = std::move(work)]() mutable { work(); });
}

void SpeechCaptureDelivery::accumulate(const std::vector<float> &buffer, const SpeechCaptureTime &time)
{
    std::size_t position = 0;
    while (position < buffer.size()) {
        if (!m_pendingTime)
            m_pendingTime = time;
        const std::size_t count = std::min(buffer.size() - position, std::size_t(m_chunkFrames) - m_pending.size());
        m_pending.insert(m_pending.end(), buffer.begin() + std::ptrdiff_t(position),
                         buffer.begin() + std::ptrdiff_t(position + count));
        position += count;
        if (m_pending.size() == m_chunkFrames) {
            SpeechAudioChunk chunk{std::exchange(m_pending, {}), *m_pendingTime};
            m_pendingTime.reset();
            m_pending.reserve(m_chunkFrames);
            if (m_tap)
                m_tap(chunk);
        }
    }
}

} // namespace Tessaline
