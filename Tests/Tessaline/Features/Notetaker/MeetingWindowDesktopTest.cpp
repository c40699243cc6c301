// A browser's call found by its window: a small program, copied under a
// browser's executable name, shows a window titled with a meeting service
// and a meeting code and records from the private sound server's input; the
// detector, reading the sound server's streams and the desktop's windows,
// starts one meeting for that window and ends it when the program is ended.
#include "PrivatePulseAudio.h"
#include "SpeechFixtures.h"

#include "Platform/Linux/PulseAudioActivity.h"
#include "Platform/Linux/PulseAudioContext.h"
#include "Platform/Linux/X11DesktopWindows.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Features/Notetaker/MeetingScan.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <signal.h>

using namespace Tessaline;
using namespace Tessaline::Testing;
using Event = MeetingDetectionState::Event;

class MeetingWindowDesktopTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void browserCallIsFoundByItsWindow()
    {
        PrivatePulseAudio pulse({{QStringLiteral("microphone"), QString(), 48000}});
        QVERIFY2(pulse.isRunning(), qPrintable(pulse.problem()));
        QVERIFY(pulse.setDefaultSource(QStringLiteral("microphone")));
        // The program under a browser's executable name.
        const QString browser = scratchFolder() + QStringLiteral("/firefox");
        QFile::remove(browser);
        QVERIFY(QFile::copy(QStringLiteral(TESSALINE_MEETING_WINDOW), browser));
        QVERIFY(QFile::setPermissions(browser, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        auto sound = std::make_shared<Platform::PulseAudioContext>();
        auto shared = std::make_shared<Platform::PulseAudioActivity>(sound);
        Platform::X11DesktopWindows windows;
        SystemClock clock;
        MeetingDetector detector(clock, MeetingScan::scan(shared, &windows, QCoreApplication::applicationPid()));
        detector.initialState.startAfter = 0.3;
        // Without a window the browser would need far longer: a start then
        // can only be the window's.
        detector.initialState.browserStartAfter = 600;
        detector.initialState.endAfter = 1;
        QList<Event> events;
        detector.onEvent = [&events](const Event &event) { events << event; };
        detector.start();

        QProcess call;
        call.start(browser, {QStringLiteral("Meet - abc-defg-hij - Mozilla Firefox")});
        QVERIFY(call.waitForStarted(5000));
        QVERIFY(call.waitForReadyRead(15000));
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 1, 15000);
        const Event started = events.first();
        QCOMPARE(started.kind, Event::Kind::started);
        QCOMPARE(started.app.name, QStringLiteral("Firefox"));
        QVERIFY(started.app.isBrowser);
        QCOMPARE(started.app.service, std::optional<QString>(QStringLiteral("Google Meet")));
        QVERIFY2(started.app.key.startsWith(QStringLiteral("Firefox#")), qPrintable(started.app.key));
        QVERIFY(started.app.key.endsWith(QStringLiteral(":abc-defg-hij")));

        ::kill(pid_t(call.processId()), SIGKILL);
        QVERIFY(call.waitForFinished(5000));
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, 15000);
        QCOMPARE(events.last(), (Event{Event::Kind::ended, started.app}));
        detector.stop();
    }
};

QTEST_MAIN(MeetingWindowDesktopTest)
#include "MeetingWindowDesktopTest.moc"
