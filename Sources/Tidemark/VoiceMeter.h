#pragma once

#include "Platform/AudioCapture.h"
#include "Platform/PrivacyAccess.h"
#include "Tessaline/Core/Coroutines.h"
#include "Tidemark/SpectrumAnalyser.h"
#include "Tidemark/Stereo.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <variant>
#include <vector>

// The voice engine's microphone meter. A record stream of the default input
// (one or two channels, as the input has them) fills two sample rings on the
// sound system's thread; readers on other threads pull the newest samples
// out to measure them: a spectrum reading for the voice follower, a stereo
// frame with direction cues, plain RMS and sample windows. Blocks of 1024
// frames are also handed to registered handlers. The application itself
// never starts a meter.
namespace Tidemark {

// The newest samples of one channel, guarded by a lock of its own; every
// operation holds it for its whole duration.
class SampleRing
{
public:
    struct Window
    {
        std::vector<float> samples;  // oldest first
        double sampleRate = 0;
    };

    explicit SampleRing(std::size_t capacity);
    SampleRing(const SampleRing &) = delete;
    SampleRing &operator=(const SampleRing &) = delete;

    [[nodiscard]] std::size_t capacity() const { return m_buffer.size(); }

    // Appends `count` samples; of more than the capacity only the last
    // capacity() go in, while the total counts them all.
    void write(const float *samples, std::size_t count);
    // The newest min(filled, count) samples and the rate.
    [[nodiscard]] Window latest(std::size_t count) const;
    // Exactly `count` samples whose last one is absolute sample number
    // `endingAt` (counted from the last reset), or none when the ring does
    // not hold them.
    [[nodiscard]] std::optional<std::vector<float>> latest(std::size_t count, std::int64_t endingAt) const;
    // The newest `seconds` of samples (none for a duration that is not a
    // positive number); ([], 0) before a rate is known.
    [[nodiscard]] Window latest(double seconds) const;
    // Forgets the samples; the rate stays.
    void reset();

    [[nodiscard]] double rate() const;
    void setRate(double rate);
    [[nodiscard]] std::int64_t total() const;
    [[nodiscard]] std::size_t filled() const;

private:
    [[nodiscard]] std::vector<float> copyEndingAt(std::size_t end, std::size_t count) const;

    mutable std::mutex m_lock;
    std::vector<float> m_buffer;
    std::size_t m_writeIndex = 0;
    std::size_t m_filled = 0;
    std::int64_t m_total = 0;
    double m_rate = 0;
};

// One block of the input as the handlers get it.
struct MeterBuffer
{
    std::span<const float> samples;  // `channels` interleaved samples a frame
    int channels = 1;
    double sampleRate = 0;

    [[nodiscard]] std::size_t frames() const { return channels > 0 ? samples.size() / std::size_t(channels) : 0; }
};

// Callbacks for every block, by identifier; called from the sound system's
// thread. A callback may add or remove handlers (itself too) while it runs;
// one removed during a dispatch may still get that one block.
class BufferHandlers
{
public:
    using Handler = std::function<void(const MeterBuffer &buffer)>;

    QUuid add(Handler handler);
    void remove(const QUuid &id);
    void dispatch(const MeterBuffer &buffer) const;

private:
    mutable std::mutex m_lock;
    std::map<QUuid, Handler> m_handlers;
};

class VoiceMeter final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(bool isStereo READ isStereo NOTIFY isStereoChanged)
    Q_PROPERTY(QString stereoInput READ stereoInput WRITE setStereoInput NOTIFY stereoInputChanged)
public:
    static constexpr std::size_t ringCapacity = 262144;
    static constexpr std::size_t tapFrames = 1024;

    // Why metering could not start: the microphone is not Tessaline's to
    // use (the user's consent refused, or the server refused the stream), or
    // there is no default input or it has no rate or channels.
    enum class MeterError { permissionDenied, noInput };
    // A meter error, or the sound server's own failure, unchanged.
    using StartError = std::variant<MeterError, Tessaline::Platform::AudioCaptureError>;

    // Records through `capture`, having asked `privacy` for the microphone;
    // both outlive the meter.
    VoiceMeter(std::shared_ptr<Tessaline::Platform::AudioCapture> capture, Tessaline::Platform::PrivacyAccess &privacy,
               QObject *parent = nullptr);
    ~VoiceMeter() override;

    [[nodiscard]] bool isRunning() const { return m_running; }
    [[nodiscard]] bool isStereo() const { return m_stereo; }
    // Text about the stereo input, kept for clients; cleared at every start
    // and stop.
    [[nodiscard]] QString stereoInput() const { return m_stereoInput; }
    void setStereoInput(const QString &text);

    // Starts metering the default input; at once when it runs already. The
    // channels follow the input (`stereo` changes nothing). A stop() while
    // it waits ends it without metering and without an error. Main thread.
    QCoro::Task<std::expected<void, StartError>> start(bool stereo = false);
    void stop();

    QUuid addBufferHandler(BufferHandlers::Handler handler);
    void removeBufferHandler(const QUuid &id);

    // The reading of the newest 1024 left samples; none until they are there.
    [[nodiscard]] std::optional<MeterReading> read();
    // read()'s RMS, or 0.
    [[nodiscard]] double update();
    // The RMS of the newest (at most 1024) left samples; 0 when there are none.
    [[nodiscard]] double currentRMS() const;
    [[nodiscard]] SampleRing::Window recentSamples(double seconds) const;
    struct StereoWindow
    {
        std::vector<float> left;
        std::vector<float> right;
        double sampleRate = 0;
    };
    // Windows of both channels ending at the same sample.
    [[nodiscard]] StereoWindow recentStereo(double seconds) const;
    // The stereo frame of the newest aligned blocks; none for a mono input.
    [[nodiscard]] std::optional<StereoFrame> stereoFrame();

Q_SIGNALS:
    void isRunningChanged();
    void isStereoChanged();
    void stereoInputChanged();

private:
    void setRunning(bool running);
    void setStereo(bool stereo);

    std::shared_ptr<Tessaline::Platform::AudioCapture> m_capture;
    Tessaline::Platform::PrivacyAccess &m_privacy;
    std::shared_ptr<SampleRing> m_left;
    std::shared_ptr<SampleRing> m_right;
    std::shared_ptr<BufferHandlers> m_handlers;
    SpectrumAnalyser m_analyser{1024};
    std::unique_ptr<Tessaline::Platform::AudioInputStream> m_stream;
    bool m_running = false;
    bool m_stereo = false;
    bool m_stereoFlag = false;
    double m_channelSign = 1;
    QString m_stereoInput;
    bool m_starting = false;
    std::uint64_t m_generation = 0;
};

} // namespace Tidemark
