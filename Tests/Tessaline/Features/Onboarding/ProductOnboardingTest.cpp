// The onboarding's permissions: reading, the request walk with its product
// events, refusals that open the guide panel or a privacy place, the
// once-a-second monitor of the access stages. The desktop is faked; the
// guide panel is the real one.
#include "FakeDesktopWindows.h"
#include "FakeDisplayProbe.h"
#include "FakePrivacyAccess.h"
#include "ManualClock.h"
#include "RecordingAnalyticsSink.h"
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Core/PreferencesStore.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/Onboarding/PermissionSetupHelper.h"
#include "Tessaline/Features/Onboarding/ProductOnboarding.h"

#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Tessaline_OnboardingPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_KitPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_MotionPlugin)

using namespace Tessaline;
using namespace Tessaline::Testing;
using Access = ProductOnboardingAccess;
using State = ProductAccessState;
using Kind = Platform::PrivacyAccess::Kind;
using Status = Platform::PrivacyAccess::Status;

Q_DECLARE_METATYPE(QList<Tessaline::ProductOnboardingAccess>)

namespace {

Kind kindOf(Access access)
{
    return Kind(int(access));
}

struct Fixture
{
    ManualClock clock;
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    std::shared_ptr<RecordingAnalyticsSink::Log> log;
    std::unique_ptr<ProductAnalytics> analytics;
    FakePrivacyAccess privacy;
    FakePrivacyPanes panes;
    FakeDesktopWindows windows;
    FakeDisplayProbe displays;
    std::unique_ptr<PermissionSetupHelper> helper;
    std::unique_ptr<ProductOnboarding> onboarding;
    int presentations = 0;
    int statusChanges = 0;

    Fixture()
    {
        auto sink = std::make_unique<RecordingAnalyticsSink>();
        log = sink->log;
        analytics = std::make_unique<ProductAnalytics>(defaults, clock, ProductAnalytics::Services{}, std::move(sink));
        displays.screens = {FakeDisplayProbe::notchedLaptopScreen()};
        helper = std::make_unique<PermissionSetupHelper>(
            PermissionSetupHelper::Services{clock, privacy, panes, windows, displays});
        onboarding = std::make_unique<ProductOnboarding>(
            ProductOnboarding::Services{clock, defaults, *analytics, privacy, panes, helper.get()});
        onboarding->onRequestPresentation = [this] { ++presentations; };
        onboarding->onSetupStatusChanged = [this] { ++statusChanges; };
    }

    void set(Access access, Status status) { privacy.statuses.insert(kindOf(access), status); }

    // Requests the kinds and lets the walk run to its end.
    void walk(const QList<Access> &kinds)
    {
        onboarding->request(kinds);
        QCoreApplication::processEvents();
        clock.runPending();
        QCoreApplication::processEvents();
    }

    // The permission events, as "Permission Requested microphone" or
    // "Permission Result speech denied".
    [[nodiscard]] QStringList permissionEvents() const
    {
        QStringList events;
        for (const RecordingAnalyticsSink::Call &call : log->tracked()) {
            if (!call.text.startsWith(u"Permission "))
                continue;
            QString line = call.text + u' ' + call.properties.value(u"permission").toString();
            if (call.properties.contains(u"outcome"))
                line += u' ' + call.properties.value(u"outcome").toString();
            events << line;
        }
        return events;
    }

    [[nodiscard]] QList<Access> asked() const
    {
        QList<Access> kinds;
        for (const Kind kind : privacy.requested)
            kinds << Access(int(kind));
        return kinds;
    }
};

} // namespace

class ProductOnboardingTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyKindStartsUnknownAndIsReadWithoutAsking()
    {
        Fixture f;
        for (const Access access : allProductOnboardingAccess)
            QCOMPARE(f.onboarding->access(access), State::unknown);
        f.set(Access::microphone, Status::granted);
        f.set(Access::speech, Status::restricted);
        f.set(Access::accessibility, Status::granted);
        f.set(Access::calendar, Status::writeOnly);
        f.set(Access::files, Status::granted);
        QSignalSpy changed(f.onboarding.get(), &ProductOnboarding::accessChanged);
        f.onboarding->refreshAccess();
        QCOMPARE(f.onboarding->access(Access::microphone), State::granted);
        QCOMPARE(f.onboarding->access(Access::speech), State::denied);
        QCOMPARE(f.onboarding->access(Access::inputMonitoring), State::unknown);
        QCOMPARE(f.onboarding->access(Access::accessibility), State::granted);
        QCOMPARE(f.onboarding->access(Access::calendar), State::granted);
        // The files are never read.
        QCOMPARE(f.onboarding->access(Access::files), State::unknown);
        QVERIFY(f.privacy.requested.isEmpty());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(f.statusChanges, 1);
        // The views read the states by raw value.
        const QVariantMap shown = f.onboarding->accessByRawValue();
        QCOMPARE(shown.value(QStringLiteral("microphone")).toString(), QStringLiteral("granted"));
        QCOMPARE(shown.value(QStringLiteral("speech")).toString(), QStringLiteral("denied"));
        QCOMPARE(shown.size(), 7);
        // Nothing changed: nothing is announced.
        f.onboarding->refreshAccess();
        QCOMPARE(changed.size(), 1);
    }

    void theWalkSkipsGrantedKindsAndStopsAtTheFirstRefusal_data()
    {
        QTest::addColumn<QList<Access>>("kinds");
        QTest::addColumn<QList<Access>>("granted");
        QTest::addColumn<QList<Access>>("refused");
        QTest::addColumn<QList<Access>>("asked");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("panel");

        const QList<Access> core{Access::microphone, Access::speech, Access::accessibility, Access::inputMonitoring};
        QTest::newRow("speech refused after a granted microphone")
            << core << QList<Access>{Access::microphone} << QList<Access>{Access::speech}
            << QList<Access>{Access::speech}
            << QStringList{"Permission Requested speech", "Permission Result speech denied"} << QString();
        QTest::newRow("every kind granted on asking")
            << QList<Access>{Access::microphone, Access::speech} << QList<Access>{} << QList<Access>{}
            << QList<Access>{Access::microphone, Access::speech}
            << QStringList{"Permission Requested microphone", "Permission Result microphone granted",
                           "Permission Requested speech", "Permission Result speech granted"}
            << QString();
        QTest::newRow("already granted: nothing asked, nothing sent")
            << QList<Access>{Access::calendar} << QList<Access>{Access::calendar} << QList<Access>{}
            << QList<Access>{} << QStringList{} << QString();
        QTest::newRow("accessibility refused: the panel, no result yet")
            << core << QList<Access>{Access::microphone, Access::speech} << QList<Access>{Access::accessibility}
            << QList<Access>{Access::accessibility} << QStringList{"Permission Requested accessibility"}
            << QStringLiteral("accessibility");
        QTest::newRow("input monitoring refused: the panel")
            << QList<Access>{Access::inputMonitoring, Access::microphone} << QList<Access>{}
            << QList<Access>{Access::inputMonitoring} << QList<Access>{Access::inputMonitoring}
            << QStringList{"Permission Requested inputMonitoring"} << QStringLiteral("inputMonitoring");
        QTest::newRow("screen recording refused: the panel")
            << QList<Access>{Access::screenRecording} << QList<Access>{} << QList<Access>{Access::screenRecording}
            << QList<Access>{Access::screenRecording} << QStringList{"Permission Requested screenRecording"}
            << QStringLiteral("screenRecording");
        QTest::newRow("calendar refused: no result")
            << QList<Access>{Access::calendar, Access::files} << QList<Access>{} << QList<Access>{Access::calendar}
            << QList<Access>{Access::calendar} << QStringList{"Permission Requested calendar"} << QString();
    }

    void theWalkSkipsGrantedKindsAndStopsAtTheFirstRefusal()
    {
        QFETCH(QList<Access>, kinds);
        QFETCH(QList<Access>, granted);
        QFETCH(QList<Access>, refused);
        QFETCH(QList<Access>, asked);
        QFETCH(QStringList, events);
        QFETCH(QString, panel);
        Fixture f;
        for (const Access access : granted)
            f.set(access, Status::granted);
        for (const Access access : kinds)
            if (!granted.contains(access))
                f.privacy.answers.insert(kindOf(access), !refused.contains(access));

        f.walk(kinds);
        QCOMPARE(f.asked(), asked);
        QCOMPARE(f.permissionEvents(), events);
        for (const Access access : asked)
            QCOMPARE(f.onboarding->access(access), refused.contains(access) ? State::denied : State::granted);
        QCOMPARE(f.helper->isPanelVisible(), !panel.isEmpty());
        if (!panel.isEmpty())
            QCOMPARE(f.helper->state()->permissionName(), panel);
        // A first refusal opens no privacy place; the desktop's own kinds
        // open theirs with the panel.
        QCOMPARE(f.panes.anchors(), panel.isEmpty() ? QStringList() : QStringList{privacyAnchor(refused.first())});
        // The walk marks the user's interaction.
        QCOMPARE(f.analytics->lastInteraction().has_value(), !asked.isEmpty());
    }

    void aSecondRequestAfterARefusalOpensThePrivacyPlace_data()
    {
        QTest::addColumn<Access>("kind");
        QTest::addColumn<QString>("anchor");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("microphone") << Access::microphone << QStringLiteral("Privacy_Microphone")
                                    << QStringList{"Permission Requested microphone",
                                                   "Permission Result microphone denied"};
        QTest::newRow("speech") << Access::speech << QStringLiteral("Privacy_SpeechRecognition")
                                << QStringList{"Permission Requested speech", "Permission Result speech denied"};
        QTest::newRow("calendar") << Access::calendar << QStringLiteral("Privacy_Calendars")
                                  << QStringList{"Permission Requested calendar"};
    }

    // On this desktop the microphone's, speech's and calendars' places ask
    // the consent again: the user is asked a second time only after a no.
    void aSecondRequestAfterARefusalOpensThePrivacyPlace()
    {
        QFETCH(Access, kind);
        QFETCH(QString, anchor);
        QFETCH(QStringList, events);
        Fixture f;
        f.privacy.answers.insert(kindOf(kind), false);
        f.walk({kind});
        QCOMPARE(f.onboarding->access(kind), State::denied);
        QVERIFY(f.panes.opened.isEmpty());
        QCOMPARE(f.permissionEvents(), events);

        f.log->calls.clear();
        f.walk({kind});
        QCOMPARE(f.panes.anchors(), QStringList{anchor});
        QCOMPARE(f.permissionEvents(), events);
        // A refused consent keeps reading refused.
        f.onboarding->refreshAccess();
        QCOMPARE(f.onboarding->access(kind), State::denied);
        QVERIFY(!f.helper->isPanelVisible());
    }

    void aRefusedFilesRequestIsForgottenAtTheNextRefresh_data()
    {
        QTest::addColumn<bool>("listed");
        QTest::addColumn<ProductAccessState>("afterRefresh");
        QTest::newRow("granted stays") << true << State::granted;
        QTest::newRow("refused is forgotten") << false << State::unknown;
    }

    void aRefusedFilesRequestIsForgottenAtTheNextRefresh()
    {
        QFETCH(bool, listed);
        QFETCH(ProductAccessState, afterRefresh);
        Fixture f;
        f.privacy.answers.insert(Kind::files, listed);
        f.walk({Access::files});
        QCOMPARE(f.onboarding->access(Access::files), listed ? State::granted : State::denied);
        f.onboarding->refreshAccess();
        QCOMPARE(f.onboarding->access(Access::files), afterRefresh);
        f.onboarding->refreshAccess();
        QCOMPARE(f.onboarding->access(Access::files), afterRefresh);
        // Never denied before the next request: a refusal opens nothing.
        f.walk({Access::files});
        QVERIFY(f.panes.opened.isEmpty());
    }

    void aLaterGrantOfARefusedDesktopPermissionIsReportedOnce()
    {
        Fixture f;
        f.privacy.answers.insert(Kind::accessibility, false);
        f.walk({Access::accessibility});
        QCOMPARE(f.onboarding->access(Access::accessibility), State::denied);
        QCOMPARE(f.onboarding->analyticsPermissions(), QSet<Access>{Access::accessibility});
        // The desktop never reports a refusal: the next reading is unknown.
        f.onboarding->refreshAccess();
        QCOMPARE(f.onboarding->access(Access::accessibility), State::unknown);
        QCOMPARE(f.permissionEvents(), QStringList{"Permission Requested accessibility"});

        f.set(Access::accessibility, Status::granted);
        f.onboarding->refreshAccess();
        f.onboarding->refreshAccess();
        QCOMPARE(f.permissionEvents(),
                 (QStringList{"Permission Requested accessibility", "Permission Result accessibility granted"}));
        QVERIFY(f.onboarding->analyticsPermissions().isEmpty());
        // The refresh let the panel go with its permission.
        QVERIFY(!f.helper->isPanelVisible());
    }

    void theCoreFourBecomingGrantedOnTheAccessStageBringsTheOnboardingForwardOnce_data()
    {
        QTest::addColumn<bool>("presented");
        QTest::addColumn<ProductOnboardingStage>("stage");
        QTest::addColumn<int>("presentations");
        QTest::newRow("access stage") << true << ProductOnboardingStage::access << 1;
        QTest::newRow("another stage") << true << ProductOnboardingStage::screenAccess << 0;
        QTest::newRow("not presented") << false << ProductOnboardingStage::access << 0;
    }

    void theCoreFourBecomingGrantedOnTheAccessStageBringsTheOnboardingForwardOnce()
    {
        QFETCH(bool, presented);
        QFETCH(ProductOnboardingStage, stage);
        QFETCH(int, presentations);
        Fixture f;
        f.onboarding->setPresented(presented);
        f.onboarding->setStage(stage);
        f.set(Access::microphone, Status::granted);
        f.set(Access::speech, Status::granted);
        f.set(Access::inputMonitoring, Status::granted);
        f.onboarding->refreshAccess();
        QCOMPARE(f.presentations, 0);
        f.set(Access::accessibility, Status::granted);
        f.onboarding->refreshAccess();
        QCOMPARE(f.presentations, presentations);
        // Only the change counts.
        f.onboarding->refreshAccess();
        QCOMPARE(f.presentations, presentations);
    }

    void theMonitorRefreshesEverySecondAndEndsWithTheStage()
    {
        Fixture f;
        f.onboarding->setPresented(true);
        f.onboarding->setStage(ProductOnboardingStage::access);
        f.onboarding->monitorAccess();
        QVERIFY(f.onboarding->isMonitoringAccess());
        QCOMPARE(f.statusChanges, 1);
        f.clock.advance(seconds(0.99));
        QCOMPARE(f.statusChanges, 1);
        f.clock.advance(seconds(0.01));
        QCOMPARE(f.statusChanges, 2);
        f.set(Access::microphone, Status::granted);
        f.clock.advance(seconds(1));
        QCOMPARE(f.onboarding->access(Access::microphone), State::granted);
        // The screen-access stage keeps it going.
        f.onboarding->setStage(ProductOnboardingStage::screenAccess);
        f.clock.advance(seconds(1));
        QCOMPARE(f.statusChanges, 4);
        f.onboarding->setStage(ProductOnboardingStage::assistantHotkey);
        f.clock.advance(seconds(1));
        QVERIFY(!f.onboarding->isMonitoringAccess());
        f.clock.advance(seconds(5));
        QCOMPARE(f.statusChanges, 4);
        QCOMPARE(f.clock.pendingCount(), 0);
    }

    void aSecondMonitorReplacesTheFirst()
    {
        Fixture f;
        f.onboarding->setPresented(true);
        f.onboarding->setStage(ProductOnboardingStage::access);
        f.onboarding->monitorAccess();
        f.clock.advance(seconds(0.5));
        f.onboarding->monitorAccess();
        QCOMPARE(f.statusChanges, 2);
        f.clock.advance(seconds(2));
        // One refresh a second, not two.
        QCOMPARE(f.statusChanges, 4);
        f.onboarding->setPresented(false);
        f.clock.advance(seconds(1));
        QVERIFY(!f.onboarding->isMonitoringAccess());
    }

    void aRequestDismissesThePanelFirstAndTheViewsRequestByRawValue()
    {
        Fixture f;
        f.helper->show(PermissionSetupKind::inputMonitoring);
        QVERIFY(f.helper->isPanelVisible());
        f.privacy.answers.insert(Kind::microphone, true);
        f.privacy.answers.insert(Kind::speech, true);
        f.onboarding->request(QStringList{"microphone", "nothing", "speech"});
        // Dismissed at once; the walk itself runs from the event loop.
        QVERIFY(!f.helper->isPanelVisible());
        QVERIFY(f.privacy.requested.isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(f.asked(), (QList<Access>{Access::microphone, Access::speech}));
    }
};

QTEST_MAIN(ProductOnboardingTest)
#include "ProductOnboardingTest.moc"
