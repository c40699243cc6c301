#pragma once

#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/SerialQueue.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace Tessaline {

// The outcome of starting the microphone.
struct SpeechCaptureResult
{
    enum class Kind {
        // With a sentence for the user saying why the microphone can't be opened.
        failed,
        // Capture runs, and chunks will reach the tap.
        started,
        // No usable input device or format right now; the caller may try
        // again once the audio route has settled.
        routeUnavailable,
        // A later start or stop overtook this start; nothing runs for it.
        cancelled,
    };
    Kind kind = Kind::cancelled;
    QString message;

    [[nodiscard]] static SpeechCaptureResult failed(QString sentence) { return {Kind::failed, std::move(sentence)}; }
    [[nodiscard]] static SpeechCaptureResult started() { return {Kind::started, {}}; }
    [[nodiscard]] static SpeechCaptureResult routeUnavailable() { return {Kind::routeUnavailable, {}}; }
    [[nodiscard]] static SpeechCaptureResult cancelled() { return {Kind::cancelled, {}}; }
    friend bool operator==(const SpeechCaptureResult &, const SpeechCaptureResult &) = default;
};

// When the device read the buffer in which a chunk's first frame arrived:
// the monotonic clock at that read and the read's first frame counted from
// the start of capture, at the capture's sample rate.
struct SpeechCaptureTime
{
    Duration hostTime{};
    std::int64_t sampleTime = 0;
    double sampleRate = 0;
    friend bool operator==(const SpeechCaptureTime &, const SpeechCaptureTime &) = default;
};

// About 100 ms of mono 32-bit float samples at the capture's sample rate.
struct SpeechAudioChunk
{
    std::vector<float> samples;
    SpeechCaptureTime time;
};

// Called on the capture's delivery thread, once per full chunk, in capture
// order. A chunk posted before a stop may still arrive after it.
using SpeechCaptureTap = std::function<void(const SpeechAudioChunk &chunk)>;

// What opens and closes the microphone for SpeechAudioCapture; only ever
// called on its start/stop thread.
class SpeechCaptureDriver
{
public:
    virtual ~SpeechCaptureDriver() = default;
    // Opens the device and returns once capture runs, or why it doesn't.
    virtual SpeechCaptureResult start(SpeechCaptureTap tap) = 0;
    // Closes the device; safe when nothing runs.
    virtual void stop() = 0;
};

// Gathers the device's buffers, whatever their size, into chunks of about
// 100 ms and hands each full chunk to the tap, on a thread of its own
// ("speech-capture.tap"). Buffers are posted from the device's thread, which
// only copies them; a partly filled chunk waits for the next buffer and is
// dropped when capture ends. Posted work keeps the delivery alive.
class SpeechCaptureDelivery : public std::enable_shared_from_this<SpeechCaptureDelivery>
{
public:
    SpeechCaptureDelivery(double sampleRate, SpeechCaptureTap tap);

    // Frames per chunk: a tenth of a second, rounded half away from zero,
    // and never fewer than 256.
    [[nodiscard]] static std::uint32_t chunkFrames(double sampleRate);

    [[nodiscard]] double sampleRate() const { return m_sampleRate; }
    [[nodiscard]] std::uint32_t chunkFrames() const { return m_chunkFrames; }

    // Any thread: one device buffer of mono samples and the time of its read.
    void post(std::vector<float> buffer, SpeechCaptureTime time);
    // Any thread: runs `work` on the delivery thread after what was posted
    // before it.
    void after(std::move_only_function<void()> work);

private:
    void accumulate(const std::vector<float> &buffer, const SpeechCaptureTime &time);

    const double m_sampleRate;
    const std::uint32_t m_chunkFrames;
    const SpeechCaptureTap m_tap;
    // Touched only on the delivery thread.
    std::vector<float> m_pending;
    std::optional<SpeechCaptureTime> m_pendingTime;
    // Last, so that it ends first: it may still run posted work.
    SerialQueue m_queue;
};

} // namespace Tessaline
