// The two presentations drawn on the test's X desktop over the real
// onboarding, signed in to the loopback backend, on the manual clock: the
// narrated show reveals its stage over the dimmed wallpaper, a click on
// Continue (xdotool) fades it out, moves on and fades the next stage in;
// the wizard shows its progress and its music button, and holds Continue
// until the stage has what it needs; the clips the stages show move, the
// light page's texts read at 4.5 : 1 or more, and the terms' links open
// their pages in the browser. Screenshots in the test artifacts.
#include "../../Backend/BackendWorld.h"
#include "ProgramDesktop.h"

#include "FakeGlobalInput.h"
#include "FakePrivacyAccess.h"
#include "QmlRenderHarness.h"

#include "Tessaline/Features/Onboarding/OnboardingAccount.h"
#include "Tessaline/Features/Onboarding/ProductOnboarding.h"

#include <QDesktopServices>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QScopeGuard>
#include <QtQml/qqmlextensionplugin.h>

#include <cmath>

Q_IMPORT_QML_PLUGIN(Tessaline_OnboardingPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_KitPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_MotionPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_WidgetsPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_IconsPlugin)

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

// The local voice models' set-up, stopped short of ready by a failed
// download.
class StalledDictationSetup : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isReady READ isReady CONSTANT)
    Q_PROPERTY(qint64 downloadedBytes READ downloadedBytes CONSTANT)
    Q_PROPERTY(qint64 totalBytes READ totalBytes CONSTANT)
    Q_PROPERTY(QString errorMessage READ errorMessage CONSTANT)
public:
    [[nodiscard]] bool isReady() const { return false; }
    [[nodiscard]] qint64 downloadedBytes() const { return 300; }
    [[nodiscard]] qint64 totalBytes() const { return 1000; }
    [[nodiscard]] QString errorMessage() const { return QStringLiteral("Couldn't prepare voice models."); }
    Q_INVOKABLE void prepare() {}
};

// The widest spread of grey within `area` of `frame`: text that can be read
// against what it stands on spreads far.
int greySpread(const QImage &frame, const QRect &area)
{
    int darkest = 255;
    int lightest = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const int grey = qGray(frame.pixel(x, y));
            darkest = std::min(darkest, grey);
            lightest = std::max(lightest, grey);
        }
    return lightest - darkest;
}

// The relative luminance of an sRGB pixel.
double luminance(QRgb pixel)
{
    const auto linear = [](int channel) {
        const double value = channel / 255.0;
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(pixel)) + 0.7152 * linear(qGreen(pixel)) + 0.0722 * linear(qBlue(pixel));
}

// The contrast ratio between the darkest and the lightest pixel of `area`:
// for a text, its ink against what it is drawn on.
double contrast(const QImage &frame, const QRect &area)
{
    double darkest = 1;
    double lightest = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const double value = luminance(frame.pixel(x, y));
            darkest = std::min(darkest, value);
            lightest = std::max(lightest, value);
        }
    return (lightest + 0.05) / (darkest + 0.05);
}

// How many pixels of `area` differ by more than a little between two frames.
int changedPixels(const QImage &before, const QImage &after, const QRect &area)
{
    int changed = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb a = before.pixel(x, y);
            const QRgb b = after.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) > 12 || std::abs(qGreen(a) - qGreen(b)) > 12 ||
                std::abs(qBlue(a) - qBlue(b)) > 12)
                ++changed;
        }
    return changed;
}

// The clip view playing `resourceName` under `root`.
QQuickItem *findVideo(QQuickItem *root, const QString &resourceName)
{
    if (!root)
        return nullptr;
    if (root->property("resourceName").toString() == resourceName && root->property("hasClip").isValid())
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findVideo(child, resourceName))
            return found;
    return nullptr;
}

// The visible text item under `root` that shows exactly `text`.
QQuickItem *findText(QQuickItem *root, const QString &text)
{
    if (!root || !root->isVisible())
        return nullptr;
    if (root->property("text").toString() == text && root->property("contentWidth").isValid())
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findText(child, text))
            return found;
    return nullptr;
}

// Takes the addresses the desktop's browser would be asked to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened << url; }
};

struct Fixture : BackendWorld
{
    FakePrivacyAccess privacy;
    FakePrivacyPanes panes;
    std::unique_ptr<ProductOnboarding> onboarding;
    OnboardingAccount account{auth};
    FakeGlobalInput input;
    QmlRenderHarness harness;

    explicit Fixture(ProductOnboardingPreset preset, const QString &localCalendarPlace = QStringLiteral("On this computer"))
    {
        ProductOnboarding::Services services{clock, defaults, analytics, privacy, panes, nullptr};
        services.localCalendarPlace = localCalendarPlace;
        onboarding = std::make_unique<ProductOnboarding>(std::move(services));
        onboarding->setPreset(preset);
        onboarding->prepareForLaunch(true);
    }

