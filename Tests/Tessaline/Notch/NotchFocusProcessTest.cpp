// The real Tessaline program taking the keyboard while the desktop's
// accessibility bus runs: opening the notch with a click gives the panel the
// focus, which the program's own accessibility bridge announces on the bus
// the program also listens to. The open face must come as soon as without
// the bus (both measured here, in one run, from the click to the first
// screenshot that shows it), and one volume key must show its display line
// while it is due. The user is signed in (a real GNOME Keyring), and a
// private sound server's null sink is the output the volume keys change.
#include "DesktopPeers.h"
#include "PrivatePulseAudio.h"
#include "ProgramDesktop.h"
#include "QmlRenderHarness.h"
#include "SignedInDesktop.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Tessaline::Testing;

namespace {

// Where the screen tells the notch's stances apart (a 1920-wide screen, the
// 185 × 32 housing): below the housing inside the hinting notch (229 × 48),
// and inside the open notch (520 wide) beyond the hinting one.
const QPoint belowTheHousing(960, 40);
const QPoint insideTheOpenNotchOnly(1160, 60);
// The left end of the volume bar in the notch that shows the line.
const QPoint volumeBarStart(910, 59);

// How many openings each run measures; the middle one counts.
constexpr int openings = 5;
// A few frames on a busy machine: what may separate the two runs' openings
// (the program that asks its own bridge waits 1.5 s).
constexpr qint64 fewFrames = 400;

QRgb pixelAt(QPoint point)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, point.x(), point.y(), 1, 1).toImage().pixel(0, 0);
}

// The volume's display line in the open notch: the bar's left end glowing
// white on the black, with black above and below it.
bool showsTheVolumeLine(const QImage &shot)
{
    return isDark(shot.pixel(belowTheHousing)) && isWhite(shot.pixel(volumeBarStart))
           && isDark(shot.pixel(volumeBarStart + QPoint(0, 11)));
}

qint64 middle(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

class NotchFocusProcessTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(programPath()), qPrintable(programPath()));
        m_pulse = std::make_unique<PrivatePulseAudio>(QList<PrivatePulseAudio::Source>{});
        QVERIFY2(m_pulse->isRunning(), qPrintable(m_pulse->problem()));
        QVERIFY2(m_desktop.start(), qPrintable(m_desktop.why()));
        // A white application filling the screen, below the notch.
        m_backdrop.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&m_backdrop));
    }

    // From the click to the first screenshot of the open notch, without the
    // accessibility bus and then with it switched on.
    void aClickOpensAsFastWithTheAccessibilityBus()
    {
        std::vector<qint64> without;
        {
            RunningProgram app(QStringLiteral("notch-focus-without-bus"));
            launch(app);
            if (!QTest::currentTestFailed())
                measureOpenings(app, without);
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY(switchOnTheBus());
        std::vector<qint64> with;
        {
            RunningProgram app(QStringLiteral("notch-focus-with-bus"));
            launch(app);
            if (!QTest::currentTestFailed())
                measureOpenings(app, with);
            if (QTest::currentTestFailed())
                return;
        }
        const auto list = [](const std::vector<qint64> &values) {
            QStringList texts;
            for (const qint64 value : values)
                texts << QString::number(value);
            return texts.join(QStringLiteral(", "));
        };
        qInfo("click to open face, ms: without the bus %s; with it %s", qPrintable(list(without)),
              qPrintable(list(with)));
        QVERIFY2(middle(with) <= middle(without) + fewFrames,
                 qPrintable(QStringLiteral("%1 ms with the bus, %2 ms without").arg(middle(with)).arg(middle(without))));
    }

    // One volume key, with the bus on: its display line is drawn before it
    // is due to go.
    void aVolumeKeyShowsItsLineWhileItIsDue()
    {
        QVERIFY(switchOnTheBus());
        RunningProgram app(QStringLiteral("notch-focus-volume-key"));
        launch(app);
        if (QTest::currentTestFailed())
            return;
        QElapsedTimer pressed;
        pressed.start();
        QVERIFY(xdotool({"key", "XF86AudioRaiseVolume"}));
        // Until the notch has folded back after the line's linger, or long
        // past it.
        QImage shot;
        bool seen = false;
        bool opened = false;
        bool closed = false;
        while (!seen && !closed && pressed.elapsed() < 6000) {
            shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1920, 100).toImage();
            seen = showsTheVolumeLine(shot);
            const bool dark = isDark(shot.pixel(belowTheHousing));
            closed = opened && !dark;
            opened = opened || dark;
        }
        QmlRenderHarness::savePng(shot, QStringLiteral("notch-focus-volume-line"));
        QVERIFY2(seen, qPrintable(QStringLiteral("no line in %1 ms").arg(pressed.elapsed())));
        qInfo("volume key to its display line: %lld ms", qlonglong(pressed.elapsed()));
    }

private:
    // The desktop's accessibility bus, started once and switched on.
    bool switchOnTheBus()
    {
        if (!m_busOn)
            m_busOn = m_bus.start() && switchOnAccessibility();
        return m_busOn;
    }

    void launch(RunningProgram &app)
    {
        QVERIFY(xdotool({"mousemove", "200", "700"}));
        QVERIFY(app.start());
        QVERIFY2(app.waitForLog("account session restored: signed in", 30000), qPrintable(app.tail({"AppDelegate"})));
        QVERIFY2(app.waitForLog("launch splash ended", 20000), qPrintable(app.tail({"AppDelegate"})));
        QTRY_VERIFY_WITH_TIMEOUT(isBlack(pixelAt(QPoint(960, 16))), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(isWhite(pixelAt(belowTheHousing)), 10000);
    }

    // Rests the pointer on the notch until it hints, clicks, and measures
    // until the open notch is on screen, then leaves it to fold back; this
    // `openings` times.
    void measureOpenings(RunningProgram &app, std::vector<qint64> &times)
    {
        for (int i = 0; i < openings; ++i) {
            const qsizetype from = app.log().size();
            QVERIFY(xdotool({"mousemove", "960", "10"}));
            QTRY_VERIFY_WITH_TIMEOUT(isBlack(pixelAt(belowTheHousing)), 5000);
            QElapsedTimer clicked;
            clicked.start();
            QVERIFY(xdotool({"click", "1"}));
            bool open = false;
            while (!(open = isDark(pixelAt(insideTheOpenNotchOnly))) && clicked.elapsed() < 10000) {
            }
            times.push_back(clicked.elapsed());
            QVERIFY(open);
            QVERIFY2(app.waitForLog("notch panel became key", 5000, from), qPrintable(app.tail({"Notch"})));
            // Left once the opening is no longer fresh, it folds back.
            QTest::qWait(800);
            QVERIFY(xdotool({"mousemove", "200", "700"}));
            QTRY_VERIFY_WITH_TIMEOUT(isWhite(pixelAt(belowTheHousing)) && isWhite(pixelAt(insideTheOpenNotchOnly)),
                                     5000);
        }
    }

    std::unique_ptr<PrivatePulseAudio> m_pulse;
    AccessibilityBus m_bus;
    bool m_busOn = false;
    SignedInDesktop m_desktop;
    Backdrop m_backdrop;
};

QTEST_MAIN(NotchFocusProcessTest)
#include "NotchFocusProcessTest.moc"
