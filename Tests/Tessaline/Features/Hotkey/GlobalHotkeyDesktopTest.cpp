// The hold-key monitor on a real X server: keys injected through XTest reach
// it over the X11 input hub with the server's own timestamps; the release
// confirmation asks the server's key map. The confirmation's 45 ms run on a
// manual clock, so the test decides when they have passed.
#include "ManualClock.h"
#include "XTestDevices.h"
#include "Platform/Linux/X11GlobalInput.h"
#include "Platform/Linux/X11KeyGrab.h"
#include "Tessaline/Features/Hotkey/GlobalHotkeyMonitor.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QRasterWindow>
#include <QSignalSpy>
#include <QTest>

using namespace Tessaline;
using Platform::KeyEvent;
using Platform::ModifierKey;

Q_DECLARE_METATYPE(Tessaline::Platform::KeyEvent)

namespace {
constexpr std::uint32_t menuSymbol = 0xff67;
constexpr std::uint32_t shiftSymbol = 0xffe1;
constexpr std::uint32_t aSymbol = 0x61;

// The application in front: the keys it receives.
class FocusedWindow : public QRasterWindow
{
public:
    QList<int> pressed;

protected:
    void keyPressEvent(QKeyEvent *event) override { pressed << event->key(); }
};
} // namespace

class GlobalHotkeyDesktopTest : public QObject
{
    Q_OBJECT