    bool show(QObject *dictationSetup = nullptr)
    {
        harness.setInitialProperties({{QStringLiteral("onboarding"), QVariant::fromValue(onboarding.get())},
                                      {QStringLiteral("auth"), QVariant::fromValue(&account)},
                                      {QStringLiteral("input"), QVariant::fromValue(static_cast<QObject *>(&input))},
                                      {QStringLiteral("dictationSetup"), QVariant::fromValue(dictationSetup)}});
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

    // Each stage of the narrated show drawn as its own screen: the title
    // the user reads and the control the stage is about.
    void everyNarratedStageShowsItsScreen_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("canContinue");
        QTest::newRow("welcome") << "welcome" << "" << "continue" << true;
        QTest::newRow("name") << "name" << "Tell me your name." << "firstName" << false;
        QTest::newRow("occupation") << "occupation" << "Which role fits you best?" << "preferenceChoices" << true;
        QTest::newRow("sports") << "sportsPreference" << "Which sports do you follow?" << "preferenceChoices" << true;
        QTest::newRow("access") << "access" << "" << "permissionParagraph" << false;
        QTest::newRow("email") << "email" << "Link your email." << "gmailPill" << true;
        QTest::newRow("calendar") << "calendar" << "Link your calendar." << "localCalendarPill" << false;
        QTest::newRow("assistant key") << "assistantHotkey" << "Hold Left Ctrl. Does it turn blue?" << "keyboardPreview"
                                       << false;
        QTest::newRow("assistant demo") << "assistantDemo" << "Hold Left Ctrl and say" << "keycap" << true;
        QTest::newRow("screen access") << "screenAccess" << "I can see your screen too." << "screenAccessOn"
                                       << true;
        QTest::newRow("point and ask") << "pointAndAsk" << "Hold Left Ctrl, point at the plant and say"
                                       << "pointAndAskPlant" << true;
        QTest::newRow("app connections") << "appConnections" << "" << "continue" << true;
        QTest::newRow("dictation intro") << "brackwelIntro" << "Introducing" << "continue" << true;
        QTest::newRow("dictation key") << "brackwelHotkey" << "Hold Menu. Does it turn blue?" << "keyboardPreview"
                                       << false;
        QTest::newRow("dictation practice") << "brackwelPractice" << "Click the input box, then hold Menu and say"
                                            << "dictationPractice" << false;
        QTest::newRow("speed") << "speed" << "You just spoke 4× faster." << "continue" << true;
        QTest::newRow("rewrite") << "selectionRewrite" << "Select the text, then tap Rewrite in the notch"
                                 << "rewritePractice" << true;
        QTest::newRow("screen guide") << "screenGuide"
                                      << "When your screen glows, I can answer what you see and guide your next step."
                                      << "continue" << true;
    }

