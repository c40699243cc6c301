// The real Tessaline program on a desktop with a private sound server, the
// user signed in and a meeting under way in the calendar folder: a meeting
// application's recording (a parecord child named as Zoom) brings up the
// offer to take notes, titled after the meeting; its button, clicked with
// X input, starts recording and shows the live card, whose end button stops
// it; the notes' outcome card follows and opens the notes page. Screenshots of each card go to the
// test artifacts.
#include "PrivatePulseAudio.h"
#include "ProgramDesktop.h"
#include "QmlRenderHarness.h"
#include "SignedInDesktop.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <optional>
#include <signal.h>

using Tessaline::Testing::FakeResponse;
using Tessaline::Testing::PrivatePulseAudio;
using Tessaline::Testing::QmlRenderHarness;

using namespace Tessaline::Testing;

namespace {

const QPoint insideTheOpenNotchOnly(1110, 60);

// The centre of the card's primary button: the first white capsule (a run
// of at least 30 white pixels) inside the open notch, top down.
std::optional<QPoint> primaryButton(const QImage &image)
{
    for (int y = 40; y < 500; ++y) {
        int run = 0;
        for (int x = 760; x < 1160; ++x) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) > 235 && qGreen(p) > 235 && qBlue(p) > 235) {
                if (++run >= 30)
                    return QPoint(x - run / 2, y + 15);
            } else {
                run = 0;
            }
        }
    }
    return std::nullopt;
}

QByteArray stamp(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
}

} // namespace

class NotetakerCardsProcessTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(programPath()), qPrintable(programPath()));
        QVERIFY2(m_desktop.start(), qPrintable(m_desktop.why()));
        QVERIFY(mergePreferences(QJsonObject{{"Tessaline.calendarAccessGranted", true},
                                             {"Tessaline.microphoneAccessGranted", true},
                                             {"Tessaline.proactive.morning", false},
                                             {"Tessaline.proactive.evening", false},
                                             {"Tessaline.proactive.calendarTidy", false},
                                             {"Tessaline.proactive.focus", false},
                                             {"Tessaline.proactive.recap.enabled", false}}));
    }

    void cleanup()
    {
        if (m_caller.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_caller.processId()), SIGKILL);
            m_caller.waitForFinished(5000);
        }
        if (m_app.state() != QProcess::NotRunning) {
            m_app.terminate();
            if (!m_app.waitForFinished(10000)) {
                m_app.kill();
                m_app.waitForFinished();
            }
        }
    }

    void aDetectedCallOffersNotesAndTheLiveCardEndsThem()
    {
        PrivatePulseAudio pulse({{QStringLiteral("microphone"), QString(), 48000}});
        QVERIFY2(pulse.isRunning(), qPrintable(pulse.problem()));
        QVERIFY(pulse.setDefaultSource(QStringLiteral("microphone")));
        // A meeting under way for the offer's title, far enough ahead that
        // its own card does not come first.
        writeMeeting(QDateTime::currentDateTimeUtc().addSecs(540));
        if (QTest::currentTestFailed())
            return;

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.marrowfinches.tessaline.*=true"));
        env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_app.setProcessEnvironment(env);
        m_app.setProcessChannelMode(QProcess::MergedChannels);
        m_app.start(programPath(), {});
        QVERIFY(m_app.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("launch splash ended"), 30000);
        QProcess::execute(QStringLiteral("xdotool"), {"mousemove", "200", "700"});
        QTRY_VERIFY_WITH_TIMEOUT(!isDark(grabScreen().pixel(insideTheOpenNotchOnly)), 15000);
        // The calendar is read within the first ticks.
        QTest::qWait(4000);
        QVERIFY2(!log().contains("card shown:"), log().constData());

        // A meeting application starts recording.
        QProcessEnvironment caller = QProcessEnvironment::systemEnvironment();
        caller.insert(QStringLiteral("PULSE_PROP"), QStringLiteral("application.id='us.zoom.xos'"));
        m_caller.setProcessEnvironment(caller);
        m_caller.start(QStringLiteral("parecord"),
                       {QStringLiteral("--server=") + pulse.server(), QStringLiteral("--raw"), QStringLiteral("/dev/null")});
        QVERIFY(m_caller.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("card shown: notetaker\n"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(isDark(grabScreen().pixel(insideTheOpenNotchOnly)), 10000);
        QTest::qWait(800);
        const QImage offer = grabScreen();
        qInfo("screenshot: %s", qPrintable(QmlRenderHarness::savePng(offer, QStringLiteral("notetaker-offer"))));

        // Take notes.
        const std::optional<QPoint> take = primaryButton(offer);
        QVERIFY2(take, "no primary button on the offer");
        QProcess::execute(QStringLiteral("xdotool"), {"mousemove", QString::number(take->x()), QString::number(take->y()),
                                                      "click", "1"});
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("card shown: notetakerLive"), 15000);
        QVERIFY(log().contains("card dismissed: notetaker"));
        // The pointer rests on the card: it stays past its six seconds.
        QTest::qWait(7000);
        QVERIFY2(!log().contains("card dismissed: notetakerLive"), log().constData());
        const QImage live = grabScreen();
        qInfo("screenshot: %s", qPrintable(QmlRenderHarness::savePng(live, QStringLiteral("notetaker-live-running"))));

        // End recording: the notes are written and their card follows.
        const std::optional<QPoint> end = primaryButton(live);
        QVERIFY2(end, "no end button on the live card");
        QProcess::execute(QStringLiteral("xdotool"), {"mousemove", QString::number(end->x()), QString::number(end->y()),
                                                      "click", "1"});
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("card dismissed: notetakerLive"), 10000);
        QProcess::execute(QStringLiteral("xdotool"), {"mousemove", "200", "700"});
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("card shown: notesReady"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(isDark(grabScreen().pixel(insideTheOpenNotchOnly)), 10000);
        QTest::qWait(800);
        const QImage notes = grabScreen();
        qInfo("screenshot: %s", qPrintable(QmlRenderHarness::savePng(notes, QStringLiteral("notetaker-notes-card"))));

        // Its button opens the note on the settings' notes page.
        const std::optional<QPoint> view = primaryButton(notes);
        QVERIFY2(view, "no button on the notes card");
        QProcess::execute(QStringLiteral("xdotool"), {"mousemove", QString::number(view->x()), QString::number(view->y()),
                                                      "click", "1"});
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("settings requested notes"), 10000);
        QVERIFY(log().contains("card dismissed: notesReady closing the notch"));
    }

private:
    void writeMeeting(const QDateTime &start)
    {
        const QString folder = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                                   .filePath(QStringLiteral("Tessaline/Calendars"));
        QDir().mkpath(folder);
        QSaveFile file(QDir(folder).filePath(QStringLiteral("work.ics")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\nUID:design-sync\r\n"
                   "DTSTAMP:20260101T000000Z\r\nDTSTART:" + stamp(start) + "\r\nDTEND:" + stamp(start.addSecs(1800))
                   + "\r\nSUMMARY:Design sync\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        QVERIFY(file.commit());
    }

    const QByteArray &log()
    {
        m_log += m_app.readAll();
        return m_log;
    }

    Tessaline::Testing::SignedInDesktop m_desktop;
    QProcess m_app;
    QProcess m_caller;
    QByteArray m_log;
};

QTEST_MAIN(NotetakerCardsProcessTest)
#include "NotetakerCardsProcessTest.moc"
