#pragma once

#include "SpeechFixtures.h"

#include "Tessaline/Speech/SpeechCaptureDriver.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace Tessaline::Testing {

// A microphone that plays a WAV file: each start reads it and hands it to
// the real chunking in "hardware" buffers of `bufferFrames` frames, at once,
// stamped as a device would stamp them (buffer n: sample time n × size,
// host time firstReadTime + that many frames at the file's rate). Counts the
// devices it opened, and can hold starts to let a test overtake them.
class FileCaptureDriver final : public SpeechCaptureDriver
{
public:
    static constexpr Duration firstReadTime = std::chrono::seconds(1000);
    static inline const QString unreadable = QStringLiteral("The test recording couldn't be read");

    FileCaptureDriver(QString wavPath, std::size_t bufferFrames);

    SpeechCaptureResult start(SpeechCaptureTap tap) override;
    void stop() override;

    // Devices opened so far, and whether one is open.
    [[nodiscard]] int opens() const { return m_opens.load(); }
    [[nodiscard]] bool isOpen() const { return m_open.load(); }
    // While held, a start waits (after opening) until released; startIsHeld()
    // says a start is waiting.
    void holdStarts();
    void releaseStarts();
    [[nodiscard]] bool startIsHeld() const { return m_waiting.load(); }

private:
    QString m_path;
    std::size_t m_bufferFrames;
    std::shared_ptr<SpeechCaptureDelivery> m_delivery;
    std::atomic<int> m_opens{0};
    std::atomic<bool> m_open{false};
    std::mutex m_holdMutex;
    std::condition_variable m_released;
    bool m_hold = false;
    std::atomic<bool> m_waiting{false};
};

} // namespace Tessaline::Testing
