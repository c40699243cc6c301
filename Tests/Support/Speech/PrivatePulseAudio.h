#pragma once

#include <QList>
#include <QProcess>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace Tessaline::Platform {
class AudioInputStream;
class PulseAudioCapture;
} // namespace Tessaline::Platform

namespace Tessaline::Testing {

// What the private daemon's null sink plays, recorded from its monitor as it
// arrives (mono 32-bit float), through the platform's capture on a
// connection of its own. Recording stops when it is destroyed.
class SinkRecording
{
public:
    explicit SinkRecording(int sampleRate);
    ~SinkRecording();

    [[nodiscard]] bool isRecording() const { return m_stream != nullptr; }
    [[nodiscard]] int sampleRate() const { return m_sampleRate; }
    // Everything recorded so far.
    [[nodiscard]] std::vector<float> samples() const;

    // The part of some samples above `threshold`: from the first such
    // sample to the last, in seconds from the start, with its RMS.
    struct Audible
    {
        double start = 0;
        double end = 0;
        double rms = 0;
        [[nodiscard]] double length() const { return end - start; }
    };
    [[nodiscard]] static std::optional<Audible> audible(std::span<const float> samples, int sampleRate,
                                                        float threshold = 0.01f);

private:
    int m_sampleRate;
    std::shared_ptr<Platform::PulseAudioCapture> m_capture;
    std::unique_ptr<Platform::AudioInputStream> m_stream;
    mutable std::mutex m_lock;
    std::vector<float> m_samples;
};

// A PulseAudio daemon of the test's own: a null sink and one pipe source per
// entry (a microphone the test speaks into), reached through a socket in the
// test's scratch folder. While it lives, PULSE_SERVER points at it, so the
// code under test talks to nothing else; it is ended by its process id.
class PrivatePulseAudio
{
public:
    struct Source
    {
        QString name;
        // Extra device properties, e.g. "device.bus=bluetooth".
        QString properties;
        int sampleRate = 48000;
        // Two makes a stereo microphone, whose samples are played interleaved.
        int channels = 1;
    };

    explicit PrivatePulseAudio(const QList<Source> &sources);
    ~PrivatePulseAudio();
    PrivatePulseAudio(const PrivatePulseAudio &) = delete;
    PrivatePulseAudio &operator=(const PrivatePulseAudio &) = delete;

    // Whether the daemon answers; otherwise what went wrong.
    [[nodiscard]] bool isRunning() const { return m_running; }
    [[nodiscard]] const QString &problem() const { return m_problem; }
    [[nodiscard]] QString server() const;

    bool setDefaultSource(const QString &name);
    // Speaks samples (at the source's rate; interleaved for a stereo source)
    // into a source, from a thread of its own.
    void play(const QString &source, const std::vector<float> &samples);
    // Waits until everything played has been handed to the daemon.
    void finishPlaying();
    // Records what the null sink ("speakers") plays from now on.
    [[nodiscard]] std::unique_ptr<SinkRecording> recordSink(int sampleRate = 24000);

private:
    bool pactl(const QStringList &arguments);

    QString m_folder;
    QString m_socket;
    QList<Source> m_sources;
    QProcess m_daemon;
    bool m_running = false;
    QString m_problem;
    QByteArray m_previousServer;
    std::vector<std::thread> m_players;
};

} // namespace Tessaline::Testing
