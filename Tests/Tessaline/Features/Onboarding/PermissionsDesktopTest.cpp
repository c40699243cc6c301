// The permissions as a user meets them on the X11 desktop: the guide panel
// beside another program's settings window under openbox, its "Turn on"
// clicked with xdotool against a real accessibility bus, and the narrated
// paragraph drawn with none, some and all of its permissions granted.
// Screenshots go to build/test-artifacts.
#include "DesktopPeers.h"
#include "FakePrivacyAccess.h"
#include "ManualClock.h"
#include "QmlRenderHarness.h"
#include "RecordingAnalyticsSink.h"
#include "Platform/Linux/DesktopPrivacyAccess.h"
#include "Platform/Linux/DesktopPrivacyPanes.h"
#include "Platform/Linux/QtDisplayProbe.h"
#include "Platform/Linux/X11DesktopWindows.h"
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Core/PreferencesStore.h"
#include "Tessaline/Features/Onboarding/PermissionSetupHelper.h"
#include "Tessaline/Features/Onboarding/ProductOnboarding.h"

#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Tessaline_OnboardingPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_KitPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_MotionPlugin)

using namespace Tessaline;
using namespace Tessaline::Testing;
using Kind = Platform::PrivacyAccess::Kind;
using Status = Platform::PrivacyAccess::Status;

namespace {

bool run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    const bool ok =
        process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (output)
        *output = process.readAllStandardOutput();
    return ok;
}

// Clicks at a global position as a mouse would.
bool click(QPointF global)
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(qRound(global.x())),
                                           QString::number(qRound(global.y())), QStringLiteral("click"),
                                           QStringLiteral("1")});
}

// Moves time one tracking pass at a time until `condition` holds.
template<typename Condition>
bool passUntil(ManualClock &clock, Condition condition, int timeoutMs = 10000)
{
    return QTest::qWaitFor([&] {
        clock.advance(PermissionSetupHelper::trackingInterval);
        return condition();
    }, timeoutMs);
}

QImage grabScreen(const QRect &area)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

// How much of a rectangle of an image is nearly white.
double whiteShare(const QImage &image, const QRect &area)
{
    int white = 0;
    int all = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            ++all;
            white += pixel.red() > 235 && pixel.green() > 235 && pixel.blue() > 235;
        }
    return all ? double(white) / all : 0;
}

} // namespace

class PermissionsDesktopTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void thePanelStandsBesideTheSettingsWindowAndFollowsIt()
    {
        ManualClock clock;
        FakePrivacyAccess privacy;
        FakePrivacyPanes panes;
        Platform::X11DesktopWindows windows;
        Platform::QtDisplayProbe displays(clock);
        PermissionSetupHelper helper({clock, privacy, panes, windows, displays});

        ForeignWindow settings;
        QVERIFY(settings.start(QStringLiteral("gnome-control-center"), QRect(200, 150, 700, 500)));
        QTRY_VERIFY(windows.settingsToolWindow().has_value());
        helper.show(PermissionSetupKind::accessibility);
        QVERIFY(QTest::qWaitForWindowExposed(helper.panel()));
        QVERIFY(helper.state()->showsArrow());
        QVERIFY(helper.state()->pointsLeft());

        // 14 to the right of the window's frame, its centre 210 below the frame's top.
        const auto besideFrame = [&] {
            const std::optional<QRectF> frame = windows.settingsToolWindow();
            return frame && helper.panel()->geometry() == QRect(qRound(frame->right()) + 14,
                                                               qRound(frame->top()) + 210 - 160, 280, 320);
        };
        QVERIFY(passUntil(clock, besideFrame));
        // The panel is on every desktop (openbox keeps no sticky state, only
        // the desktop "all").
        QByteArray desktop;
        QVERIFY(run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(helper.panel()->winId()),
                                              QStringLiteral("_NET_WM_DESKTOP")}, &desktop));
        QVERIFY2(desktop.trimmed().endsWith("= 4294967295"), desktop.constData());

        const QRect before = helper.panel()->geometry();
        const QRectF frameBefore = *windows.settingsToolWindow();
        QVERIFY(run(QStringLiteral("xdotool"),
                    {QStringLiteral("windowmove"), QString::fromLatin1(settings.window()), "500", "300"}));
        QTRY_VERIFY(windows.settingsToolWindow() != frameBefore);
        QVERIFY(passUntil(clock, [&] { return helper.panel()->geometry() != before && besideFrame(); }));
        const QPointF moved = windows.settingsToolWindow()->topLeft() - frameBefore.topLeft();
        QVERIFY(moved.x() > 200 && moved.y() > 100);
        QCOMPARE(QPointF(helper.panel()->geometry().topLeft() - before.topLeft()), moved);

        const QRect shown = helper.panel()->geometry().united(windows.settingsToolWindow()->toAlignedRect());
        QVERIFY(!QmlRenderHarness::savePng(grabScreen(shown.adjusted(-20, -20, 20, 20)),
                                           QStringLiteral("permission-guide-panel-beside-settings"))
                     .isEmpty());
    }

    void turningOnAssistiveTechnologiesGrantsAccessibilityAndTheButtonHidesThePanel()
    {
        AccessibilityBus bus;
        QVERIFY(bus.start());
        ManualClock clock;
        Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
        auto sink = std::make_unique<RecordingAnalyticsSink>();
        const auto log = sink->log;
        ProductAnalytics analytics(defaults, clock, ProductAnalytics::Services{}, std::move(sink));
        Platform::DesktopPrivacyAccess privacy(defaults, nullptr);
        Platform::DesktopPrivacyPanes panes(privacy);
        Platform::X11DesktopWindows windows;
        Platform::QtDisplayProbe displays(clock);
        PermissionSetupHelper helper({clock, privacy, panes, windows, displays});
        ProductOnboarding onboarding({clock, defaults, analytics, privacy, panes, &helper});

        onboarding.refreshAccess();
        QCOMPARE(onboarding.access(ProductOnboardingAccess::accessibility), ProductAccessState::unknown);
        QCOMPARE(onboarding.access(ProductOnboardingAccess::inputMonitoring), ProductAccessState::granted);
        QCOMPARE(onboarding.access(ProductOnboardingAccess::screenRecording), ProductAccessState::granted);

        // Asked for, refused at once: the panel explains the step.
        onboarding.request(ProductOnboardingAccess::accessibility);
        QTRY_VERIFY(helper.isPanelVisible());
        QVERIFY(QTest::qWaitForWindowExposed(helper.panel()));
        QCOMPARE(helper.state()->subtitle(), PermissionHelperState::accessibilitySubtitle);
        QCOMPARE(onboarding.access(ProductOnboardingAccess::accessibility), ProductAccessState::denied);
        // Without a settings window: 14 right of the screen's centre, 60 below its top.
        // (The window manager may report the placement after the exposure.)
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QTRY_COMPARE(helper.panel()->geometry().topLeft(),
                     QPoint(available.center().x() + 1 + 14, available.top() + 60));
        QVERIFY(!QmlRenderHarness::savePng(grabScreen(helper.panel()->geometry()),
                                           QStringLiteral("permission-guide-panel-accessibility"))
                     .isEmpty());

        auto *button = helper.panel()->rootObject()->findChild<QQuickItem *>(QStringLiteral("turnOnButton"));
        QVERIFY(button && button->isVisible());
        const QPointF centre = button->mapToGlobal(QPointF(button->width() / 2, button->height() / 2));
        QVERIFY(click(centre));
        // The next pass finds it granted and hides the panel.
        QTRY_VERIFY(privacy.status(Kind::accessibility) == Status::granted);
        QVERIFY(helper.isPanelVisible());
        clock.advance(PermissionSetupHelper::trackingInterval);
        QVERIFY(!helper.isPanelVisible());
        QVERIFY(!helper.isTracking());

        onboarding.refreshAccess();
        QCOMPARE(onboarding.access(ProductOnboardingAccess::accessibility), ProductAccessState::granted);
        QStringList results;
        for (const auto &call : log->tracked())
            if (call.text == u"Permission Result")
                results << call.properties.value(u"permission").toString() + u' '
                               + call.properties.value(u"outcome").toString();
        QCOMPARE(results, QStringList{"accessibility granted"});
    }

    void theParagraphShowsWhatIsGranted_data()
    {
        QTest::addColumn<QVariantMap>("access");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<bool>>("solid");
        QTest::newRow("none") << QVariantMap{} << QStringLiteral("permission-paragraph-none-granted")
                              << QList<bool>{false, false, false};
        QTest::newRow("some") << QVariantMap{{"microphone", "granted"}, {"speech", "granted"},
                                             {"inputMonitoring", "granted"}}
                              << QStringLiteral("permission-paragraph-some-granted") << QList<bool>{true, true, false};
        QTest::newRow("all") << QVariantMap{{"microphone", "granted"}, {"speech", "granted"},
                                            {"inputMonitoring", "granted"}, {"accessibility", "granted"}}
                             << QStringLiteral("permission-paragraph-all-granted") << QList<bool>{true, true, true};
    }

    void theParagraphShowsWhatIsGranted()
    {
        QFETCH(QVariantMap, access);
        QFETCH(QString, name);
        QFETCH(QList<bool>, solid);
        QmlRenderHarness harness;
        harness.setContextValue(QStringLiteral("grantedAccess"), access);
        QVERIFY2(harness.loadSource(R"(
            import QtQuick
            import Tessaline.Onboarding
            Rectangle {
                width: 1000; height: 420; color: "#101418"
                OnboardingPermissionParagraph {
                    objectName: "paragraph"
                    x: 40; y: 40; width: 900
                    darkBackground: true
                    access: grantedAccess
                }
            })"),
                 qPrintable(harness.errors()));
        const QImage frame = harness.grab();
        QVERIFY(!QmlRenderHarness::savePng(frame, name).isEmpty());
        const QStringList buttons{"Microphone & Speech", "Input Monitoring", "Accessibility"};
        for (qsizetype i = 0; i < buttons.size(); ++i) {
            auto *button = harness.rootObject()->findChild<QQuickItem *>(QStringLiteral("button_") + buttons[i]);
            QVERIFY2(button, qPrintable(buttons[i]));
            const QRectF area = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
            const double white = whiteShare(frame, area.toAlignedRect().adjusted(4, 4, -4, -4));
            // A granted pill is solid white behind dark text; the others let the backdrop through.
            QVERIFY2(solid[i] ? white > 0.6 : white < 0.2, qPrintable(buttons[i] + QString::number(white)));
            QCOMPARE(button->findChild<QQuickItem *>(QStringLiteral("leadingSymbol"))->isVisible(), !solid[i]);
        }
    }

    void theParagraphWrapsItsWordsAndButtonsToItsWidth()
    {
        QmlRenderHarness harness;
        QVERIFY2(harness.loadSource(R"(
            import QtQuick
            import Tessaline.Onboarding
            Rectangle {
                width: 460; height: 700; color: "white"
                OnboardingPermissionParagraph { objectName: "paragraph"; x: 20; y: 20; width: 420 }
            })"),
                 qPrintable(harness.errors()));
        auto *block = harness.rootObject()->findChild<QQuickItem *>(QStringLiteral("shortcutsBlock"));
        QVERIFY(block);
        QTRY_VERIFY(block->implicitWidth() > 420);
        const QList<QQuickItem *> children = block->childItems();
        QSet<qreal> lines;
        for (const QQuickItem *child : children) {
            if (child->inherits("QQuickRepeater"))
                continue;
            QVERIFY(child->x() >= 0);
            // Only a subview wider than the block may pass its edge.
            QVERIFY(child->x() + child->width() <= 420 || child->x() == 0);
            lines.insert(child->y() + child->height() / 2);
        }
        QVERIFY(lines.size() >= 3);
        QCOMPARE(block->height(), block->implicitHeight());
        QVERIFY(!QmlRenderHarness::savePng(harness.grab(), QStringLiteral("permission-paragraph-narrow")).isEmpty());
    }

    void pressingTheVoiceButtonRequestsMicrophoneThenSpeechOnce()
    {
        QmlRenderHarness harness;
        QVERIFY2(harness.loadSource(R"(
            import QtQuick
            import Tessaline.Onboarding
            Rectangle {
                id: root
                width: 1000; height: 420; color: "white"
                property var requests: []
                OnboardingPermissionParagraph {
                    x: 40; y: 40; width: 900
                    narrationTime: 4.0
                    highlightedPermission: "microphone"
                    onRequest: (kinds) => root.requests = root.requests.concat([kinds.join(",")])
                }
            })"),
                 qPrintable(harness.errors()));
        auto *button = harness.rootObject()->findChild<QQuickItem *>(QStringLiteral("button_Microphone & Speech"));
        QVERIFY(button);
        QVERIFY(QTest::qWaitForWindowExposed(harness.view()));
        QVERIFY(click(button->mapToGlobal(QPointF(button->width() / 2, button->height() / 2))));
        QTRY_COMPARE(harness.rootObject()->property("requests").toStringList(), QStringList{"microphone,speech"});
        QVERIFY(!QmlRenderHarness::savePng(harness.grab(), QStringLiteral("permission-paragraph-narrating")).isEmpty());
    }
};

int main(int argc, char *argv[])
{
    QGuiApplication application(argc, argv);
    PermissionsDesktopTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "PermissionsDesktopTest.moc"
