// The onboarding's flow over its preferences: the two stage lists, the
// preset, the launch decision with its resume point and the sign-in gate,
// what holds Continue, Back, replays, the three endings with their
// callbacks and product events, the practice texts and the two hold keys.
// The desktop is faked, the clock is manual, the product events are
// written down.
#include "FakeDesktopWindows.h"
#include "FakeDisplayProbe.h"
#include "FakePrivacyAccess.h"
#include "ManualClock.h"
#include "RecordingAnalyticsSink.h"
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Core/PreferencesStore.h"
#include "Tessaline/Features/Onboarding/OnboardingNarrationPlayer.h"
#include "Tessaline/Features/Onboarding/ProductOnboarding.h"

#include <QTest>

using namespace Tessaline;
using namespace Tessaline::Testing;
using Stage = ProductOnboardingStage;
using Access = ProductOnboardingAccess;
using Kind = Platform::PrivacyAccess::Kind;
using Status = Platform::PrivacyAccess::Status;

Q_DECLARE_METATYPE(Tessaline::ProductOnboardingStage)
Q_DECLARE_METATYPE(Tessaline::HotkeyTrigger)

namespace {

struct Fixture
{
    ManualClock clock;
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    std::shared_ptr<RecordingAnalyticsSink::Log> log;
    std::unique_ptr<ProductAnalytics> analytics;
    FakePrivacyAccess privacy;
    FakePrivacyPanes panes;
    bool voiceReady = true;
    std::unique_ptr<ProductOnboarding> onboarding;
    int presentations = 0;
    int completions = 0;
    int statusChanges = 0;
    QList<bool> glows;
    QList<QStringList> names;

    explicit Fixture(std::optional<QString> preset = QStringLiteral("preset-2"))
    {
        if (preset)
            defaults.setString(ProductOnboarding::presetKey, *preset);
        auto sink = std::make_unique<RecordingAnalyticsSink>();
        log = sink->log;
        analytics = std::make_unique<ProductAnalytics>(defaults, clock, ProductAnalytics::Services{}, std::move(sink));
    }

    ProductOnboarding &make()
    {
        ProductOnboarding::Services services{clock, defaults, *analytics, privacy, panes, nullptr};
        services.readVoiceReady = [this] { return voiceReady; };
        onboarding = std::make_unique<ProductOnboarding>(std::move(services));
        onboarding->onRequestPresentation = [this] { ++presentations; };
        onboarding->onCompletion = [this] { ++completions; };
        onboarding->onSetupStatusChanged = [this] { ++statusChanges; };
        onboarding->onScreenGlowChange = [this](bool visible) { glows << visible; };
        onboarding->onNameCommitted = [this](const QString &first, const QString &last) { names << QStringList{first, last}; };
        return *onboarding;
    }

    void grant(Kind kind) { privacy.statuses.insert(kind, Status::granted); }
    void grantCore()
    {
        for (const Kind kind : {Kind::microphone, Kind::speech, Kind::accessibility, Kind::inputMonitoring})
            grant(kind);
    }

    [[nodiscard]] QString stored() const
    {
        return defaults.stringValue(ProductOnboarding::experienceStageKey).value_or(QStringLiteral("<none>"));
    }

    // The onboarding events as "Onboarding Step Viewed name".
    [[nodiscard]] QStringList events() const
    {
        QStringList lines;
        for (const RecordingAnalyticsSink::Call &call : log->tracked()) {
            if (!call.text.startsWith(u"Onboarding"))
                continue;
            QString line = call.text;
            for (const char *field : {"step", "preset", "replay"})
                if (call.properties.contains(QLatin1String(field)))
                    line += u' ' + call.properties.value(QLatin1String(field)).toVariant().toString();
            lines << line;
        }
        return lines;
    }
};

QStringList names(const QList<Stage> &stages)
{
    QStringList list;
    for (const Stage stage : stages)
        list << rawValue(stage);
    return list;
}

} // namespace

class ProductOnboardingFlowTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theStageListsFollowThePresetAndScreenAccess_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<bool>("screen");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("pointAndAsk");
        QTest::newRow("one, no screen access") << "preset-1" << false << "welcome" << "selectionRewrite" << 18 << false;
        QTest::newRow("one, screen access") << "preset-1" << true << "welcome" << "selectionRewrite" << 19 << true;
        QTest::newRow("two, no screen access") << "preset-2" << false << "welcome" << "screenGuide" << 18 << false;
        QTest::newRow("two, screen access") << "preset-2" << true << "welcome" << "screenGuide" << 19 << true;
    }

    void theStageListsFollowThePresetAndScreenAccess()
    {
        QFETCH(QString, preset);
        QFETCH(bool, screen);
        Fixture f(preset);
        if (screen)
            f.grant(Kind::screenRecording);
        const QStringList stages = names(f.make().stages());
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(int, count);
        QFETCH(bool, pointAndAsk);
        QCOMPARE(stages.first(), first);
        QCOMPARE(stages.last(), last);
        QCOMPARE(stages.size(), count);
        QCOMPARE(stages.contains(u"pointAndAsk"), pointAndAsk);
        QCOMPARE(stages.contains(u"language"), preset == u"preset-1");
        // The narrated presentation asks for the keys after mail and calendar.
        if (preset == u"preset-2")
            QVERIFY(stages.indexOf(u"assistantHotkey") > stages.indexOf(u"calendar"));
    }

    void pointAndAskStaysListedWhileItIsShown()
    {
        Fixture f;
        ProductOnboarding &onboarding = f.make();
        f.grant(Kind::screenRecording);
        onboarding.setStage(Stage::pointAndAsk);
        f.privacy.statuses.remove(Kind::screenRecording);
        QVERIFY(onboarding.stages().contains(Stage::pointAndAsk));
    }

    void thePresetDefaultsToTheNarratedOne_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("after");
        QTest::newRow("absent") << "" << "preset-2" << "preset-2";
        QTest::newRow("unreadable") << "preset-9" << "preset-2" << "preset-2";
        QTest::newRow("windowed") << "preset-1" << "preset-1" << "preset-1";
        QTest::newRow("narrated") << "preset-2" << "preset-2" << "preset-2";
    }

    void thePresetDefaultsToTheNarratedOne()
    {
        QFETCH(QString, stored);
        QFETCH(QString, preset);
        QFETCH(QString, after);
        Fixture f(stored.isEmpty() ? std::nullopt : std::optional(stored));
        QCOMPARE(f.make().presetName(), preset);
        QCOMPARE(f.defaults.stringValue(ProductOnboarding::presetKey), std::optional(after));
    }

    void theLaunchDecision_data()
    {
        QTest::addColumn<bool>("completed");
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("storedStage");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("takesOver");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("storedAfter");
        QTest::newRow("completed before versions") << true << 0 << "calendar" << true << false << "welcome" << "<none>";
        QTest::newRow("completed") << true << 1 << "<none>" << true << false << "welcome" << "<none>";
        QTest::newRow("new, signed out") << false << 0 << "<none>" << false << true << "welcome" << "welcome";
        QTest::newRow("new, signed in") << false << 0 << "<none>" << true << true << "welcome" << "welcome";
        QTest::newRow("resuming, signed in") << false << 0 << "calendar" << true << true << "calendar" << "calendar";
        QTest::newRow("resuming, signed out") << false << 0 << "calendar" << false << true << "welcome" << "calendar";
        QTest::newRow("unknown stage") << false << 0 << "elsewhere" << true << true << "welcome" << "welcome";
        QTest::newRow("not in this preset") << false << 0 << "language" << true << true << "welcome" << "welcome";
    }

    void theLaunchDecision()
    {
        QFETCH(bool, completed);
        QFETCH(int, version);
        QFETCH(QString, storedStage);
        QFETCH(bool, signedIn);
        QFETCH(bool, takesOver);
        QFETCH(QString, shown);
        QFETCH(QString, storedAfter);
        Fixture f;
        if (completed)
            f.defaults.setBool(ProductOnboarding::completedKey, true);
        if (version)
            f.defaults.setInteger(ProductOnboarding::experienceVersionKey, version);
        if (storedStage != u"<none>")
            f.defaults.setString(ProductOnboarding::experienceStageKey, storedStage);
        ProductOnboarding &onboarding = f.make();
        QCOMPARE(onboarding.prepareForLaunch(signedIn), takesOver);
        QCOMPARE(onboarding.isPresented(), takesOver);
        QCOMPARE(onboarding.stageName(), shown);
        QCOMPARE(f.stored(), storedAfter);
        QCOMPARE(f.presentations, takesOver ? 1 : 0);
        if (completed)
            QCOMPARE(f.defaults.integerValue(ProductOnboarding::experienceVersionKey), 1);
        if (takesOver)
            QCOMPARE(f.events().mid(0, 2), (QStringList{"Onboarding Started preset-2",
                                                        QStringLiteral("Onboarding Step Viewed %1 preset-2").arg(shown)}));
    }

    void signingInResumesTheStoredStage()
    {
        Fixture f;
        f.defaults.setString(ProductOnboarding::experienceStageKey, QStringLiteral("calendar"));
        ProductOnboarding &onboarding = f.make();
        QVERIFY(onboarding.prepareForLaunch(false));
        QCOMPARE(onboarding.stage(), Stage::welcome);
        onboarding.authDidChange(false);
        QCOMPARE(onboarding.stage(), Stage::welcome);
        onboarding.authDidChange(true);
        QCOMPARE(onboarding.stage(), Stage::calendar);
        QCOMPARE(f.events().last(), QStringLiteral("Onboarding Step Viewed calendar preset-2 false"));
        QCOMPARE(f.stored(), QStringLiteral("calendar"));
        QCOMPARE(f.completions, 0);
    }

    void theGateAfterCompletionClosesOnSignIn()
    {
        Fixture f;
        f.defaults.setBool(ProductOnboarding::completedKey, true);
        f.defaults.setInteger(ProductOnboarding::experienceVersionKey, 1);
        ProductOnboarding &onboarding = f.make();
        onboarding.requireAuthentication();
        QVERIFY(onboarding.isPresented());
        QVERIFY(onboarding.isAuthenticationGate());
        QCOMPARE(onboarding.stage(), Stage::welcome);
        QCOMPARE(f.stored(), QStringLiteral("<none>"));
        onboarding.authDidChange(true);
        QVERIFY(!onboarding.isPresented());
        QVERIFY(!onboarding.isAuthenticationGate());
        QCOMPARE(f.completions, 1);
    }

    void theGateOfAPendingFirstRunKeepsItsStage()
    {
        Fixture f;
        f.defaults.setString(ProductOnboarding::experienceStageKey, QStringLiteral("email"));
        ProductOnboarding &onboarding = f.make();
        onboarding.requireAuthentication();
        QVERIFY(!onboarding.isAuthenticationGate());
        QCOMPARE(onboarding.stage(), Stage::welcome);
        QCOMPARE(f.stored(), QStringLiteral("email"));
        onboarding.authDidChange(true);
        QCOMPARE(onboarding.stage(), Stage::email);
        QCOMPARE(f.completions, 0);
    }

    void whatHoldsContinue_data()
    {
        QTest::addColumn<Stage>("stage");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QString>("after");
        QTest::newRow("access without the core four") << Stage::access << false << "access";
        QTest::newRow("access with the core four") << Stage::access << true << "email";
        QTest::newRow("screen access refused") << Stage::screenAccess << false << "screenAccess";
        QTest::newRow("screen access granted") << Stage::screenAccess << true << "pointAndAsk";
        QTest::newRow("voice model not ready") << Stage::brackwelPractice << false << "brackwelPractice";
        QTest::newRow("voice model ready") << Stage::brackwelPractice << true << "speed";
        QTest::newRow("the last stage") << Stage::screenGuide << true << "screenGuide";
    }

    void whatHoldsContinue()
    {
        QFETCH(Stage, stage);
        QFETCH(bool, ready);
        QFETCH(QString, after);
        Fixture f;
        ProductOnboarding &onboarding = f.make();
        onboarding.prepareForLaunch(true);
        // The stage shown, with what it needs granted or not.
        f.grant(Kind::screenRecording);
        onboarding.setStage(stage);
        f.privacy.statuses.clear();
        f.voiceReady = ready;
        if (ready) {
            f.grantCore();
            f.grant(Kind::screenRecording);
        } else {
            // Three of the four are not enough.
            f.grant(Kind::microphone);
            f.grant(Kind::speech);
            f.grant(Kind::accessibility);
        }
        onboarding.advance();
        QCOMPARE(onboarding.stageName(), after);
    }

    void screenAccessSkipsPointAndAskWithoutTheGrant()
    {
        Fixture f;
        ProductOnboarding &onboarding = f.make();
        onboarding.prepareForLaunch(true);
        onboarding.setStage(Stage::screenAccess);
        QVERIFY(!onboarding.stages().contains(Stage::pointAndAsk));
        QCOMPARE(onboarding.stage(), Stage::screenAccess);
    }

    void theWelcomeStageWaitsForTheUpdateCheck()
    {
        // Without an update check nothing holds the welcome stage.
        Fixture f;
        ProductOnboarding &onboarding = f.make();
        onboarding.prepareForLaunch(true);
        QVERIFY(!onboarding.updaterBusy());
        onboarding.advance();
        QCOMPARE(onboarding.stage(), Stage::name);
    }

    void leavingTheNameStageCommitsTheTrimmedName_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QStringList>("committed");
        QTest::newRow("spaces around") << "  Ada \n" << "" << QStringList{"Ada", ""};
        QTest::newRow("both") << "Ada" << " Lovelace " << QStringList{"Ada", "Lovelace"};
        QTest::newRow("blank first name") << "   " << "Lovelace" << QStringList{};
    }

    void leavingTheNameStageCommitsTheTrimmedName()
    {
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QStringList, committed);
        Fixture f;
        ProductOnboarding &onboarding = f.make();
        onboarding.prepareForLaunch(true);
        onboarding.setStage(Stage::name);
        onboarding.setFirstName(first);
        onboarding.setLastName(last);
        onboarding.advance();
        QCOMPARE(onboarding.stage(), Stage::occupation);
        QCOMPARE(f.names, committed.isEmpty() ? QList<QStringList>{} : QList<QStringList>{committed});
    }

    void backStopsAtTheFirstStage()
    {
        Fixture f;
        ProductOnboarding &onboarding = f.make();
        onboarding.prepareForLaunch(true);
        onboarding.back();
        QCOMPARE(onboarding.stage(), Stage::welcome);
        onboarding.setStage(Stage::occupation);
        onboarding.back();
        QCOMPARE(onboarding.stage(), Stage::name);
        QCOMPARE(f.stored(), QStringLiteral("name"));
    }

    void aReplayStoresNothing_data()
    {
        QTest::addColumn<bool>("dismiss");
        QTest::newRow("finished") << false;
        QTest::newRow("dismissed") << true;
    }

    void aReplayStoresNothing()
    {
        QFETCH(bool, dismiss);
        Fixture f;
        f.defaults.setBool(ProductOnboarding::completedKey, true);
        f.defaults.setInteger(ProductOnboarding::experienceVersionKey, 1);
        ProductOnboarding &onboarding = f.make();
        onboarding.replay(Stage::language);
        QVERIFY(onboarding.isReplay());
        // Not in the narrated presentation's list: from welcome.
        QCOMPARE(onboarding.stage(), Stage::welcome);
        onboarding.setStage(Stage::email);
        QCOMPARE(f.stored(), QStringLiteral("<none>"));
        if (dismiss)
            onboarding.dismissReplay();
        else
            onboarding.finish();
        QCOMPARE(f.stored(), QStringLiteral("<none>"));
        QVERIFY(!onboarding.isPresented());
        QCOMPARE(f.completions, 1);
        QCOMPARE(f.events().last(), dismiss ? QStringLiteral("Onboarding Cancelled email true")
                                            : QStringLiteral("Onboarding Completed preset-2 true"));
    }

    void theEndings_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("replay");
        QTest::addColumn<int>("completions");
        QTest::addColumn<bool>("completed");
        QTest::addColumn<QString>("storedAfter");
        QTest::addColumn<QString>("event");
        QTest::newRow("finish") << "finish" << false << 1 << true << "<none>" << "Onboarding Completed preset-2 false";
        QTest::newRow("first run's window closed")
            << "close" << false << 0 << false << "calendar" << "Onboarding Cancelled calendar false";
        QTest::newRow("replay's window closed")
            << "close" << true << 1 << true << "<none>" << "Onboarding Cancelled calendar true";
        QTest::newRow("dismiss outside a replay") << "dismiss" << false << 0 << false << "calendar" << "";
    }

    void theEndings()
    {
        QFETCH(QString, ending);
        QFETCH(bool, replay);
        QFETCH(int, completions);
        QFETCH(bool, completed);
        QFETCH(QString, storedAfter);
        QFETCH(QString, event);
        Fixture f;
        if (replay) {
            f.defaults.setBool(ProductOnboarding::completedKey, true);
            f.defaults.setInteger(ProductOnboarding::experienceVersionKey, 1);
        }
        ProductOnboarding &onboarding = f.make();
        if (replay)
            onboarding.replay(Stage::calendar);
        else
            onboarding.prepareForLaunch(true);
        onboarding.setStage(Stage::calendar);
        f.glows.clear();
        const int eventsBefore = int(f.events().size());
        if (ending == u"finish")
            onboarding.finish();
        else if (ending == u"close")
            onboarding.windowDidClose();
        else
            onboarding.dismissReplay();
        QCOMPARE(f.completions, completions);
        QCOMPARE(f.defaults.boolValue(ProductOnboarding::completedKey), completed);
        QCOMPARE(f.stored(), storedAfter);
        if (event.isEmpty()) {
            QVERIFY(onboarding.isPresented());
            QCOMPARE(int(f.events().size()), eventsBefore);
        } else {
            QVERIFY(!onboarding.isPresented());
            QCOMPARE(f.events().last(), event);
            QCOMPARE(f.glows, QList<bool>{false});
        }
        if (ending == u"finish")
            QVERIFY(f.statusChanges > 0);
    }

    void theScreenGuideStageLightsTheGlow()
    {
        Fixture f;
        ProductOnboarding &onboarding = f.make();
        onboarding.prepareForLaunch(true);
        f.glows.clear();
        onboarding.setStage(Stage::screenGuide);
        onboarding.back();
        QCOMPARE(f.glows, (QList<bool>{true, false}));
    }

    void hidingStopsTheNarration()
    {
        Fixture f;
        int played = 0;
        struct Clip final : OnboardingAudioClip
        {
            bool playing = false;
            bool play() override { return playing = true; }
            void stop() override { playing = false; }
            bool isPlaying() const override { return playing; }
            double currentTime() const override { return 0; }
            double averagePower() const override { return -10; }
            void setVolume(double, Duration) override {}
            void setLooping(bool) override {}
        };
        OnboardingNarrationPlayer narration(f.clock, [&played](const QString &) {
            ++played;
            return std::make_unique<Clip>();
        });
        ProductOnboarding::Services services{f.clock, f.defaults, *f.analytics, f.privacy, f.panes, nullptr};
        services.narration = &narration;
        ProductOnboarding onboarding(std::move(services));
        QList<bool> changes;
        onboarding.onNarrationPlaybackChange = [&changes](bool playing) { changes << playing; };
        onboarding.prepareForLaunch(true);
        onboarding.setStage(Stage::name);
        narration.play(onboarding.stageNarration());
        QCOMPARE(played, 1);
        QVERIFY(onboarding.showsNarrationInNotch());
        onboarding.setPresented(false);
        QVERIFY(!narration.isPlaying());
        QCOMPARE(changes, (QList<bool>{true, false}));
    }

    void dictatedPracticeText()
    {
        Fixture f;
        ProductOnboarding &onboarding = f.make();
        onboarding.prepareForLaunch(true);
        QVERIFY(!onboarding.insertPracticeText(QStringLiteral("hello")));
        onboarding.setStage(Stage::brackwelPractice);
        QVERIFY(!onboarding.insertPracticeText(QStringLiteral("  \n")));
        QVERIFY(onboarding.insertPracticeText(QStringLiteral(" hello ")));
        QVERIFY(onboarding.insertPracticeText(QStringLiteral("hello")));
        QCOMPARE(onboarding.practiceText(), QStringLiteral("hello hello"));
        QVERIFY(onboarding.completedLabs().contains(Stage::brackwelPractice));
    }

    void rewritePractice_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("same words, other spacing") << "Hey  team," << true;
        QTest::newRow("other words") << "Hi team," << false;
    }

    void rewritePractice()
    {
        QFETCH(QString, selected);
        QFETCH(bool, replaced);
        Fixture f;
        ProductOnboarding &onboarding = f.make();
        onboarding.prepareForLaunch(true);
        onboarding.setStage(Stage::selectionRewrite);
        QList<std::optional<DictationPasteTarget>> targets;
        onboarding.onRewritePracticeSelection = [&targets](const std::optional<DictationPasteTarget> &target) {
            targets << target;
        };
        onboarding.updateRewritePracticeSelection(0, 9, onboarding.rewritePracticeText());
        QCOMPARE(targets.size(), 1);
        QVERIFY(targets.first());
        QCOMPARE(targets.first()->selection->text, QStringLiteral("Hey team,"));
        QVERIFY(targets.first()->selectionIsEditable);
        // The same selection again changes nothing; one out of range clears it.
        onboarding.updateRewritePracticeSelection(0, 9, onboarding.rewritePracticeText());
        QCOMPARE(targets.size(), 1);
        const DictationPasteTarget::TextSelection selection{selected, 0, 9};
        QCOMPARE(onboarding.replaceRewritePracticeText(QStringLiteral("Hello everyone,"), selection), replaced);
        QCOMPARE(onboarding.rewritePracticeText().startsWith(u"Hello everyone, quick"), replaced);
        QCOMPARE(onboarding.completedLabs().contains(Stage::selectionRewrite), replaced);
        onboarding.updateRewritePracticeSelection(5, 900, onboarding.rewritePracticeText());
        QVERIFY(!onboarding.rewritePracticeSelection());
    }

    void theTwoHoldKeysNeverStayEqual_data()
    {
        QTest::addColumn<QString>("storedDictation");
        QTest::addColumn<QString>("storedAssistant");
        QTest::addColumn<bool>("choosingAssistant");
        QTest::addColumn<HotkeyTrigger>("chosen");
        QTest::addColumn<HotkeyTrigger>("dictation");
        QTest::addColumn<HotkeyTrigger>("assistant");
        QTest::newRow("dictation fn over assistant fn")
            << "leftShift" << "fn" << false << HotkeyTrigger::fn << HotkeyTrigger::fn << HotkeyTrigger::rightCommand;
        QTest::newRow("assistant fn over dictation fn")
            << "fn" << "leftControl" << true << HotkeyTrigger::fn << HotkeyTrigger::rightCommand << HotkeyTrigger::fn;
        QTest::newRow("assistant right command over dictation right command")
            << "rightCommand" << "leftControl" << true << HotkeyTrigger::rightCommand << HotkeyTrigger::fn
            << HotkeyTrigger::rightCommand;
        QTest::newRow("no clash") << "fn" << "leftControl" << true << HotkeyTrigger::rightShift << HotkeyTrigger::fn
                                  << HotkeyTrigger::rightShift;
        // The settings changed the dictation key after the onboarding read
        // it: the stored key is what must not clash.
        QTest::newRow("stale dictation selection")
            << "fn" << "leftControl" << true << HotkeyTrigger::leftShift << HotkeyTrigger::fn
            << HotkeyTrigger::leftShift;
    }

    void theTwoHoldKeysNeverStayEqual()
    {
        QFETCH(QString, storedDictation);
        QFETCH(QString, storedAssistant);
        QFETCH(bool, choosingAssistant);
        QFETCH(HotkeyTrigger, chosen);
        QFETCH(HotkeyTrigger, dictation);
        QFETCH(HotkeyTrigger, assistant);
        Fixture f;
        f.defaults.setString(DefaultsKey::dictationTrigger, storedDictation);
        f.defaults.setString(DefaultsKey::voiceSearchTrigger, storedAssistant);
        ProductOnboarding &onboarding = f.make();
        if (QByteArray(QTest::currentDataTag()) == "stale dictation selection") {
            // The settings store the dictation key the user then picks for
            // the assistant; nothing tells the onboarding.
            f.defaults.setString(DefaultsKey::dictationTrigger, QStringLiteral("leftShift"));
            dictation = HotkeyTrigger::fn;
        }
        if (choosingAssistant)
            onboarding.updateAssistantHotkey(chosen);
        else
            onboarding.updateHotkey(chosen);
        QCOMPARE(onboarding.selectedHotkey(), dictation);
        QCOMPARE(onboarding.selectedAssistantHotkey(), assistant);
        QCOMPARE(f.defaults.stringValue(DefaultsKey::dictationTrigger), std::optional(HotkeyTriggers::rawValue(dictation)));
        QCOMPARE(f.defaults.stringValue(DefaultsKey::voiceSearchTrigger),
                 std::optional(HotkeyTriggers::rawValue(assistant)));
        QVERIFY(onboarding.selectedHotkey() != onboarding.selectedAssistantHotkey());
        QVERIFY(onboarding.completedLabs().contains(choosingAssistant ? Stage::assistantHotkey : Stage::brackwelHotkey));
    }

    void unknownStoredKeysFallBack()
    {
        Fixture f;
        f.defaults.setString(DefaultsKey::dictationTrigger, QStringLiteral("capsLock"));
        ProductOnboarding &onboarding = f.make();
        QCOMPARE(onboarding.selectedHotkey(), HotkeyTrigger::fn);
        QCOMPARE(onboarding.selectedAssistantHotkey(), HotkeyTrigger::leftControl);
        f.defaults.setString(DefaultsKey::voiceSearchTrigger, QStringLiteral("rightShift"));
        onboarding.reloadHotkeys();
        QCOMPARE(onboarding.selectedAssistantHotkey(), HotkeyTrigger::rightShift);
    }
};

QTEST_GUILESS_MAIN(ProductOnboardingFlowTest)
#include "ProductOnboardingFlowTest.moc"
