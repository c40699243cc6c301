// The real Tessaline program on a desktop with the user signed in and the
// calendar allowed: a meeting written into the calendar folder four minutes
// ahead opens the notch with its card (header, footer with its primary
// button, countdown ring), which stays until its countdown ends and then
// folds the notch away; pressing the card's button (xdotool) asks the
// loopback backend for the meeting's brief, which then holds the card; the
// close button takes the card away at once. Where the desktop keeps the
// calendars (a private Evolution Data Server on the test's bus, started by
// the last case), a meeting another calendar program adds there opens the
// card the same way.
#include "EvolutionDataServer.h"
#include "ProgramDesktop.h"
#include "QmlRenderHarness.h"
#include "SignedInDesktop.h"

#include <cstdlib>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

using Tessaline::Testing::FakeResponse;

using namespace Tessaline::Testing;

namespace {

// Inside the notch opened on a card (380 wide on a 1920-wide screen), beyond
// the hinting one (229 × 48).
const QPoint insideTheOpenNotchOnly(1110, 60);
// The open notch's card: what the checks below look at, grabbed alone (the
// program draws while they repeat).
const QRect cardArea(700, 40, 520, 380);

QByteArray stamp(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
}

// Whether the notch stands open where only a card opens it.
bool notchOpenOnCard()
{
    return isDark(grabScreen(QRect(insideTheOpenNotchOnly, QSize(1, 1))).pixel(0, 0));
}

// The widest run of white in the card's area of the screen (`card`, grabbed
// from `cardArea`), one pixel high, in screen coordinates: it crosses the
// primary button's capsule (text never makes runs that long). None
// without one.
std::optional<QRect> whiteButton(const QImage &card)
{
    int bestLength = 0;
    QPoint best;
    for (int y = 0; y < card.height(); ++y) {
        int run = 0;
        for (int x = 0; x < card.width(); ++x) {
            const QRgb pixel = card.pixel(x, y);
            const bool white = qRed(pixel) > 235 && qGreen(pixel) > 235 && qBlue(pixel) > 235;
            run = white ? run + 1 : 0;
            if (run > bestLength) {
                bestLength = run;
                best = QPoint(x - run + 1, y);
            }
        }
    }
    if (bestLength < 60)
        return std::nullopt;
    return QRect(best + cardArea.topLeft(), QSize(bestLength, 1));
}

std::optional<QRect> whiteButton()
{
    return whiteButton(grabScreen(cardArea));
}

// The primary button once the card's parts have come to rest: as wide and
// in the same place in two looks a moment apart (while they reveal, they
// slide and grow, and a place measured then is not where they stop). Its
// row may differ: the capsule's middle rows are all as wide, and the glow
// behind its edges moves.
std::optional<QRect> settledWhiteButton()
{
    const std::optional<QRect> first = whiteButton();
    if (!first)
        return std::nullopt;
    QTest::qWait(100);
    const std::optional<QRect> second = whiteButton();
    if (!second || std::abs(first->left() - second->left()) > 2 || std::abs(first->right() - second->right()) > 2)
        return std::nullopt;
    return second;
}

} // namespace

class ProactiveProcessTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(programPath()), qPrintable(programPath()));
        QVERIFY2(m_desktop.start(), qPrintable(m_desktop.why()));
        // Calendar consent given; only the meeting cards on, so that no
        // morning or evening overview takes the notch first.
        QVERIFY(mergePreferences(QJsonObject{{"Tessaline.calendarAccessGranted", true},
                                             {"Tessaline.proactive.morning", false},
                                             {"Tessaline.proactive.evening", false},
                                             {"Tessaline.proactive.calendarTidy", false},
                                             {"Tessaline.proactive.focus", false},
                                             {"Tessaline.proactive.recap.enabled", false}}));
    }

    void cleanup()
    {
        reportProgramLogOnFailure(log());
        if (QTest::currentTestFailed())
            qInfo("screenshot: %s", qPrintable(Tessaline::Testing::QmlRenderHarness::savePng(
                                        grabScreen(), QStringLiteral("proactive-failed-") + QTest::currentTestFunction())));
        if (m_app.state() != QProcess::NotRunning) {
            m_app.terminate();
            if (!m_app.waitForFinished(10000)) {
                m_app.kill();
                m_app.waitForFinished();
            }
        }
    }

    void aMeetingInTheCalendarFolderOpensTheNotchWithItsCard()
    {
        startTheProgram();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(log().contains("calendars: the calendar folder"));
        writeMeeting("design-sync");
        if (QTest::currentTestFailed())
            return;

        // The folder watch makes the calendar read again within a tick or two.
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("card shown: meeting"), 20000);
        QElapsedTimer shown;
        shown.start();
        QTRY_VERIFY_WITH_TIMEOUT(notchOpenOnCard(), 10000);
        qInfo("the notch opened on the card %lld ms after it was shown", qint64(shown.elapsed()));
        // The card's parts have revealed: its footer holds the primary button.
        QTRY_VERIFY_WITH_TIMEOUT(settledWhiteButton().has_value(), 5000);
        const QImage open = grabScreen();
        qInfo("screenshot: %s", qPrintable(Tessaline::Testing::QmlRenderHarness::savePng(open, QStringLiteral("meeting-card"))));
        // The header's time label and the countdown ring sit above the button.
        QVERIFY(whiteButton(open.copy(cardArea))->y() > 110);
        // The card's countdown (15 s) keeps it; then the notch folds away.
        QTest::qWait(8000);
        QVERIFY2(notchOpenOnCard(), log().constData());
        QVERIFY(!log().contains("card dismissed: meeting"));
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("card dismissed: meeting closing the notch"), 20000);
        QVERIFY(shown.elapsed() > 12000);
        QTRY_VERIFY_WITH_TIMEOUT(!notchOpenOnCard(), 10000);
    }

    void pressingPrepareBriefShowsTheBackendsBrief()
    {
        m_desktop.backend().enqueue("POST", QStringLiteral("/v1/proactive/brief"),
                                    FakeResponse::json(QJsonObject{{"text", "Bring the mockups; Ann decides."}}));
        startTheProgram();
        if (QTest::currentTestFailed())
            return;
        writeMeeting("roadmap");
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("card shown: meeting"), 20000);
        // The primary button is the footer's white capsule, once the card's
        // parts have revealed.
        std::optional<QRect> found;
        QTRY_VERIFY_WITH_TIMEOUT((found = settledWhiteButton()).has_value(), 15000);
        const QPoint button = found->center();
        QProcess::execute(QStringLiteral("xdotool"),
                          {"mousemove", QString::number(button.x()), QString::number(button.y()), "click", "1"});
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop.backend().count("POST", QStringLiteral("/v1/proactive/brief")), 1, 15000);
        const QJsonObject sent = m_desktop.backend().requests("POST", QStringLiteral("/v1/proactive/brief")).last().json();
        QCOMPARE(sent.value("kind").toString(), QStringLiteral("meeting"));
        QVERIFY2(sent.value("context").toString().startsWith(QStringLiteral("Title: Roadmap\nStart: ")),
                 qPrintable(sent.value("context").toString()));
        // The brief holds the card: no countdown ends it.
        QProcess::execute(QStringLiteral("xdotool"), {"mousemove", "200", "700"});
        QTest::qWait(20000);
        QVERIFY2(!log().contains("card dismissed: meeting"), log().constData());
        QVERIFY(notchOpenOnCard());
        qInfo("screenshot: %s", qPrintable(Tessaline::Testing::QmlRenderHarness::savePng(grabScreen(), QStringLiteral("meeting-brief"))));
    }

    void theCloseButtonTakesTheCardAway()
    {
        startTheProgram();
        if (QTest::currentTestFailed())
            return;
        writeMeeting("standup");
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("card shown: meeting"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(settledWhiteButton().has_value(), 10000);
        // The close button is the round one (28 points) at the header's
        // right, flush with the footer's button, which spans the card's
        // width: in the header's 28 points below the closed notch (32) and
        // the card's top padding (14).
        const QImage open = grabScreen();
        const QPoint button = whiteButton(open.copy(cardArea))->center();
        int right = button.x();
        while (right < 1300 && qRed(open.pixel(right + 1, button.y())) > 200)
            ++right;
        const QPoint close(right - 14, 32 + 14 + 14);
        qInfo("close button at %d, %d", close.x(), close.y());
        QProcess::execute(QStringLiteral("xdotool"),
                          {"mousemove", QString::number(close.x()), QString::number(close.y()), "click", "1"});
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("card dismissed: meeting closing the notch"), 5000);
    }

    // Last: once the desktop's calendars answer on the bus, the program
    // takes them.
    void aMeetingInTheDesktopsCalendarOpensTheNotchWithItsCard()
    {
        EvolutionDataServer eds;
        QVERIFY2(eds.start(), qPrintable(eds.why()));
        const QString work = eds.addCalendar(QStringLiteral("Work"));
        QVERIFY2(!work.isEmpty(), qPrintable(eds.why()));
        startTheProgram();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(log().contains("calendars: the desktop's (Evolution Data Server)"), log().constData());
        // Another calendar program adds a meeting four minutes ahead; the
        // calendar's view tells the program.
        const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(240);
        QVERIFY2(eds.receive(work, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\n"
                                   "UID:planning\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:"
                                       + stamp(start) + "\r\nDTEND:" + stamp(start.addSecs(1800))
                                       + "\r\nSUMMARY:Planning\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"),
                 qPrintable(eds.why()));
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("card shown: meeting"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(notchOpenOnCard(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(whiteButton().has_value(), 5000);
        qInfo("screenshot: %s", qPrintable(Tessaline::Testing::QmlRenderHarness::savePng(
                                    grabScreen(), QStringLiteral("meeting-card-desktop-calendar"))));
        m_app.terminate();
        QVERIFY(m_app.waitForFinished(10000));
    }

private:
    void startTheProgram()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.marrowfinches.tessaline.*=true"));
        env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_log.clear();
        m_app.setProcessEnvironment(env);
        m_app.setProcessChannelMode(QProcess::MergedChannels);
        m_app.start(programPath(), {});
        QVERIFY(m_app.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("launch splash ended"), 30000);
        // The pointer stays away from the notch.
        QProcess::execute(QStringLiteral("xdotool"), {"mousemove", "200", "700"});
        // Once the notch has folded back from the splash.
        QTRY_VERIFY_WITH_TIMEOUT(!notchOpenOnCard(), 15000);
        QVERIFY2(!log().contains("card shown:"), log().constData());
    }

    // A meeting four minutes from now, replacing the calendar file.
    void writeMeeting(const QByteArray &uid)
    {
        const QString folder = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                                   .filePath(QStringLiteral("Tessaline/Calendars"));
        QDir().mkpath(folder);
        const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(240);
        QByteArray summary = uid;
        summary[0] = char(QChar::toUpper(summary.at(0)));
        summary.replace('-', ' ');
        QSaveFile file(QDir(folder).filePath(QStringLiteral("work.ics")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nX-WR-CALNAME:Work\r\nBEGIN:VEVENT\r\nUID:"
                   + uid + "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:" + stamp(start) + "\r\nDTEND:"
                   + stamp(start.addSecs(1800)) + "\r\nSUMMARY:" + summary + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        QVERIFY(file.commit());
    }

    const QByteArray &log()
    {
        m_log += m_app.readAll();
        return m_log;
    }

    Tessaline::Testing::SignedInDesktop m_desktop;
    QProcess m_app;
    QByteArray m_log;
};

QTEST_MAIN(ProactiveProcessTest)
#include "ProactiveProcessTest.moc"
