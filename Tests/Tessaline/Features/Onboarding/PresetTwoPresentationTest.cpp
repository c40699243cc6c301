// The narrated presentation's frame over the real onboarding: the reveal,
// the stage fade with its one pending sequence, the closing fade, the
// reactions to the onboarding (narration, music, key probe), the routing
// and the window's close. The clock is manual, the sound output records
// what it is asked to play, the desktop's keys come from a fake input.
#include "FakeGlobalInput.h"
#include "FakePrivacyAccess.h"
#include "ManualClock.h"
#include "RecordingAnalyticsSink.h"
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Core/PreferencesStore.h"
#include "Tessaline/Features/Onboarding/OnboardingNarrationPlayer.h"
#include "Tessaline/Features/Onboarding/PresetTwoPresentation.h"
#include "Tessaline/Features/Onboarding/ProductOnboarding.h"
#include "Tessaline/Settings/HotkeyRecorder.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

using namespace Tessaline;
using namespace Tessaline::Testing;
using Stage = ProductOnboardingStage;
using Kind = Platform::PrivacyAccess::Kind;
using Status = Platform::PrivacyAccess::Status;

Q_DECLARE_METATYPE(Tessaline::ProductOnboardingStage)

namespace {

// What the sound output was asked to do, by clip name.
struct SoundLog
{
    QStringList played;
    QList<double> volumes;
};

struct Clip final : OnboardingAudioClip
{
    Clip(QString name, std::shared_ptr<SoundLog> log) : name(std::move(name)), log(std::move(log)) {}
    bool play() override
    {
        log->played << name;
        return playing = true;
    }
    void stop() override { playing = false; }
    [[nodiscard]] bool isPlaying() const override { return playing; }
    [[nodiscard]] double currentTime() const override { return 0; }
    [[nodiscard]] double averagePower() const override { return -160; }
    void setVolume(double volume, Duration) override { log->volumes << volume; }
    void setLooping(bool) override {}

    QString name;
    std::shared_ptr<SoundLog> log;
    bool playing = false;
};

struct Fixture
{
    ManualClock clock;
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    std::unique_ptr<ProductAnalytics> analytics;
    FakePrivacyAccess privacy;
    FakePrivacyPanes panes;
    std::shared_ptr<SoundLog> sounds = std::make_shared<SoundLog>();
    std::unique_ptr<OnboardingNarrationPlayer> narration;
    std::unique_ptr<OnboardingMusicPlayer> music;
    std::unique_ptr<ProductOnboarding> onboarding;
    FakeGlobalInput input;
    PresetTwoPresentation presentation;
    int completions = 0;

    explicit Fixture(bool replay = false)
    {
        defaults.setString(ProductOnboarding::presetKey, QStringLiteral("preset-2"));
        analytics = std::make_unique<ProductAnalytics>(defaults, clock, ProductAnalytics::Services{},
                                                       std::make_unique<RecordingAnalyticsSink>());
        const auto load = [log = sounds](const QString &name) -> std::unique_ptr<OnboardingAudioClip> {
            return std::make_unique<Clip>(name, log);
        };
        narration = std::make_unique<OnboardingNarrationPlayer>(clock, load);
        music = std::make_unique<OnboardingMusicPlayer>(load);
        ProductOnboarding::Services services{clock, defaults, *analytics, privacy, panes, nullptr};
        services.narration = narration.get();
        onboarding = std::make_unique<ProductOnboarding>(std::move(services));
        onboarding->onCompletion = [this] { ++completions; };
        if (replay) {
            defaults.setBool(ProductOnboarding::completedKey, true);
            onboarding->replay(Stage::welcome);
        } else {
            onboarding->prepareForLaunch(true);
        }
        presentation.setOnboarding(onboarding.get());
        presentation.setMusic(music.get());
        presentation.setInput(&input);
    }

    // Shown at `stage`, revealed and settled.
    void showAt(Stage stage)
    {
        onboarding->setStage(stage);
        presentation.appear();
        clock.advance(seconds(1));
        sounds->played.clear();
    }

