#include "ManualClock.h"
#include "ScriptedUpdateFramework.h"
#include "Tessaline/Features/Updates/OnboardingUpdater.h"

#include <QTest>

using namespace Tessaline;
using Choice = UpdateFramework::Choice;
using Phase = OnboardingUpdater::Phase;

namespace {

UpdateFramework::Item update(bool informationOnly = false)
{
    return {QStringLiteral("2.0"), QStringLiteral("200"), QUrl(QStringLiteral("https://tessaline.example/releases")),
            informationOnly};
}

// The updater started over the scripted framework, its check running.
struct Run
{
    Testing::ManualClock clock;
    Testing::ScriptedUpdateFramework framework;
    OnboardingUpdater updater{framework, clock};
    int checkCancels = 0;
    int downloadCancels = 0;

    Run()
    {
        updater.start();
        driver().showUserInitiatedUpdateCheck([this] { ++checkCancels; });
    }

    UpdateFramework::UserDriver &driver() { return *framework.plain->driver; }

    // The update is found; the driver's answer.
    Choice find(bool informationOnly = false)
    {
        Choice answer = Choice::skip;
        driver().showUpdateFound(update(informationOnly), [&answer](Choice choice) { answer = choice; });
        return answer;
    }

    void startDownload(std::uint64_t length)
    {
        driver().showDownloadInitiated([this] { ++downloadCancels; });
        driver().showDownloadDidReceiveExpectedContentLength(length);
    }
};

} // namespace

class OnboardingUpdaterTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void withoutAFeedItIsDoneAtOnce()
    {
        Testing::ManualClock clock;
        Testing::ScriptedUpdateFramework framework;
        int launches = 0;
        OnboardingUpdater updater(framework, clock, [] { return false; }, [&launches](OnboardingUpdater &) {
            ++launches;
            return true;
        });
        updater.start();
        QCOMPARE(updater.phase(), Phase(OnboardingUpdater::Done{}));
        QCOMPARE(launches, 0);
        // Done is final.
        updater.start();
        QCOMPARE(launches, 0);
        QCOMPARE(updater.phase(), Phase(OnboardingUpdater::Done{}));
    }

    void theBuiltInLaunchChecksWithAPlainUpdaterOnce()
    {
        Run run;
        QCOMPARE(run.updater.phase(), Phase(OnboardingUpdater::Checking{}));
        QCOMPARE(run.framework.updatersMade, 1);
        QCOMPARE(run.framework.plain->starts, 1);
        QCOMPARE(run.framework.plain->checks, 1);
        // No update: done, and the framework is answered.
        bool acknowledged = false;
        run.driver().showUpdateNotFound({1001, QString()}, [&acknowledged] { acknowledged = true; });
        QVERIFY(acknowledged);
        QCOMPARE(run.updater.phase(), Phase(OnboardingUpdater::Done{}));
        run.updater.start();
        QCOMPARE(run.framework.updatersMade, 1);
    }

    void anUpdaterThatCannotStartEndsTheRun()
    {
        Testing::ManualClock clock;
        Testing::ScriptedUpdateFramework framework;
        framework.plainStartFailure = UpdateFramework::Error{3002, QStringLiteral("No update feed is configured.")};
        OnboardingUpdater updater(framework, clock);
        updater.start();
        QCOMPARE(updater.phase(), Phase(OnboardingUpdater::Done{}));
        QCOMPARE(framework.plain->checks, 0);
        clock.advance(std::chrono::seconds(60));
        QCOMPARE(updater.phase(), Phase(OnboardingUpdater::Done{}));
    }

    void anInformationOnlyUpdateIsDismissed()
    {
        Run run;
        QCOMPARE(run.find(true), Choice::dismiss);
        QCOMPARE(run.updater.phase(), Phase(OnboardingUpdater::Done{}));
    }

    void aCheckWithoutAnswerTimesOutAfterTwelveSeconds()
    {
        Run run;
        run.clock.advance(seconds(11.9));
        QCOMPARE(run.updater.phase(), Phase(OnboardingUpdater::Checking{}));
        QCOMPARE(run.checkCancels, 0);
        run.clock.advance(seconds(0.1));
        QCOMPARE(run.checkCancels, 1);
        QCOMPARE(run.updater.phase(), Phase(OnboardingUpdater::Done{}));
        // A found report after the end is turned away.
        QCOMPARE(run.find(), Choice::dismiss);
    }

    void aFoundUpdateDownloadsAndShowsItsProgress()
    {
        Run run;
        QCOMPARE(run.find(), Choice::install);
        QCOMPARE(run.updater.version(), std::optional(QStringLiteral("2.0")));
        QCOMPARE(run.updater.phase(), Phase(OnboardingUpdater::Downloading{}));
        // Found in time: the check's time-out no longer applies.
        run.clock.advance(std::chrono::seconds(13));
        QCOMPARE(run.updater.phase(), Phase(OnboardingUpdater::Downloading{}));

        run.startDownload(1000);
        QCOMPARE(run.updater.phase(), Phase(OnboardingUpdater::Downloading{0.0}));
        run.driver().showDownloadDidReceiveData(250);
        QCOMPARE(run.updater.phase(), Phase(OnboardingUpdater::Downloading{0.25}));
        // More than announced is still all of it.
        run.driver().showDownloadDidReceiveData(900);
        QCOMPARE(run.updater.phase(), Phase(OnboardingUpdater::Downloading{1.0}));
    }

    void withoutALengthTheFractionStaysUnknown()
    {
        Run run;
        run.find();
        run.startDownload(0);
        run.driver().showDownloadDidReceiveData(500);
        QCOMPARE(run.updater.phase(), Phase(OnboardingUpdater::Downloading{}));
    }

    void onlyThirtySecondsWithoutDataGiveTheDownloadUp()
    {
        Run run;
        run.find();
        run.startDownload(10000);
        // Steady progress keeps it going however long it takes.
        for (int i = 0; i < 10; ++i) {
            run.clock.advance(std::chrono::seconds(29));
            run.driver().showDownloadDidReceiveData(100);
        }
        QCOMPARE(run.updater.phase(), Phase(OnboardingUpdater::Downloading{0.1}));
        run.clock.advance(std::chrono::seconds(29));
        QCOMPARE(run.downloadCancels, 0);
        run.clock.advance(std::chrono::seconds(1));
        QCOMPARE(run.downloadCancels, 1);
        QCOMPARE(run.checkCancels, 1);
        QCOMPARE(run.updater.phase(), Phase(OnboardingUpdater::Done{}));
    }

    void anInstallationUnderWayIsLeftToTheFramework()
    {
        Run run;
        run.find();
        run.startDownload(100);
        run.driver().showDownloadDidReceiveData(100);
        run.driver().showDownloadDidStartExtractingUpdate();
        QCOMPARE(run.updater.phase(), Phase(OnboardingUpdater::Installing{}));
        Choice answer = Choice::skip;
        run.driver().showReadyToInstallAndRelaunch([&answer](Choice choice) { answer = choice; });
        QCOMPARE(answer, Choice::install);
        // Neither a dismissal nor an error ends it now, nor the stall watch.
        run.driver().dismissUpdateInstallation();
        run.driver().showUpdaterError({2001, QString()}, [] {});
        run.clock.advance(std::chrono::minutes(5));
        QCOMPARE(run.updater.phase(), Phase(OnboardingUpdater::Installing{}));
        QCOMPARE(run.downloadCancels, 0);
    }

    void theGateLetsOnlyItsOneCheckThrough_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("finishedFirst");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("the user-initiated check while checking") << 0 << false << true;
        QTest::newRow("a scheduled background check") << 1 << false << false;
        QTest::newRow("an information-only check") << 2 << false << false;
        QTest::newRow("a second check after the first ended") << 0 << true << false;
    }

    void theGateLetsOnlyItsOneCheckThrough()
    {
        QFETCH(int, kind);
        QFETCH(bool, finishedFirst);
        QFETCH(bool, allowed);
        Run run;
        if (finishedFirst)
            run.updater.finish();
        UpdateFramework::Delegate &gate = *run.framework.plain->delegate;
        QVERIFY(!gate.shouldPromptForPermissionToCheck());
        const auto refusal = gate.mayPerformUpdateCheck(UpdateFramework::CheckKind(kind));
        QCOMPARE(!refusal, allowed);
        if (refusal) {
            QCOMPARE(refusal->code, 1001);
            QCOMPARE(refusal->localizedDescription, QStringLiteral("Onboarding checks for updates only once."));
        }
    }

    void theDriverAsksForAutomaticChecksWithoutTheProfile()
    {
        Run run;
        std::optional<UpdateFramework::PermissionResponse> response;
        run.driver().showUpdatePermissionRequest([&response](UpdateFramework::PermissionResponse answer) { response = answer; });
        QVERIFY(response);
        QVERIFY(response->automaticUpdateChecks);
        QVERIFY(!response->sendSystemProfile);
    }
};

QTEST_GUILESS_MAIN(OnboardingUpdaterTest)
#include "OnboardingUpdaterTest.moc"
