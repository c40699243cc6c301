// The real Tessaline program taking the keyboard while the desktop's
// accessibility bus runs: opening the notch with a click, or for a volume
// key's display line, gives the panel the focus, which the program's own
// accessibility bridge announces on the bus the program also listens to.
// The open face and the line must come as soon as without the bus (both
// measured here, in one run, from the click or the key to the first
// screenshot that shows them). The user is signed in (a real GNOME
// Keyring), and a private sound server's null sink is the output the volume
// keys change.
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

// How many openings and volume keys each run measures; the middle one
// counts.
constexpr int openings = 5;
// A few frames on a busy machine: what may separate the two runs' openings
// (the program that asks its own bridge waits 1.5 s).
constexpr qint64 fewFrames = 400;
// How long a volume line is looked for.
constexpr qint64 lineWait = 6000;

QRgb pixelAt(QPoint point)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, point.x(), point.y(), 1, 1).toImage().pixel(0, 0);
}

// The volume's display line in the open notch: the bar's left end light
// (it glows white once it has faded in) on the black, with black above and
// below it.
bool showsTheVolumeLine(const QImage &shot)
{
    return isDark(shot.pixel(belowTheHousing)) && qGray(shot.pixel(volumeBarStart)) > 150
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

    // From the click to the first screenshot of the open notch, and from a
    // volume key to the first one of its display line (due for 1.2 s), each
    // the middle of a few: without the accessibility bus, then with it
    // switched on.
    void theNotchAnswersAsFastWithTheAccessibilityBus()
    {
        Timings without;
        {
            RunningProgram app(QStringLiteral("notch-focus-without-bus"));
            measure(app, without);
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY(m_bus.start());
        QVERIFY(switchOnAccessibility());
        Timings with;
        {
            RunningProgram app(QStringLiteral("notch-focus-with-bus"));
            measure(app, with);
            if (QTest::currentTestFailed())
                return;
        }
        const auto list = [](const std::vector<qint64> &values) {
            QStringList texts;
            for (const qint64 value : values)
                texts << QString::number(value);
            return texts.join(QStringLiteral(", "));
        };
        qInfo("click to open face, ms: without the bus %s; with it %s", qPrintable(list(without.opening)),
              qPrintable(list(with.opening)));
        qInfo("volume key to its line, ms: without the bus %s; with it %s", qPrintable(list(without.volumeLine)),
              qPrintable(list(with.volumeLine)));
        QVERIFY2(middle(with.opening) <= middle(without.opening) + fewFrames,
                 qPrintable(QStringLiteral("opened in %1 ms with the bus, %2 ms without")
                                .arg(middle(with.opening)).arg(middle(without.opening))));
        QVERIFY2(middle(with.volumeLine) <= middle(without.volumeLine) + fewFrames,
                 qPrintable(QStringLiteral("the volume line in %1 ms with the bus, %2 ms without")
                                .arg(middle(with.volumeLine)).arg(middle(without.volumeLine))));
    }

private:
    void launch(RunningProgram &app)
    {
        QVERIFY(xdotool({"mousemove", "200", "700"}));
        QVERIFY(app.start());
        QVERIFY2(app.waitForLog("account session restored: signed in", 30000), qPrintable(app.tail({"AppDelegate"})));
        QVERIFY2(app.waitForLog("launch splash ended", 20000), qPrintable(app.tail({"AppDelegate"})));
        QTRY_VERIFY_WITH_TIMEOUT(isBlack(pixelAt(QPoint(960, 16))), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(isWhite(pixelAt(belowTheHousing)), 10000);
    }

    struct Timings
    {
        std::vector<qint64> opening;
        std::vector<qint64> volumeLine;
    };

    // Launches the program and takes both series.
    void measure(RunningProgram &app, Timings &timings)
    {
        launch(app);
        if (!QTest::currentTestFailed())
            measureOpenings(app, timings.opening);
        if (!QTest::currentTestFailed())
            measureVolumeLines(timings.volumeLine);
    }

    // Presses a volume key and measures until its line is on screen, then
    // waits for the notch to fold back after the line's linger; this
    // `openings` times. A line never seen counts as the longest wait.
    void measureVolumeLines(std::vector<qint64> &times)
    {
        for (int i = 0; i < openings; ++i) {
            QElapsedTimer pressed;
            pressed.start();
            QVERIFY(xdotool({"key", "XF86AudioRaiseVolume"}));
            QImage shot;
            bool seen = false;
            while (!seen && pressed.elapsed() < lineWait) {
                shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1920, 100).toImage();
                seen = showsTheVolumeLine(shot);
            }
            times.push_back(pressed.elapsed());
            if (i == 0)
                QmlRenderHarness::savePng(shot, QStringLiteral("notch-focus-volume-line"));
            QTRY_VERIFY_WITH_TIMEOUT(isWhite(pixelAt(belowTheHousing)), 10000);
        }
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
    SignedInDesktop m_desktop;
    Backdrop m_backdrop;
};

QTEST_MAIN(NotchFocusProcessTest)
#include "NotchFocusProcessTest.moc"
