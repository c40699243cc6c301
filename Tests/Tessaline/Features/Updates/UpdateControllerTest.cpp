#include "ManualClock.h"
#include "RecordingAnalyticsSink.h"
#include "ScriptedUpdateFramework.h"
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Core/PreferencesStore.h"
#include "Tessaline/Features/Updates/UpdateController.h"

#include <QSignalSpy>
#include <QTest>

using namespace Tessaline;
using Framework = Testing::ScriptedUpdateFramework;
using Error = UpdateFramework::Error;

namespace {

// The controller over a scripted framework, with its product events.
struct World
{
    Testing::ManualClock clock;
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    std::shared_ptr<Testing::RecordingAnalyticsSink::Log> log;
    std::unique_ptr<ProductAnalytics> analytics;
    Framework framework;

    World()
    {
        auto sink = std::make_unique<Testing::RecordingAnalyticsSink>();
        log = sink->log;
        analytics = std::make_unique<ProductAnalytics>(defaults, clock, ProductAnalytics::Services{}, std::move(sink));
    }

    [[nodiscard]] std::unique_ptr<UpdateController> controller(bool startAutomatically = false)
    {
        return std::make_unique<UpdateController>(framework, *analytics, clock, startAutomatically);
    }

    // The "outcome" of each "App Update Result" recorded so far.
    [[nodiscard]] QStringList outcomes() const
    {
        QStringList found;
        for (const auto &call : log->tracked())
            if (call.text == QLatin1String("App Update Result"))
                found << call.properties.value(QStringLiteral("outcome")).toString();
        return found;
    }
};

UpdateFramework::Item item(const QString &version)
{
    return {version, QStringLiteral("200"), QUrl(QStringLiteral("https://tessaline.example/releases")), true};
}

} // namespace

Q_DECLARE_METATYPE(UpdateController::Status)

class UpdateControllerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void onlyAValidFeedCounts_data()
    {
        QTest::addColumn<QString>("feed");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("configured");
        const QString key = QStringLiteral("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=");
        QTest::newRow("https with a key") << "https://updates.example.com/feed.json" << key << true;
        QTest::newRow("http to loopback") << "http://127.0.0.1:8123/feed.json" << key << true;
        QTest::newRow("no feed") << "" << key << false;
        QTest::newRow("no key") << "https://updates.example.com/feed.json" << "" << false;
        QTest::newRow("plain http elsewhere") << "http://updates.example.com/feed.json" << key << false;
        QTest::newRow("a key of 43 characters") << "https://updates.example.com/feed.json" << key.left(43) << false;
        QTest::newRow("a key that is not Base64")
            << "https://updates.example.com/feed.json" << QStringLiteral("*").repeated(43) + QLatin1Char('=') << false;
    }

    void onlyAValidFeedCounts()
    {
        QFETCH(QString, feed);
        QFETCH(QString, key);
        QFETCH(bool, configured);
        World w;
        w.framework.bundleValue.feedURL = feed;
        w.framework.bundleValue.publicKey = key;
        const auto updates = w.controller(true);
        QCOMPARE(updates->isConfigured(), configured);
        QCOMPARE(updates->controller() != nullptr, configured);
        QCOMPARE(w.framework.controllersMade, configured ? 1 : 0);
        // Started at once when asked to, and only with a feed.
        QCOMPARE(updates->hasStarted(), configured);

        updates->checkForUpdates();
        QCOMPARE(updates->status(), configured ? UpdateController::Status(UpdateController::Checking{})
                                               : UpdateController::Status(UpdateController::Idle{}));
        if (configured)
            QCOMPARE(w.framework.standard->checks, 1);
    }

    void theUpdaterStartsOnce()
    {
        World w;
        const auto updates = w.controller();
        QCOMPARE(w.framework.standard->startUpdaterCalls, 0);
        updates->start();
        updates->start();
        updates->checkForUpdates();
        QCOMPARE(w.framework.standard->startUpdaterCalls, 1);
        QVERIFY(updates->hasStarted());
    }

    void aCheckInProgressStartsNothingMore()
    {
        World w;
        const auto updates = w.controller();
        updates->checkForUpdates();
        QCOMPARE(w.framework.standard->checks, 1);
        w.framework.standard->scripted.canCheck = false;
        updates->checkForUpdates();
        QCOMPARE(w.framework.standard->checks, 1);
        QCOMPARE(updates->status(), UpdateController::Status(UpdateController::Checking{}));
    }

    void eachReportMovesTheStatusAfterItsCallback_data()
    {
        QTest::addColumn<int>("report"); // 0 found, 1 not found, 2 abort
        QTest::addColumn<int>("code");
        QTest::addColumn<UpdateController::Status>("status");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("found") << 0 << 0 << UpdateController::Status(UpdateController::Found{"2.0"}) << "available";
        QTest::newRow("no update") << 1 << 0 << UpdateController::Status(UpdateController::UpToDate{}) << "up_to_date";
        QTest::newRow("aborted: no update found")
            << 2 << 1001 << UpdateController::Status(UpdateController::UpToDate{}) << "up_to_date";
        QTest::newRow("aborted: installation cancelled")
            << 2 << 4007 << UpdateController::Status(UpdateController::UpToDate{}) << "up_to_date";
        QTest::newRow("aborted: another failure")
            << 2 << 2001 << UpdateController::Status(UpdateController::Failed{"The update server couldn’t be reached."})
            << "failed";
    }

    void eachReportMovesTheStatusAfterItsCallback()
    {
        QFETCH(int, report);
        QFETCH(int, code);
        QFETCH(UpdateController::Status, status);
        QFETCH(QString, outcome);
        World w;
        const auto updates = w.controller();
        updates->checkForUpdates();
        UpdateFramework::Delegate &delegate = *w.framework.standardDelegate;
        switch (report) {
        case 0: delegate.didFindValidUpdate(item(QStringLiteral("2.0"))); break;
        case 1: delegate.didNotFindUpdate(Error{1001, QStringLiteral("You’re up to date.")}); break;
        default: delegate.didAbortWithError(Error{code, QStringLiteral("The update server couldn’t be reached.")}); break;
        }
        // The callback has returned before anything changes.
        QCOMPARE(updates->status(), UpdateController::Status(UpdateController::Checking{}));
        QTRY_COMPARE(updates->status(), status);
        QCOMPARE(w.outcomes(), QStringList{outcome});
    }

    void theFoundUpdateKeepsItsFirstDate()
    {
        World w;
        const auto updates = w.controller();
        updates->start();
        UpdateFramework::Delegate &delegate = *w.framework.standardDelegate;
        const QDateTime first = w.clock.wallNow();
        delegate.didFindValidUpdate(item(QStringLiteral("2.0")));
        QTRY_VERIFY(updates->available());
        QCOMPARE(*updates->available(), (UpdateController::Available{QStringLiteral("2.0"), first}));

        // The same version again, an hour on: still found when it first was.
        w.clock.advance(std::chrono::hours(1));
        delegate.didFindValidUpdate(item(QStringLiteral("2.0")));
        QCoreApplication::processEvents();
        QCOMPARE(updates->available()->foundAt, first);
        // Another version replaces it.
        delegate.didFindValidUpdate(item(QStringLiteral("2.1")));
        QTRY_COMPARE(updates->available()->version, QStringLiteral("2.1"));
        QCOMPARE(updates->available()->foundAt, w.clock.wallNow());

        // A failure keeps it, a check without an update clears it.
        delegate.didAbortWithError(Error{2001, QStringLiteral("The update server couldn’t be reached.")});
        QTRY_VERIFY(std::holds_alternative<UpdateController::Failed>(updates->status()));
        QVERIFY(updates->available());
        delegate.didNotFindUpdate(Error{1001, QString()});
        QTRY_VERIFY(!updates->available());
    }

    void theFrameworksOwnWindowTakesTheUpdateOver()
    {
        World w;
        const auto updates = w.controller();
        updates->start();
        w.framework.standardDelegate->didFindValidUpdate(item(QStringLiteral("2.0")));
        QTRY_VERIFY(updates->available());
        UpdateFramework::StandardUserDriverDelegate &driver = *w.framework.driverDelegate;
        driver.standardWillHandleShowingUpdate(false, item(QStringLiteral("2.0")));
        QVERIFY(updates->available());
        driver.standardWillHandleShowingUpdate(true, item(QStringLiteral("2.0")));
        QVERIFY(!updates->available());
    }

    void theDelegateAnswersTheFrameworksQuestions()
    {
        World w;
        const auto updates = w.controller();
        QVERIFY(!w.framework.standardDelegate->shouldPromptForPermissionToCheck());
        QVERIFY(w.framework.driverDelegate->supportsGentleScheduledUpdateReminders());
        // A scheduled check's update is reported, not shown.
        QVERIFY(!w.framework.driverDelegate->standardShouldHandleShowingScheduledUpdate(item("2.0"), true));
    }

    void theLastCheckComesFromTheUpdaterElseIsNow()
    {
        World w;
        const QDateTime earlier = w.clock.wallNow().addDays(-2);
        const auto updates = w.controller();
        updates->start();
        QVERIFY(!updates->lastChecked());
        w.framework.standardDelegate->didNotFindUpdate(Error{1001, QString()});
        QTRY_COMPARE(updates->lastChecked(), std::optional(w.clock.wallNow()));

        w.framework.standard->scripted.lastCheck = earlier;
        w.framework.standardDelegate->didFindValidUpdate(item(QStringLiteral("2.0")));
        QTRY_COMPARE(updates->lastChecked(), std::optional(earlier));
    }

    void observersHearBeforeEachChange()
    {
        World w;
        const auto updates = w.controller();
        QList<bool> checkingWhenTold;
        connect(updates.get(), &UpdateController::willChange, this, [&] {
            checkingWhenTold << std::holds_alternative<UpdateController::Checking>(updates->status());
        });
        updates->checkForUpdates();
        QCOMPARE(checkingWhenTold, QList<bool>{false});
    }

    void versionAndBuildComeFromTheBuild()
    {
        World w;
        auto updates = w.controller();
        QCOMPARE(updates->currentVersion(), QStringLiteral("1.2.0"));
        QCOMPARE(updates->buildNumber(), QStringLiteral("120"));
        w.framework.bundleValue.shortVersion.reset();
        w.framework.bundleValue.build.reset();
        QCOMPARE(updates->currentVersion(), QStringLiteral("—"));
        QCOMPARE(updates->buildNumber(), QStringLiteral("—"));
    }
};

QTEST_GUILESS_MAIN(UpdateControllerTest)
#include "UpdateControllerTest.moc"
