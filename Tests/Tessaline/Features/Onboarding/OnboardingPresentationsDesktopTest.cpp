// The two presentations drawn on the test's X desktop over the real
// onboarding, signed in to the loopback backend, on the manual clock: the
// narrated show reveals its stage over the dimmed wallpaper, a click on
// Continue (xdotool) fades it out, moves on and fades the next stage in;
// the wizard shows its progress and its music button, and holds Continue
// until the stage has what it needs. Screenshots in the
// test artifacts.
#include "../../Backend/BackendWorld.h"

#include "FakePrivacyAccess.h"
#include "QmlRenderHarness.h"

#include "Tessaline/Features/Onboarding/OnboardingAccount.h"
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

namespace {

bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

struct Fixture : BackendWorld
{
    FakePrivacyAccess privacy;
    FakePrivacyPanes panes;
    std::unique_ptr<ProductOnboarding> onboarding;
    OnboardingAccount account{auth};
    QmlRenderHarness harness;

    explicit Fixture(ProductOnboardingPreset preset)
    {
        onboarding = std::make_unique<ProductOnboarding>(
            ProductOnboarding::Services{clock, defaults, analytics, privacy, panes, nullptr});
        onboarding->setPreset(preset);
        onboarding->prepareForLaunch(true);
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

    [[nodiscard]] QPoint onScreen(QQuickItem *target) const
    {
        return harness.view()->mapToGlobal(target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }

    bool clickAt(QPoint point)
    {
        return xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())}) &&
               (QTest::qWait(150), xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    }
};

} // namespace

class OnboardingPresentationsDesktopTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theNarratedShowRevealsAndFadesBetweenStages()
    {
        Fixture f(ProductOnboardingPreset::presetTwo);
        f.signIn(QStringLiteral("ada@example.com"));
        f.onboarding->setStageNamed(QStringLiteral("occupation"));
        QVERIFY2(f.show(), qPrintable(f.harness.errors()));
        QQuickItem *stage = f.item(QStringLiteral("presetTwoStage"));
        QQuickItem *dimming = f.item(QStringLiteral("presetTwoDimming"));
        QVERIFY(stage && dimming);
        QCOMPARE(stage->opacity(), 0.0);
        QTRY_VERIFY(qAbs(dimming->opacity() - 0.87) < 0.01);
        QCOMPARE(stage->opacity(), 0.0);
        f.clock.advance(seconds(0.42));
        QTRY_COMPARE(stage->opacity(), 1.0);
        QmlRenderHarness::savePng(f.harness.grab(), QStringLiteral("onboarding-narrated-occupation"));

        QQuickItem *next = f.item(QStringLiteral("continue"));
        QVERIFY(next);
        QVERIFY(f.clickAt(f.onScreen(next)));
        QTRY_COMPARE(stage->opacity(), 0.0);
        QCOMPARE(f.onboarding->stageName(), QStringLiteral("occupation"));
        f.clock.advance(seconds(0.19));
        QCOMPARE(f.onboarding->stageName(), QStringLiteral("musicPreference"));
        f.clock.advance(seconds(0.07));
        QTRY_COMPARE(stage->opacity(), 1.0);
        QmlRenderHarness::savePng(f.harness.grab(), QStringLiteral("onboarding-narrated-music"));
    }

    void theWizardShowsItsProgressAndMusicButton()
    {
        Fixture f(ProductOnboardingPreset::presetOne);
        f.signIn(QStringLiteral("ada@example.com"));
        QVERIFY2(f.show(), qPrintable(f.harness.errors()));
        QQuickItem *progress = f.item(QStringLiteral("wizardProgress"));
        QVERIFY(progress && f.item(QStringLiteral("wizardMusicButton")));
        QVERIFY(!progress->isVisible());
        f.onboarding->setStageNamed(QStringLiteral("name"));
        QTRY_VERIFY(progress->isVisible());
        // Continue waits for a first name.
        QQuickItem *next = f.item(QStringLiteral("continue"));
        QVERIFY(next);
        QVERIFY(!next->isEnabled());
        f.onboarding->setFirstName(QStringLiteral("Ada"));
        QTRY_VERIFY(next->isEnabled());
        QmlRenderHarness::savePng(f.harness.grab(), QStringLiteral("onboarding-wizard-name"));
        QQuickItem *back = f.item(QStringLiteral("back"));
        QVERIFY(back);
        QVERIFY(f.clickAt(f.onScreen(back)));
        QTRY_COMPARE(f.onboarding->stageName(), QStringLiteral("welcome"));
        QTRY_VERIFY(!progress->isVisible());
    }
};

QTEST_MAIN(OnboardingPresentationsDesktopTest)
#include "OnboardingPresentationsDesktopTest.moc"
