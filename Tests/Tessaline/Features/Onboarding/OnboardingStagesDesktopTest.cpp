// The windowed onboarding's stages built from the kit, on the test's X
// desktop with real X input (xdotool): the account signed in to the
// loopback backend, a click on an occupation stores it for the account, the
// pointer over the practice photograph lights its border, and the rewrite
// practice's field takes the keyboard with its text selected and sends what
// is typed to the onboarding. Screenshots in the test artifacts.
#include "../../Backend/BackendWorld.h"
#include "ProgramDesktop.h"

#include "FakeDesktopWindows.h"
#include "FakeDisplayProbe.h"
#include "FakePrivacyAccess.h"
#include "QmlRenderHarness.h"
#include "RecordingAnalyticsSink.h"

#include "Tessaline/Features/Onboarding/OnboardingAccount.h"
#include "Tessaline/Features/Onboarding/PermissionSetupHelper.h"
#include "Tessaline/Features/Onboarding/ProductOnboarding.h"

#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Tessaline_OnboardingPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_KitPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_MotionPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_WidgetsPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_IconsPlugin)

using namespace Tessaline;
using namespace Tessaline::Testing;
using namespace std::chrono_literals;

namespace {

struct Fixture : BackendWorld
{
    FakePrivacyAccess privacy;
    FakePrivacyPanes panes;
    FakeDesktopWindows windows;
    FakeDisplayProbe displays;
    std::unique_ptr<PermissionSetupHelper> helper;
    std::unique_ptr<ProductOnboarding> onboarding;
    OnboardingAccount account{auth};
    QmlRenderHarness harness;

    Fixture()
    {
        displays.screens = {FakeDisplayProbe::notchedLaptopScreen()};
        helper = std::make_unique<PermissionSetupHelper>(
            PermissionSetupHelper::Services{clock, privacy, panes, windows, displays});
        onboarding = std::make_unique<ProductOnboarding>(
            ProductOnboarding::Services{clock, defaults, analytics, privacy, panes, helper.get()});
        onboarding->setPreset(ProductOnboardingPreset::presetOne);
    }

    bool show()
    {
        harness.setInitialProperties({{QStringLiteral("onboarding"), QVariant::fromValue(onboarding.get())},
                                      {QStringLiteral("auth"), QVariant::fromValue(&account)}});
        return harness.loadSource(R"(
            import QtQuick
            import Tessaline.Onboarding
            ProductOnboardingView { width: 1200; height: 800 }
        )", 20000);
    }

    [[nodiscard]] QQuickItem *item(const QString &name) const
    {
        return findItem(qobject_cast<QQuickItem *>(harness.rootObject()), name);
    }

    // The centre of an item on the X screen.
    [[nodiscard]] QPoint onScreen(QQuickItem *target, QPointF at = {-1, -1}) const
    {
        const QPointF local = at.x() < 0 ? QPointF(target->width() / 2, target->height() / 2) : at;
        return harness.view()->mapToGlobal(target->mapToScene(local).toPoint());
    }

    bool moveTo(QPoint point)
    {
        return xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())});
    }
    bool clickAt(QPoint point)
    {
        return moveTo(point) && (QTest::qWait(150), xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    }
};

} // namespace

class OnboardingStagesDesktopTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aClickedOccupationIsStoredForTheAccount()
    {
        Fixture f;
        f.signIn(QStringLiteral("ada@example.com"));
        f.onboarding->setStageNamed(QStringLiteral("occupation"));
        QVERIFY2(f.show(), qPrintable(f.harness.errors()));
        QQuickItem *engineer = nullptr;
        QTRY_VERIFY((engineer = f.item(QStringLiteral("choice-engineer"))) != nullptr);
        QVERIFY(f.item(QStringLiteral("onboardingBackdrop")));
        QVERIFY(f.clickAt(f.onScreen(engineer)));
        QTRY_COMPARE(f.auth.profilePreferences().occupation, std::optional(ProfileOccupation::engineer));
        QTRY_VERIFY(!f.auth.isSynchronizingPreferences());
        QCOMPARE(f.backend.requests("PATCH", "/v1/auth/me").last().json(),
                 QJsonDocument::fromJson(R"({"occupation":"engineer"})").object());
        QTRY_VERIFY(engineer->property("selected").toBool());
        QmlRenderHarness::savePng(f.harness.grab(), QStringLiteral("onboarding-stage-occupation"));
    }

    void thePracticePhotographLightsUnderThePointer()
    {
        Fixture f;
        // The stage is shown to those who let Tessaline see the screen.
        f.privacy.statuses.insert(Platform::PrivacyAccess::Kind(int(ProductOnboardingAccess::screenRecording)),
                                  Platform::PrivacyAccess::Status::granted);
        f.onboarding->setStageNamed(QStringLiteral("pointAndAsk"));
        QCOMPARE(f.onboarding->stageName(), QStringLiteral("pointAndAsk"));
        QVERIFY2(f.show(), qPrintable(f.harness.errors()));
        QQuickItem *plant = nullptr;
        QTRY_VERIFY((plant = f.item(QStringLiteral("pointAndAskPlant"))) != nullptr);
        QVERIFY(f.moveTo(f.onScreen(plant)));
        QTRY_VERIFY(plant->property("hovering").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(plant->property("lit").toDouble() > 0.99, 3000);
        const QImage shot = f.harness.grab();
        QmlRenderHarness::savePng(shot, QStringLiteral("onboarding-stage-point-and-ask"));
        const QPoint edge = plant->mapToScene(QPointF(1, plant->height() / 2)).toPoint();
        const QRgb pixel = shot.pixel(edge);
        QVERIFY2(qRed(pixel) < 90 && qGreen(pixel) > 170 && qBlue(pixel) > 200,
                 qPrintable(QStringLiteral("%1, %2, %3").arg(qRed(pixel)).arg(qGreen(pixel)).arg(qBlue(pixel))));
    }

    void theRewriteFieldTakesTheKeyboardAndReportsItsSelection()
    {
        Fixture f;
        f.onboarding->setStageNamed(QStringLiteral("selectionRewrite"));
        f.onboarding->setPresented(true);
        QVERIFY2(f.show(), qPrintable(f.harness.errors()));
        QQuickItem *area = nullptr;
        QTRY_VERIFY((area = f.item(QStringLiteral("trainingTextArea"))) != nullptr);
        QCOMPARE(area->property("text").toString(), f.onboarding->rewritePracticeText());
        // 0.12 s after it was shown the field takes the keyboard and selects its text.
        f.clock.advance(120ms);
        QTRY_VERIFY(area->hasActiveFocus());
        const int length = int(f.onboarding->rewritePracticeText().size());
        QCOMPARE(area->property("selectionEnd").toInt() - area->property("selectionStart").toInt(), length);
        QTRY_VERIFY(f.onboarding->rewritePracticeSelection().has_value());
        QCOMPARE(f.onboarding->rewritePracticeSelection()->length, length);
        QmlRenderHarness::savePng(f.harness.grab(), QStringLiteral("onboarding-stage-rewrite"));
        // Typing replaces the selection; the onboarding's text follows.
        f.harness.view()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(f.harness.view()));
        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("Hi")}));
        QTRY_COMPARE(f.onboarding->rewritePracticeText(), QStringLiteral("Hi"));
    }
};

QTEST_MAIN(OnboardingStagesDesktopTest)
#include "OnboardingStagesDesktopTest.moc"
