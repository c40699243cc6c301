#pragma once

#include <QList>
#include <QProcess>
#include <QString>

#include <memory>
#include <thread>
#include <vector>

namespace Tessaline::Testing {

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
