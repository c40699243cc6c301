// The root notch view's tables, row by row: the face, the drawn size per
// stance, the open width and height per face, the strips and flanks, the
// surface, backdrop and glows, the settings shortcut, the glide key and the
// pointer rules, each with the cases where rows compete.
#include "Tessaline/Kit/Palette.h"
#include "Tessaline/Notch/NotchContentLayout.h"

#include <QTest>

#include <functional>

using namespace Tessaline;
namespace L = NotchContentLayout;
using Stance = NotchViewModel::Stance;
using Dictation = BrackwelDictationViewModel::State;
using Fill = NotchSurface::Fill;
using Mode = VoiceGlowBackdrop::Mode;
using Setup = std::function<void(L::State &)>;
Q_DECLARE_METATYPE(Setup)

namespace {

// The 185 × 32 housing, nothing going on, the notch open.
L::State open()
{
    L::State s;
    s.stance = Stance::open;
    return s;
}

L::State with(L::State s, const Setup &setup)
{
    setup(s);
    return s;
}

void speaking(L::State &s)
{
    s.conversationOutputPhase = SpeechOutputPhase::speaking;
    s.motionState = NotchMotionState::speaking;
}

void listening(L::State &s)
{
    s.compactVoice = true;
    s.motionState = NotchMotionState::listening;
    s.conversationInputPhase = SpeechInputPhase::listening;
    s.isMicBusy = true;
    s.isHearingUser = true;
}

void card(L::State &s, ProactiveKind kind = ProactiveKind::meeting)
{
    s.proactiveCard = kind;
}

} // namespace

class NotchContentLayoutTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void drawnSizeByStance_data()
    {
        QTest::addColumn<Stance>("stance");
        QTest::addColumn<bool>("strip");
        QTest::addColumn<QSizeF>("size");
        QTest::newRow("resting") << Stance::resting << false << QSizeF(185, 32);
        QTest::newRow("hinting") << Stance::hinting << false << QSizeF(229, 48);
        QTest::newRow("resting with flanks") << Stance::resting << true << QSizeF(297, 32);
        QTest::newRow("hinting with flanks") << Stance::hinting << true << QSizeF(341, 48);
        QTest::newRow("open") << Stance::open << false << QSizeF(520, 92);
    }

    void drawnSizeByStance()
    {
        QFETCH(Stance, stance);
        QFETCH(bool, strip);
        QFETCH(QSizeF, size);
        L::State s;
        s.stance = stance;
        s.hasMedia = strip;
        QCOMPARE(L::drawnSize(s), size);
        // The visible closed width counts the flanks in every stance.
        QCOMPARE(L::closedWidth(s), strip ? 297.0 : 185.0);
    }

    void faceTakesTheFirstRowThatHolds_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<L::Face>("face");
        QTest::newRow("nothing: conversation") << Setup([](L::State &) {}) << L::Face::conversation;
        QTest::newRow("narration beats everything") << Setup([](L::State &s) {
            s.narrationActive = true;
            s.quitFeedbackPresented = true;
            card(s);
        }) << L::Face::narration;
        QTest::newRow("quit feedback beats a card") << Setup([](L::State &s) {
            s.quitFeedbackPresented = true;
            card(s);
            s.selectionPhase = SelectionAssistPhaseKind::actions;
        }) << L::Face::quitFeedback;
        QTest::newRow("a card") << Setup([](L::State &s) {
            card(s);
            s.selectionPhase = SelectionAssistPhaseKind::actions;
        }) << L::Face::proactiveCard;
        QTest::newRow("a card gives way to dictation") << Setup([](L::State &s) {
            card(s);
            s.dictating = true;
        }) << L::Face::conversation;
        QTest::newRow("a card gives way to the splash") << Setup([](L::State &s) {
            card(s);
            s.walkthroughActive = true;
        }) << L::Face::conversation;
        QTest::newRow("a card gives way to the system display") << Setup([](L::State &s) {
            card(s);
            s.hudReading = SystemHUDMonitor::Reading{};
        }) << L::Face::conversation;
        QTest::newRow("the selection bar") << Setup([](L::State &s) {
            s.selectionPhase = SelectionAssistPhaseKind::working;
        }) << L::Face::selectionBar;
        QTest::newRow("the selection bar gives way to dictation") << Setup([](L::State &s) {
            s.selectionPhase = SelectionAssistPhaseKind::actions;
            s.dictating = true;
        }) << L::Face::conversation;
    }

    void faceTakesTheFirstRowThatHolds()
    {
        QFETCH(Setup, setup);
        QFETCH(L::Face, face);
        QCOMPARE(L::face(with(open(), setup)), face);
    }

    void openSize_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::newRow("narration while a card is up") << Setup([](L::State &s) {
            s.narrationActive = true;
            card(s);
            s.proactiveContentHeight = 300;
        }) << 250.0 << 76.0;
        QTest::newRow("narration over a wide housing") << Setup([](L::State &s) {
            s.narrationActive = true;
            s.closedSize = QSizeF(300, 38);
        }) << 300.0 << 82.0;
        QTest::newRow("system display under the quit card") << Setup([](L::State &s) {
            s.quitFeedbackPresented = true;
            s.hudReading = SystemHUDMonitor::Reading{};
        }) << 460.0 << 76.0;
        QTest::newRow("quit card") << Setup([](L::State &s) { s.quitFeedbackPresented = true; }) << 460.0 << 290.0;
        QTest::newRow("system display") << Setup([](L::State &s) { s.hudReading = SystemHUDMonitor::Reading{}; })
                                        << 250.0 << 76.0;
        QTest::newRow("splash") << Setup([](L::State &s) {
            s.walkthroughActive = true;
            s.walkthroughStage = OnboardingStage::splash;
        }) << 470.0 << 108.0;
        QTest::newRow("google sign-in step") << Setup([](L::State &s) {
            s.walkthroughActive = true;
            s.walkthroughStage = OnboardingStage::googleSignIn;
        }) << 470.0 << 246.0;
        QTest::newRow("intro step") << Setup([](L::State &s) {
            s.walkthroughActive = true;
            s.walkthroughStage = OnboardingStage::intro;
        }) << 470.0 << 124.0;
        QTest::newRow("permission step") << Setup([](L::State &s) {
            s.walkthroughActive = true;
            s.walkthroughStage = OnboardingStage::resolved;
        }) << 470.0 << 140.0;
        QTest::newRow("dictation listening") << Setup([](L::State &s) {
            s.dictating = true;
            s.dictationState = Dictation::listening;
        }) << 250.0 << 76.0;
        QTest::newRow("dictation error beats a card") << Setup([](L::State &s) {
            s.dictating = true;
            s.dictationState = Dictation::error;
            card(s);
            s.proactiveContentHeight = 300;
        }) << 420.0 << 144.0;
        QTest::newRow("dictation result") << Setup([](L::State &s) {
            s.dictating = true;
            s.dictationState = Dictation::result;
            s.dictationResultPanelHeight = 150;
        }) << 420.0 << 194.0;
        QTest::newRow("dictation result, small panel") << Setup([](L::State &s) {
            s.dictating = true;
            s.dictationState = Dictation::copied;
            s.dictationResultPanelHeight = 20;
        }) << 420.0 << 102.0;
        QTest::newRow("dictation result, huge panel") << Setup([](L::State &s) {
            s.dictating = true;
            s.dictationState = Dictation::result;
            s.dictationResultPanelHeight = 2000;
        }) << 420.0 << 660.0;
        QTest::newRow("card with a reply draft") << Setup([](L::State &s) {
            card(s, ProactiveKind::weekAhead);
            s.proactiveReplyDraft = true;
            s.proactiveContentHeight = 240;
        }) << 620.0 << 272.0;
        QTest::newRow("card drafting a reply") << Setup([](L::State &s) {
            card(s, ProactiveKind::notetakerLive);
            s.proactiveDraftingReply = true;
        }) << 620.0 << 32.0;
        QTest::newRow("live meeting card") << Setup([](L::State &s) { card(s, ProactiveKind::notetakerLive); })
                                           << 560.0 << 32.0;
        QTest::newRow("week ahead card") << Setup([](L::State &s) { card(s, ProactiveKind::weekAhead); }) << 440.0
                                         << 32.0;
        QTest::newRow("card offering another version") << Setup([](L::State &s) {
            card(s);
            s.proactiveResult = QStringLiteral("Sure.");
            s.proactiveCanReroll = true;
        }) << 520.0 << 32.0;
        QTest::newRow("card without a result") << Setup([](L::State &s) { card(s); }) << 420.0 << 32.0;
        QTest::newRow("card with a result") << Setup([](L::State &s) {
            card(s);
            s.proactiveResult = QStringLiteral("Sure.");
        }) << 480.0 << 32.0;
        QTest::newRow("selection bar wider than the notch") << Setup([](L::State &s) {
            s.selectionPhase = SelectionAssistPhaseKind::actions;
            s.selectionWidth = 400;
        }) << 400.0 << 92.0;
        QTest::newRow("selection bar narrower than the notch with flanks") << Setup([](L::State &s) {
            s.selectionPhase = SelectionAssistPhaseKind::actions;
            s.selectionWidth = 200;
            s.hasMedia = true;
        }) << 297.0 << 92.0;
        QTest::newRow("media player") << Setup([](L::State &s) {
            s.hasMedia = true;
            s.searchBoxHeight = 36;
        }) << 540.0 << 170.0;
        QTest::newRow("question field, measured") << Setup([](L::State &s) {
            s.searchBoxHeight = 36;
            s.suggestionHeight = 40;
        }) << 520.0 << 138.0;
        QTest::newRow("question field, offline") << Setup([](L::State &s) {
            s.searchBoxHeight = 30;
            s.errorText = QStringLiteral("You're offline");
        }) << 520.0 << 156.0;
        QTest::newRow("question field, other error") << Setup([](L::State &s) {
            s.errorText = QStringLiteral("Something went wrong");
        }) << 520.0 << 134.0;
        QTest::newRow("question field with attachments") << Setup([](L::State &s) {
            s.hasPendingAttachments = true;
            s.attachmentsRowHeight = 50;
        }) << 520.0 << 156.0;
        QTest::newRow("question field, very tall") << Setup([](L::State &s) { s.suggestionHeight = 900; })
                                                   << 520.0 << 660.0;
        QTest::newRow("answer") << Setup([](L::State &s) {
            s.displayMode = ConversationDisplayMode::result;
            s.responseLayout = {600, 400};
            s.resultContentHeight = 200;
            s.searchBoxHeight = 36;
        }) << 600.0 << 288.0;
        QTest::newRow("answer capped by the planned height") << Setup([](L::State &s) {
            s.displayMode = ConversationDisplayMode::result;
            s.responseLayout = {600, 300};
            s.resultContentHeight = 500;
            s.hidesSearchInput = true;
        }) << 600.0 << 338.0;
        QTest::newRow("answer 900 high") << Setup([](L::State &s) {
            s.displayMode = ConversationDisplayMode::result;
            s.responseLayout = {600, 2000};
            s.resultContentHeight = 900;
        }) << 600.0 << 660.0;
        QTest::newRow("answer not measured yet") << Setup([](L::State &s) {
            s.displayMode = ConversationDisplayMode::result;
            s.responseLayout = {600, 400};
        }) << 600.0 << 144.0;
        QTest::newRow("wave") << Setup([](L::State &s) { s.displayMode = ConversationDisplayMode::wave; })
                              << 250.0 << 76.0;
        QTest::newRow("wave with a status line") << Setup([](L::State &s) {
            s.displayMode = ConversationDisplayMode::wave;
            s.activityStatus = QStringLiteral("Checking your calendar…");
            s.waveContentHeight = 60;
        }) << 470.0 << 102.0;
        QTest::newRow("wave with a full line") << Setup([](L::State &s) {
            s.displayMode = ConversationDisplayMode::wave;
            s.listeningLineFull = true;
        }) << 470.0 << 76.0;
    }

    void openSize()
    {
        QFETCH(Setup, setup);
        QFETCH(double, width);
        QFETCH(double, height);
        const L::State s = with(open(), setup);
        QCOMPARE(L::openWidth(s), width);
        QCOMPARE(L::openHeight(s), height);
        QCOMPARE(L::drawnSize(s), QSizeF(width, height));
    }

    void stripTakesTheFirstRuleThatHolds_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<L::Strip>("closed");
        QTest::addColumn<L::Strip>("whileOpen");
        QTest::addColumn<double>("closedWidth");
        QTest::newRow("nothing") << Setup([](L::State &) {}) << L::Strip::clear << L::Strip::clear << 185.0;
        QTest::newRow("listening while a song plays") << Setup([](L::State &s) {
            listening(s);
            s.hasMedia = true;
        }) << L::Strip::listening << L::Strip::clear << 297.0;
        QTest::newRow("microphone activating") << Setup([](L::State &s) {
            s.compactVoice = true;
            s.conversationInputPhase = SpeechInputPhase::activating;
        }) << L::Strip::listening << L::Strip::clear << 297.0;
        QTest::newRow("listening without compact voice") << Setup([](L::State &s) {
            listening(s);
            s.compactVoice = false;
        }) << L::Strip::clear << L::Strip::clear << 185.0;
        QTest::newRow("thinking with compact voice") << Setup([](L::State &s) {
            s.compactVoice = true;
            s.motionState = NotchMotionState::thinking;
        }) << L::Strip::thinkingOrSpeaking << L::Strip::clear << 297.0;
        QTest::newRow("thinking without compact voice") << Setup([](L::State &s) {
            s.motionState = NotchMotionState::thinking;
        }) << L::Strip::clear << L::Strip::clear << 185.0;
        QTest::newRow("speaking without compact voice") << Setup(speaking) << L::Strip::thinkingOrSpeaking
                                                       << L::Strip::clear << 297.0;
        QTest::newRow("a card speaking") << Setup([](L::State &s) {
            s.proactiveOutputPhase = SpeechOutputPhase::speaking;
        }) << L::Strip::thinkingOrSpeaking << L::Strip::clear << 297.0;
        QTest::newRow("recording beats media") << Setup([](L::State &s) {
            s.notetakerPhase = Notetaker::Phase::processing;
            s.hasMedia = true;
        }) << L::Strip::recording << L::Strip::clear << 297.0;
        QTest::newRow("media beats the timer") << Setup([](L::State &s) {
            s.hasMedia = true;
            s.timerPhase = FocusTimerManager::Phase::running;
        }) << L::Strip::media << L::Strip::clear << 297.0;
        QTest::newRow("timer stays while open") << Setup([](L::State &s) {
            s.timerPhase = FocusTimerManager::Phase::paused;
        }) << L::Strip::timer << L::Strip::timer << 297.0;
        QTest::newRow("completed countdown") << Setup([](L::State &s) {
            s.timerPhase = FocusTimerManager::Phase::completed;
        }) << L::Strip::timer << L::Strip::timer << 297.0;
        QTest::newRow("full screen: no media strip, no flanks") << Setup([](L::State &s) {
            s.hasMedia = true;
            s.isFullScreen = true;
        }) << L::Strip::clear << L::Strip::clear << 185.0;
        QTest::newRow("full screen keeps the timer strip") << Setup([](L::State &s) {
            s.hasMedia = true;
            s.timerPhase = FocusTimerManager::Phase::running;
            s.isFullScreen = true;
        }) << L::Strip::timer << L::Strip::timer << 185.0;
    }

    void stripTakesTheFirstRuleThatHolds()
    {
        QFETCH(Setup, setup);
        QFETCH(L::Strip, closed);
        QFETCH(L::Strip, whileOpen);
        QFETCH(double, closedWidth);
        for (const Stance stance : {Stance::resting, Stance::hinting}) {
            L::State s;
            s.stance = stance;
            setup(s);
            QCOMPARE(L::strip(s), closed);
            QCOMPARE(L::closedWidth(s), closedWidth);
        }
        const L::State s = with(open(), setup);
        QCOMPARE(L::strip(s), whileOpen);
        QCOMPARE(L::closedWidth(s), closedWidth);
    }

    void speakingFollowsTheCardsVoiceFirst_data()
    {
        QTest::addColumn<std::optional<SpeechOutputPhase>>("cards");
        QTest::addColumn<SpeechOutputPhase>("conversation");
        QTest::addColumn<L::SpeakingService>("service");
        QTest::newRow("both speak") << std::optional(SpeechOutputPhase::speaking) << SpeechOutputPhase::speaking
                                    << L::SpeakingService::proactive;
        QTest::newRow("the conversation speaks") << std::optional(SpeechOutputPhase::pending)
                                                 << SpeechOutputPhase::speaking << L::SpeakingService::conversation;
        QTest::newRow("no card voice") << std::optional<SpeechOutputPhase>() << SpeechOutputPhase::speaking
                                       << L::SpeakingService::conversation;
        QTest::newRow("nobody speaks") << std::optional(SpeechOutputPhase::idle) << SpeechOutputPhase::pending
                                       << L::SpeakingService::none;
    }

    void speakingFollowsTheCardsVoiceFirst()
    {
        QFETCH(std::optional<SpeechOutputPhase>, cards);
        QFETCH(SpeechOutputPhase, conversation);
        QFETCH(L::SpeakingService, service);
        L::State s;
        s.proactiveOutputPhase = cards;
        s.conversationOutputPhase = conversation;
        QCOMPARE(L::activeSpeakingService(s), service);
    }

    void flanksStretchInSixStepsWithTheLevel_data()
    {
        QTest::addColumn<std::optional<double>>("level");
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<double>("flank");
        QTest::newRow("empty history") << std::optional<double>() << false << 56.0;
        QTest::newRow("silence") << std::optional(0.0) << false << 56.0;
        QTest::newRow("below the first step") << std::optional(0.08) << false << 56.0;
        QTest::newRow("just the first step") << std::optional(0.09) << false << 61.0;
        QTest::newRow("half") << std::optional(0.5) << false << 71.0;
        QTest::newRow("a half step rounds up") << std::optional(0.25) << false << 66.0;
        QTest::newRow("full") << std::optional(1.0) << false << 86.0;
        QTest::newRow("above full") << std::optional(1.7) << false << 86.0;
        QTest::newRow("negative") << std::optional(-0.4) << false << 56.0;
        QTest::newRow("reduce motion") << std::optional(1.0) << true << 56.0;
    }

    void flanksStretchInSixStepsWithTheLevel()
    {
        QFETCH(std::optional<double>, level);
        QFETCH(bool, reduceMotion);
        QFETCH(double, flank);
        L::State s;
        listening(s);
        s.newestInputLevel = level;
        s.reduceMotion = reduceMotion;
        QCOMPARE(L::currentFlankWidth(s), flank);
        QCOMPARE(L::closedWidth(s), 185 + 2 * flank);
        // Not listening: the plain flank, whatever the level.
        s.compactVoice = false;
        s.hasMedia = true;
        QCOMPARE(L::currentFlankWidth(s), 56.0);
    }

    void surfaceAndBackdrop_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<Fill>("fill");
        QTest::addColumn<ProactiveAccent>("accent");
        QTest::addColumn<bool>("cardBackdrop");
        QTest::addColumn<L::VoiceBackdrop>("backdrop");
        QTest::newRow("nothing") << Setup([](L::State &) {}) << Fill::glass << ProactiveAccent::blue << false
                                 << L::VoiceBackdrop::assistant;
        QTest::newRow("quit card over a notetaker card") << Setup([](L::State &s) {
            s.quitFeedbackPresented = true;
            card(s, ProactiveKind::notetaker);
        }) << Fill::card << ProactiveAccent::blue << true << L::VoiceBackdrop::assistant;
        QTest::newRow("notes-ready card") << Setup([](L::State &s) { card(s, ProactiveKind::notesReady); })
                                          << Fill::card << ProactiveAccent::yellow << true
                                          << L::VoiceBackdrop::assistant;
        QTest::newRow("card loading") << Setup([](L::State &s) {
            card(s);
            s.proactiveLoading = true;
        }) << Fill::glass << ProactiveAccent::blue << false << L::VoiceBackdrop::thinking;
        QTest::newRow("card with a reply draft") << Setup([](L::State &s) {
            card(s, ProactiveKind::notetakerLive);
            s.proactiveReplyDraft = true;
        }) << Fill::composer << ProactiveAccent::yellow << false << L::VoiceBackdrop::assistant;
        QTest::newRow("card asked aloud") << Setup([](L::State &s) {
            card(s);
            s.proactiveAskListening = true;
            s.proactiveAskCaptureLevels = true;
        }) << Fill::glass << ProactiveAccent::blue << false << L::VoiceBackdrop::askVoice;
        QTest::newRow("card with a voice") << Setup([](L::State &s) {
            card(s);
            s.proactiveOutputPhase = SpeechOutputPhase::idle;
        }) << Fill::card << ProactiveAccent::blue << true << L::VoiceBackdrop::proactiveSpeaking;
        QTest::newRow("card during the splash") << Setup([](L::State &s) {
            card(s);
            s.walkthroughActive = true;
        }) << Fill::glass << ProactiveAccent::blue << false << L::VoiceBackdrop::assistant;
        QTest::newRow("selection actions") << Setup([](L::State &s) {
            s.selectionPhase = SelectionAssistPhaseKind::actions;
        }) << Fill::card << ProactiveAccent::blue << true << L::VoiceBackdrop::none;
        QTest::newRow("selection working") << Setup([](L::State &s) {
            s.selectionPhase = SelectionAssistPhaseKind::working;
        }) << Fill::glass << ProactiveAccent::blue << false << L::VoiceBackdrop::thinking;
        QTest::newRow("spoken rewrite") << Setup([](L::State &s) {
            s.selectionPhase = SelectionAssistPhaseKind::voiceRewrite;
            s.selectionVoiceLevels = true;
        }) << Fill::glass << ProactiveAccent::blue << false << L::VoiceBackdrop::selectionVoice;
        QTest::newRow("spoken rewrite without levels") << Setup([](L::State &s) {
            s.selectionPhase = SelectionAssistPhaseKind::voiceRewrite;
        }) << Fill::glass << ProactiveAccent::blue << false << L::VoiceBackdrop::none;
        QTest::newRow("narration") << Setup([](L::State &s) {
            s.narrationActive = true;
            card(s);
        }) << Fill::glass << ProactiveAccent::blue << false << L::VoiceBackdrop::narration;
    }

    void surfaceAndBackdrop()
    {
        QFETCH(Setup, setup);
        QFETCH(Fill, fill);
        QFETCH(ProactiveAccent, accent);
        QFETCH(bool, cardBackdrop);
        QFETCH(L::VoiceBackdrop, backdrop);
        const L::State s = with(open(), setup);
        QCOMPARE(L::surfaceFill(s), fill);
        QCOMPARE(L::surfaceAccent(s), accent);
        QCOMPARE(L::usesCardBackdrop(s), cardBackdrop);
        QCOMPARE(L::voiceBackdrop(s), backdrop);
    }

    void mediaPlayerDrawsOnPlainBlack()
    {
        L::State s = open();
        s.hasMedia = true;
        QVERIFY(L::openMediaPlayerActive(s));
        QVERIFY(L::plainBlackBackground(s));
        s.displayMode = ConversationDisplayMode::wave;
        QVERIFY(!L::openMediaPlayerActive(s));
        s.displayMode = ConversationDisplayMode::input;
        s.narrationActive = true;
        QVERIFY(!L::plainBlackBackground(s));
    }

    void assistantGlowMode_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<Mode>("mode");
        QTest::newRow("open and quiet") << Setup([](L::State &) {}) << Mode::ambient;
        QTest::newRow("closed and quiet") << Setup([](L::State &s) { s.stance = Stance::resting; }) << Mode::idle;
        QTest::newRow("hearing the user") << Setup(listening) << Mode::listening;
        QTest::newRow("hearing the user while dictating") << Setup([](L::State &s) {
            listening(s);
            s.dictating = true;
        }) << Mode::idle;
        QTest::newRow("wave") << Setup([](L::State &s) { s.displayMode = ConversationDisplayMode::wave; })
                              << Mode::thinking;
        QTest::newRow("speaking while closed") << Setup([](L::State &s) {
            speaking(s);
            s.stance = Stance::resting;
        }) << Mode::speaking;
        QTest::newRow("answer shown") << Setup([](L::State &s) { s.displayMode = ConversationDisplayMode::result; })
                                      << Mode::idle;
        QTest::newRow("media player") << Setup([](L::State &s) { s.hasMedia = true; }) << Mode::idle;
        QTest::newRow("card") << Setup([](L::State &s) { card(s); }) << Mode::idle;
        QTest::newRow("quit card") << Setup([](L::State &s) { s.quitFeedbackPresented = true; }) << Mode::idle;
    }

    void assistantGlowMode()
    {
        QFETCH(Setup, setup);
        QFETCH(Mode, mode);
        QCOMPARE(L::assistantGlowMode(with(open(), setup)), mode);
    }

    void breathingGlow_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<double>("intensity");
        QTest::addColumn<double>("period");
        QTest::addColumn<bool>("animated");
        QTest::addColumn<QString>("identity");
        QTest::newRow("resting and quiet") << Setup([](L::State &) {}) << 0.0 << 3.2 << true
                                           << QStringLiteral("glow-idle-false");
        QTest::newRow("hinting") << Setup([](L::State &s) { s.stance = Stance::hinting; }) << 0.34 << 3.2 << false
                                 << QStringLiteral("glow-idle-true");
        QTest::newRow("open") << Setup([](L::State &s) {
            s.stance = Stance::open;
            s.motionState = NotchMotionState::thinking;
        }) << 0.0 << 1.2 << true << QStringLiteral("glow-thinking-false");
        QTest::newRow("hovering") << Setup([](L::State &s) {
            s.isHovering = true;
            s.motionState = NotchMotionState::thinking;
        }) << 0.0 << 1.2 << true << QStringLiteral("glow-thinking-false");
        QTest::newRow("listening, silent") << Setup(listening) << 0.3 << 2.6 << true
                                           << QStringLiteral("glow-listening-false");
        QTest::newRow("listening, loud") << Setup([](L::State &s) {
            listening(s);
            s.newestInputLevel = 0.5;
        }) << 0.43 << 2.6 << true << QStringLiteral("glow-listening-false");
        QTest::newRow("listening, too loud") << Setup([](L::State &s) {
            listening(s);
            s.newestInputLevel = 3.0;
        }) << 0.56 << 2.6 << true << QStringLiteral("glow-listening-false");
        QTest::newRow("thinking") << Setup([](L::State &s) { s.motionState = NotchMotionState::thinking; }) << 0.3
                                  << 1.2 << true << QStringLiteral("glow-thinking-false");
        QTest::newRow("speaking") << Setup(speaking) << 0.22 << 3.2 << true << QStringLiteral("glow-speaking-false");
        QTest::newRow("speaking, reduce motion") << Setup([](L::State &s) {
            speaking(s);
            s.reduceMotion = true;
        }) << 0.22 << 3.2 << false << QStringLiteral("glow-speaking-false");
    }

    void breathingGlow()
    {
        QFETCH(Setup, setup);
        QFETCH(double, intensity);
        QFETCH(double, period);
        QFETCH(bool, animated);
        QFETCH(QString, identity);
        const L::State s = with(L::State{}, setup);
        QCOMPARE(L::glowIntensity(s), intensity);
        QCOMPARE(L::glowPeriod(s), period);
        QCOMPARE(L::glowAnimated(s), animated);
        QCOMPARE(L::glowIdentity(s), identity);
        QCOMPARE(L::glowTint(s), s.motionState == NotchMotionState::speaking ? Palette::spring() : Palette::azure());
    }

    void hintingSideGlowSitsJustInsideTheSides()
    {
        L::State s;
        s.stance = Stance::hinting;
        QCOMPARE(L::peekGlowOffset(s), 229 * 0.5 - 3);
        QCOMPARE(L::peekGlowHeight(s), 24.0);
        s.hasMedia = true;
        QCOMPARE(L::peekGlowOffset(s), 341 * 0.5 - 3);
    }

    void settingsShortcutOnlyOnAQuietQuestionField_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<bool>("shown");
        QTest::newRow("quiet question field") << Setup([](L::State &) {}) << true;
        QTest::newRow("white space only") << Setup([](L::State &s) { s.inputText = QStringLiteral(" \n\t"); })
                                          << true;
        QTest::newRow("closed") << Setup([](L::State &s) { s.stance = Stance::hinting; }) << false;
        QTest::newRow("typed text") << Setup([](L::State &s) { s.inputText = QStringLiteral("hi"); }) << false;
        QTest::newRow("attachments") << Setup([](L::State &s) { s.hasPendingAttachments = true; }) << false;
        QTest::newRow("an error") << Setup([](L::State &s) { s.errorText = QString(); }) << false;
        QTest::newRow("microphone busy") << Setup([](L::State &s) { s.isMicBusy = true; }) << false;
        QTest::newRow("streaming") << Setup([](L::State &s) { s.isStreaming = true; }) << false;
        QTest::newRow("speaking") << Setup(speaking) << false;
        QTest::newRow("wave") << Setup([](L::State &s) { s.displayMode = ConversationDisplayMode::wave; }) << false;
        QTest::newRow("narration") << Setup([](L::State &s) { s.narrationActive = true; }) << false;
        QTest::newRow("splash") << Setup([](L::State &s) { s.walkthroughActive = true; }) << false;
        QTest::newRow("dictation") << Setup([](L::State &s) { s.dictating = true; }) << false;
        QTest::newRow("system display") << Setup([](L::State &s) { s.hudReading = SystemHUDMonitor::Reading{}; })
                                        << false;
        QTest::newRow("card") << Setup([](L::State &s) { card(s); }) << false;
        QTest::newRow("selection bar") << Setup([](L::State &s) {
            s.selectionPhase = SelectionAssistPhaseKind::failed;
        }) << false;
        QTest::newRow("quit card") << Setup([](L::State &s) { s.quitFeedbackPresented = true; }) << false;
        QTest::newRow("media player") << Setup([](L::State &s) { s.hasMedia = true; }) << false;
        QTest::newRow("countdown") << Setup([](L::State &s) { s.timerPhase = FocusTimerManager::Phase::completed; })
                                   << false;
    }

    void settingsShortcutOnlyOnAQuietQuestionField()
    {
        QFETCH(Setup, setup);
        QFETCH(bool, shown);
        const L::State s = with(open(), setup);
        QCOMPARE(L::showsSettingsShortcut(s), shown);
        QCOMPARE(L::settingsShortcutTopPadding(s), 16.0);
    }

    void shadowWhileOpenOrHovered()
    {
        L::State s;
        QCOMPARE(L::shadowOpacity(s), 0.0);
        s.isHovering = true;
        QCOMPARE(L::shadowOpacity(s), 0.5);
        QCOMPARE(L::shadowOpacity(open()), 0.5);
    }

    void glideKeyHoldsTheGeometryStatesOnly_data()
    {
        QTest::addColumn<Setup>("change");
        QTest::addColumn<bool>("glides");
        QTest::newRow("opening") << Setup([](L::State &s) { s.stance = Stance::open; }) << true;
        QTest::newRow("hinting") << Setup([](L::State &s) { s.stance = Stance::hinting; }) << false;
        QTest::newRow("answer height") << Setup([](L::State &s) { s.resultContentHeight = 120; }) << true;
        QTest::newRow("question field height") << Setup([](L::State &s) { s.searchBoxHeight = 36; }) << true;
        QTest::newRow("listening stretch") << Setup([](L::State &s) {
            listening(s);
            s.newestInputLevel = 1;
        }) << true;
        QTest::newRow("system display level") << Setup([](L::State &s) {
            s.hudReading = SystemHUDMonitor::Reading{SystemHUDMonitor::Reading::Kind::volume, 0.4, false};
        }) << true;
        QTest::newRow("full screen") << Setup([](L::State &s) { s.isFullScreen = true; }) << true;
        QTest::newRow("suggestion height") << Setup([](L::State &s) { s.suggestionHeight = 40; }) << false;
        QTest::newRow("card height") << Setup([](L::State &s) { s.proactiveContentHeight = 200; }) << false;
        QTest::newRow("selection bar width") << Setup([](L::State &s) { s.selectionWidth = 300; }) << false;
        QTest::newRow("dictation panel height") << Setup([](L::State &s) { s.dictationResultPanelHeight = 90; })
                                                << false;
    }

    void glideKeyHoldsTheGeometryStatesOnly()
    {
        QFETCH(Setup, change);
        QFETCH(bool, glides);
        L::State s;
        s.hudReading = SystemHUDMonitor::Reading{SystemHUDMonitor::Reading::Kind::volume, 0.5, false};
        const L::State changed = with(s, change);
        QCOMPARE(L::glideTriggers(s) != L::glideTriggers(changed), glides);
    }

    void clicks_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<std::optional<Duration>>("sinceOpened");
        QTest::addColumn<L::ToggleAction>("action");
        const auto closed = [](L::State &s) { s.stance = Stance::resting; };
        QTest::newRow("resting opens") << Setup(closed) << std::optional<Duration>() << L::ToggleAction::open;
        QTest::newRow("hinting opens") << Setup([](L::State &s) { s.stance = Stance::hinting; })
                                       << std::optional<Duration>() << L::ToggleAction::open;
        QTest::newRow("just opened") << Setup([](L::State &) {}) << std::optional(seconds(0.34))
                                     << L::ToggleAction::ignore;
        QTest::newRow("open a while") << Setup([](L::State &) {}) << std::optional(seconds(0.35))
                                      << L::ToggleAction::close;
        QTest::newRow("open with a card") << Setup([](L::State &s) { card(s); }) << std::optional(seconds(5))
                                          << L::ToggleAction::ignore;
        QTest::newRow("closed with a card") << Setup([](L::State &s) {
            card(s);
            s.stance = Stance::resting;
        }) << std::optional(seconds(5)) << L::ToggleAction::open;
        QTest::newRow("open with the selection bar") << Setup([](L::State &s) {
            s.selectionPhase = SelectionAssistPhaseKind::actions;
        }) << std::optional(seconds(5)) << L::ToggleAction::ignore;
        for (const auto &[name, holder] : std::initializer_list<std::pair<const char *, Setup>>{
                 {"narration", [](L::State &s) { s.narrationActive = true; }},
                 {"splash", [](L::State &s) { s.walkthroughActive = true; }},
                 {"dictation", [](L::State &s) { s.dictating = true; }},
                 {"system display", [](L::State &s) { s.hudReading = SystemHUDMonitor::Reading{}; }},
                 {"quit card", [](L::State &s) { s.quitFeedbackPresented = true; }}}) {
            QTest::addRow("resting during %s", name) << Setup([holder, closed](L::State &s) {
                holder(s);
                closed(s);
            }) << std::optional<Duration>() << L::ToggleAction::ignore;
            QTest::addRow("open during %s", name) << holder << std::optional(seconds(5)) << L::ToggleAction::ignore;
        }
    }

    void clicks()
    {
        QFETCH(Setup, setup);
        QFETCH(std::optional<Duration>, sinceOpened);
        QFETCH(L::ToggleAction, action);
        QCOMPARE(L::toggleAction(with(open(), setup), sinceOpened), action);
    }

    void keepOpenAndIdleRules_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<bool>("staysOpen");
        QTest::addColumn<bool>("idleHeld");
        QTest::newRow("nothing") << Setup([](L::State &) {}) << false << false;
        QTest::newRow("microphone busy") << Setup(listening) << true << true;
        QTest::newRow("microphone activating") << Setup([](L::State &s) {
            s.conversationInputPhase = SpeechInputPhase::activating;
            s.isMicBusy = true;
        }) << true << true;
        QTest::newRow("splash") << Setup([](L::State &s) { s.walkthroughActive = true; }) << true << true;
        QTest::newRow("narration") << Setup([](L::State &s) { s.narrationActive = true; }) << true << true;
        QTest::newRow("app catalogue") << Setup([](L::State &s) { s.appCatalogActive = true; }) << false << true;
        QTest::newRow("answer with a widget") << Setup([](L::State &s) { s.currentResultHasWidgets = true; })
                                              << true << false;
        QTest::newRow("answer shown") << Setup([](L::State &s) { s.displayMode = ConversationDisplayMode::result; })
                                      << false << true;
        QTest::newRow("streaming") << Setup([](L::State &s) { s.isStreaming = true; }) << false << true;
        QTest::newRow("quit card") << Setup([](L::State &s) { s.quitFeedbackPresented = true; }) << true << true;
        QTest::newRow("dictating") << Setup([](L::State &s) {
            s.dictating = true;
            s.dictationState = Dictation::result;
        }) << true << true;
        QTest::newRow("dictation speech listening") << Setup([](L::State &s) {
            s.dictationInputPhase = SpeechInputPhase::listening;
        }) << false << true;
        QTest::newRow("system display") << Setup([](L::State &s) { s.hudReading = SystemHUDMonitor::Reading{}; })
                                        << true << true;
        QTest::newRow("card") << Setup([](L::State &s) { card(s); }) << true << true;
        QTest::newRow("selection bar") << Setup([](L::State &s) {
            s.selectionPhase = SelectionAssistPhaseKind::working;
        }) << true << true;
    }

    void keepOpenAndIdleRules()
    {
        QFETCH(Setup, setup);
        QFETCH(bool, staysOpen);
        QFETCH(bool, idleHeld);
        const L::State s = with(open(), setup);
        QCOMPARE(L::staysOpenWithoutPointer(s, seconds(5)), staysOpen);
        QCOMPARE(L::idleCloseHeld(s), idleHeld);
        // A recent interaction keeps any open notch open.
        QVERIFY(L::staysOpenWithoutPointer(s, seconds(0.39)));
    }

    void hoverSettlesSoonerWithClickToOpen()
    {
        QCOMPARE(L::hoverSettleDelay(true), seconds(0.12));
        QCOMPARE(L::hoverSettleDelay(false), seconds(0.3));
    }

    void timerStrip_data()
    {
        QTest::addColumn<FocusTimerManager::Phase>("phase");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("ring");
        QTest::newRow("just started") << FocusTimerManager::Phase::running << 0.0 << QStringLiteral("4:05") << 0.03;
        QTest::newRow("half way") << FocusTimerManager::Phase::paused << 0.5 << QStringLiteral("4:05") << 0.5;
        QTest::newRow("completed") << FocusTimerManager::Phase::completed << 0.2 << QStringLiteral("done") << 1.0;
    }

    void timerStrip()
    {
        QFETCH(FocusTimerManager::Phase, phase);
        QFETCH(double, progress);
        QFETCH(QString, text);
        QFETCH(double, ring);
        QCOMPARE(L::timerText(phase, QStringLiteral("4:05")), text);
        QCOMPARE(L::timerRingProgress(phase, progress), ring);
    }
};

QTEST_APPLESS_MAIN(NotchContentLayoutTest)
#include "NotchContentLayoutTest.moc"
