// The X11 input hub on a real X server, driven by xdotool through XTest:
// what a user's clicks, keys and pointer moves look like to the application.
#include "XTestDevices.h"
#include "Platform/Linux/X11Coordinates.h"
#include "Platform/Linux/X11GlobalInput.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRasterWindow>
#include <QSignalSpy>
#include <QTest>

using namespace Tessaline::Platform;

Q_DECLARE_METATYPE(Tessaline::Platform::ButtonEvent)
Q_DECLARE_METATYPE(Tessaline::Platform::KeyEvent)
Q_DECLARE_METATYPE(Tessaline::Platform::ModifierKeys)
Q_DECLARE_METATYPE(std::vector<Tessaline::Platform::X11Coordinates::ScreenScale>)

namespace {

bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

class GlobalInputTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_input.isAvailable());
        QCOMPARE(m_input.heldModifiers(), ModifierKeys());
    }

    void buttonsArriveWithTheirPlaceAndTarget()
    {
        QRasterWindow own;
        own.setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        own.setGeometry(300, 300, 200, 200);
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));

        QSignalSpy pressed(&m_input, &GlobalInput::buttonPressed);
        QSignalSpy released(&m_input, &GlobalInput::buttonReleased);
        QVERIFY(xdotool({"mousemove", "--sync", "100", "200", "click", "1"}));
        QTRY_COMPARE(pressed.count(), 1);
        QTRY_COMPARE(released.count(), 1);
        auto first = pressed.takeFirst().first().value<ButtonEvent>();
        QCOMPARE(first.button, MouseButton::left);
        QCOMPARE(first.position, QPointF(100, 200));
        QVERIFY(!first.onOwnWindow);

        // Scrolling is not a button; the right button is (and comes after the
        // scrolls, so they would have been reported by then).
        QVERIFY(xdotool({"mousemove", "--sync", "400", "350", "click", "4", "click", "5", "click", "3"}));
        QTRY_COMPARE(released.count(), 2);
        QCOMPARE(pressed.count(), 1);
        const auto right = pressed.takeFirst().first().value<ButtonEvent>();
        QCOMPARE(right.button, MouseButton::right);
        QCOMPARE(right.number, 3);
        QCOMPARE(right.position, QPointF(400, 350));
        // The press went to one of this application's windows.
        QVERIFY(right.onOwnWindow);
    }

    // A press is reported where it happened, even when the pointer has moved
    // on before the hub could ask the server anything.
    void aPressKeepsThePlaceWhereItHappened()
    {
        Tessaline::Testing::XTestDevices devices;
        QSignalSpy pressed(&m_input, &GlobalInput::buttonPressed);
        QSignalSpy released(&m_input, &GlobalInput::buttonReleased);
        devices.moveTo(500, 400);
        devices.grabServer(true);
        devices.button(1, true);
        devices.moveTo(520, 410);
        devices.button(1, false);
        devices.moveTo(900, 800);
        devices.grabServer(false);
        QTRY_COMPARE(released.count(), 1);
        QCOMPARE(pressed.count(), 1);
        const auto press = pressed.takeFirst().first().value<ButtonEvent>();
        QCOMPARE(press.position, QPointF(500, 400));
        // And where the pointer was once the hub could ask.
        QCOMPARE(press.currentPosition, QPointF(900, 800));
        QCOMPARE(released.takeFirst().first().value<ButtonEvent>().position, QPointF(520, 410));
    }

    void keysAndModifiersKeepLeftAndRightApart()
    {
        Tessaline::Testing::XTestDevices devices;
        QSignalSpy keys(&m_input, &GlobalInput::keyPressed);
        QSignalSpy modifiers(&m_input, &GlobalInput::modifiersChanged);
        devices.key(0xffe1, true); // Shift_L
        QTRY_COMPARE(modifiers.count(), 1);
        QCOMPARE(modifiers.at(0).first().value<ModifierKeys>(), ModifierKeys(ModifierKey::leftShift));
        QCOMPARE(modifiers.at(0).at(2).value<ModifierKeys>(), ModifierKeys(ModifierKey::leftShift));
        devices.key(0xffe4, true); // Control_R
        // The server's key map answers at once, before the event reaches
        // the application.
        QVERIFY(m_input.isKeyDown(ModifierKey::rightControl));
        QCOMPARE(m_input.heldModifiers(), ModifierKeys(ModifierKey::leftShift));
        QVERIFY(!m_input.isKeyDown(ModifierKey::leftControl));
        QTRY_COMPARE(modifiers.count(), 2);
        QCOMPARE(modifiers.at(1).at(2).value<ModifierKeys>(), ModifierKeys(ModifierKey::rightControl));
        QCOMPARE(m_input.heldModifiers(), ModifierKey::leftShift | ModifierKey::rightControl);
        devices.key(0xff1b, true); // Escape
        devices.key(0xff1b, false);
        QTRY_COMPARE(keys.count(), 3);
        const auto escape = keys.at(2).first().value<KeyEvent>();
        QCOMPARE(escape.key, int(Qt::Key_Escape));
        QCOMPARE(escape.modifiers, ModifierKey::leftShift | ModifierKey::rightControl);
        QVERIFY(!escape.isRepeat);
        devices.key(0xffe4, false);
        QVERIFY(!m_input.isKeyDown(ModifierKey::rightControl));
        devices.key(0xffe1, false);
        QTRY_COMPARE(m_input.heldModifiers(), ModifierKeys());
        QCOMPARE(modifiers.count(), 4);

        // The Menu key stands in for the function key.
        modifiers.clear();
        devices.key(0xff67, true);
        QTRY_COMPARE(m_input.heldModifiers(), ModifierKeys(ModifierKey::menu));
        devices.key(0xff67, false);
        QTRY_COMPARE(modifiers.count(), 2);
    }

    void pointerMotionIsReportedWhileSomeoneListens()
    {
        Tessaline::Testing::XTestDevices devices;
        QSignalSpy moved(&m_input, &GlobalInput::pointerMoved);
        QTRY_VERIFY_WITH_TIMEOUT((devices.moveTo(700, 500 + int(moved.count() % 2)), !moved.isEmpty()), 5000);
        devices.moveTo(710, 520);
        QTRY_COMPARE(moved.last().first().toPointF(), QPointF(710, 520));
    }

    void nativePointsMapToLogicalOnesByTheirScreen_data()
    {
        using X11Coordinates::ScreenScale;
        QTest::addColumn<std::vector<ScreenScale>>("screens");
        QTest::addColumn<QPointF>("native");
        QTest::addColumn<QPointF>("logical");
        const std::vector<ScreenScale> single{{QRect(0, 0, 1920, 1080), 1}};
        const std::vector<ScreenScale> doubled{{QRect(0, 0, 1512, 982), 2}, {QRect(1512, 0, 1920, 1080), 1}};
        QTest::newRow("unscaled") << single << QPointF(100, 200) << QPointF(100, 200);
        QTest::newRow("a 2x laptop") << doubled << QPointF(1600, 40) << QPointF(800, 20);
        // Qt keeps each screen's top-left corner in place and scales from there.
        QTest::newRow("the 1x screen beside it") << doubled << QPointF(1600 + 1512, 40) << QPointF(3112, 40);
    }

    void nativePointsMapToLogicalOnesByTheirScreen()
    {
        QFETCH(std::vector<X11Coordinates::ScreenScale>, screens);
        QFETCH(QPointF, native);
        QFETCH(QPointF, logical);
        QCOMPARE(X11Coordinates::logicalFromNative(native, screens), logical);
    }

    void regionsCoverWholeDevicePixels()
    {
        QCOMPARE(X11Coordinates::toDevicePixels(QRectF(487.5, 0, 185, 32), 1), QRect(487, 0, 186, 32));
        QCOMPARE(X11Coordinates::toDevicePixels(QRectF(487.5, 0, 185, 32), 2), QRect(975, 0, 370, 64));
        QVERIFY(X11Coordinates::toDevicePixels(QRectF(), 2).isEmpty());
    }

private:
    X11GlobalInput m_input;
};

QTEST_MAIN(GlobalInputTest)
#include "GlobalInputTest.moc"