    void everyNarratedStageShowsItsScreen()
    {
        QFETCH(QString, stage);
        QFETCH(QString, title);
        QFETCH(QString, control);
        QFETCH(bool, canContinue);
        Fixture f(ProductOnboardingPreset::presetTwo);
        f.signIn(QStringLiteral("ada@example.com"));
        f.privacy.statuses.insert(Platform::PrivacyAccess::Kind::screenRecording, Platform::PrivacyAccess::Status::granted);
        f.onboarding->refreshAccess();
        f.onboarding->setStageNamed(stage);
        QCOMPARE(f.onboarding->stageName(), stage);
        QVERIFY2(f.show(), qPrintable(f.harness.errors()));
        QQuickItem *shown = f.item(QStringLiteral("presetTwoStage"));
        QVERIFY(shown);
        f.clock.advance(seconds(0.42));
        QTRY_COMPARE(shown->opacity(), 1.0);
        QTest::qWait(100);
        const QImage shot = f.harness.grab();
        QmlRenderHarness::savePng(shot, QStringLiteral("onboarding-narrated-stage-") + stage);

        QQuickItem *heading = f.item(QStringLiteral("stageTitle"));
        QCOMPARE(heading ? heading->property("text").toString() : QString(), title);
        QQuickItem *own = f.item(control);
        QVERIFY2(own && own->isVisible() && own->width() > 0, qPrintable(control));
        // Drawn inside the screen, not clipped away.
        const QRectF box = own->mapRectToScene(QRectF(0, 0, own->width(), own->height()));
        QVERIFY2(QRectF(0, 0, 1200, 800).contains(box), qPrintable(QStringLiteral("%1 at %2,%3 %4x%5").arg(control).arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())));
        if (QQuickItem *next = f.item(QStringLiteral("continue"))) {
            QCOMPARE(next->isEnabled(), canContinue);
        } else {
            QVERIFY2(stage == u"screenAccess", "no Continue");
        }
    }

    // While the voice models are not there, the practice box holds their
    // download card, whose words stand out from the box in both
    // presentations (on the wizard's light box and on the show's dark stage).
    void theVoiceDownloadCardCanBeRead_data()
    {
        QTest::addColumn<bool>("narrated");
        QTest::newRow("narrated show") << true;
        QTest::newRow("wizard") << false;
    }

    void theVoiceDownloadCardCanBeRead()
    {
        QFETCH(bool, narrated);
        Fixture f(narrated ? ProductOnboardingPreset::presetTwo : ProductOnboardingPreset::presetOne);
        f.signIn(QStringLiteral("ada@example.com"));
        f.onboarding->setStageNamed(QStringLiteral("brackwelPractice"));
        StalledDictationSetup setup;
        QVERIFY2(f.show(&setup), qPrintable(f.harness.errors()));
        if (narrated) {
            // The show's stage over the dimmed wallpaper, once revealed.
            QQuickItem *shown = f.item(QStringLiteral("presetTwoStage"));
            QVERIFY(shown);
            f.clock.advance(seconds(0.42));
            QTRY_COMPARE(shown->opacity(), 1.0);
        }
        QQuickItem *title = f.item(QStringLiteral("cardTitle"));
        QVERIFY(title);
        QTRY_COMPARE(title->property("text").toString(), QStringLiteral("Your model download is paused"));
        QVERIFY(!f.item(QStringLiteral("dictationPractice")));
        QTest::qWait(600);
        const QImage shot = f.harness.grab();
        QmlRenderHarness::savePng(shot, QStringLiteral("onboarding-voice-download-") + QTest::currentDataTag());
        const QRect area = title->mapRectToScene(QRectF(0, 0, title->width(), title->height())).toRect()
                           & shot.rect().adjusted(0, 0, -1, -1);
        QVERIFY(!area.isEmpty());
        const int spread = greySpread(shot, area);
        QVERIFY2(spread > 100, qPrintable(QString::number(spread)));
    }

    // A pressed calendar pill is marked at once and lets the stage be left
    // before any connection has finished.
    void aPressedCalendarPillEnablesContinue()
    {
        Fixture f(ProductOnboardingPreset::presetTwo);
        f.signIn(QStringLiteral("ada@example.com"));
        f.onboarding->setStageNamed(QStringLiteral("calendar"));
        QVERIFY2(f.show(), qPrintable(f.harness.errors()));
        f.clock.advance(seconds(0.42));
        QTRY_COMPARE(f.item(QStringLiteral("presetTwoStage"))->opacity(), 1.0);
        QQuickItem *pill = f.item(QStringLiteral("googleCalendarPill"));
        QQuickItem *next = f.item(QStringLiteral("continue"));
        QVERIFY(pill && next);
        QVERIFY(!next->isEnabled());
        QVERIFY(!pill->property("selected").toBool());
        QVERIFY(f.clickAt(f.onScreen(pill)));
        QTRY_VERIFY(pill->property("selected").toBool());
        QVERIFY(next->isEnabled());
        QVERIFY(!f.item(QStringLiteral("localCalendarPill"))->property("selected").toBool());
        QmlRenderHarness::savePng(f.harness.grab(), QStringLiteral("onboarding-narrated-calendar-chosen"));
    }

    // Once the calendars may be used, the local calendar's pill says where
    // its events are: the desktop's calendars or the calendar folder.
    void aGrantedLocalCalendarSaysWhereItsEventsAre_data()
    {
        QTest::addColumn<QString>("place");
        QTest::newRow("desktop") << "Your desktop's calendars";
        QTest::newRow("folder") << "~/.local/share/Tessaline/Calendars";
    }
    void aGrantedLocalCalendarSaysWhereItsEventsAre()
    {
        QFETCH(QString, place);
        Fixture f(ProductOnboardingPreset::presetTwo, place);
        f.privacy.statuses.insert(Platform::PrivacyAccess::Kind::calendar, Platform::PrivacyAccess::Status::granted);
        f.signIn(QStringLiteral("ada@example.com"));
        f.onboarding->refreshAccess();
        f.onboarding->setStageNamed(QStringLiteral("calendar"));
        QVERIFY2(f.show(), qPrintable(f.harness.errors()));
        f.clock.advance(seconds(0.42));
        QTRY_COMPARE(f.item(QStringLiteral("presetTwoStage"))->opacity(), 1.0);
        QQuickItem *pill = f.item(QStringLiteral("localCalendarPill"));
        QVERIFY(pill);
        QCOMPARE(pill->property("detail").toString(), place);
        QVERIFY(pill->property("selected").toBool());
        QmlRenderHarness::savePng(f.harness.grab(), QStringLiteral("onboarding-narrated-calendar-") + QTest::currentDataTag());
    }

    // With motion reduced each click on Continue moves on at once, and the
    // next stage's Continue (where its own content puts it) takes the next.
    void clicksInARowWalkOnWithMotionReduced()
    {
        Fixture f(ProductOnboardingPreset::presetTwo);
        f.signIn(QStringLiteral("ada@example.com"));
        f.onboarding->setStageNamed(QStringLiteral("occupation"));
        QVERIFY2(f.show(), qPrintable(f.harness.errors()));
        QQuickItem *view = f.item(QStringLiteral("presetContent"));
        QVERIFY(view);
        auto *frame = qvariant_cast<QObject *>(qobject_cast<QQuickItem *>(view->childItems().value(0))->property("frame"));
        QVERIFY(frame);
        frame->setProperty("reduceMotion", true);
        frame->setProperty("requestedScreenAccess", false);
        QMetaObject::invokeMethod(frame, "revealPresentation");
        QTRY_COMPARE(f.item(QStringLiteral("presetTwoStage"))->opacity(), 1.0);
        for (const char *expected : {"musicPreference", "sportsPreference", "access"}) {
            QTest::qWait(200);
            QQuickItem *next = f.item(QStringLiteral("continue"));
            QVERIFY(next && next->isEnabled());
            QVERIFY(f.clickAt(f.onScreen(next)));
            QTRY_COMPARE(f.onboarding->stageName(), QString::fromLatin1(expected));
        }
    }

    // Continue on the rewrite stage without a rewrite shows the nudge; "Try"
    // returns to the practice, "I got it, skip" moves on in one step; after
    // a rewrite Continue moves on directly.
    void theRewriteNudgeAsksOnceThenLetsTheUserOn()
    {
        Fixture f(ProductOnboardingPreset::presetTwo);
        f.signIn(QStringLiteral("ada@example.com"));
        f.onboarding->setStageNamed(QStringLiteral("selectionRewrite"));
        QVERIFY2(f.show(), qPrintable(f.harness.errors()));
        QQuickItem *shown = f.item(QStringLiteral("presetTwoStage"));
        f.clock.advance(seconds(0.42));
        QTRY_COMPARE(shown->opacity(), 1.0);
        const auto step = [&f, shown](const QString &button) {
            QQuickItem *target = f.item(button);
            if (!target || !f.clickAt(f.onScreen(target)))
                return false;
            if (!QTest::qWaitFor([shown] { return shown->opacity() == 0.0; }, 3000))
                return false;
            f.clock.advance(seconds(0.19));
            f.clock.advance(seconds(0.07));
            return QTest::qWaitFor([shown] { return shown->opacity() == 1.0; }, 3000);
        };
        QVERIFY(step(QStringLiteral("continue")));
        QCOMPARE(f.onboarding->stageName(), QStringLiteral("selectionRewrite"));
        QTRY_COMPARE(f.item(QStringLiteral("stageTitle"))->property("text").toString(),
                     QStringLiteral("Try it once here, then rewrite any text on your computer the same way."));
        QmlRenderHarness::savePng(f.harness.grab(), QStringLiteral("onboarding-narrated-rewrite-nudge"));
        QVERIFY(step(QStringLiteral("tryRewrite")));
        QVERIFY(f.item(QStringLiteral("rewritePractice")));
        QVERIFY(step(QStringLiteral("continue")));
        QVERIFY(step(QStringLiteral("skipRewrite")));
        QCOMPARE(f.onboarding->stageName(), QStringLiteral("screenGuide"));

        // A completed rewrite: Continue goes straight on.
        f.onboarding->setStageNamed(QStringLiteral("selectionRewrite"));
        QTRY_VERIFY(f.item(QStringLiteral("rewritePractice")));
        const QString text = f.onboarding->rewritePracticeText();
        f.onboarding->updateRewritePracticeSelection(0, 8, text);
        QVERIFY(f.onboarding->replaceRewritePracticeText(QStringLiteral("Hi all,"),
                                                         DictationPasteTarget::TextSelection{text.left(8), 0, 8}));
        QVERIFY(step(QStringLiteral("continue")));
        QCOMPARE(f.onboarding->stageName(), QStringLiteral("screenGuide"));
    }

    // Each stage of the wizard drawn as its own screen, with the control
    // the stage is about and Continue as the stage allows it (none on the
    // hold-key stages, which confirm in their own card).
    void everyWizardStageShowsItsScreen_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("canContinue"); // -1: no Continue in the row
        QTest::newRow("welcome") << "welcome" << "signedInCard" << -1;
        QTest::newRow("name") << "name" << "firstName" << 0;
        QTest::newRow("occupation") << "occupation" << "preferenceChoices" << 1;
        QTest::newRow("language") << "language" << "language-English" << 1;
        QTest::newRow("access") << "access" << "permissionParagraph" << 0;
        QTest::newRow("assistant key") << "assistantHotkey" << "hotkeyConfirmation" << -1;
        QTest::newRow("email") << "email" << "connectionChoices" << 1;
        QTest::newRow("calendar") << "calendar" << "connectionChoices" << 1;
        QTest::newRow("assistant demo") << "assistantDemo" << "keycap" << 1;
        QTest::newRow("screen access") << "screenAccess" << "screenAccessOn" << 1;
        QTest::newRow("point and ask") << "pointAndAsk" << "pointAndAskPlant" << 1;
        QTest::newRow("app connections") << "appConnections" << "appConnections" << 1;
        QTest::newRow("dictation intro") << "brackwelIntro" << "wordmark" << 1;
        QTest::newRow("dictation key") << "brackwelHotkey" << "hotkeyConfirmation" << -1;
        QTest::newRow("dictation practice") << "brackwelPractice" << "dictationPractice" << 0;
        QTest::newRow("speed") << "speed" << "stageTitle" << 1;
        QTest::newRow("rewrite") << "selectionRewrite" << "rewritePractice" << 0;
    }

    void everyWizardStageShowsItsScreen()
    {
        QFETCH(QString, stage);
        QFETCH(QString, control);
        QFETCH(int, canContinue);
        Fixture f(ProductOnboardingPreset::presetOne);
        f.signIn(QStringLiteral("ada@example.com"));
        f.privacy.statuses.insert(Platform::PrivacyAccess::Kind::screenRecording, Platform::PrivacyAccess::Status::granted);
        f.onboarding->refreshAccess();
        f.onboarding->setStageNamed(stage);
        QCOMPARE(f.onboarding->stageName(), stage);
        QVERIFY2(f.show(), qPrintable(f.harness.errors()));
        QTest::qWait(500);
        const QImage shot = f.harness.grab();
        QmlRenderHarness::savePng(shot, QStringLiteral("onboarding-wizard-stage-") + stage);

        QQuickItem *own = f.item(control);
        QVERIFY2(own && own->isVisible() && own->width() > 0, qPrintable(control));
        const QRectF box = own->mapRectToScene(QRectF(0, 0, own->width(), own->height()));
        QVERIFY2(QRectF(0, 0, 1200, 800).contains(box),
                 qPrintable(QStringLiteral("%1 at %2,%3 %4x%5").arg(control).arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())));
        QQuickItem *row = f.item(QStringLiteral("wizardNavigation"));
        QVERIFY(row);
        QQuickItem *next = findItem(row, QStringLiteral("continue"));
        QVERIFY(next);
        QCOMPARE(row->isVisible() && next->isVisible(), canContinue >= 0);
        if (canContinue >= 0)
            QCOMPARE(next->isEnabled(), canContinue == 1);
    }

    // The wizard walked from its welcome to its end with clicks and typed
    // keys: the name typed, the hold-keys held (the desktop's keys are the
    // fake hub's), the mail skipped, a sentence typed into the practice, the
    // rewrite accepted; the last Continue finishes the onboarding.
    void theWizardIsWalkedToItsEnd()
    {
        Fixture f(ProductOnboardingPreset::presetOne);
        f.signIn(QStringLiteral("ada@example.com"));
        for (const auto kind : {Platform::PrivacyAccess::Kind::microphone, Platform::PrivacyAccess::Kind::speech,
                                Platform::PrivacyAccess::Kind::accessibility,
                                Platform::PrivacyAccess::Kind::inputMonitoring,
                                Platform::PrivacyAccess::Kind::screenRecording})
            f.privacy.statuses.insert(kind, Platform::PrivacyAccess::Status::granted);
        f.onboarding->refreshAccess();
        int completions = 0;
        f.onboarding->onCompletion = [&completions] { ++completions; };
        QVERIFY2(f.show(), qPrintable(f.harness.errors()));
        const auto press = [&f](QQuickItem *within, const QString &name) {
            QTest::qWait(450);
            QQuickItem *target = within ? findItem(within, name) : f.item(name);
            return target && target->isVisible() && target->isEnabled() && f.clickAt(f.onScreen(target));
        };
        QStringList walked;
        std::uint64_t time = 1000;
        for (int step = 0; step < 30; ++step) {
            const QString stage = f.onboarding->stageName();
            walked << stage;
            QQuickItem *row = f.item(QStringLiteral("wizardNavigation"));
            QQuickItem *screen = f.item(QStringLiteral("presetOneScreen"));
            QVERIFY(row && screen);
            if (stage == u"welcome") {
                QVERIFY(press(screen, QStringLiteral("continue")));
            } else if (stage == u"assistantHotkey" || stage == u"brackwelHotkey") {
                const auto key = stage == u"assistantHotkey" ? Platform::ModifierKey::leftControl
                                                               : Platform::ModifierKey::menu;
                QTest::qWait(450);
                f.input.pressModifier(key, time += 100);
                f.input.releaseModifier(key, time += 100);
                QVERIFY2(press(screen, QStringLiteral("continue")), qPrintable(stage));
            } else if (stage == u"email") {
                QVERIFY(press(row, QStringLiteral("skip")));
            } else {
                if (stage == u"name") {
                    QTest::qWait(450);
                    QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"),
                                     QStringLiteral("Ada")}));
                    QTRY_COMPARE(f.onboarding->firstName(), QStringLiteral("Ada"));
                } else if (stage == u"brackwelPractice") {
                    QVERIFY(press(screen, QStringLiteral("dictationPractice")));
                    QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"),
                                     QStringLiteral("Hi Tamsin")}));
                    QTRY_COMPARE(f.onboarding->practiceText(), QStringLiteral("Hi Tamsin"));
                } else if (stage == u"selectionRewrite") {
                    QVERIFY(!findItem(row, QStringLiteral("continue"))->isEnabled());
                    const QString text = f.onboarding->rewritePracticeText();
                    f.onboarding->updateRewritePracticeSelection(0, 8, text);
                    QVERIFY(f.onboarding->replaceRewritePracticeText(
                        QStringLiteral("Hi all,"), DictationPasteTarget::TextSelection{text.left(8), 0, 8}));
                }
                QmlRenderHarness::savePng(f.harness.grab(), QStringLiteral("onboarding-wizard-walk-") + stage);
                QVERIFY2(press(row, QStringLiteral("continue")), qPrintable(stage));
            }
            if (stage == u"selectionRewrite")
                break;
            QTRY_VERIFY2(f.onboarding->stageName() != stage, qPrintable(stage));
        }
        QTRY_COMPARE(completions, 1);
        QCOMPARE(walked, (QStringList{"welcome", "name", "occupation", "musicPreference", "sportsPreference",
                                      "language", "access", "assistantHotkey", "email", "calendar", "assistantDemo",
                                      "screenAccess", "pointAndAsk", "appConnections", "brackwelIntro",
                                      "brackwelHotkey", "brackwelPractice", "speed", "selectionRewrite"}));
    }

    // Each card of the wizard that shows a clip, and the narrated show's
    // logo, draws a picture that moves; the logo's black vanishes into the
    // dimmed screen around it.
    void everyClipCardShowsAMovingPicture_data()
    {
        QTest::addColumn<bool>("narrated");
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("clip");
        QTest::newRow("name") << false << "name" << "onboarding-intro";
        QTest::newRow("language") << false << "language" << "onboarding-language";
        QTest::newRow("dictation intro") << false << "brackwelIntro" << "brackwel-dictation";
        QTest::newRow("dictation practice") << false << "brackwelPractice" << "brackwel-dictation";
        QTest::newRow("narrated welcome") << true << "welcome" << "preset2-logo-alpha";
    }
    void everyClipCardShowsAMovingPicture()
    {
        QFETCH(bool, narrated);
        QFETCH(QString, stage);
        QFETCH(QString, clip);
        Fixture f(narrated ? ProductOnboardingPreset::presetTwo : ProductOnboardingPreset::presetOne);
        f.signIn(QStringLiteral("ada@example.com"));
        f.onboarding->setStageNamed(stage);
        QVERIFY2(f.show(), qPrintable(f.harness.errors()));
        if (narrated) {
            QQuickItem *shown = f.item(QStringLiteral("presetTwoStage"));
            QVERIFY(shown);
            f.clock.advance(seconds(0.42));
            QTRY_COMPARE(shown->opacity(), 1.0);
        }
        QQuickItem *video = findVideo(qobject_cast<QQuickItem *>(f.harness.rootObject()), clip);
        QVERIFY2(video, qPrintable(clip));
        QVERIFY2(video->property("hasClip").toBool(), qPrintable(clip + QStringLiteral(" is not shipped")));
        QTRY_VERIFY(video->property("playing").toBool());
        const QRect area = video->mapRectToScene(QRectF(0, 0, video->width(), video->height())).toRect() &
                           QRect(0, 0, 1200, 800);
        QVERIFY(!area.isEmpty());
        // A picture (not an empty area, nor the blank between two passes of
        // a looping clip), then another picture that differs from it.
        const auto shown = [&area](const QImage &frame) { return greySpread(frame, area) > 80; };
        QImage first;
        QVERIFY2(QTest::qWaitFor([&] {
                     first = f.harness.grab();
                     return shown(first);
                 }, 6000),
                 qPrintable(QStringLiteral("%1 is empty: %2").arg(clip).arg(greySpread(first, area))));
        QImage later = first;
        const int wanted = std::max(40, area.width() * area.height() / 500);
        QVERIFY2(QTest::qWaitFor([&] {
                     later = f.harness.grab();
                     return shown(later) && changedPixels(first, later, area) > wanted;
                 }, 6000),
                 qPrintable(QStringLiteral("%1 stands still").arg(clip)));
        QmlRenderHarness::savePng(later, QStringLiteral("onboarding-clip-") + QTest::currentDataTag());
        if (narrated) {
            // Just inside the logo's frame and just outside it: the same
            // dimmed wallpaper, no black box.
            const QRgb inside = later.pixel(area.left() + 12, area.top() + 12);
            const QRgb outside = later.pixel(area.left() - 12, area.top() - 12);
            QVERIFY2(std::abs(qGray(inside) - qGray(outside)) <= 4 && std::abs(qBlue(inside) - qBlue(outside)) <= 6,
                     qPrintable(QStringLiteral("%1 against %2").arg(qGray(inside)).arg(qGray(outside))));
        }
    }

    // The wizard's welcome logo, once played, is the star in full ink
    // multiplied onto the page, with no edge of its frame to be seen.
    void theWizardsLogoIsInkWithoutAFrame()
    {
        Fixture f(ProductOnboardingPreset::presetOne);
        QVERIFY2(f.show(), qPrintable(f.harness.errors()));
        QQuickItem *video = findVideo(qobject_cast<QQuickItem *>(f.harness.rootObject()), QStringLiteral("onboarding-logo"));
        QVERIFY(video && video->property("hasClip").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(video->property("ended").toBool(), 10000);
        QTest::qWait(200);
        const QImage shot = f.harness.grab();
        QmlRenderHarness::savePng(shot, QStringLiteral("onboarding-wizard-logo"));
        const QRect area = video->mapRectToScene(QRectF(0, 0, video->width(), video->height())).toRect();
        int darkest = 255;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                darkest = std::min(darkest, qGray(shot.pixel(x, y)));
        QVERIFY2(darkest <= 40, qPrintable(QString::number(darkest)));
        const QPoint centre = area.center();
        const QList<std::pair<QPoint, QPoint>> edges{
            {{area.left() + 3, centre.y() - 40}, {area.left() - 3, centre.y() - 40}},
            {{area.right() - 3, centre.y() + 40}, {area.right() + 3, centre.y() + 40}},
            {{centre.x() - 120, area.top() + 3}, {centre.x() - 120, area.top() - 3}},
            {{centre.x(), area.top() + 3}, {centre.x(), area.top() - 3}},
            {{centre.x(), area.bottom() - 3}, {centre.x(), area.bottom() + 3}}};
        for (const auto &[inside, outside] : edges) {
            const QRgb a = shot.pixel(inside);
            const QRgb b = shot.pixel(outside);
            QVERIFY2(std::abs(qRed(a) - qRed(b)) <= 3 && std::abs(qGreen(a) - qGreen(b)) <= 3 &&
                         std::abs(qBlue(a) - qBlue(b)) <= 3,
                     qPrintable(QStringLiteral("(%1, %2, %3) inside at %4,%5, (%6, %7, %8) outside")
                                    .arg(qRed(a)).arg(qGreen(a)).arg(qBlue(a)).arg(inside.x()).arg(inside.y())
                                    .arg(qRed(b)).arg(qGreen(b)).arg(qBlue(b))));
        }
    }

    // Every text on the wizard's light page stands out from what it is
    // drawn on by at least 4.5 : 1, Back with its arrow among them.
    void everyTextOnTheLightPageReads_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        QTest::newRow("Back") << "name" << true << "back" << "buttonTitle";
        QTest::newRow("Back's arrow") << "name" << true << "back" << "buttonSymbol";
        QTest::newRow("Skip for now") << "email" << true << "skip" << "buttonTitle";
        QTest::newRow("Gmail") << "email" << true << "connection-gmail" << "connectionName";
        QTest::newRow("Gmail's status") << "email" << true << "connection-gmail" << "connectionStatus";
        QTest::newRow("local calendar") << "calendar" << true << "connection-appleCalendar" << "connectionName";
        QTest::newRow("local calendar's status") << "calendar" << true << "connection-appleCalendar"
                                                 << "connectionStatus";
        QTest::newRow("Google Calendar") << "calendar" << true << "connection-googleCalendar" << "connectionName";
        QTest::newRow("Google Calendar's status") << "calendar" << true << "connection-googleCalendar"
                                                  << "connectionStatus";
        QTest::newRow("hotkey keycap") << "assistantHotkey" << true << "hotkeyConfirmation" << "keycapGlyph";
        QTest::newRow("hotkey keycap's side") << "assistantHotkey" << true << "hotkeyConfirmation" << "keycapWord";
        QTest::newRow("demo keycap") << "assistantDemo" << true << "keycap" << "keycapGlyph";
        QTest::newRow("wordmark") << "brackwelIntro" << true << "wordmark" << "name";
        QTest::newRow("practice wordmark") << "brackwelPractice" << true << "practiceWordmark" << "name";
        QTest::newRow("Continue with Google") << "welcome" << false << "continueWithGoogle" << "googleTitle";
        QTest::newRow("terms") << "welcome" << false << "terms" << "";
        // Lines the design sets thin in the secondary grey, by what they say.
        QTest::newRow("mail subtitle") << "email" << true << ""
                                       << "Optional. Connect now, or add your email later in Settings.";
        QTest::newRow("welcome line") << "welcome" << false << "" << "Write faster in every app with Brackwel.";
        QTest::newRow("account line") << "welcome" << true << "accountLine" << "";
        QTest::newRow("native language name") << "language" << true << "" << "Español";
        QTest::newRow("hotkey hint") << "assistantHotkey" << true << ""
                                     << "Press and hold the key on your keyboard. It should light up blue.";
        QTest::newRow("reassign") << "assistantHotkey" << true << "" << "Reassign to another button";
        QTest::newRow("dictation intro") << "brackwelIntro" << true << ""
                                         << "Write in any app with your voice. Hold your Brackwel key, speak naturally, then release.";
        QTest::newRow("feature detail") << "brackwelIntro" << true << ""
                                        << "Filler words disappear and punctuation lands correctly.";
        QTest::newRow("speed card label") << "speed" << true << "" << "AVG TYPING SPEED";
        QTest::newRow("speed card unit") << "speed" << true << "" << "words/min";
    }
    void everyTextOnTheLightPageReads()
    {
        QFETCH(QString, stage);
        QFETCH(bool, signedIn);
        QFETCH(QString, control);
        QFETCH(QString, text);
        Fixture f(ProductOnboardingPreset::presetOne);
        if (signedIn)
            f.signIn(QStringLiteral("ada@example.com"));
        f.onboarding->setStageNamed(stage);
        QVERIFY2(f.show(), qPrintable(f.harness.errors()));
        // Without a control the text is found by what it says.
        QQuickItem *own = control.isEmpty() ? qobject_cast<QQuickItem *>(f.harness.rootObject()) : f.item(control);
        QVERIFY2(own, qPrintable(control));
        QQuickItem *words = control.isEmpty() ? findText(own, text) : text.isEmpty() ? own : findItem(own, text);
        QVERIFY2(words && words->isVisible() && words->width() > 0, qPrintable(text));
        QTest::qWait(500);
        const QImage shot = f.harness.grab();
        QmlRenderHarness::savePng(shot, QStringLiteral("onboarding-wizard-light-") + QTest::currentDataTag());
        const QRect area = words->mapRectToScene(QRectF(0, 0, words->width(), words->height())).toRect() &
                           shot.rect().adjusted(0, 0, -1, -1);
        QVERIFY(!area.isEmpty());
        const double ratio = contrast(shot, area);
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1: %2 : 1").arg(QTest::currentDataTag()).arg(ratio, 0, 'f', 2)));
    }

    // The terms sentence's two links open their pages in the desktop's
    // browser.
    void theTermsLinksOpenTheirPages_data()
    {
        QTest::addColumn<QUrl>("page");
        QTest::newRow("Terms of Service") << QUrl(QStringLiteral("https://tessaline.app/terms"));
        QTest::newRow("Privacy Policy") << QUrl(QStringLiteral("https://tessaline.app/privacy"));
    }
    void theTermsLinksOpenTheirPages()
    {
        QFETCH(QUrl, page);
        UrlCatcher browser;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
        const auto restore = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); });
        Fixture f(ProductOnboardingPreset::presetOne);
        QVERIFY2(f.show(), qPrintable(f.harness.errors()));
        QQuickItem *terms = f.item(QStringLiteral("terms"));
        QVERIFY(terms);
        QCOMPARE(terms->property("text").toString(),
                 QStringLiteral("By continuing, you accept Tessaline’s <a href=\"https://tessaline.app/terms\">Terms of "
                                "Service</a> and <a href=\"https://tessaline.app/privacy\">Privacy Policy</a>."));
        // Where the link's words are drawn.
        const qreal middle = terms->height() / 2;
        QList<qreal> over;
        for (qreal x = 0; x < terms->width(); x += 2) {
            QString link;
            QVERIFY(QMetaObject::invokeMethod(terms, "linkAt", Q_RETURN_ARG(QString, link), Q_ARG(qreal, x),
                                              Q_ARG(qreal, middle)));
            if (QUrl(link) == page)
                over << x;
        }
        QVERIFY2(over.size() > 5, qPrintable(page.toString()));
        QTest::qWait(300);
        const QPoint spot = f.harness.view()->mapToGlobal(
            terms->mapToScene(QPointF((over.first() + over.last()) / 2, middle)).toPoint());
        QVERIFY(f.clickAt(spot));
        QTRY_COMPARE(browser.opened, QList<QUrl>{page});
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
