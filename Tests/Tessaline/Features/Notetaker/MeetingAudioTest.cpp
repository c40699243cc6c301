// The notetaker's audio against a private PulseAudio daemon: the recorder's
// two lanes (the default input, and what the other programs play) with real
// streams, our own playback left out of the call's lane, streams that come,
// go and move to another output while it records, the cases without a
// microphone, and the meeting detection of a real recording client process,
// whose end ends the meeting; the test's own recording never counts.
#include "PrivatePulseAudio.h"
#include "SpeechFixtures.h"

#include "Platform/Linux/PulseAudioActivity.h"
#include "Platform/Linux/PulseAudioCapture.h"
#include "Platform/Linux/PulseAudioContext.h"
#include "Platform/Linux/PulseAudioOutput.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Features/Notetaker/MeetingRecorder.h"
#include "Tessaline/Features/Notetaker/MeetingScan.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <pulse/simple.h>

#include <cmath>
#include <optional>
#include <signal.h>
#include <thread>

using namespace Tessaline;
using namespace Tessaline::Testing;
using Event = MeetingDetectionState::Event;

namespace {

std::vector<float> tone(int sampleRate, double seconds, float amplitude = 0.3f, double frequency = 440)
{
    std::vector<float> samples(std::size_t(sampleRate * seconds));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = amplitude * float(std::sin(2 * M_PI * frequency * double(i) / sampleRate));
    return samples;
}

// The frequencies of the two tones that play at once: the other program's,
// and ours. Both fit a whole number of cycles into a tenth of a second.
constexpr double theirFrequency = 500;
constexpr double ourFrequency = 1200;
constexpr int laneRate = MeetingRecorder::sampleRate;
constexpr std::size_t tenth = laneRate / 10;

// The amplitude of a sine of `frequency` in some samples of the lane, by a
// Goertzel filter: about the sine's peak for a block that holds one.
double amplitudeAt(std::span<const float> samples, double frequency)
{
    if (samples.empty())
        return 0;
    const double coefficient = 2 * std::cos(2 * M_PI * frequency / laneRate);
    double previous = 0, beforePrevious = 0;
    for (const float sample : samples) {
        const double next = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = next;
    }
    const double power =
        previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    return 2 * std::sqrt(std::max(power, 0.0)) / double(samples.size());
}

// A lane cut into tenths of a second (a last part-filled tenth dropped).
std::vector<std::span<const float>> tenths(const std::vector<float> &lane)
{
    std::vector<std::span<const float>> out;
    for (std::size_t at = 0; at + tenth <= lane.size(); at += tenth)
        out.push_back(std::span(lane).subspan(at, tenth));
    return out;
}

double loudestAt(const std::vector<float> &lane, double frequency)
{
    double loudest = 0;
    for (const std::span<const float> block : tenths(lane))
        loudest = std::max(loudest, amplitudeAt(block, frequency));
    return loudest;
}

// Samples played from this process through a connection of their own, not
// the platform's context (as the media player and the event sounds do),
// from a thread of their own.
class OwnConnection
{
public:
    OwnConnection(const QString &server, std::vector<float> samples)
        : m_thread([server = server.toUtf8(), samples = std::move(samples)] {
              const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32NE, std::uint32_t(laneRate), 1};
              int error = 0;
              pa_simple *connection = pa_simple_new(server.constData(), "Tessaline", PA_STREAM_PLAYBACK, nullptr,
                                                    "Chime", &sampleFormat, nullptr, nullptr, &error);
              if (!connection)
                  return;
              if (pa_simple_write(connection, samples.data(), samples.size() * sizeof(float), &error) == 0)
                  pa_simple_drain(connection, &error);
              pa_simple_free(connection);
          })
    {
    }
    ~OwnConnection() { m_thread.join(); }

private:
    std::thread m_thread;
};

// The sound server's running playbacks, ours included.
qsizetype playbacks(Platform::PulseAudioActivity &activity)
{
    const auto streams = activity.streams();
    return streams ? std::ranges::count_if(*streams, [](const auto &stream) { return !stream.input; }) : -1;
}

// What pactl prints for a request to the private daemon; none when it fails.
std::optional<QString> pactl(const PrivatePulseAudio &pulse, const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), QStringList{QStringLiteral("--server=") + pulse.server()} + arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The highest level a lane reaches within ten seconds, once it is above
// `enough`; taking the level resets it, so each reading is kept.
float loudestUntil(MeetingAudioLane &lane, float enough)
{
    float loudest = 0;
    for (int i = 0; i < 200 && loudest <= enough; ++i) {
        QTest::qWait(50);
        loudest = std::max(loudest, lane.takePeak());
    }
    return loudest;
}

