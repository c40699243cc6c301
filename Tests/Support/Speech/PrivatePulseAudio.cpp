#include "PrivatePulseAudio.h"

#include "SpeechFixtures.h"

#include "Platform/Linux/PulseAudioCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUuid>
#include <QtEndian>

#include <cerrno>
#include <cmath>

#include <fcntl.h>
#include <unistd.h>

namespace Tessaline::Testing {

PrivatePulseAudio::PrivatePulseAudio(const QList<Source> &sources) : m_sources(sources)
{
    m_folder = scratchFolder() + QStringLiteral("/pulse-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    QDir().mkpath(m_folder);
    m_socket = m_folder + QStringLiteral("/native");
    m_previousServer = qgetenv("PULSE_SERVER");

    QStringList arguments{QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                          QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-target=stderr"),
                          QStringLiteral("-L"),
                          QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(m_socket),
                          QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=speakers")};
    for (const Source &source : sources) {
        QString module = QStringLiteral("module-pipe-source source_name=%1 file=%2/%1.fifo format=s16le rate=%3 channels=%4")
                             .arg(source.name, m_folder)
                             .arg(source.sampleRate)
                             .arg(source.channels);
        if (!source.properties.isEmpty())
            module += QStringLiteral(" source_properties=") + source.properties;
        arguments << QStringLiteral("-L") << module;
    }
    m_daemon.setProcessChannelMode(QProcess::MergedChannels);
    m_daemon.setStandardOutputFile(m_folder + QStringLiteral("/daemon.log"));
    m_daemon.start(QStringLiteral("pulseaudio"), arguments);
    if (!m_daemon.waitForStarted(10000)) {
        m_problem = QStringLiteral("pulseaudio did not start: ") + m_daemon.errorString();
        return;
    }
    qputenv("PULSE_SERVER", ("unix:" + m_socket).toUtf8());
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (m_daemon.state() != QProcess::Running)
            break;
        if (QFileInfo::exists(m_socket) && pactl({QStringLiteral("info")})) {
            m_running = true;
            return;
        }
        QThread::msleep(50);
    }
    QFile log(m_folder + QStringLiteral("/daemon.log"));
    log.open(QIODevice::ReadOnly);
    m_problem = QStringLiteral("pulseaudio did not answer: ") + QString::fromUtf8(log.readAll());
}

PrivatePulseAudio::~PrivatePulseAudio()
{
    finishPlaying();
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }
    if (m_previousServer.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", m_previousServer);
}

QString PrivatePulseAudio::server() const
{
    return QStringLiteral("unix:") + m_socket;
}

bool PrivatePulseAudio::pactl(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("pactl"), QStringList{QStringLiteral("--server=") + server()} + arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool PrivatePulseAudio::setDefaultSource(const QString &name)
{
    return pactl({QStringLiteral("set-default-source"), name});
}

void PrivatePulseAudio::play(const QString &source, const std::vector<float> &samples)
{
    QByteArray pcm(qsizetype(samples.size() * 2), '\0');
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float clamped = std::clamp(samples[i], -1.0f, 1.0f);
        qToLittleEndian(qint16(std::lround(clamped * 32767.0f)), pcm.data() + i * 2);
    }
    const QByteArray fifo = QFile::encodeName(m_folder + QLatin1Char('/') + source + QStringLiteral(".fifo"));
    // The daemon holds the pipe open itself, so opening it never blocks;
    // writing waits while the pipe is full.
    m_players.emplace_back([fifo, pcm] {
        const int pipe = ::open(fifo.constData(), O_WRONLY | O_CLOEXEC);
        if (pipe < 0)
            return;
        const char *data = pcm.constData();
        qsizetype left = pcm.size();
        while (left > 0) {
            const ssize_t written = ::write(pipe, data, std::size_t(left));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                break;
            data += written;
            left -= written;
        }
        ::close(pipe);
    });
}

SinkRecording::SinkRecording(int sampleRate)
    : m_sampleRate(sampleRate),
      m_capture(std::make_shared<Platform::PulseAudioCapture>(std::make_shared<Platform::PulseAudioContext>()))
{
    auto recording = m_capture->record(QStringLiteral("speakers.monitor"), sampleRate,
                                       [this](std::span<const float> samples, Platform::AudioReadTime) {
                                           const std::lock_guard guard(m_lock);
                                           m_samples.insert(m_samples.end(), samples.begin(), samples.end());
                                       });
    if (recording)
        m_stream = std::move(*recording);
}

SinkRecording::~SinkRecording()
{
    m_stream.reset();
}

std::vector<float> SinkRecording::samples() const
{
    const std::lock_guard guard(m_lock);
    return m_samples;
}

std::optional<SinkRecording::Audible> SinkRecording::audible(std::span<const float> samples, int sampleRate,
                                                             float threshold)
{
    std::optional<std::size_t> first;
    std::size_t last = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) > threshold) {
            if (!first)
                first = i;
            last = i;
        }
    }
    if (!first)
        return std::nullopt;
    double sum = 0;
    for (std::size_t i = *first; i <= last; ++i)
        sum += double(samples[i]) * samples[i];
    return Audible{double(*first) / sampleRate, double(last + 1) / sampleRate,
                   std::sqrt(sum / double(last + 1 - *first))};
}

std::unique_ptr<SinkRecording> PrivatePulseAudio::recordSink(int sampleRate)
{
    return std::make_unique<SinkRecording>(sampleRate);
}

void PrivatePulseAudio::finishPlaying()
{
    for (std::thread &player : m_players)
        player.join();
    m_players.clear();
}

} // namespace Tessaline::Testing
