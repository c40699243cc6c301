#pragma once

#include "Tessaline/Core/Clock.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>

namespace Tessaline::Platform {

// One input device of the sound server, as the server describes it.
struct AudioInputSource
{
    enum class PortAvailability { unknown, available, unavailable };

    QString name;
    QString description;
    // The device's bus ("pci", "usb", "bluetooth", "platform", …) and form
    // factor ("internal", "headset", "webcam", …); empty when not given.
    QString bus;
    QString formFactor;
    // A monitor records what a sink plays, not a microphone.
    bool isMonitor = false;
    // Whether the active port (the jack or the built-in microphone) has
    // something attached; unknown without ports.
    PortAvailability activePort = PortAvailability::unknown;
    int sampleRate = 0;
    int channels = 0;
};

// The input devices in the server's order and the one chosen as default
// (empty: none).
struct AudioInputRoute
{
    QString defaultSource;
    QList<AudioInputSource> sources;

    [[nodiscard]] const AudioInputSource *find(const QString &name) const
    {
        for (const AudioInputSource &source : sources)
            if (source.name == name)
                return &source;
        return nullptr;
    }
};

// Why recording could not begin; `code` is the sound server's error number.
struct AudioCaptureError
{
    enum class Kind {
        // No sound server answers.
        noServer,
        // The recording stream could not be made.
        noStream,
        // The stream could not be connected to the device.
        connectFailed,
        // The stream failed before it ran.
        startFailed,
    };
    Kind kind = Kind::noServer;
    int code = 0;
    // The server refused the stream access to the device.
    bool accessDenied = false;
};

// When one read of the device happened: the monotonic clock at the read,
// and the position of the read's first frame counted from the start of the
// recording.
struct AudioReadTime
{
    Duration monotonic{};
    std::int64_t framePosition = 0;
};

// A recording in progress; destroying it stops it. Not from the thread that
// delivers its reads.
class AudioInputStream
{
public:
    virtual ~AudioInputStream() = default;
};

// Recording from the machine's input devices. Calls block until the sound
// server has answered; they are made from one thread at a time (not the
// thread that delivers reads).
class AudioCapture
{
public:
    // Called on the sound system's own thread for every read, with mono
    // 32-bit float samples; it should only copy them and hand them on.
    using ReadHandler = std::function<void(std::span<const float> samples, AudioReadTime time)>;
    // The same for a recording of `channels` channels: the samples of each
    // frame one after another (left before right).
    using FrameHandler = std::function<void(std::span<const float> interleaved, int channels, AudioReadTime time)>;

    virtual ~AudioCapture() = default;

    // The input devices and the default one.
    [[nodiscard]] virtual std::expected<AudioInputRoute, AudioCaptureError> inputRoute() = 0;

    // Records mono 32-bit float samples at `sampleRate` from the named
    // device; returns once the recording runs, or with why it could not.
    [[nodiscard]] virtual std::expected<std::unique_ptr<AudioInputStream>, AudioCaptureError>
    record(const QString &source, int sampleRate, ReadHandler onRead) = 0;

    // Records `channels` (1 or 2) interleaved channels of 32-bit float;
    // where a facility records mono only, two channels cannot be made.
    [[nodiscard]] virtual std::expected<std::unique_ptr<AudioInputStream>, AudioCaptureError>
    recordChannels(const QString &source, int sampleRate, int channels, FrameHandler onRead)
    {
        if (channels != 1)
            return std::unexpected(AudioCaptureError{AudioCaptureError::Kind::noStream, 0});
        return record(source, sampleRate, [onRead = std::move(onRead)](std::span<const float> samples,
                                                                       AudioReadTime time) { onRead(samples, 1, time); });
    }

    // Records what the other programs play on the outputs, this program's
    // own sounds left out: mono 32-bit float at `sampleRate`, every playback
    // of another program followed from when it begins until it ends and
    // mixed in, and silence while none plays, so that the samples keep pace
    // with the time that passes. Where a facility cannot tell the programs
    // apart, it cannot be made.
    [[nodiscard]] virtual std::expected<std::unique_ptr<AudioInputStream>, AudioCaptureError>
    recordOthers(int sampleRate, ReadHandler onRead)
    {
        static_cast<void>(sampleRate);
        static_cast<void>(onRead);
        return std::unexpected(AudioCaptureError{AudioCaptureError::Kind::noStream, 0});
    }
};

} // namespace Tessaline::Platform