// A child playing or recording on the daemon, ended by its process id.
struct Client
{
    QProcess process;
    explicit Client(const QString &program, const QStringList &arguments, const QString &properties = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!properties.isEmpty())
            environment.insert(QStringLiteral("PULSE_PROP"), properties);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, arguments);
        process.waitForStarted(5000);
    }
    ~Client() { end(); }
    void end()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished(5000);
    }
};

} // namespace

class MeetingAudioTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recorderHearsBothLanes()
    {
        PrivatePulseAudio pulse({{QStringLiteral("microphone"), QString(), 48000}});
        QVERIFY2(pulse.isRunning(), qPrintable(pulse.problem()));
        QVERIFY(pulse.setDefaultSource(QStringLiteral("microphone")));
        Platform::PulseAudioCapture capture(std::make_shared<Platform::PulseAudioContext>());
        MeetingRecorder recorder({&capture, [] { return true; }});
        QVERIFY(recorder.start());
        QVERIFY(recorder.capturesSystemAudio());

        // The microphone speaks: only its lane hears it.
        pulse.play(QStringLiteral("microphone"), tone(48000, 1.0));
        QVERIFY(loudestUntil(recorder.microphone(), 0.5f) > 0.5f);
        QTest::qWait(300);
        const std::vector<float> heard = recorder.microphone().take();
        // Resampled by the server to 16 kHz: about a second of it, and more.
        QVERIFY(heard.size() >= 14000);
        QVERIFY(rootMeanSquare(recorder.system().take()) < 1e-3);

        // The call plays on the default output: its monitor's lane hears it.
        const QString wav = scratchFolder() + QStringLiteral("/call.wav");
        QVERIFY(writeWav(wav, AudioClip{tone(16000, 1.5), 16000}));
        Client player(QStringLiteral("paplay"), {QStringLiteral("--server=") + pulse.server(), wav});
        QVERIFY(loudestUntil(recorder.system(), 0.5f) > 0.5f);
        recorder.stop();
        // Samples still held stay after the stop.
        QVERIFY(!recorder.system().take().empty());
    }

    // Our own tone and another program's play at once: the call's lane
    // holds the other program's frequency, never ours, whether ours goes
    // through the platform's output or another connection of this process.
    void callLaneLeavesOurSoundsOut_data()
    {
        QTest::addColumn<bool>("throughOutput");
        QTest::newRow("our output") << true;
        QTest::newRow("another connection of ours") << false;
    }
    void callLaneLeavesOurSoundsOut()
    {
        QFETCH(bool, throughOutput);
        PrivatePulseAudio pulse({{QStringLiteral("microphone"), QString(), 48000}});
        QVERIFY2(pulse.isRunning(), qPrintable(pulse.problem()));
        QVERIFY(pulse.setDefaultSource(QStringLiteral("microphone")));
        auto sound = std::make_shared<Platform::PulseAudioContext>();
        Platform::PulseAudioCapture capture(sound);
        Platform::PulseAudioOutput output(sound);
        Platform::PulseAudioActivity activity(sound);

        // Both already play when the recording starts, and go on during it.
        const QString wav = scratchFolder() + QStringLiteral("/theirs.wav");
        QVERIFY(writeWav(wav, AudioClip{tone(laneRate, 4, 0.3f, theirFrequency), laneRate}));
        Client other(QStringLiteral("paplay"), {QStringLiteral("--server=") + pulse.server(), wav});
        std::unique_ptr<Platform::AudioPlaybackStream> ours;
        std::unique_ptr<OwnConnection> ownConnection;
        if (throughOutput) {
            Platform::PlaybackFormat format;
            format.sampleRate = laneRate;
            format.name = QStringLiteral("Speech");
            auto opened = output.open(format);
            QVERIFY(opened);
            ours = std::move(*opened);
            ours->write(tone(laneRate, 4, 0.3f, ourFrequency));
        } else {
            ownConnection = std::make_unique<OwnConnection>(pulse.server(), tone(laneRate, 4, 0.3f, ourFrequency));
        }
        QTRY_COMPARE_WITH_TIMEOUT(playbacks(activity), 2, 5000);

        MeetingRecorder recorder({&capture, [] { return true; }});
        QVERIFY(recorder.start());
        QVERIFY(recorder.capturesSystemAudio());
        QVERIFY(loudestUntil(recorder.system(), 0.5f) > 0.5f);
        QTest::qWait(1500);
        const std::vector<float> call = recorder.system().take();
        recorder.stop();

        QVERIFY2(loudestAt(call, theirFrequency) > 0.2, qPrintable(QString::number(loudestAt(call, theirFrequency))));
        QVERIFY2(loudestAt(call, ourFrequency) < 0.01, qPrintable(QString::number(loudestAt(call, ourFrequency))));
    }

    // A program that begins to play after the recording started and ends
    // during it is heard for as long as it plays; before and after, the lane
    // holds silence as long as the time that passed.
    void callLaneFollowsStreamsThatComeAndGo()
    {
        PrivatePulseAudio pulse({{QStringLiteral("microphone"), QString(), 48000}});
        QVERIFY2(pulse.isRunning(), qPrintable(pulse.problem()));
        QVERIFY(pulse.setDefaultSource(QStringLiteral("microphone")));
        Platform::PulseAudioCapture capture(std::make_shared<Platform::PulseAudioContext>());
        const QString wav = scratchFolder() + QStringLiteral("/second.wav");
        QVERIFY(writeWav(wav, AudioClip{tone(laneRate, 1, 0.3f, theirFrequency), laneRate}));

        MeetingRecorder recorder({&capture, [] { return true; }});
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(recorder.start());
        QTest::qWait(1000);
        Client other(QStringLiteral("paplay"), {QStringLiteral("--server=") + pulse.server(), wav});
        QVERIFY(other.process.waitForFinished(10000));
        QTest::qWait(1000);
        recorder.stop();
        const double seconds = double(elapsed.elapsed()) / 1000;
        const std::vector<float> call = recorder.system().take();

        // No gaps: the lane is as long as the recording, less what was still
        // on its way at the stop.
        const double length = double(call.size()) / laneRate;
        QVERIFY2(length <= seconds + 0.05 && length >= seconds - 0.4,
                 qPrintable(QStringLiteral("%1 s of lane in %2 s").arg(length).arg(seconds)));

        const auto blocks = tenths(call);
        std::vector<std::size_t> heard;
        for (std::size_t i = 0; i < blocks.size(); ++i)
            if (amplitudeAt(blocks[i], theirFrequency) > 0.15)
                heard.push_back(i);
        QVERIFY(!heard.empty());
        const std::size_t first = heard.front(), last = heard.back();
        // One stretch of about a second, without holes.
        QCOMPARE(heard.size(), last - first + 1);
        QVERIFY2(heard.size() >= 9 && heard.size() <= 12, qPrintable(QString::number(heard.size())));
        QVERIFY2(first >= 9, qPrintable(QString::number(first)));
        QVERIFY2(blocks.size() - last >= 7, qPrintable(QString::number(blocks.size() - last)));
        // Silence around it (the tenths either side of the edges aside).
        for (std::size_t i = 0; i < blocks.size(); ++i)
            if (i + 1 < first || i > last + 1)
                QVERIFY2(rootMeanSquare(blocks[i]) < 1e-3, qPrintable(QString::number(i)));
    }

    // The call moves to another output (a headset plugged in): the lane
    // takes it up there and hears it to its end. The call plays with a
    // short buffer, as calls do, so that little is played ahead of time.
    void callLaneFollowsAStreamToAnotherOutput()
    {
        PrivatePulseAudio pulse({{QStringLiteral("microphone"), QString(), 48000}});
        QVERIFY2(pulse.isRunning(), qPrintable(pulse.problem()));
        QVERIFY(pulse.setDefaultSource(QStringLiteral("microphone")));
        QVERIFY(pactl(pulse, {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                              QStringLiteral("sink_name=headset")}));
        Platform::PulseAudioCapture capture(std::make_shared<Platform::PulseAudioContext>());
        const QString wav = scratchFolder() + QStringLiteral("/moved.wav");
        QVERIFY(writeWav(wav, AudioClip{tone(laneRate, 3, 0.3f, theirFrequency), laneRate}));

        MeetingRecorder recorder({&capture, [] { return true; }});
        QVERIFY(recorder.start());
        Client other(QStringLiteral("paplay"),
                     {QStringLiteral("--server=") + pulse.server(), QStringLiteral("--latency-msec=40"), wav});
        // The only playback: its index is the first column of its line.
        const QStringList listing{QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")};
        QTRY_VERIFY_WITH_TIMEOUT(!pactl(pulse, listing).value_or(QString()).isEmpty(), 5000);
        const QString input = pactl(pulse, listing).value_or(QString()).section(QLatin1Char('\t'), 0, 0);
        QVERIFY(loudestUntil(recorder.system(), 0.5f) > 0.5f);
        QTest::qWait(500);
        QVERIFY(pactl(pulse, {QStringLiteral("move-sink-input"), input, QStringLiteral("headset")}));
        QVERIFY(other.process.waitForFinished(10000));
        QTest::qWait(300);
        recorder.stop();
        const std::vector<float> call = recorder.system().take();

        // Heard for its three seconds, but for a moment at the move.
        const auto blocks = tenths(call);
        const auto heard = std::ranges::count_if(blocks, [](std::span<const float> block) {
            return amplitudeAt(block, theirFrequency) > 0.15;
        });
        QVERIFY2(heard >= 27 && heard <= 31, qPrintable(QString::number(heard)));
    }

    void noMicrophone_data()
    {
        QTest::addColumn<bool>("consent");
        QTest::addColumn<bool>("monitorAsDefault");
        QTest::newRow("no consent") << false << false;
        QTest::newRow("monitor as default input") << true << true;
    }
    void noMicrophone()
    {
        QFETCH(bool, consent);
        QFETCH(bool, monitorAsDefault);
        PrivatePulseAudio pulse({{QStringLiteral("microphone"), QString(), 48000}});
        QVERIFY2(pulse.isRunning(), qPrintable(pulse.problem()));
        QVERIFY(pulse.setDefaultSource(monitorAsDefault ? QStringLiteral("speakers.monitor") : QStringLiteral("microphone")));
        Platform::PulseAudioCapture capture(std::make_shared<Platform::PulseAudioContext>());
        MeetingRecorder recorder({&capture, [consent] { return consent; }});
        QCOMPARE(recorder.start(), (std::expected<void, QString>(std::unexpected(MeetingRecorder::noMicrophoneMessage))));
    }

    void recordingClientStartsAndEndsAMeeting()
    {
        PrivatePulseAudio pulse({{QStringLiteral("microphone"), QString(), 48000}});
        QVERIFY2(pulse.isRunning(), qPrintable(pulse.problem()));
        QVERIFY(pulse.setDefaultSource(QStringLiteral("microphone")));
        auto sound = std::make_shared<Platform::PulseAudioContext>();
        auto shared = std::make_shared<Platform::PulseAudioActivity>(sound);
        Platform::PulseAudioActivity &activity = *shared;
        Platform::PulseAudioCapture capture(sound);

        // The test's own recording is never a meeting.
        MeetingRecorder own({&capture, [] { return true; }});
        QVERIFY(own.start());
        const qint64 pid = QCoreApplication::applicationPid();
        QTRY_VERIFY_WITH_TIMEOUT(activity.streams() && !activity.streams()->isEmpty(), 5000);
        QVERIFY(MeetingScan::clients(*activity.streams(), pid, [](qint64 process) { return MeetingScan::processID(process); }).isEmpty());

        SystemClock clock;
        MeetingDetector detector(clock, MeetingScan::scan(shared, nullptr, pid));
        detector.initialState.startAfter = 0.3;
        detector.initialState.endAfter = 1;
        detector.watch = [&activity](std::function<void()> changed) { activity.watch(std::move(changed)); };
        QList<Event> events;
        detector.onEvent = [&events](const Event &event) { events << event; };
        detector.start();
        QTest::qWait(1500);
        QVERIFY(events.isEmpty());

        // A meeting application's recording, named by its properties.
        auto zoom = std::make_unique<Client>(QStringLiteral("parecord"),
                                             QStringList{QStringLiteral("--server=") + pulse.server(),
                                                         QStringLiteral("--raw"), QStringLiteral("/dev/null")},
                                             QStringLiteral("application.id='us.zoom.xos'"));
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 1, 10000);
        QCOMPARE(events.first(), (Event{Event::Kind::started, {"Zoom", "Zoom", false, std::nullopt}}));
        zoom->end();
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, 10000);
        QCOMPARE(events.last(), (Event{Event::Kind::ended, {"Zoom", "Zoom", false, std::nullopt}}));
        detector.stop();
        own.stop();
    }

    void processIDs()
    {
        // An executable's name from procfs: this test's own.
        QCOMPARE(MeetingScan::processID(QCoreApplication::applicationPid()),
                 QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        QCOMPARE(MeetingScan::processID(0), QString());
        // A flatpak's id from its sandbox's info file.
        const QString root = scratchFolder() + QStringLiteral("/proc");
        QVERIFY(QDir().mkpath(root + QStringLiteral("/42/root")));
        QFile info(root + QStringLiteral("/42/root/.flatpak-info"));
        QVERIFY(info.open(QIODevice::WriteOnly));
        info.write("[Instance]\nname=wrong\n[Application]\nname=us.zoom.Zoom\nruntime=x\n");
        info.close();
        QCOMPARE(MeetingScan::processID(42, root), QStringLiteral("us.zoom.Zoom"));
    }
};

QTEST_GUILESS_MAIN(MeetingAudioTest)
#include "MeetingAudioTest.moc"
