// The root notch view's behaviour on a manual clock, with its real
// neighbours: hovering hints or opens after its delays, leaving closes, a
// click toggles, a drag opens and a drop attaches, an open notch closes
// itself after ten quiet seconds, the reactions to the other features, the
// full-screen poll and the reports to the notch state.
#include "ConversationParts.h"
#include "FakeDesktopWindows.h"
#include "FakeHaptics.h"
#include "ManualClock.h"
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/Onboarding/OnboardingNarrationPlayer.h"
#include "Tessaline/Notch/NotchContentModel.h"
#include "Tessaline/Settings/SettingsStore.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace Tessaline;
using Stance = NotchViewModel::Stance;
using Animation = NotchContentModel::Animation;

namespace {

struct Defaults
{
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    Defaults() { DefaultsKey::registerDefaults(defaults); }
};

// The notch state, every neighbour the root view observes, and the model,
// made by start() once a test has set the state the view first sees.
struct Fixture : Defaults
{
    Testing::ManualClock clock;
    ProductAnalytics analytics{defaults, clock};
    Testing::FakeHaptics haptics;
    NotchViewModel shell{defaults, clock, analytics, haptics};
    FocusTimerManager focusTimer{clock};
    Testing::ConversationParts parts{clock, defaults, analytics};
    ConversationViewModel conversation{focusTimer, parts.memory, parts.calendar, parts.services()};
    MusicManager music{defaults, clock};
    PermissionsOnboarding onboarding{clock};
    BrackwelDictationViewModel brackwel{
        BrackwelDictationViewModel::Services{.clock = clock, .engines = parts.speech.engines(), .defaults = defaults}};
    SystemHUDMonitor hud;
    SpeechService cardVoice{parts.speech.engines()};
    ProactiveCoordinator proactive{&cardVoice};
    SelectionAssistController selection{clock};
    Notetaker notetaker{clock};
    OnboardingNarrationPlayer narration{clock};
    Testing::FakeDesktopWindows desktop;
    std::optional<NotchContentModel> content;

    explicit Fixture(bool clickToOpen = true)
    {
        defaults.setBool(DefaultsKey::clickToOpen, clickToOpen);
        proactive.setNotetaker(&notetaker);
        proactive.open = [this] { shell.open(true); };
        proactive.close = [this] { shell.close(); };
    }

    NotchContentModel &start()
    {
        content.emplace(shell,
                        NotchEnvironment{&conversation, &music, &onboarding, &brackwel, &hud, &proactive, &selection,
                                         &notetaker, narration.levels()},
                        NotchContentModel::Collaborators{clock, defaults, analytics, desktop});
        content->viewAppeared();
        return *content;
    }

    void showCard(ProactiveKind kind = ProactiveKind::meeting)
    {
        ProactiveCandidate card;
        card.id = QStringLiteral("card");
        card.kind = kind;
        card.title = QStringLiteral("Card");
        proactive.present(card);
    }

    void playSomething()
    {
        NowPlayingSnapshot song;
        song.title = QStringLiteral("Song");
        song.isPlaying = true;
        song.measuredAt = 0;
        music.setNow(song);
    }

    // An answer on screen: the transcript's latest assistant message has text.
    void showAnswer()
    {
        ChatMessage answer;
        answer.id = QUuid::createUuid();
        answer.role = ChatRole::assistant;
        answer.text = QStringLiteral("Ten o'clock.");
        conversation.setMessages({answer});
    }

    void setFullScreen(bool fullScreen)
    {
        Platform::WindowStackSnapshot::Client window;
        window.isFullScreen = fullScreen;
        desktop.stack.bottomToTop = {window};
    }
};

} // namespace

class NotchContentModelTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void withClickToOpenHoveringHintsAndAClickOpens()
    {
        Fixture f;
        NotchContentModel &view = f.start();
        view.setPointerInside(true);
        QVERIFY(view.isHovering());
        f.clock.advance(seconds(0.1));
        QCOMPARE(f.shell.stance(), Stance::resting);
        f.clock.advance(seconds(0.02));
        QCOMPARE(f.shell.stance(), Stance::hinting);
        QCOMPARE(QSizeF(view.width(), view.height()), QSizeF(229, 48));
        QCOMPARE(view.geometryAnimation(), Animation::hover);
        QCOMPARE(view.glowIntensity(), 0.34);

        view.toggle();
        QCOMPARE(f.shell.stance(), Stance::open);
        QCOMPARE(view.geometryAnimation(), Animation::glide);
        // With click-to-open the click itself is the feedback.
        QVERIFY(f.haptics.performed.isEmpty());
    }

    void leavingAHintingNotchRestsItUnlessThePointerComesBack()
    {
        Fixture f;
        NotchContentModel &view = f.start();
        view.setPointerInside(true);
        f.clock.advance(seconds(0.12));
        QCOMPARE(f.shell.stance(), Stance::hinting);

        view.setPointerInside(false);
        f.clock.advance(seconds(0.05));
        view.setPointerInside(true);
        f.clock.advance(seconds(0.2));
        QCOMPARE(f.shell.stance(), Stance::hinting);
        QVERIFY(view.isHovering());

        view.setPointerInside(false);
        f.clock.advance(seconds(0.09));
        QCOMPARE(f.shell.stance(), Stance::hinting);
        QVERIFY(view.isHovering());
        f.clock.advance(seconds(0.01));
        QCOMPARE(f.shell.stance(), Stance::resting);
        QVERIFY(!view.isHovering());
        QCOMPARE(QSizeF(view.width(), view.height()), QSizeF(185, 32));
    }

    void withoutClickToOpenHoveringOpensAndLeavingCloses()
    {
        Fixture f(false);
        NotchContentModel &view = f.start();
        view.setPointerInside(true);
        f.clock.advance(seconds(0.29));
        QCOMPARE(f.shell.stance(), Stance::resting);
        f.clock.advance(seconds(0.01));
        QCOMPARE(f.shell.stance(), Stance::open);
        QCOMPARE(f.haptics.performed.size(), 1); // opened loudly

        // Leaving right after the opening: the opening was an interaction
        // less than 0.4 seconds ago, so the notch stays.
        view.setPointerInside(false);
        f.clock.advance(seconds(0.1));
        QCOMPARE(f.shell.stance(), Stance::open);

        // Coming back within 0.1 seconds keeps it open too.
        view.setPointerInside(true);
        f.clock.advance(seconds(1));
        view.setPointerInside(false);
        f.clock.advance(seconds(0.05));
        view.setPointerInside(true);
        f.clock.advance(seconds(0.5));
        QCOMPARE(f.shell.stance(), Stance::open);

        view.setPointerInside(false);
        f.clock.advance(seconds(0.1));
        QCOMPARE(f.shell.stance(), Stance::resting);
    }

    // The window system reports a leave when the notch stops covering the
    // pointer for a moment (a screen capture): the notch stays open while
    // the pointer is still over it, and closes once it really moves away.
    void aLeaveWithThePointerStillOverTheNotchKeepsItOpen()
    {
        Fixture f(false);
        NotchContentModel &view = f.start();
        bool over = true;
        view.pointerOverNotch = [&over] { return over; };
        view.setPointerInside(true);
        f.clock.advance(seconds(0.3));
        QCOMPARE(f.shell.stance(), Stance::open);
        f.clock.advance(seconds(1));

        view.setPointerInside(false);
        f.clock.advance(seconds(2));
        QCOMPARE(f.shell.stance(), Stance::open);
        // The notch covers the pointer again and the view says so.
        view.setPointerInside(true);
        f.clock.advance(seconds(1));
        QCOMPARE(f.shell.stance(), Stance::open);

        // A leave for the same reason, and then the pointer moves away with
        // no further report from the view.
        view.setPointerInside(false);
        f.clock.advance(seconds(0.5));
        QCOMPARE(f.shell.stance(), Stance::open);
        over = false;
        f.clock.advance(seconds(0.1));
        QCOMPARE(f.shell.stance(), Stance::resting);
    }

    void leavingKeepsAnOpenNotchThatSomethingHolds()
    {
        Fixture f(false);
        NotchContentModel &view = f.start();
        view.setPointerInside(true);
        f.clock.advance(seconds(0.3));
        f.showCard();
        f.clock.advance(seconds(2));
        view.setPointerInside(false);
        f.clock.advance(seconds(1));
        QCOMPARE(f.shell.stance(), Stance::open);
    }

    void aClickTogglesButNotRightAfterOpening()
    {
        Fixture f;
        NotchContentModel &view = f.start();
        view.toggle();
        QCOMPARE(f.shell.stance(), Stance::open);
        f.clock.advance(seconds(0.3));
        view.toggle();
        QCOMPARE(f.shell.stance(), Stance::open);
        f.clock.advance(seconds(0.05));
        view.toggle();
        QCOMPARE(f.shell.stance(), Stance::resting);

        // A card on the open notch takes its clicks.
        view.toggle();
        f.showCard();
        f.clock.advance(seconds(1));
        view.toggle();
        QCOMPARE(f.shell.stance(), Stance::open);
    }

    void anUntouchedOpenNotchClosesAfterTenSeconds()
    {
        Fixture f;
        NotchContentModel &view = f.start();
        view.toggle();
        QVERIFY(view.isIdleCloseWatchRunning());
        f.clock.advance(seconds(9.9));
        QCOMPARE(f.shell.stance(), Stance::open);
        f.clock.advance(seconds(1.1));
        QCOMPARE(f.shell.stance(), Stance::resting);
        QVERIFY(!view.isIdleCloseWatchRunning());
    }

    void anInteractionStartsTheTenSecondsAgain()
    {
        Fixture f;
        NotchContentModel &view = f.start();
        QSignalSpy settings(&view, &NotchContentModel::settingsRequested);
        view.toggle();
        f.clock.advance(seconds(6));
        view.openSettingsShortcut();
        QCOMPARE(settings.count(), 1);
        QCOMPARE(f.analytics.lastInteraction(), f.clock.wallNow());
        f.clock.advance(seconds(9.5));
        QCOMPARE(f.shell.stance(), Stance::open);
        f.clock.advance(seconds(1));
        QCOMPARE(f.shell.stance(), Stance::resting);
    }

    void busyNotchesNeverCloseByThemselves_data()
    {
        QTest::addColumn<int>("holder");
        QTest::newRow("an answer on screen") << 0;
        QTest::newRow("a streaming answer") << 1;
        QTest::newRow("listening") << 2;
        QTest::newRow("dictation listening") << 3;
        QTest::newRow("the selection bar") << 4;
    }

    void busyNotchesNeverCloseByThemselves()
    {
        QFETCH(int, holder);
        Fixture f;
        NotchContentModel &view = f.start();
        view.toggle();
        QTRY_VERIFY(f.parts.speech.streamingRuntime().isLoaded());
        switch (holder) {
        case 0: f.showAnswer(); break;
        case 1: f.conversation.setStreaming(true); break;
        case 2: f.conversation.toggleMic(); break;
        case 3: f.brackwel.speech()->startDictation(false, true, {}, {}); break;
        case 4: f.selection.setPhase(SelectionAssistPhaseKind::actions); break;
        }
        if (holder == 2)
            QTRY_COMPARE(f.conversation.speech()->inputPhase(), SpeechInputPhase::listening);
        if (holder == 3)
            QTRY_COMPARE(f.brackwel.speech()->inputPhase(), SpeechInputPhase::listening);
        f.clock.advance(seconds(60));
        QCOMPARE(f.shell.stance(), Stance::open);
        QVERIFY(view.isIdleCloseWatchRunning());
    }

    void closingEndsTheWatchAndReopeningStartsANewOne()
    {
        Fixture f;
        NotchContentModel &view = f.start();
        view.toggle();
        f.clock.advance(seconds(5));
        f.shell.close();
        QVERIFY(!view.isIdleCloseWatchRunning());
        f.clock.advance(seconds(3));
        view.toggle();
        f.clock.advance(seconds(9.5));
        QCOMPARE(f.shell.stance(), Stance::open);
        f.clock.advance(seconds(1));
        QCOMPARE(f.shell.stance(), Stance::resting);

        // The narration holds the notch without a watch.
        f.shell.setOnboardingNarrationActive(true);
        QCOMPARE(f.shell.stance(), Stance::open);
        QVERIFY(!view.isIdleCloseWatchRunning());
    }

    void otherActivitiesPushTheCardAndTheBarAside_data()
    {
        QTest::addColumn<int>("activity");
        QTest::newRow("dictation starts") << 0;
        QTest::newRow("the volume display comes up") << 1;
        QTest::newRow("an answer starts streaming") << 2;
    }

    void otherActivitiesPushTheCardAndTheBarAside()
    {
        QFETCH(int, activity);
        Fixture f;
        f.start().toggle();
        f.showCard();
        f.selection.setPhase(SelectionAssistPhaseKind::actions);
        switch (activity) {
        case 0: f.brackwel.setState(BrackwelDictationViewModel::State::listening); break;
        case 1: f.hud.setReading(SystemHUDMonitor::Reading{}); break;
        case 2: f.conversation.setStreaming(true); break;
        }
        QVERIFY(!f.proactive.current());
        QCOMPARE(f.selection.phaseKind(), SelectionAssistPhaseKind::hidden);
        QCOMPARE(f.shell.stance(), Stance::open);
    }

    // The volume display ends as it does (its reading goes, then it asks the
    // notch to close): its line stays in the folding notch, over the player,
    // until the view reports the notch drawn at its closed size; a notch that
    // stays open, or opens again, shows its own face at once.
    void theDisplaysLineFoldsAwayWithTheNotch_data()
    {
        QTest::addColumn<int>("ending");
        QTest::newRow("the notch folds") << 0;
        QTest::newRow("the notch stays open") << 1;
        QTest::newRow("the notch opens again") << 2;
    }

    void theDisplaysLineFoldsAwayWithTheNotch()
    {
        QFETCH(int, ending);
        Fixture f;
        NotchContentModel &view = f.start();
        f.playSomething();
        f.hud.onRequestHide = [&f, ending] {
            if (ending != 1)
                f.shell.close();
        };
        f.hud.setReading(SystemHUDMonitor::Reading{SystemHUDMonitor::Kind::volume, 0.5, false});
        f.shell.open(true);
        const QSizeF hudSize(view.width(), view.height());
        f.shell.reportDrawnSize(hudSize);
        QCOMPARE(view.conversationView()->surfaceName(), QStringLiteral("systemHUD"));

        f.hud.stop();
        QCoreApplication::processEvents();
        QCOMPARE(f.shell.stance(), ending == 1 ? Stance::open : Stance::resting);
        if (ending == 1) {
            QCOMPARE(view.conversationView()->surfaceName(), QStringLiteral("media"));
            return;
        }
        QCOMPARE(view.faceName(), QStringLiteral("conversation"));
        QCOMPARE(view.conversationView()->surfaceName(), QStringLiteral("systemHUD"));
        // Halfway through the fold.
        f.shell.reportDrawnSize((hudSize + QSizeF(view.width(), view.height())) / 2);
        QCOMPARE(view.conversationView()->surfaceName(), QStringLiteral("systemHUD"));
        if (ending == 2) {
            f.shell.open(false);
            QCOMPARE(view.conversationView()->surfaceName(), QStringLiteral("media"));
            return;
        }
        // Within the report's half point of the closed size: folded.
        f.shell.reportDrawnSize(QSizeF(view.width() + 0.4, view.height() - 0.3));
        QCOMPARE(view.conversationView()->surfaceName(), QStringLiteral("media"));
        f.shell.open(false);
        QCOMPARE(view.conversationView()->surfaceName(), QStringLiteral("media"));
    }

    void aCardArrivingHidesTheSelectionBar()
    {
        Fixture f;
        f.start();
        f.selection.setPhase(SelectionAssistPhaseKind::rewriteOptions);
        f.showCard();
        QCOMPARE(f.selection.phaseKind(), SelectionAssistPhaseKind::hidden);
        QVERIFY(f.proactive.current());
    }

    void handlersDoNotFireForWhatTheViewFirstSees()
    {
        Fixture f;
        f.showCard();
        f.selection.setPhase(SelectionAssistPhaseKind::actions);
        f.brackwel.setState(BrackwelDictationViewModel::State::listening);
        f.conversation.setStreaming(true);
        f.start();
        QVERIFY(f.proactive.current());
        QCOMPARE(f.selection.phaseKind(), SelectionAssistPhaseKind::actions);
    }

    void aSpokenReplyEndingOnAClosedNotchTakesTheCard()
    {
        Fixture f;
        f.start();
        f.showCard();
        f.proactive.setResult(QStringLiteral("Your next meeting is at ten."));
        Testing::SpeechRig::stageOutput(f.cardVoice, SpeechOutputPhase::speaking);
        // A card opens the notch; closed while the reply is spoken, the card stays.
        f.shell.close();
        QVERIFY(f.proactive.current());
        Testing::SpeechRig::stageOutput(f.cardVoice, SpeechOutputPhase::idle);
        QVERIFY(!f.proactive.current());

        // On an open notch the card stays.
        f.content->toggle();
        f.showCard();
        f.proactive.setResult(QStringLiteral("Sure."));
        Testing::SpeechRig::stageOutput(f.cardVoice, SpeechOutputPhase::speaking);
        Testing::SpeechRig::stageOutput(f.cardVoice, SpeechOutputPhase::idle);
        QVERIFY(f.proactive.current());
    }

    void theMicrophoneTakesTheLiveMeetingCard()
    {
        Fixture f;
        f.start();
        f.notetaker.setPhase(Notetaker::Phase::recording);
        f.proactive.presentNotetakerLive(false);
        QCOMPARE(f.proactive.current()->kind, ProactiveKind::notetakerLive);
        f.conversation.toggleMic();
        QVERIFY(!f.proactive.current());
    }

    void openingDuringARecordingShowsTheLiveCard()
    {
        Fixture f;
        NotchContentModel &view = f.start();
        f.notetaker.setPhase(Notetaker::Phase::recording);
        QCOMPARE(view.strip(), NotchContentLayout::Strip::recording);
        view.toggle();
        QVERIFY(f.proactive.current());
        QCOMPARE(f.proactive.current()->kind, ProactiveKind::notetakerLive);
        QCOMPARE(view.face(), NotchContentLayout::Face::proactiveCard);
        QCOMPARE(view.width(), 560.0);

        // A card already up stays.
        f.proactive.dismiss(false);
        f.shell.close();
        f.showCard(ProactiveKind::email);
        view.toggle();
        QCOMPARE(f.proactive.current()->kind, ProactiveKind::email);
    }

    void closingTidiesTheCardAndTheBarAway()
    {
        Fixture f;
        NotchContentModel &view = f.start();
        view.toggle();
        f.showCard();
        f.selection.openedNotch = true;
        f.shell.setStance(Stance::resting); // a card holds clicks; the stance changes from elsewhere
        QVERIFY(!f.proactive.current());
        QVERIFY(!f.selection.openedNotch);

        // A result still being spoken keeps its card through the closing.
        view.toggle();
        f.showCard();
        f.proactive.setResult(QStringLiteral("Sure."));
        Testing::SpeechRig::stageOutput(f.cardVoice, SpeechOutputPhase::pending);
        f.shell.close();
        QVERIFY(f.proactive.current());
    }

    void fullScreenFoldsTheFlanks()
    {
        Fixture f;
        f.playSomething();
        NotchContentModel &view = f.start();
        QCOMPARE(view.closedWidth(), 297.0);
        QCOMPARE(f.shell.visibleClosedWidth(), 297.0);

        // On the desktop's notice at once.
        f.setFullScreen(true);
        Q_EMIT f.desktop.activeSpaceChanged();
        QVERIFY(view.isFullScreen());
        QCOMPARE(view.closedWidth(), 185.0);
        QCOMPARE(f.shell.visibleClosedWidth(), 185.0);
        QCOMPARE(view.strip(), NotchContentLayout::Strip::clear);
        QCOMPARE(view.geometryAnimation(), Animation::glide);

        // Without a notice, within the 0.8-second poll.
        f.setFullScreen(false);
        f.clock.advance(seconds(0.7));
        QVERIFY(view.isFullScreen());
        f.clock.advance(seconds(0.1));
        QVERIFY(!view.isFullScreen());
        QCOMPARE(f.shell.visibleClosedWidth(), 297.0);
    }

    void dragsOpenAndDropsAttach()
    {
        QTemporaryDir folder;
        QFile note(folder.filePath(QStringLiteral("agenda.txt")));
        QVERIFY(note.open(QIODevice::WriteOnly));
        note.write("Ten o'clock: planning\n");
        note.close();

        Fixture f;
        NotchContentModel &view = f.start();
        view.dragEntered();
        QCOMPARE(f.shell.stance(), Stance::open);
        f.shell.close();
        view.dropFiles({QUrl::fromLocalFile(note.fileName()), QUrl::fromLocalFile(folder.filePath(QStringLiteral("gone")))});
        QCOMPARE(f.shell.stance(), Stance::open);
        QTRY_COMPARE(f.conversation.pendingAttachments().size(), 1);
        const Attachment &attached = f.conversation.pendingAttachments().first();
        QCOMPARE(attached.filename, QStringLiteral("agenda.txt"));
        QCOMPARE(attached.kind, Attachment::Kind::text);
        QCOMPARE(attached.text, QStringLiteral("Ten o'clock: planning\n"));
        QVERIFY(!view.showsSettingsShortcut());
    }

    void mediaFlanksOpenTheExpandedPlayer()
    {
        Fixture f;
        f.playSomething();
        NotchContentModel &view = f.start();
        f.showCard();
        view.toggleMedia();
        QVERIFY(!f.proactive.current());
        QCOMPARE(f.shell.stance(), Stance::open);
        QVERIFY(f.music.isExpanded());
        QCOMPARE(f.haptics.performed.size(), 0); // click-to-open: no tap
        QCOMPARE(view.width(), 540.0);
        view.toggleMedia();
        QVERIFY(!f.music.isExpanded());
        QCOMPARE(f.shell.stance(), Stance::open);
    }

    void recordingFlanksOpenTheLiveCardAndKeepIt()
    {
        Fixture f;
        NotchContentModel &view = f.start();
        f.notetaker.setPhase(Notetaker::Phase::processing);
        QCOMPARE(view.recordingLabel(), QStringLiteral("Writing meeting notes"));
        f.clock.advance(seconds(3));
        view.openRecordingCard();
        QCOMPARE(f.analytics.lastInteraction(), f.clock.wallNow());
        QCOMPARE(f.proactive.current()->kind, ProactiveKind::notetakerLive);
        QCOMPARE(f.shell.stance(), Stance::open);
        f.clock.advance(seconds(30));
        QVERIFY(f.proactive.current());
        QCOMPARE(f.shell.stance(), Stance::open);
    }

    void onlyGeometryStatesGlide()
    {
        Fixture f;
        NotchContentModel &view = f.start();
        view.toggle();
        QCOMPARE(view.geometryAnimation(), Animation::glide);
        QVERIFY(view.moveDuration() > 0);
        const double before = view.height();
        f.conversation.setSuggestionHeight(40);
        QCOMPARE(view.height(), before + 40);
        QCOMPARE(view.geometryAnimation(), Animation::none);
        QCOMPARE(view.moveDuration(), 0);
    }

    void hoverChangesAreStillUnderReduceMotion()
    {
        Fixture f;
        NotchContentModel &view = f.start();
        view.setReduceMotion(true);
        view.setPointerInside(true);
        f.clock.advance(seconds(0.12));
        QCOMPARE(view.geometryAnimation(), Animation::hover);
        QCOMPARE(view.moveDuration(), 0);
        QVERIFY(!view.glowAnimated());
    }
};

QTEST_MAIN(NotchContentModelTest)
#include "NotchContentModelTest.moc"
