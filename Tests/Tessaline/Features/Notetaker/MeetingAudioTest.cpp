// The notetaker's audio against a private PulseAudio daemon: the recorder's
// two lanes (the default input and the output's monitor) with real streams,
// the cases without a microphone, and the meeting detection of a real
// recording client process, whose end ends the meeting; the test's own
// recording never counts.
#include "PrivatePulseAudio.h"
#include "SpeechFixtures.h"

#include "Platform/Linux/PulseAudioActivity.h"
#include "Platform/Linux/PulseAudioCapture.h"
#include "Platform/Linux/PulseAudioContext.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Features/Notetaker/MeetingRecorder.h"
#include "Tessaline/Features/Notetaker/MeetingScan.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <cmath>
#include <signal.h>

using namespace Tessaline;
using namespace Tessaline::Testing;
using Event = MeetingDetectionState::Event;

namespace {

std::vector<float> tone(int sampleRate, double seconds, float amplitude = 0.3f)
{
    std::vector<float> samples(std::size_t(sampleRate * seconds));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = amplitude * float(std::sin(2 * M_PI * 440.0 * double(i) / sampleRate));
    return samples;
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
