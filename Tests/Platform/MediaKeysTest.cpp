// The media keys on a real X server: taken by a grab on the root, pressed
// with xdotool through XTest, as a keyboard would; a window of the test's
// own shows which keys reach the application in front.

#include "FakeOutputVolume.h"
#include "ManualClock.h"
#include "Platform/Linux/X11GlobalInput.h"
#include "Platform/Linux/X11MediaKeys.h"
#include "Tessaline/Features/SystemHUD/SystemHUDMonitor.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QRasterWindow>
#include <QTest>

#include <xcb/xcb.h>

using namespace Tessaline;

namespace {

constexpr quint32 raiseVolume = 0x1008FF13;
constexpr quint32 lowerVolume = 0x1008FF11;

bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    // The grab's decision is taken on this thread: keep the event loop going.
    QElapsedTimer timer;
    timer.start();
    while (process.state() != QProcess::NotRunning && timer.elapsed() < 10000)
        QTest::qWait(5);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The application in front: what keys it was given.
class TestWindow : public QRasterWindow
{
public:
    QList<quint32> pressed;

protected:
    void keyPressEvent(QKeyEvent *event) override { pressed << event->nativeVirtualKey(); }
    void paintEvent(QPaintEvent *) override {}
};

} // namespace

class MediaKeysTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        m_window.resize(300, 200);
        m_window.show();
        m_window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&m_window));
    }

    void aTakenVolumeKeyChangesTheLevelAndStaysAway()
    {
        Testing::ManualClock clock;
        Testing::FakeOutputVolume output;
        output.level = 0.5;
        Platform::X11GlobalInput hub;
        Platform::X11MediaKeys keys(&hub);
        SystemHUDMonitor monitor(&clock, &output, nullptr, &keys);
        monitor.canEngage = [] { return true; };
        monitor.start();
        QVERIFY(monitor.isTapMode());

        // Before anything: the window gets an ordinary key.
        QVERIFY(xdotool({"key", "a"}));
        QTRY_COMPARE(m_window.pressed.size(), 1);

        QVERIFY(xdotool({"key", "XF86AudioRaiseVolume"}));
        QTRY_COMPARE(output.level, std::optional(0.5625));
        QVERIFY(monitor.hasReading());
        QVERIFY(xdotool({"key", "a"}));
        QTRY_COMPARE(m_window.pressed.size(), 2);
        QVERIFY(!m_window.pressed.contains(raiseVolume));

        // With volume keys off they pass on to the window, untouched.
        monitor.volumeEnabled = false;
        QVERIFY(xdotool({"key", "XF86AudioLowerVolume"}));
        QTRY_VERIFY(m_window.pressed.contains(lowerVolume));
        QCOMPARE(output.level, std::optional(0.5625));

        // Released: nothing is grabbed any more.
        monitor.stop();
        QVERIFY(!keys.isTaken());
        monitor.volumeEnabled = true;
        QVERIFY(xdotool({"key", "XF86AudioRaiseVolume"}));
        QTRY_VERIFY(m_window.pressed.contains(raiseVolume));
        QCOMPARE(output.level, std::optional(0.5625));
    }

    void keysHeldByTheDesktopAreNotTaken()
    {
        // Another program grabs the volume keys first.
        xcb_connection_t *desktop = xcb_connect(nullptr, nullptr);
        QVERIFY(!xcb_connection_has_error(desktop));
        const xcb_setup_t *setup = xcb_get_setup(desktop);
        const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
        auto *mapping = xcb_get_keyboard_mapping_reply(
            desktop, xcb_get_keyboard_mapping(desktop, setup->min_keycode, std::uint8_t(setup->max_keycode - setup->min_keycode + 1)), nullptr);
        QVERIFY(mapping);
        const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(mapping);
        for (int code = setup->min_keycode; code <= setup->max_keycode; ++code)
            if (symbols[(code - setup->min_keycode) * mapping->keysyms_per_keycode] == raiseVolume)
                xcb_grab_key(desktop, 1, root, XCB_MOD_MASK_ANY, xcb_keycode_t(code), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        std::free(mapping);
        std::free(xcb_get_input_focus_reply(desktop, xcb_get_input_focus(desktop), nullptr));

        Testing::ManualClock clock;
        Testing::FakeOutputVolume output;
        Platform::X11GlobalInput hub;
        Platform::X11MediaKeys keys(&hub);
        SystemHUDMonitor monitor(&clock, &output, nullptr, &keys);
        monitor.canEngage = [] { return true; };
        monitor.start();
        QVERIFY(!monitor.isTapMode());
        QVERIFY(monitor.isObserving());
        // What the desktop does with the key, the display shows.
        output.level = 0.25;
        QVERIFY(xdotool({"key", "XF86AudioLowerVolume"}));
        QTRY_VERIFY(monitor.hasReading());
        QCOMPARE(monitor.level(), 0.25);
        QVERIFY(output.written.isEmpty());

        // Once the desktop lets go, the poll takes the keys.
        xcb_disconnect(desktop);
        QTest::qWait(200);
        clock.advance(SystemHUDMonitor::trustPollInterval);
        QVERIFY(monitor.isTapMode());
        monitor.stop();
    }

private:
    TestWindow m_window;
};

QTEST_MAIN(MediaKeysTest)
#include "MediaKeysTest.moc"
