// The launch splash's view on the test's X server: the star of the logo's
// clip shows once it has faded in, and the end of the clip closes the splash.
#include "ManualClock.h"
#include "QmlRenderHarness.h"
#include "Tessaline/Features/Onboarding/PermissionsOnboarding.h"

#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Tessaline_OnboardingPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_KitPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_MotionPlugin)

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

int lightPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) > 150)
                ++count;
    return count;
}

} // namespace

class LaunchSplashViewTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theLogoShowsAndItsEndClosesTheSplash()
    {
        QVERIFY2(!PermissionsOnboarding::launchLogoClip().isEmpty(), "the clip is in the resources");
        ManualClock clock;
        PermissionsOnboarding splash(clock);
        splash.showLaunchSplash();
        QmlRenderHarness harness;
        harness.setInitialProperties({{QStringLiteral("onboarding"), QVariant::fromValue(&splash)}});
        QVERIFY2(harness.loadSource(R"(
            import QtQuick
            import Tessaline.Onboarding
            Rectangle {
                required property PermissionsOnboarding onboarding
                width: 360; height: 120; color: "black"
                PermissionsOnboardingView { anchors.fill: parent; onboarding: parent.onboarding }
            }
        )"), qPrintable(harness.errors()));
        QImage frame;
        const bool shown = QTest::qWaitFor([&] {
            frame = harness.grab();
            return lightPixels(frame) > 200;
        }, 5000);
        QmlRenderHarness::savePng(frame, QStringLiteral("launch-splash-logo"));
        QVERIFY2(shown, "the star never showed");
        // The clip plays to its end and reports it.
        QTRY_VERIFY_WITH_TIMEOUT(splash.launchSplashPlaybackFinished(), 6000);
        QVERIFY(splash.isActive());
        clock.advance(PermissionsOnboarding::launchSplashCloseDelay);
        QVERIFY(!splash.isActive());
    }
};

QTEST_MAIN(LaunchSplashViewTest)
#include "LaunchSplashViewTest.moc"