    struct Report
    {
        QString what;
        double time;
    };

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_input.isAvailable());
        m_monitor.onDictationPress = [this](double time) { m_reports.append({QStringLiteral("press"), time}); };
        m_monitor.onDictationRelease = [this](double time) { m_reports.append({QStringLiteral("release"), time}); };
        m_monitor.keyGrab = &m_grab;
        m_monitor.start();
        QVERIFY(m_monitor.isRunning());
    }

    void init()
    {
        m_reports.clear();
    }

    void pressAndReleaseCarryTheirEventsTimes()
    {
        QSignalSpy downs(&m_input, &Platform::GlobalInput::keyPressed);
        QSignalSpy ups(&m_input, &Platform::GlobalInput::keyReleased);
        m_devices.key(menuSymbol, true);
        QTRY_COMPARE(m_reports.size(), 1);
        const auto pressed = downs.takeFirst().first().value<KeyEvent>();
        QCOMPARE(m_reports.at(0).what, QStringLiteral("press"));
        QCOMPARE(m_reports.at(0).time, GlobalHotkeyMonitor::secondsOf(pressed.time));

        m_devices.key(menuSymbol, false, 20);
        QTRY_COMPARE(ups.count(), 1);
        const auto released = ups.takeFirst().first().value<KeyEvent>();
        QVERIFY(released.time >= pressed.time + 20);
        QCOMPARE(m_reports.size(), 1);
        m_clock.advance(GlobalHotkeyMonitor::releaseConfirmation);
        QCOMPARE(m_reports.size(), 2);
        QCOMPARE(m_reports.at(1).what, QStringLiteral("release"));
        QCOMPARE(m_reports.at(1).time, GlobalHotkeyMonitor::secondsOf(released.time));
    }

    void aReleaseComesOnlyOnceTheKeyIsUp()
    {
        QSignalSpy changes(&m_input, &Platform::GlobalInput::modifiersChanged);
        m_devices.key(menuSymbol, true);
        QTRY_COMPARE(m_reports.size(), 1);
        // Shift joins: the Menu key is no longer alone, but still down when
        // the server is asked.
        m_devices.key(shiftSymbol, true);
        QTRY_COMPARE(changes.count(), 2);
        m_clock.advance(GlobalHotkeyMonitor::releaseConfirmation);
        QCOMPARE(m_reports.size(), 1);
        QVERIFY(m_monitor.isDictationHeld());
        m_devices.key(shiftSymbol, false);
        QTRY_COMPARE(changes.count(), 3);
        m_clock.advance(GlobalHotkeyMonitor::releaseConfirmation);
        QCOMPARE(m_reports.size(), 1);

        QSignalSpy ups(&m_input, &Platform::GlobalInput::keyReleased);
        m_devices.key(menuSymbol, false);
        QTRY_COMPARE(ups.count(), 1);
        m_clock.advance(GlobalHotkeyMonitor::releaseConfirmation);
        QCOMPARE(m_reports.size(), 2);
        QCOMPARE(m_reports.at(1).time, GlobalHotkeyMonitor::secondsOf(ups.first().first().value<KeyEvent>().time));
    }

    void aQuickRePressIsABounceAndALaterOneANewHold()
    {
        QSignalSpy downs(&m_input, &Platform::GlobalInput::keyPressed);
        QSignalSpy ups(&m_input, &Platform::GlobalInput::keyReleased);
        m_devices.key(menuSymbol, true);
        QTRY_COMPARE(m_reports.size(), 1);

        // Up and at once down again: within 8 ms of the server's clock.
        m_devices.key(menuSymbol, false);
        m_devices.key(menuSymbol, true);
        QTRY_COMPARE(downs.count(), 2);
        QCOMPARE(ups.count(), 1);
        const std::uint64_t bounceGap =
            downs.at(1).first().value<KeyEvent>().time - ups.at(0).first().value<KeyEvent>().time;
        QVERIFY2(bounceGap < GlobalHotkeyMonitor::repressGap, qPrintable(QString::number(bounceGap)));
        m_clock.advance(GlobalHotkeyMonitor::releaseConfirmation);
        QCOMPARE(m_reports.size(), 1);

        // Up, and down again 30 ms later: the first hold ends where it ended
        // and the next begins, without waiting for a confirmation.
        m_devices.key(menuSymbol, false);
        m_devices.key(menuSymbol, true, 30);
        QTRY_COMPARE(downs.count(), 3);
        const auto released = ups.at(1).first().value<KeyEvent>();
        const auto pressedAgain = downs.at(2).first().value<KeyEvent>();
        QVERIFY(pressedAgain.time - released.time >= GlobalHotkeyMonitor::repressGap);
        QCOMPARE(m_reports.size(), 3);
        QCOMPARE(m_reports.at(1).what, QStringLiteral("release"));
        QCOMPARE(m_reports.at(1).time, GlobalHotkeyMonitor::secondsOf(released.time));
        QCOMPARE(m_reports.at(2).what, QStringLiteral("press"));
        QCOMPARE(m_reports.at(2).time, GlobalHotkeyMonitor::secondsOf(pressedAgain.time));

        m_devices.key(menuSymbol, false);
        QTRY_COMPARE(ups.count(), 3);
        m_clock.advance(GlobalHotkeyMonitor::releaseConfirmation);
        QCOMPARE(m_reports.size(), 4);
    }

    // The Menu key is the dictation's while the monitor watches: the window
    // in front no longer receives it (it would open a context menu there),
    // other keys still reach it, and the key is the window's again once the
    // monitor stops.
    void theMenuKeyIsTakenFromTheApplicationsWhileWatched()
    {
        FocusedWindow window;
        window.resize(300, 200);
        window.show();
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(m_grab.held(), Platform::ModifierKeys(ModifierKey::menu));

        m_devices.key(menuSymbol, true);
        QTRY_COMPARE(m_reports.size(), 1);
        // The release is confirmed on the clock from the moment it is seen.
        QSignalSpy ups(&m_input, &Platform::GlobalInput::keyReleased);
        m_devices.key(menuSymbol, false);
        QTRY_COMPARE(ups.count(), 1);
        m_devices.key(aSymbol, true);
        m_devices.key(aSymbol, false);
        QTRY_COMPARE(window.pressed, QList<int>{Qt::Key_A});
        m_clock.advance(GlobalHotkeyMonitor::releaseConfirmation);
        QCOMPARE(m_reports.size(), 2);

        m_monitor.stop();
        QCOMPARE(m_grab.held(), Platform::ModifierKeys());
        m_devices.key(menuSymbol, true);
        m_devices.key(menuSymbol, false);
        QTRY_COMPARE(window.pressed, (QList<int>{Qt::Key_A, Qt::Key_Menu}));

        // A trigger that is a real modifier is never taken.
        m_monitor.dictationTrigger = HotkeyTrigger::rightShift;
        m_monitor.start();
        QCOMPARE(m_grab.held(), Platform::ModifierKeys());
        m_monitor.dictationTrigger = HotkeyTrigger::fn;
        m_monitor.start();
        QCOMPARE(m_grab.held(), Platform::ModifierKeys(ModifierKey::menu));
    }

private:
    Platform::X11KeyGrab m_grab;
    Platform::X11GlobalInput m_input;
    Testing::ManualClock m_clock;
    GlobalHotkeyMonitor m_monitor{m_input, m_clock};
    Testing::XTestDevices m_devices;
    QList<Report> m_reports;
};

QTEST_MAIN(GlobalHotkeyDesktopTest)
#include "GlobalHotkeyDesktopTest.moc"