    [[nodiscard]] int musicStarts() const { return int(sounds->played.count(OnboardingMusicPlayer::musicClip)); }
};

std::unique_ptr<QWindow> focusedWindow()
{
    auto window = std::make_unique<QWindow>();
    window->resize(100, 100);
    window->show();
    window->requestActivate();
    if (!QTest::qWaitFor([&window] { return QGuiApplication::focusWindow() == window.get(); }))
        return nullptr;
    return window;
}

} // namespace

class PresetTwoPresentationTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theRevealDimsThenShowsTheStage_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<bool>("reduceTransparency");
        QTest::addColumn<double>("dim");
        QTest::addColumn<double>("dimDuration");
        QTest::addColumn<bool>("visibleAtOnce");

        QTest::newRow("motion") << false << false << 0.87 << 1.15 << false;
        QTest::newRow("without transparency") << false << true << 0.92 << 1.15 << false;
        QTest::newRow("reduced motion") << true << false << 0.87 << 0.0 << true;
    }
    void theRevealDimsThenShowsTheStage()
    {
        QFETCH(bool, reduceMotion);
        QFETCH(bool, reduceTransparency);
        QFETCH(double, dim);
        QFETCH(double, dimDuration);
        QFETCH(bool, visibleAtOnce);
        Fixture f;
        f.presentation.setReduceMotion(reduceMotion);
        f.presentation.setReduceTransparency(reduceTransparency);
        QVERIFY(!f.presentation.contentVisible());
        f.presentation.appear();
        QCOMPARE(f.presentation.dimOpacity(), dim);
        QCOMPARE(f.presentation.dimDuration(), dimDuration);
        QCOMPARE(f.presentation.contentVisible(), visibleAtOnce);
        QCOMPARE(f.musicStarts(), 1);
        QCOMPARE(f.sounds->played.first(), narrationResources(Stage::welcome).first());
        f.clock.advance(seconds(0.41));
        QCOMPARE(f.presentation.contentVisible(), visibleAtOnce);
        f.clock.advance(seconds(0.02));
        QVERIFY(f.presentation.contentVisible());
        QCOMPARE(f.presentation.contentScale(), 1.0);
        QCOMPARE(f.presentation.contentOffset(), 0.0);
        if (!visibleAtOnce) {
            QCOMPARE(f.presentation.contentDuration(), 0.48);
            QCOMPARE(f.presentation.contentEasing(), int(PresetTwoPresentation::easeOut));
        }
    }

    void aStageChangeFadesOutChangesAndFadesIn()
    {
        Fixture f;
        f.showAt(Stage::occupation);
        f.presentation.advance();
        QVERIFY(!f.presentation.contentVisible());
        QCOMPARE(f.presentation.contentDuration(), 0.18);
        QCOMPARE(f.presentation.contentScale(), PresetTwoPresentation::hiddenScale);
        QCOMPARE(f.presentation.contentOffset(), PresetTwoPresentation::hiddenOffset);
        f.clock.advance(seconds(0.18));
        QCOMPARE(f.onboarding->stage(), Stage::occupation);
        f.clock.advance(seconds(0.02));
        // The change, with the new stage's narration while still unseen.
        QCOMPARE(f.onboarding->stage(), Stage::musicPreference);
        QVERIFY(!f.presentation.contentVisible());
        QCOMPARE(f.sounds->played, narrationResources(Stage::musicPreference).mid(0, 1));
        f.clock.advance(seconds(0.07));
        QVERIFY(f.presentation.contentVisible());
        QCOMPARE(f.presentation.contentDuration(), 0.42);
        QVERIFY(!f.presentation.isTransitionPending());

        f.presentation.back();
        f.clock.advance(seconds(1));
        QCOMPARE(f.onboarding->stage(), Stage::occupation);
        QVERIFY(f.presentation.contentVisible());
    }

    void aSecondContinueInsideTheFadeMovesOnOnce()
    {
        Fixture f;
        f.showAt(Stage::occupation);
        f.presentation.advance();
        f.clock.advance(seconds(0.1));
        f.presentation.advance();
        f.clock.advance(seconds(0.1));
        QCOMPARE(f.onboarding->stage(), Stage::occupation);
        f.clock.advance(seconds(1));
        QCOMPARE(f.onboarding->stage(), Stage::musicPreference);
        QVERIFY(f.presentation.contentVisible());
        // After the change, Continue moves on again.
        f.presentation.advance();
        f.clock.advance(seconds(0.2));
        f.presentation.advance();
        f.clock.advance(seconds(1));
        QCOMPARE(f.onboarding->stage(), Stage::access);
    }

    void aRefusedMoveShowsTheSameStageAgain_data()
    {
        QTest::addColumn<Stage>("stage");
        QTest::addColumn<bool>("forward");
        QTest::newRow("access not granted") << Stage::access << true;
        QTest::newRow("back from the first stage") << Stage::welcome << false;
    }
    void aRefusedMoveShowsTheSameStageAgain()
    {
        QFETCH(Stage, stage);
        QFETCH(bool, forward);
        Fixture f;
        f.showAt(stage);
        forward ? f.presentation.advance() : f.presentation.back();
        f.clock.advance(seconds(0.2));
        QVERIFY(!f.presentation.contentVisible());
        f.clock.advance(seconds(0.1));
        QCOMPARE(f.onboarding->stage(), stage);
        QVERIFY(f.presentation.contentVisible());
    }

    void hidingDuringTheFadeDropsTheChange()
    {
        Fixture f;
        f.showAt(Stage::occupation);
        f.presentation.advance();
        f.clock.advance(seconds(0.1));
        f.onboarding->setPresented(false);
        QVERIFY(!f.presentation.isTransitionPending());
        QVERIFY(!f.music->hasPlayer());
        f.clock.advance(seconds(1));
        QCOMPARE(f.onboarding->stage(), Stage::occupation);
        QVERIFY(!f.presentation.contentVisible());
    }

    void reducedMotionChangesAndFinishesAtOnce()
    {
        Fixture f;
        f.presentation.setReduceMotion(true);
        f.showAt(Stage::occupation);
        f.presentation.advance();
        QCOMPARE(f.onboarding->stage(), Stage::musicPreference);
        QVERIFY(f.presentation.contentVisible());
        f.onboarding->setStage(Stage::screenGuide);
        f.presentation.advance();
        QCOMPARE(f.completions, 1);
        QVERIFY(!f.onboarding->isPresented());
    }

    void finishingFadesOutAndCompletesOnce()
    {
        Fixture f;
        f.showAt(Stage::screenGuide);
        f.presentation.advance();
        QVERIFY(f.presentation.isFinishing());
        QCOMPARE(f.presentation.dimOpacity(), 0.0);
        QCOMPARE(f.presentation.dimDuration(), 0.62);
        QVERIFY(!f.presentation.contentVisible());
        QVERIFY(!f.narration->isPlaying());
        QVERIFY(!f.music->hasPlayer());
        f.presentation.finishOnboarding();
        f.presentation.advance();
        f.clock.advance(seconds(0.64));
        QCOMPARE(f.completions, 0);
        // A stage change while finishing keeps the dimming down.
        f.onboarding->setStage(Stage::speed);
        QCOMPARE(f.presentation.dimOpacity(), 0.0);
        f.clock.advance(seconds(0.02));
        QCOMPARE(f.completions, 1);
        QVERIFY(f.defaults.boolValue(ProductOnboarding::completedKey));
        f.clock.advance(seconds(2));
        QCOMPARE(f.completions, 1);
    }

    void theLastStageOfAReplayCancelsIt()
    {
        Fixture f(true);
        QVERIFY(f.presentation.showsCancelButton());
        f.showAt(Stage::screenGuide);
        f.presentation.advance();
        QCOMPARE(f.completions, 1);
        QVERIFY(!f.onboarding->isPresented());
        QVERIFY(!f.presentation.isFinishing());
    }

    void theFirstRunHasNoCancelButton()
    {
        Fixture f;
        QVERIFY(!f.presentation.showsCancelButton());
    }

    void theTransparencySettingMovesTheDimming()
    {
        Fixture f;
        f.showAt(Stage::name);
        f.presentation.setReduceTransparency(true);
        QCOMPARE(f.presentation.dimOpacity(), 0.92);
        QCOMPARE(f.presentation.dimDuration(), 0.85);
        f.presentation.setReduceTransparency(false);
        QCOMPARE(f.presentation.dimOpacity(), 0.87);
    }

    void theProbeWatchesTheKeyOfTheStage_data()
    {
        QTest::addColumn<Stage>("stage");
        QTest::addColumn<QString>("expected");
        QTest::newRow("welcome") << Stage::welcome << QString();
        QTest::newRow("assistant hotkey") << Stage::assistantHotkey << QStringLiteral("leftControl");
        QTest::newRow("assistant demo") << Stage::assistantDemo << QStringLiteral("leftControl");
        QTest::newRow("point and ask") << Stage::pointAndAsk << QStringLiteral("leftControl");
        QTest::newRow("app connections") << Stage::appConnections << QStringLiteral("leftControl");
        QTest::newRow("dictation hotkey") << Stage::brackwelHotkey << QStringLiteral("fn");
        QTest::newRow("dictation practice") << Stage::brackwelPractice << QStringLiteral("fn");
        QTest::newRow("speed") << Stage::speed << QString();
    }
    void theProbeWatchesTheKeyOfTheStage()
    {
        QFETCH(Stage, stage);
        QFETCH(QString, expected);
        Fixture f;
        // The point-and-ask stage is listed once screen recording is granted.
        f.privacy.statuses.insert(Kind::screenRecording, Status::granted);
        f.onboarding->refreshAccess();
        f.showAt(stage);
        QCOMPARE(f.onboarding->stage(), stage);
        const auto watched = f.presentation.keyProbe()->expected();
        QCOMPARE(watched ? HotkeyTriggers::rawValue(*watched) : QString(), expected);
    }

    void holdingTheKeyDucksTheMusicAndMarksTheTest_data()
    {
        QTest::addColumn<Stage>("stage");
        QTest::addColumn<bool>("assistantTested");
        QTest::addColumn<bool>("dictationTested");
        QTest::newRow("assistant hotkey") << Stage::assistantHotkey << true << false;
        QTest::newRow("dictation hotkey") << Stage::brackwelHotkey << false << true;
        QTest::newRow("assistant demo") << Stage::assistantDemo << false << false;
    }
    void holdingTheKeyDucksTheMusicAndMarksTheTest()
    {
        QFETCH(Stage, stage);
        QFETCH(bool, assistantTested);
        QFETCH(bool, dictationTested);
        const auto window = focusedWindow();
        QVERIFY(window);
        Fixture f;
        f.showAt(stage);
        const HotkeyTrigger key = *f.presentation.keyProbe()->expected();
        const Platform::ModifierKey modifier =
            key == HotkeyTrigger::fn ? Platform::ModifierKey::menu : Platform::ModifierKey::leftControl;
        f.input.pressModifier(modifier, 1000);
        QVERIFY(f.presentation.keyProbe()->isHeld());
        QVERIFY(f.music->isDucked());
        QCOMPARE(f.presentation.didTestAssistantHotkey(), assistantTested);
        QCOMPARE(f.presentation.didTestBrackwelHotkey(), dictationTested);
        f.input.releaseModifier(modifier, 1100);
        QVERIFY(!f.music->isDucked());
        QCOMPARE(f.sounds->volumes.mid(f.sounds->volumes.size() - 2),
                 (QList<double>{OnboardingMusicPlayer::duckedVolume, OnboardingMusicPlayer::activeVolume}));
    }

    void changingAKeyClearsItsTestAndReArmsTheProbe()
    {
        const auto window = focusedWindow();
        QVERIFY(window);
        Fixture f;
        f.showAt(Stage::brackwelHotkey);
        f.input.pressModifier(Platform::ModifierKey::menu, 1000);
        f.input.releaseModifier(Platform::ModifierKey::menu, 1100);
        QVERIFY(f.presentation.didTestBrackwelHotkey());
        f.onboarding->updateAssistantHotkey(HotkeyTrigger::rightShift);
        QVERIFY(f.presentation.didTestBrackwelHotkey());
        f.onboarding->updateHotkey(HotkeyTrigger::leftShift);
        QVERIFY(!f.presentation.didTestBrackwelHotkey());
        QCOMPARE(f.presentation.keyProbe()->expected(), HotkeyTrigger::leftShift);
    }

    // What each stage's Continue waits for, and what lets it go.
    void continueWaitsForWhatTheStageNeeds_data()
    {
        QTest::addColumn<Stage>("stage");
        QTest::addColumn<QString>("given");
        QTest::addColumn<bool>("before");
        QTest::addColumn<bool>("after");
        QTest::newRow("name: blank, then a first name") << Stage::name << "first name" << false << true;
        QTest::newRow("name: spaces only") << Stage::name << "spaces" << false << false;
        QTest::newRow("access: the four core permissions") << Stage::access << "core" << false << true;
        QTest::newRow("access: all but input monitoring") << Stage::access << "three" << false << false;
        QTest::newRow("calendar: a pressed pill") << Stage::calendar << "pressed" << false << true;
        QTest::newRow("calendar: local access granted") << Stage::calendar << "calendar access" << false << true;
        QTest::newRow("dictation practice: words") << Stage::brackwelPractice << "words" << false << true;
        QTest::newRow("dictation practice: blanks") << Stage::brackwelPractice << "blank words" << false << false;
        QTest::newRow("dictation practice: models not ready") << Stage::brackwelPractice << "words, no models"
                                                              << false << false;
        QTest::newRow("email") << Stage::email << "" << true << true;
        QTest::newRow("preference") << Stage::occupation << "" << true << true;
        QTest::newRow("rewrite") << Stage::selectionRewrite << "" << true << true;
    }
    void continueWaitsForWhatTheStageNeeds()
    {
        QFETCH(Stage, stage);
        QFETCH(QString, given);
        QFETCH(bool, before);
        QFETCH(bool, after);
        Fixture f;
        f.showAt(stage);
        QCOMPARE(f.presentation.canContinue(), before);
        QSignalSpy changed(&f.presentation, &PresetTwoPresentation::canContinueChanged);
        const auto grant = [&f](std::initializer_list<Kind> kinds) {
            for (const Kind kind : kinds)
                f.privacy.statuses.insert(kind, Status::granted);
            f.onboarding->refreshAccess();
        };
        if (given == u"first name")
            f.onboarding->setFirstName(QStringLiteral("Ada"));
        else if (given == u"spaces")
            f.onboarding->setFirstName(QStringLiteral("  \n "));
        else if (given == u"core")
            grant({Kind::microphone, Kind::speech, Kind::accessibility, Kind::inputMonitoring});
        else if (given == u"three")
            grant({Kind::microphone, Kind::speech, Kind::accessibility, Kind::screenRecording});
        else if (given == u"pressed")
            f.presentation.selectCalendar(QStringLiteral("googleCalendar"));
        else if (given == u"calendar access")
            grant({Kind::calendar});
        else if (given == u"words")
            f.onboarding->updatePracticeText(QStringLiteral("Let's meet at 7pm"));
        else if (given == u"blank words")
            f.onboarding->updatePracticeText(QStringLiteral(" \n\t "));
        else if (given == u"words, no models") {
            f.presentation.setVoiceReady(false);
            f.onboarding->updatePracticeText(QStringLiteral("Let's meet at 7pm"));
        }
        QCOMPARE(f.presentation.canContinue(), after);
        if (before != after)
            QVERIFY(!changed.isEmpty());
    }

    // The hold-key stages' "Yes" follows the key test.
    void theHotkeyStagesContinueOnceTheKeyWasHeld()
    {
        const auto window = focusedWindow();
        QVERIFY(window);
        Fixture f;
        f.showAt(Stage::assistantHotkey);
        QVERIFY(!f.presentation.canContinue());
        f.input.pressModifier(Platform::ModifierKey::leftControl, 1000);
        f.input.releaseModifier(Platform::ModifierKey::leftControl, 1100);
        QVERIFY(f.presentation.canContinue());
        f.onboarding->updateAssistantHotkey(HotkeyTrigger::rightShift);
        QVERIFY(!f.presentation.canContinue());
    }

    // Continue on the rewrite stage: the nudge without a rewrite, on with
    // one; the nudge's "Try" goes back, "I got it, skip" moves on once.
    void theRewriteContinueNudgesUntilARewrite()
    {
        Fixture f;
        f.presentation.setReduceMotion(true);
        f.showAt(Stage::selectionRewrite);
        f.presentation.continueRewrite();
        QVERIFY(f.presentation.showsRewritePracticeNudge());
        QCOMPARE(f.onboarding->stage(), Stage::selectionRewrite);
        f.presentation.tryRewrite();
        QVERIFY(!f.presentation.showsRewritePracticeNudge());
        QCOMPARE(f.onboarding->stage(), Stage::selectionRewrite);
        f.presentation.continueRewrite();
        f.presentation.skipRewrite();
        QVERIFY(!f.presentation.showsRewritePracticeNudge());
        QCOMPARE(f.onboarding->stage(), Stage::screenGuide);

        f.onboarding->setStage(Stage::selectionRewrite);
        const QString text = f.onboarding->rewritePracticeText();
        f.onboarding->updateRewritePracticeSelection(0, 8, text);
        QVERIFY(f.onboarding->replaceRewritePracticeText(QStringLiteral("Hi all,"),
                                                         DictationPasteTarget::TextSelection{text.left(8), 0, 8}));
        f.presentation.continueRewrite();
        QVERIFY(!f.presentation.showsRewritePracticeNudge());
        QCOMPARE(f.onboarding->stage(), Stage::screenGuide);
    }

    // A pressed pill is marked at once; the local calendar also asks for
    // its access.
    void pressedPillsAreMarkedAndTheLocalCalendarAsks()
    {
        Fixture f;
        f.showAt(Stage::calendar);
        f.presentation.selectMail(QStringLiteral("gmail"));
        QCOMPARE(f.presentation.selectedMail(), QStringLiteral("gmail"));
        QVERIFY(f.privacy.requested.isEmpty());
        f.presentation.selectCalendar(QStringLiteral("appleCalendar"));
        QCOMPARE(f.presentation.selectedCalendar(), QStringLiteral("appleCalendar"));
        QTRY_COMPARE(f.privacy.requested, QList<Kind>{Kind::calendar});
        // Without the integrations there is no account to show.
        QVERIFY(f.presentation.accountLabels().isEmpty());
    }

    void theShortLabelNamesTheKey_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("label");
        QTest::newRow("fn") << "fn" << "Menu";
        QTest::newRow("left option") << "leftOption" << "Left Alt";
        QTest::newRow("right command") << "rightCommand" << "Right Super";
        QTest::newRow("left control") << "leftControl" << "Left Ctrl";
        QTest::newRow("right shift") << "rightShift" << "Right Shift";
    }
    void theShortLabelNamesTheKey()
    {
        QFETCH(QString, trigger);
        QFETCH(QString, label);
        QCOMPARE(OnboardingPresentation::shortLabel(trigger), label);
    }

    void theRewriteNudgeHasItsOwnNarrationAndScreen()
    {
        Fixture f;
        f.showAt(Stage::selectionRewrite);
        QCOMPARE(f.presentation.stageView(), QStringLiteral("selectionRewrite"));
        f.presentation.setShowsRewritePracticeNudge(true);
        QCOMPARE(f.presentation.stageView(), QStringLiteral("rewritePracticeNudge"));
        QCOMPARE(f.sounds->played, QStringList{PresetTwoPresentation::nudgeClip});
        f.presentation.setShowsRewritePracticeNudge(false);
        QCOMPARE(f.sounds->played.last(), narrationResources(Stage::selectionRewrite).first());
        // Any other stage clears the nudge.
        f.presentation.setShowsRewritePracticeNudge(true);
        f.onboarding->setStage(Stage::speed);
        QVERIFY(!f.presentation.showsRewritePracticeNudge());
        QCOMPARE(f.presentation.stageView(), QStringLiteral("speed"));
    }

    void everyStageHasItsScreen_data()
    {
        QTest::addColumn<Stage>("stage");
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("title");
        const QList<std::pair<Stage, const char *>> rows{
            {Stage::welcome, "welcome"},
            {Stage::name, "name"},
            {Stage::language, "empty"},
            {Stage::access, "access"},
            {Stage::assistantHotkey, "hotkey"},
            {Stage::brackwelHotkey, "hotkey"},
            {Stage::email, "email"},
            {Stage::calendar, "calendar"},
            {Stage::assistantDemo, "assistantDemo"},
            {Stage::screenAccess, "screenAccess"},
            {Stage::pointAndAsk, "pointAndAsk"},
            {Stage::appConnections, "appConnections"},
            {Stage::brackwelIntro, "brackwelIntro"},
            {Stage::brackwelPractice, "brackwelPractice"},
            {Stage::speed, "speed"},
            {Stage::selectionRewrite, "selectionRewrite"},
            {Stage::screenGuide, "screenGuide"},
        };
        for (const auto &[stage, view] : rows)
            QTest::newRow(view) << stage << QString::fromLatin1(view) << QString();
        QTest::newRow("occupation") << Stage::occupation << QStringLiteral("preference")
                                    << QStringLiteral("Which role fits you best?");
        QTest::newRow("music") << Stage::musicPreference << QStringLiteral("preference")
                               << QStringLiteral("Where do you listen to music?");
        QTest::newRow("sports") << Stage::sportsPreference << QStringLiteral("preference")
                                << QStringLiteral("Which sports do you follow?");
    }
    void everyStageHasItsScreen()
    {
        QFETCH(Stage, stage);
        QFETCH(QString, view);
        QFETCH(QString, title);
        QCOMPARE(PresetTwoPresentation::stageView(stage, false), view);
        QCOMPARE(PresetTwoPresentation::preferenceTitle(stage), title);
        if (stage != Stage::selectionRewrite)
            QCOMPARE(PresetTwoPresentation::stageView(stage, true), view);
    }

    void closingItsWindowEndsTheShowAndOtherWindowsDoNot()
    {
        Fixture f(true);
        QWindow own;
        QWindow other;
        own.resize(100, 100);
        other.resize(100, 100);
        own.show();
        other.show();
        f.presentation.setWindow(&own);
        f.showAt(Stage::name);
        other.close();
        QCoreApplication::processEvents();
        QTest::qWait(20);
        QVERIFY(f.onboarding->isPresented());
        QVERIFY(f.music->hasPlayer());
        own.close();
        QTRY_VERIFY(!f.onboarding->isPresented());
        QVERIFY(!f.music->hasPlayer());
        QVERIFY(!f.narration->isPlaying());
        QVERIFY(!f.presentation.keyProbe()->expected());
        QCOMPARE(f.completions, 1);
    }
};

QTEST_MAIN(PresetTwoPresentationTest)
#include "PresetTwoPresentationTest.moc"
