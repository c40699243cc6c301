// The real Tessaline program on a desktop: the black resting notch hangs at
// the top centre of the screen over the application below it; the pointer
// (xdotool) makes it hint, a click opens it on the question field, leaving
// folds it back and an open notch nobody touches closes by itself; a machine
// without a notch gets the refusal alert and the program ends. The user is
// signed in: a session of the loopback backend waits in a real GNOME Keyring.
#include "ProgramDesktop.h"
#include "QmlRenderHarness.h"
#include "SignedInDesktop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <csignal>

using namespace Tessaline::Testing;

namespace {

QByteArray visibleWindowsNamed(const QString &name)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", name});
    xdotool.waitForFinished(10000);
    return xdotool.readAllStandardOutput().trimmed();
}

// Where the screen tells the notch's stances apart (a 1920-wide screen, the
// 185 × 32 housing): below the housing inside the hinting notch (229 × 48),
// and inside the open notch (520 wide) beyond the hinting one.
const QPoint belowTheHousing(960, 40);
const QPoint insideTheOpenNotchOnly(1160, 60);

} // namespace

class NotchProcessTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(programPath()), qPrintable(programPath()));
        QVERIFY2(m_desktop.start(), qPrintable(m_desktop.why()));
    }

    void cleanup()
    {
        reportProgramLogOnFailure(log());
        if (m_app.state() != QProcess::NotRunning) {
            m_app.terminate();
            if (!m_app.waitForFinished(10000)) {
                m_app.kill();
                m_app.waitForFinished();
            }
        }
        m_log.clear();
    }

    void showsTheBlackRestingNotchAtTheTopCentre()
    {
        // A white application filling the screen, below the notch.
        Backdrop backdrop;
        backdrop.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));

        start({});
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("account session restored: signed in"), 30000);
        // The launch splash opens the notch for a moment.
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("launch splash ended"), 20000);
        QScreen *screen = QGuiApplication::primaryScreen();
        // 185 × 32 at the top centre: x 867.5 … 1052.5, y 0 … 32; the sides
        // stand 6 in from there below the flared top corners. Around it, the
        // panel is transparent: the white application shows.
        const QList<QPoint> inside{QPoint(960, 1), QPoint(876, 8), QPoint(1044, 8), QPoint(960, 30)};
        const QList<QPoint> outside{QPoint(860, 5), QPoint(1060, 5), QPoint(960, 34), QPoint(600, 300), QPoint(960, 600)};
        const auto rests = [&](const QImage &image) {
            return std::all_of(inside.begin(), inside.end(), [&](QPoint p) { return isBlack(image.pixel(p)); })
                   && std::all_of(outside.begin(), outside.end(), [&](QPoint p) { return isWhite(image.pixel(p)); });
        };
        // Once the notch has folded back from the splash.
        QImage shot;
        QElapsedTimer waited;
        waited.start();
        while (!rests(shot = screen->grabWindow(0).toImage()) && waited.elapsed() < 15000)
            QTest::qWait(100);
        if (!rests(shot)) {
            for (const QPoint p : inside + outside)
                qInfo("%d,%d: %08x", p.x(), p.y(), shot.pixel(p));
            qInfo("%s", log().constData());
        }
        QVERIFY(rests(shot));
        const QString saved = Tessaline::Testing::QmlRenderHarness::savePng(shot, QStringLiteral("resting-notch"));
        qInfo("screenshot: %s", qPrintable(saved));
    }

    void hoverHintsAClickOpensAndTheNotchClosesAgain()
    {
        Backdrop backdrop;
        backdrop.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
        QVERIFY(xdotool({"mousemove", "200", "700"}));
        start({});
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("account session restored: signed in"), 30000);
        // The launch splash opens the notch for a moment.
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("launch splash ended"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(isBlack(grabScreen().pixel(960, 16)), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(isWhite(grabScreen().pixel(belowTheHousing)), 10000);

        // Resting the pointer on the notch (click-to-open is on by default):
        // it hints, 44 wider and 16 taller.
        QVERIFY(xdotool({"mousemove", "960", "10"}));
        QImage shot;
        QTRY_VERIFY_WITH_TIMEOUT((shot = grabScreen(), isBlack(shot.pixel(belowTheHousing))), 5000);
        QVERIFY(isWhite(shot.pixel(insideTheOpenNotchOnly)));
        Tessaline::Testing::QmlRenderHarness::savePng(shot, QStringLiteral("hinting-notch"));

        // A click opens it on the question field, and the panel takes the keyboard.
        QVERIFY(xdotool({"click", "1"}));
        QTRY_VERIFY_WITH_TIMEOUT((shot = grabScreen(), isDark(shot.pixel(insideTheOpenNotchOnly))), 5000);
        Tessaline::Testing::QmlRenderHarness::savePng(shot, QStringLiteral("open-notch"));
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("notch panel became key"), 5000);

        // Leaving it, once the opening is no longer fresh, folds it back.
        QTest::qWait(600);
        QVERIFY(xdotool({"mousemove", "200", "700"}));
        QTRY_VERIFY_WITH_TIMEOUT((shot = grabScreen(), isWhite(shot.pixel(belowTheHousing))), 5000);
        QVERIFY(isWhite(shot.pixel(insideTheOpenNotchOnly)));
        QVERIFY(isBlack(shot.pixel(960, 16)));

        // Opened again and left alone (the pointer resting on it is no
        // interaction), it closes by itself ten seconds later.
        QVERIFY(xdotool({"mousemove", "960", "10"}));
        QTRY_VERIFY_WITH_TIMEOUT(isBlack(grabScreen().pixel(belowTheHousing)), 5000);
        QVERIFY(xdotool({"click", "1"}));
        QTRY_VERIFY_WITH_TIMEOUT(isDark(grabScreen().pixel(insideTheOpenNotchOnly)), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("closing the idle notch"), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(isWhite(grabScreen().pixel(insideTheOpenNotchOnly)), 5000);
    }

    // A click on the top row beside the housing opens the notch where the
    // click happened, also when the pointer has moved on before the program
    // gets to it: here the program is stopped until after the move.
    void aTopEdgeClickCountsWhereItHappened()
    {
        Backdrop backdrop;
        backdrop.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
        QVERIFY(xdotool({"mousemove", "200", "700"}));
        start({});
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("account session restored: signed in"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("launch splash ended"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(isWhite(grabScreen().pixel(insideTheOpenNotchOnly)), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(isWhite(grabScreen().pixel(belowTheHousing)), 10000);

        const auto pid = pid_t(m_app.processId());
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        // 100 to the right of the centre on the top row, beside the drawn
        // notch (which ends at 1052.5), then away at once.
        const bool clicked = xdotool({"mousemove", "--sync", "1060", "0", "click", "1", "mousemove", "--sync", "200", "700"});
        QCOMPARE(::kill(pid, SIGCONT), 0);
        QVERIFY(clicked);
        QTRY_VERIFY_WITH_TIMEOUT(isDark(grabScreen().pixel(insideTheOpenNotchOnly)), 5000);
    }

    void refusesAMachineWithoutANotch()
    {
        start({{QStringLiteral("TESSALINE_FORCE_NO_NOTCH"), QStringLiteral("1")}});
        QByteArray alert;
        QTRY_VERIFY_WITH_TIMEOUT(!(alert = visibleWindowsNamed(QStringLiteral("^Tessaline$"))).isEmpty(), 20000);
        QTRY_VERIFY(log().contains("no notched display"));
        Tessaline::Testing::QmlRenderHarness::savePng(QGuiApplication::primaryScreen()->grabWindow(0).toImage(),
                                                      QStringLiteral("refusal-alert"));

        // "Quit" is the alert's one, default button.
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"),
                      {"windowactivate", "--sync", QString::fromLatin1(alert.split('\n').first()), "key", "Return"});
        QVERIFY(xdotool.waitForFinished(10000));
        QVERIFY2(m_app.waitForFinished(10000), log().constData());
        QCOMPARE(m_app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_app.exitCode(), 0);
        QVERIFY(!log().contains("launched"));
    }

private:
    void start(const QList<std::pair<QString, QString>> &variables)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.marrowfinches.tessaline.*=true"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        for (const auto &[name, value] : variables)
            env.insert(name, value);
        m_app.setProcessEnvironment(env);
        m_app.setProcessChannelMode(QProcess::MergedChannels);
        m_app.start(programPath(), {});
        QVERIFY(m_app.waitForStarted());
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

QTEST_MAIN(NotchProcessTest)
#include "NotchProcessTest.moc"
