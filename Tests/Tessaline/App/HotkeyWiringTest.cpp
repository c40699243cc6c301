// What the two hold keys do, over the delegate's fixture on a manual clock:
// keys typed on the scripted global input reach the real monitor and the
// delegate's handlers. A tap and a hold of the assistant key, a release with
// no press time, compact voice, the pointer's path with and without screen
// access, the onboarding's stages, the proactive reply taking both keys,
// dictation with its chimes and the ducked music. Runs on the test's X
// server, where screen capture is granted, unless a row says otherwise.
#include "DelegateHarness.h"
#include "DesktopPeers.h"
#include "FakeAccessibility.h"
#include "Tessaline/Features/BrackwelDictation/LocalDictationSetup.h"
#include "Tessaline/Features/Onboarding/PermissionSetupHelper.h"
#include "Tessaline/Features/Hotkey/GlobalHotkeyMonitor.h"
#include "Tessaline/Features/Media/MusicManager.h"
#include "Tessaline/Features/Media/VolumeDucker.h"
#include "Tessaline/Features/ScreenAwareness/PointerTrail.h"
#include "Tessaline/Features/ScreenAwareness/SpotlightOverlayController.h"

#include <QJsonDocument>

#include <cmath>
#include <numbers>

using namespace Tessaline;
using namespace Tessaline::Testing;
using Platform::ModifierKey;
using Stance = NotchViewModel::Stance;
using Tone = HotkeyChime::Tone;

Q_DECLARE_METATYPE(Tessaline::Duration)

namespace {

const QString question = QStringLiteral("What's on my calendar today");

struct Fixture
{
    Harness h;
    std::unique_ptr<AppDelegate> delegate;
    QList<Tone> chimes;
    std::uint64_t time = 10000;

    bool launch()
    {
        delegate = std::make_unique<AppDelegate>(h.services());
        if (!h.launch(*delegate))
            return false;
        // The user let Tessaline use the microphone and recognise speech.
        delegate->defaults().setBool(Platform::DesktopPrivacyAccess::microphoneAccessGrantedKey, true);
        delegate->defaults().setBool(Platform::DesktopPrivacyAccess::speechAccessGrantedKey, true);
        delegate->chime().output = [this](const Tone &tone) { chimes << tone; };
        // The dictation controller prepared the local models as it was made
        // (once more changes nothing); a dictation listens once they are ready.
        delegate->localDictationSetup().prepare();
        if (!QTest::qWaitFor([this] { return delegate->localDictationSetup().isReady(); }, 10000))
            return false;
        return delegate->hotkey().isRunning();
    }

    // The desktop's time of a key event: the test's clock, in milliseconds,
    // always moving on.
    std::uint64_t eventTime()
    {
        const auto now = std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(h.clock->continuousNow()).count());
        time = std::max(time + 1, 10000 + now);
        return time;
    }
    // A key goes down; 45 ms after it goes up the monitor reports it.
    void press(ModifierKey key) { h.input->pressModifier(key, eventTime()); }
    void release(ModifierKey key)
    {
        h.input->releaseModifier(key, eventTime());
        h.clock->advance(GlobalHotkeyMonitor::releaseConfirmation);
    }
    // The assistant key held for `held` in all (its release reported then),
    // the user saying the question meanwhile.
    void holdAssistantKey(Duration held, bool speaks = true)
    {
        press(ModifierKey::leftControl);
        if (speaks)
            say(question);
        h.clock->advance(held - GlobalHotkeyMonitor::releaseConfirmation);
        release(ModifierKey::leftControl);
    }
    // Once the conversation listens, every chunk spoken into the microphone
    // makes the streaming recogniser hear one more word; the accurate pass
    // over the recording hears them all.
    void say(const QString &words)
    {
        SpeechService &speech = *delegate->conversation().speech();
        QVERIFY(QTest::qWaitFor([&speech] { return speech.inputPhase() == SpeechInputPhase::listening; }, 5000));
        const QStringList list = words.split(QLatin1Char(' '));
        {
            const std::lock_guard lock(h.speech.streaming->lock);
            h.speech.streaming->words = list;
        }
        {
            const std::lock_guard lock(h.speech.accurate->lock);
            h.speech.accurate->text = words;
        }
        for (qsizetype i = 0; i < list.size(); ++i)
            for (const auto &microphone : h.speech.microphones())
                microphone->speak(ScriptedMicrophone::tone(0.1));
        QVERIFY(QTest::qWaitFor([&speech, &words] { return speech.partialTranscript() == words; }, 5000));
    }
    void playMusic()
    {
        NowPlayingSnapshot song;
        song.title = QStringLiteral("Song");
        song.artist = QStringLiteral("Band");
        song.isPlaying = true;
        song.measuredAt = 0;
        delegate->music().setNow(song);
    }
};

} // namespace

class HotkeyWiringTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        qputenv("XDG_SESSION_TYPE", "x11");
    }
    // What the delegate left running ends from the event loop.
    void cleanup() { QCoreApplication::processEvents(); }

    void aHoldAsksAndATapOnlyOpens_data()
    {
        QTest::addColumn<Duration>("held");
        QTest::addColumn<bool>("openBefore");
        QTest::addColumn<bool>("asks");
        QTest::addColumn<Stance>("stanceAfter");
        QTest::newRow("a tap of 0.2 s") << Duration(seconds(0.2)) << false << false << Stance::open;
        QTest::newRow("just under 0.35 s") << Duration(seconds(0.349)) << false << false << Stance::open;
        QTest::newRow("0.35 s") << Duration(seconds(0.35)) << false << true << Stance::open;
        QTest::newRow("a long hold") << Duration(seconds(2)) << false << true << Stance::open;
        // A tap on an open notch leaves it as the press left it.
        QTest::newRow("a tap on an open notch") << Duration(seconds(0.1)) << true << false << Stance::open;
    }

    void aHoldAsksAndATapOnlyOpens()
    {
        QFETCH(Duration, held);
        QFETCH(bool, openBefore);
        QFETCH(bool, asks);
        QFETCH(Stance, stanceAfter);
        Fixture f;
        QVERIFY(f.launch());
        if (openBefore)
            f.delegate->viewModel().open(true);
        f.holdAssistantKey(held);

        ConversationViewModel &conversation = f.delegate->conversation();
        QCOMPARE(f.chimes, asks ? (QList<Tone>{HotkeyChime::press, HotkeyChime::release})
                                : QList<Tone>{HotkeyChime::press});
        QCOMPARE(f.delegate->viewModel().stance(), stanceAfter);
        QVERIFY(!conversation.isMicBusy());
        if (!asks) {
            QVERIFY(conversation.messages().isEmpty());
            QVERIFY(!conversation.isStreaming());
            return;
        }
        // The transcript goes to the backend as the question.
        QTRY_VERIFY_WITH_TIMEOUT(!f.h.backend.chatSessions().isEmpty(), 10000);
        FakeChatSession *chat = f.h.backend.chatSessions().first();
        QTRY_VERIFY_WITH_TIMEOUT(!chat->receivedOfType(QStringLiteral("send")).isEmpty(), 10000);
        QCOMPARE(chat->receivedOfType(QStringLiteral("send")).first().value("message").toString(), question);
    }

    void aReleaseWithoutAPressTimeIsALongHold()
    {
        Fixture f;
        QVERIFY(f.launch());
        f.delegate->hotkey().onVoiceSearchRelease(1.5);
        QCOMPARE(f.chimes, QList<Tone>{HotkeyChime::release});
        // Nothing was listening; nothing is asked and the notch stays as it was.
        QVERIFY(f.delegate->conversation().messages().isEmpty());
        QCOMPARE(f.delegate->viewModel().stance(), Stance::resting);
    }

    void compactVoiceClosesTheNotchAndStillListens()
    {
        Fixture f;
        QVERIFY(f.launch());
        f.delegate->defaults().setBool(DefaultsKey::compactVoice, true);
        f.delegate->viewModel().open(true);
        f.press(ModifierKey::leftControl);
        QCOMPARE(f.delegate->viewModel().stance(), Stance::resting);
        QVERIFY(f.delegate->conversation().isMicBusy());
        f.say(question);
        f.h.clock->advance(1s);
        f.release(ModifierKey::leftControl);
        QTRY_VERIFY_WITH_TIMEOUT(!f.h.backend.chatSessions().isEmpty(), 10000);
    }

    void thePointersPathNeedsScreenAccess_data()
    {
        QTest::addColumn<QByteArray>("session");
        QTest::addColumn<bool>("records");
        QTest::newRow("screen capture granted") << QByteArray("x11") << true;
        // Neither screen capture nor accessibility is granted there.
        QTest::newRow("no access") << QByteArray("wayland") << false;
    }

    void thePointersPathNeedsScreenAccess()
    {
        QFETCH(QByteArray, session);
        QFETCH(bool, records);
        Fixture f;
        QVERIFY(f.launch());
        qputenv("XDG_SESSION_TYPE", session);
        f.press(ModifierKey::leftControl);
        QCOMPARE(f.delegate->pointerTrail().isRecording(), records);
        QVERIFY(f.delegate->conversation().isMicBusy());
        f.say(question);
        f.h.clock->advance(1s);
        f.release(ModifierKey::leftControl);
        QVERIFY(!f.delegate->pointerTrail().isRecording());
        // The trail's gesture becomes the question's pointer context, read
        // while the question is recognised; without the trail there is none.
        QCOMPARE(bool(f.delegate->conversation().pointerContext()), records);
        QTRY_VERIFY_WITH_TIMEOUT(!f.h.backend.chatSessions().isEmpty(), 10000);

        // A tap ends the trail without a gesture.
        qputenv("XDG_SESSION_TYPE", "x11");
        f.holdAssistantKey(seconds(0.1), false);
        QVERIFY(!f.delegate->pointerTrail().isRecording());
    }

    void aCircleDrawnWhileAskingIsSentAndShown()
    {
        Fixture f;
        QVERIFY(f.launch());
        f.h.pointer = QPointF(700, 500);
        f.press(ModifierKey::leftControl);
        QVERIFY(f.delegate->pointerTrail().isRecording());
        f.say(QStringLiteral("what is this"));
        // One loop of 100 across around (700, 500), then a rest on it.
        for (int i = 0; i <= 60; ++i) {
            const double angle = 2 * std::numbers::pi * i / 60;
            f.h.pointer = QPointF(700 + 50 * std::cos(angle), 500 + 50 * std::sin(angle));
            f.h.clock->advance(PointerTrail::tickInterval);
        }
        for (int i = 0; i < 30; ++i)
            f.h.clock->advance(PointerTrail::tickInterval);
        f.release(ModifierKey::leftControl);
        QVERIFY(f.delegate->pointerTrail().isFading());

        // The circle shows at once, over the display the gesture was on.
        SpotlightOverlayController &spotlight = f.delegate->spotlight();
        QTRY_VERIFY_WITH_TIMEOUT(spotlight.highlight().has_value(), 10000);
        QCOMPARE(spotlight.highlight()->regions.size(), 1);
        const QRectF circled = spotlight.highlight()->regions.first().normalizedRect;
        const QRectF display = spotlight.highlight()->displayBounds;
        QVERIFY2(std::abs(circled.width() * display.width() - 100) < 2
                     && std::abs(circled.center().x() * display.width() - 700) < 2,
                 qPrintable(QStringLiteral("%1 %2").arg(circled.x()).arg(circled.width())));
        // The question goes with the pointed image and the note.
        QTRY_VERIFY_WITH_TIMEOUT(!f.h.backend.chatSessions().isEmpty()
                                     && !f.h.backend.chatSessions().first()->receivedOfType(QStringLiteral("send")).isEmpty(),
                                 10000);
        const QByteArray sent = QJsonDocument(
            f.h.backend.chatSessions().first()->receivedOfType(QStringLiteral("send")).first()).toJson();
        QVERIFY(sent.contains("pointed-area.jpg"));
        QVERIFY(sent.contains("Where the user is pointing"));
    }

    void thePressLowersMusicAndTheReleaseBringsItBack()
    {
        Fixture f;
        QVERIFY(f.launch());
        f.playMusic();
        f.press(ModifierKey::leftControl);
        f.h.clock->advance(1s);
        QCOMPARE(f.h.output->level, std::optional(0.2));
        f.release(ModifierKey::leftControl);
        f.h.clock->advance(1s);
        QCOMPARE(f.h.output->level, std::optional(0.8));
        QVERIFY(!f.delegate->ducker().restoreTo());
    }

    void theAssistantKeyTakesTheNotchFromOthers()
    {
        Fixture f;
        QVERIFY(f.launch());
        makeBusy(*f.delegate, Busy::dictation);
        f.delegate->selectionAssist().setPhase(SelectionAssistPhaseKind::actions);
        SelectedText selection;
        selection.id = QUuid::createUuid();
        selection.text = QStringLiteral("The quarterly numbers");
        selection.appName = QStringLiteral("Editor");
        f.delegate->selectionAssist().selectionChanged(selection, true);
        f.press(ModifierKey::leftControl);
        QVERIFY(!f.delegate->brackwel().isActive());
        QCOMPARE(f.delegate->selectionAssist().phaseKind(), SelectionAssistPhaseKind::hidden);
        // The selection goes with the question, once: when the conversation
        // reports that it used it, it is not offered again.
        QCOMPARE(f.delegate->selectionAssist().contextForQuestion()->id, selection.id);
        f.delegate->conversation().onSelectionContextUsed(selection.id);
        QCOMPARE(f.delegate->selectionAssist().usedID, std::optional(selection.id));
        QVERIFY(!f.delegate->selectionAssist().contextForQuestion());
    }

    void theOnboardingsStagesLetTheirKeyWork_data()
    {
        QTest::addColumn<ProductOnboardingStage>("stage");
        QTest::addColumn<bool>("assistant");
        QTest::addColumn<bool>("dictation");
        using S = ProductOnboardingStage;
        QTest::newRow("access") << S::access << false << false;
        QTest::newRow("assistant demo") << S::assistantDemo << true << false;
        QTest::newRow("point and ask") << S::pointAndAsk << true << false;
        QTest::newRow("app connections") << S::appConnections << true << false;
        QTest::newRow("dictation practice") << S::brackwelPractice << false << true;
        QTest::newRow("selection rewrite") << S::selectionRewrite << false << false;
    }

    void theOnboardingsStagesLetTheirKeyWork()
    {
        QFETCH(ProductOnboardingStage, stage);
        QFETCH(bool, assistant);
        QFETCH(bool, dictation);
        Fixture f;
        QVERIFY(f.launch());
        presentCard(*f.delegate, card());
        ProductOnboarding &onboarding = f.delegate->productOnboarding();
        onboarding.setStage(stage);
        onboarding.setPresented(true);
        // The monitor may stop at such a stage; the handlers decide alike.
        GlobalHotkeyMonitor &keys = f.delegate->hotkey();
        keys.onVoiceSearchPress(1);
        // The assistant key takes a card away whatever the stage.
        QVERIFY(!f.delegate->proactive().hasCard());
        QCOMPARE(f.delegate->conversation().isMicBusy(), assistant);
        keys.onVoiceSearchRelease(1.1);
        keys.onDictationPress(2);
        QCOMPARE(f.delegate->brackwel().isActive(), dictation);
        keys.onDictationRelease(2.5);
        QVERIFY(!f.delegate->brackwel().isActive());
        QCOMPARE(f.chimes.size(), (assistant ? 1 : 0) + (dictation ? 2 : 0));
    }

    void theDictationPracticeWaitsForTheVoiceModel()
    {
        Fixture f;
        QVERIFY(f.launch());
        ProductOnboarding &onboarding = f.delegate->productOnboarding();
        bool ready = false;
        onboarding.readVoiceReady = [&ready] { return ready; };
        onboarding.setStage(ProductOnboardingStage::brackwelPractice);
        onboarding.setPresented(true);
        QVERIFY(onboarding.isVoicePracticeBlocked());
        f.delegate->hotkey().onDictationPress(1);
        QVERIFY(!f.delegate->brackwel().isActive());
        ready = true;
        f.delegate->hotkey().onDictationPress(2);
        QVERIFY(f.delegate->brackwel().isActive());
    }

    void theDictationKeyDictatesWithItsChimes()
    {
        Fixture f;
        QVERIFY(f.launch());
        f.playMusic();
        f.press(ModifierKey::menu);
        BrackwelDictationViewModel &dictation = f.delegate->brackwel();
        QCOMPARE(dictation.state(), BrackwelDictationViewModel::State::listening);
        QVERIFY(dictation.isListeningOrActivating());
        // Accessibility is off on this desktop: no target, and nothing asked.
        QVERIFY(!dictation.target());
        QVERIFY(!f.delegate->permissionHelper().isPanelVisible());
        QCOMPARE(f.chimes, QList<Tone>{HotkeyChime::press});
        f.h.clock->advance(1s);
        QCOMPARE(f.h.output->level, std::optional(0.2));
        f.release(ModifierKey::menu);
        QCOMPARE(f.chimes, (QList<Tone>{HotkeyChime::press, HotkeyChime::release}));
        QVERIFY(!dictation.isListeningOrActivating());
        f.h.clock->advance(1s);
        QCOMPARE(f.h.output->level, std::optional(0.8));
    }

    void theDictationKeyCapturesThePasteTargetAtThePress()
    {
        AccessibilityBus bus;
        QVERIFY(bus.start());
        Fixture f;
        QVERIFY(f.launch());
        QVERIFY(f.delegate->privacyAccess().turnOnAccessibility());
        Platform::DesktopApplication editor;
        editor.pid = 4242;
        editor.identity = QStringLiteral("org.gnome.texteditor");
        editor.name = QStringLiteral("Text Editor");
        editor.windowClass = QStringLiteral("gnome-text-editor");
        f.h.windows->frontmost = editor;
        auto &accessibility =
            dynamic_cast<FakeAccessibility &>(f.delegate->dictationDesktop()->services.accessibility);
        accessibility.focused.insert(editor.pid, FakeAccessibility::textField(QStringLiteral("Dear team,")));

        f.press(ModifierKey::menu);
        const std::optional<DictationPasteTarget> &target = f.delegate->brackwel().target();
        QVERIFY(target);
        QCOMPARE(target->pid, editor.pid);
        QVERIFY(target->selectionIsEditable);
        // The application in front changing later does not move the target.
        f.h.windows->frontmost.reset();
        QCOMPARE(f.delegate->brackwel().target()->pid, editor.pid);
        f.release(ModifierKey::menu);
    }

    void dictationWaitsForTheMicrophoneAndTheSplash_data()
    {
        QTest::addColumn<Busy>("busy");
        QTest::newRow("a spoken question") << Busy::micBusy;
        QTest::newRow("the launch splash") << Busy::launchSplash;
    }

    void dictationWaitsForTheMicrophoneAndTheSplash()
    {
        QFETCH(Busy, busy);
        Fixture f;
        QVERIFY(f.launch());
        presentCard(*f.delegate, card());
        makeBusy(*f.delegate, busy);
        f.delegate->startFunctionOnlyDictation();
        QVERIFY(!f.delegate->brackwel().isActive());
        QVERIFY(f.chimes.isEmpty());
        // The card gave way all the same.
        QVERIFY(!f.delegate->proactive().hasCard());
    }

    void aReplyDraftTakesBothKeys()
    {
        Fixture f;
        QVERIFY(f.launch());
        ProactiveCoordinator &cards = f.delegate->proactive();
        presentCard(*f.delegate, card());
        cards.setReplyDraft(EmailComposePayload{});
        ProactiveReplyVoice &reply = *cards.replyVoice();
        // A rewrite that takes its time.
        Testing::ManualClock *clock = f.h.clock;
        reply.configure(QStringLiteral("Sure."),
                        [clock](QString body, QString) -> QCoro::Task<std::expected<QString, QString>> {
                            co_await clock->sleep(std::chrono::hours(1));
                            co_return body;
                        });
        GlobalHotkeyMonitor &keys = f.delegate->hotkey();

        keys.onVoiceSearchPress(1);
        QVERIFY(reply.isListening());
        QTRY_VERIFY(f.h.speech.lastMicrophone()->isOpen());
        QVERIFY(!f.delegate->conversation().isMicBusy());
        QVERIFY(cards.hasCard());
        // The second key changes nothing, and its release stops nothing.
        keys.onDictationPress(1.2);
        QVERIFY(!f.delegate->brackwel().isActive());
        keys.onDictationRelease(1.4);
        QVERIFY(reply.isListening());
        // The key that started the recording stops it.
        {
            const std::lock_guard lock(f.h.speech.streaming->lock);
            f.h.speech.streaming->words = {QStringLiteral("say")};
            f.h.speech.streaming->finishText = QStringLiteral("say Tuesday");
        }
        // Once the first word is heard the microphone is live.
        f.h.speech.lastMicrophone()->speak(Testing::ScriptedMicrophone::tone(0.1));
        QTRY_COMPARE(reply.transcript(), QStringLiteral("say"));
        keys.onVoiceSearchRelease(2);
        QVERIFY(!reply.isListening());

        // While the reply voice still works on the last recording, a press
        // is swallowed.
        QVERIFY(reply.isWorking());
        keys.onDictationPress(3);
        QVERIFY(!reply.isListening());
        QVERIFY(!f.delegate->brackwel().isActive());
        keys.onDictationRelease(3.5);
        reply.cancel();
        // Without a draft the keys are the user's again.
        cards.setReplyDraft(std::nullopt);
        keys.onDictationPress(4);
        QVERIFY(f.delegate->brackwel().isActive());
    }

    void aReplyVoiceThatTakesNoDictationStillTakesTheKey()
    {
        Fixture f;
        QVERIFY(f.launch());
        ProactiveCoordinator &cards = f.delegate->proactive();
        presentCard(*f.delegate, card());
        cards.setReplyDraft(EmailComposePayload{});
        cards.replyVoice()->isEditable = false;
        f.press(ModifierKey::leftControl);
        QVERIFY(!cards.replyVoice()->isListening());
        QVERIFY(!f.delegate->conversation().isMicBusy());
        f.release(ModifierKey::leftControl);
        QVERIFY(f.chimes.isEmpty());
    }
};

QTEST_MAIN(HotkeyWiringTest)
#include "HotkeyWiringTest.moc"
