#include "FakeHaptics.h"
#include "ManualClock.h"
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Notch/NotchViewModel.h"
#include "Tessaline/Settings/SettingsStore.h"

#include <QSignalSpy>
#include <QTest>

using namespace Tessaline;
using Stance = NotchViewModel::Stance;

namespace {

struct Fixture
{
    Testing::ManualClock clock;
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    ProductAnalytics analytics{defaults, clock};
    Testing::FakeHaptics haptics;
    NotchViewModel model{defaults, clock, analytics, haptics};

    Fixture() { DefaultsKey::registerDefaults(defaults); }
    bool notchVisible() const { return analytics.surfaces().contains(QStringLiteral("notch")); }
};

enum class Holder { narration, appCatalog, quitFeedback };

} // namespace

class NotchViewModelTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startsClosedAtTheHousingSize()
    {
        Fixture f;
        QCOMPARE(f.model.stance(), Stance::resting);
        QCOMPARE(f.model.closedSize(), QSizeF(185, 32));
        QCOMPARE(f.model.drawnSize(), QSizeF(0, 0));
        QCOMPARE(f.model.visibleClosedWidth(), 0.0);
        QVERIFY(!f.model.openedAt());
        QVERIFY(!f.model.quitFeedback()->isPresented());
        // Until the view reports a drawn size, its users measure the closed size.
        QCOMPARE(f.model.effectiveSize(), QSizeF(185, 32));
        f.model.setDrawnSize(QSizeF(300, 0));
        QCOMPARE(f.model.effectiveSize(), QSizeF(185, 32));
    }

    void openingRecordsTheTimeAndTapsOnlyWhenItShould_data()
    {
        QTest::addColumn<Stance>("from");
        QTest::addColumn<bool>("silently");
        QTest::addColumn<bool>("clickToOpen");
        QTest::addColumn<bool>("records");
        QTest::addColumn<bool>("taps");
        QTest::newRow("loud from resting") << Stance::resting << false << false << true << true;
        QTest::newRow("loud with click-to-open") << Stance::resting << false << true << true << false;
        QTest::newRow("silent") << Stance::resting << true << false << true << false;
        QTest::newRow("loud from hinting") << Stance::hinting << false << false << true << true;
        QTest::newRow("loud when already open") << Stance::open << false << false << false << false;
    }

    void openingRecordsTheTimeAndTapsOnlyWhenItShould()
    {
        QFETCH(Stance, from);
        QFETCH(bool, silently);
        QFETCH(bool, clickToOpen);
        QFETCH(bool, records);
        QFETCH(bool, taps);
        Fixture f;
        f.defaults.setBool(DefaultsKey::clickToOpen, clickToOpen);
        if (from == Stance::open)
            f.model.open(true);
        else
            f.model.setStance(from);
        const auto before = f.model.openedAt();
        f.clock.advance(3s);

        QSignalSpy announced(&f.model, &NotchViewModel::stanceChanged);
        f.model.open(silently);

        QCOMPARE(f.model.stance(), Stance::open);
        QCOMPARE(announced.count(), 1); // also when it was open already
        QVERIFY(f.notchVisible());
        if (records)
            QCOMPARE(f.model.openedAt(), std::optional(f.clock.continuousNow()));
        else
            QCOMPARE(f.model.openedAt(), before);
        QCOMPARE(f.haptics.performed.size(), taps ? 1 : 0);
        if (taps)
            QCOMPARE(f.haptics.performed.first(),
                     std::pair(Platform::HapticPattern::alignment, Platform::HapticPerformanceTime::now));
    }

    void closingIsRefusedWhileSomethingHoldsTheNotch_data()
    {
        QTest::addColumn<Holder>("holder");
        QTest::addColumn<Stance>("stance");
        QTest::newRow("narration, open") << Holder::narration << Stance::open;
        QTest::newRow("app catalogue, open") << Holder::appCatalog << Stance::open;
        QTest::newRow("app catalogue, hinting") << Holder::appCatalog << Stance::hinting;
        QTest::newRow("quit feedback, open") << Holder::quitFeedback << Stance::open;
        QTest::newRow("quit feedback, hinting") << Holder::quitFeedback << Stance::hinting;
    }

    void closingIsRefusedWhileSomethingHoldsTheNotch()
    {
        QFETCH(Holder, holder);
        QFETCH(Stance, stance);
        Fixture f;
        if (stance == Stance::open)
            f.model.open(true);
        else
            f.model.setStance(stance);
        switch (holder) {
        case Holder::narration: f.model.setOnboardingNarrationActive(true); break;
        case Holder::appCatalog: f.model.setOnboardingAppCatalogActive(true); break;
        case Holder::quitFeedback: f.model.quitFeedback()->present(); break;
        }
        const bool visible = f.notchVisible();
        QSignalSpy announced(&f.model, &NotchViewModel::stanceChanged);

        f.model.close();

        QCOMPARE(f.model.stance(), holder == Holder::narration ? Stance::open : stance);
        QCOMPARE(f.notchVisible(), visible);
        QCOMPARE(announced.count(), 0);
    }

    void closingAClosedNotchReportsItAgain()
    {
        Fixture f;
        f.model.open(true);
        f.model.close();
        QVERIFY(!f.notchVisible());
        QSignalSpy announced(&f.model, &NotchViewModel::stanceChanged);
        f.model.close();
        QCOMPARE(announced.count(), 1);
        QCOMPARE(f.model.stance(), Stance::resting);
        QVERIFY(!f.notchVisible());
    }

    void narrationOpensAndClosesTheNotchOnce()
    {
        Fixture f;
        QSignalSpy announced(&f.model, &NotchViewModel::stanceChanged);
        f.model.setOnboardingNarrationActive(true);
        f.model.setOnboardingNarrationActive(true);
        QCOMPARE(announced.count(), 1);
        QCOMPARE(f.model.stance(), Stance::open);
        QVERIFY(f.haptics.performed.isEmpty()); // opened silently

        f.model.setOnboardingNarrationActive(false);
        QCOMPARE(f.model.stance(), Stance::resting);

        // Not narrating: clearing the flag again closes nothing.
        f.model.open(true);
        announced.clear();
        f.model.setOnboardingNarrationActive(false);
        QCOMPARE(f.model.stance(), Stance::open);
        QCOMPARE(announced.count(), 0);
    }

    void narrationEndingWhileTheAppCatalogueShowsKeepsTheNotchOpen()
    {
        Fixture f;
        f.model.setOnboardingNarrationActive(true);
        f.model.setOnboardingAppCatalogActive(true);
        f.model.setOnboardingNarrationActive(false);
        QVERIFY(!f.model.onboardingNarrationActive());
        QCOMPARE(f.model.stance(), Stance::open);
    }

    void viewReportsMoveTheSizesOnlyBeyondHalfAPoint_data()
    {
        QTest::addColumn<qreal>("delta");
        QTest::addColumn<bool>("taken");
        QTest::newRow("0.4 is jitter") << 0.4 << false;
        QTest::newRow("0.6 is a change") << 0.6 << true;
        QTest::newRow("-0.6 is a change") << -0.6 << true;
    }

    void viewReportsMoveTheSizesOnlyBeyondHalfAPoint()
    {
        QFETCH(qreal, delta);
        QFETCH(bool, taken);
        Fixture f;
        f.model.reportDrawnSize(QSizeF(185, 32));
        f.model.reportVisibleClosedWidth(185);
        QSignalSpy updated(&f.model, &NotchViewModel::drawnSizeUpdated);

        f.model.reportDrawnSize(QSizeF(185, 32 + delta));
        f.model.reportVisibleClosedWidth(185 + delta);

        QCOMPARE(f.model.drawnSize(), taken ? QSizeF(185, 32 + delta) : QSizeF(185, 32));
        QCOMPARE(f.model.visibleClosedWidth(), taken ? 185 + delta : 185.0);
        QCOMPARE(updated.count(), taken ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(NotchViewModelTest)
#include "NotchViewModelTest.moc"
