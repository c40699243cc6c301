#include "FakeDesktopWindows.h"
#include "Tessaline/Notch/OverlaySpace.h"

#include <QGuiApplication>
#include <QTest>
#include <QWindow>

using namespace Tessaline;
using Client = Platform::WindowStackSnapshot::Client;

Q_DECLARE_METATYPE(Tessaline::Platform::WindowStackSnapshot)

class OverlaySpaceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void membersAreAddedOnceTheyHaveANumber()
    {
        Testing::FakeDesktopWindows desktop;
        OverlaySpace space(desktop);
        QVERIFY(space.isActive());
        QWindow panel;

        // Not created yet: no number, nothing recorded.
        space.add(panel);
        QVERIFY(space.members().isEmpty());
        QVERIFY(desktop.keepAboveCalls.isEmpty());

        panel.create();
        space.add(panel);
        space.add(panel);
        QCOMPARE(desktop.keepAboveCalls, QList<WId>{panel.winId()});
        QCOMPARE(space.members(), QSet<WId>{panel.winId()});

        space.remove(panel);
        space.remove(panel);
        QCOMPARE(desktop.stopKeepingAboveCalls, QList<WId>{panel.winId()});
        QVERIFY(space.members().isEmpty());
    }

    void onADesktopThatCannotKeepWindowsAboveNothingHappens()
    {
        Testing::FakeDesktopWindows desktop;
        desktop.keepsAbove = false;
        OverlaySpace space(desktop);
        // Decided at creation, for good.
        desktop.keepsAbove = true;
        QVERIFY(!space.isActive());
        QWindow panel;
        panel.create();
        space.add(panel);
        space.remove(panel);
        QVERIFY(desktop.keepAboveCalls.isEmpty() && desktop.stopKeepingAboveCalls.isEmpty());
        QVERIFY(space.members().isEmpty());
    }

    void fullScreenIsTheTopmostShownWindowOfTheCurrentDesktop_data()
    {
        QTest::addColumn<Platform::WindowStackSnapshot>("stack");
        QTest::addColumn<bool>("fullScreen");
        const auto client = [](std::optional<std::uint32_t> desktop, bool fullScreen, bool hidden) {
            Client made;
            made.desktop = desktop;
            made.isFullScreen = fullScreen;
            made.isHidden = hidden;
            return made;
        };
        const Client normal = client(1, false, false), fullOnOne = client(1, true, false),
                     fullOnTwo = client(2, true, false);
        const Client fullMinimised = client(1, true, true), sticky = client(std::nullopt, false, false);
        using Stack = Platform::WindowStackSnapshot;
        QTest::newRow("empty") << Stack{1, {}} << false;
        QTest::newRow("full screen on top") << Stack{1, {normal, fullOnOne}} << true;
        QTest::newRow("a normal window above it") << Stack{1, {fullOnOne, normal}} << false;
        QTest::newRow("full screen on another desktop") << Stack{1, {normal, fullOnTwo}} << false;
        QTest::newRow("minimised full screen") << Stack{1, {normal, fullMinimised}} << false;
        QTest::newRow("a window on all desktops above it") << Stack{1, {fullOnOne, sticky}} << false;
        QTest::newRow("no virtual desktops") << Stack{std::nullopt, {normal, fullOnTwo}} << true;
    }

    void fullScreenIsTheTopmostShownWindowOfTheCurrentDesktop()
    {
        QFETCH(Platform::WindowStackSnapshot, stack);
        QFETCH(bool, fullScreen);
        QCOMPARE(FullScreenSpaces::isShowingOne(stack), fullScreen);
        Testing::FakeDesktopWindows desktop;
        desktop.stack = stack;
        QCOMPARE(FullScreenSpaces::isShowingOne(desktop), fullScreen);
    }
};

QTEST_MAIN(OverlaySpaceTest)
#include "OverlaySpaceTest.moc"
