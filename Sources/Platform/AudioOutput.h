#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>

namespace Tessaline::Platform {

// Why a playback stream could not be opened; `code` is the sound server's
// error number (0 when the stream was refused before reaching it).
struct AudioOutputError
{
    enum class Kind {
        // The format asked for cannot be played (a rate outside 8,000 to
        // 192,000 Hz, a volume that is not a number).
        unsupportedFormat,
        // No sound server answers.
        noServer,
        // The playback stream could not be made.
        noStream,
        // The stream could not be connected to the output device.
        connectFailed,
        // The stream failed before it ran.
        startFailed,
    };
    Kind kind = Kind::noServer;
    int code = 0;

    // A short description for the log (never shown to the user).
    [[nodiscard]] QString description() const;
};

// What a playback stream plays: mono 32-bit float samples at `sampleRate`,
// at `volume` (0 to 1, linear) on the default output device.
struct PlaybackFormat
{
    static constexpr int lowestRate = 8000;
    static constexpr int highestRate = 192000;

    int sampleRate = 0;
    double volume = 1.0;
    // The name the sound server shows for the stream ("Speech", "Chime").
    QString name;
    // Called with the samples at the play head: every `tapFrames` frames
    // (counted from the first frame written) once all of them have been
    // played, and a shorter last block whenever everything written has
    // been played. On the sound system's thread, which must not be held
    // up: one pass over the samples, no allocation, no lock. Empty: none.
    std::function<void(std::span<const float> samples)> tap;
    int tapFrames = 1024;

    [[nodiscard]] bool isPlayable() const;
};

// One stream of samples being played; destroying it stops it at once and
// drops everything not yet played (no callback of it runs afterwards). Used
// from one thread at a time, never from the sound system's own thread.
class AudioPlaybackStream
{
public:
    // Runs once the samples of one write have been played out.
    using Played = std::function<void()>;

    virtual ~AudioPlaybackStream() = default;

    // Queues samples to play after those written before (at once when
    // everything before has been played). `onPlayed` runs when the stream's
    // played position, read from the sound server on a short timer, has
    // passed their last sample, never merely because they were handed on.
    // It runs on the sound system's thread and should only hand on.
    virtual void write(std::span<const float> samples, Played onPlayed = {}) = 0;
    // Drops every sample written and not yet played, whose `onPlayed` then
    // never runs; what is written next plays at once.
    virtual void flush() = 0;
    // The frames written so far, and how many of them have been played.
    [[nodiscard]] virtual std::int64_t writtenFrames() const = 0;
    [[nodiscard]] virtual std::int64_t playedFrames() const = 0;
    // Moves the stream's volume (0 to 1, linear) to `volume` in even steps
    // over `ramp` (at once when it is zero); a new call replaces a ramp
    // under way. Streams that cannot change their volume keep it.
    virtual void setVolume(double volume, std::chrono::nanoseconds ramp)
    {
        static_cast<void>(volume);
        static_cast<void>(ramp);
    }
};

// Playing sound on the machine's default output device. open() blocks until
// the sound server has answered; not from the sound system's own thread.
class AudioOutput
{
public:
    virtual ~AudioOutput() = default;

    // A new stream in the given format, running once this returns.
    [[nodiscard]] virtual std::expected<std::unique_ptr<AudioPlaybackStream>, AudioOutputError>
    open(const PlaybackFormat &format) = 0;
};

} // namespace Tessaline::Platform
