// The launch splash's timeline on a manual clock: the end of the clip closes
// it half a second later, only the first report counts, the fallback ends a
// splash whose clip never reports, and an earlier splash's fallback never
// ends a later one.
#include "ManualClock.h"
#include "Tessaline/Features/Onboarding/PermissionsOnboarding.h"

#include <QSignalSpy>
#include <QTest>

using namespace Tessaline;
using namespace Tessaline::Testing;
using namespace std::chrono_literals;

class LaunchSplashTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theClipsEndClosesTheSplashHalfASecondLater()
    {
        ManualClock clock;
        PermissionsOnboarding splash(clock);
        QSignalSpy finished(&splash, &PermissionsOnboarding::launchSplashPlaybackFinishedChanged);
        splash.showLaunchSplash();
        QVERIFY(splash.isActive());
        QCOMPARE(splash.stage(), OnboardingStage::splash);
        QVERIFY(!splash.launchSplashPlaybackFinished());
        clock.advance(1800ms);
        splash.splashPlaybackDidFinish();
        QVERIFY(splash.launchSplashPlaybackFinished());
        // Repeated reports change nothing.
        splash.splashPlaybackDidFinish();
        QCOMPARE(finished.size(), 1);
        clock.advance(499ms);
        QVERIFY(splash.isActive());
        clock.advance(1ms);
        QVERIFY(!splash.isActive());
        // The fallback after a normal end changes nothing; a late report
        // neither.
        clock.advance(5s);
        splash.splashPlaybackDidFinish();
        QVERIFY(!splash.isActive());
        QVERIFY(splash.launchSplashPlaybackFinished());
        QCOMPARE(finished.size(), 1);
    }

    void theFallbackEndsASilentClip()
    {
        ManualClock clock;
        PermissionsOnboarding splash(clock);
        splash.showLaunchSplash();
        clock.advance(PermissionsOnboarding::launchSplashFallback - 1ms);
        QVERIFY(!splash.launchSplashPlaybackFinished());
        clock.advance(1ms);
        QVERIFY(splash.launchSplashPlaybackFinished());
        QVERIFY(splash.isActive());
        clock.advance(PermissionsOnboarding::launchSplashCloseDelay);
        QVERIFY(!splash.isActive());
    }

    void anEarlierSplashsFallbackNeverEndsALaterOne()
    {
        ManualClock clock;
        PermissionsOnboarding splash(clock);
        splash.showLaunchSplash();
        clock.advance(1s);
        splash.splashPlaybackDidFinish();
        clock.advance(2s);
        QVERIFY(!splash.isActive());
        // A second splash 3 s after the first: the first one's fallback (at
        // 5 s) must leave it playing.
        splash.showLaunchSplash();
        QVERIFY(!splash.launchSplashPlaybackFinished());
        clock.advance(2500ms);
        QVERIFY(!splash.launchSplashPlaybackFinished());
        QVERIFY(splash.isActive());
        clock.advance(2500ms);
        QVERIFY(splash.launchSplashPlaybackFinished());
    }

    void aSplashShownWhileTheLastOneClosesStaysOpen()
    {
        ManualClock clock;
        PermissionsOnboarding splash(clock);
        splash.showLaunchSplash();
        splash.splashPlaybackDidFinish();
        clock.advance(200ms);
        splash.showLaunchSplash();
        clock.advance(400ms);
        QVERIFY(splash.isActive());
        QVERIFY(!splash.launchSplashPlaybackFinished());
    }
};

QTEST_GUILESS_MAIN(LaunchSplashTest)
#include "LaunchSplashTest.moc"
