// The delegate's life over its fakes: construction, the recorded launch,
// the account, preference and stance handlers, the sign-in check, reopen,
// Escape, the callbacks it fills and the onboarding's completion.
#include "DelegateHarness.h"
#include "Tessaline/Features/BrackwelDictation/LocalDictationSetup.h"
#include "LogCapture.h"
#include "Tessaline/Backend/ManagedIntegrations.h"
#include "Tessaline/Backend/SetupStatusReporter.h"
#include "Tessaline/Diagnostics/DiagnosticsReporter.h"
#include "Tessaline/Features/Hotkey/GlobalHotkeyMonitor.h"
#include "Tessaline/Features/Media/MusicManager.h"
#include "Tessaline/Features/Media/VolumeDucker.h"
#include "Tessaline/Features/ScreenAwareness/ScreenGlowController.h"
#include "Tessaline/Features/ScreenAwareness/SpotlightOverlayController.h"
#include "Tessaline/Features/Updates/UpdateController.h"

#include <QKeyEvent>
#include <QRegularExpression>
#include <QRasterWindow>

using namespace Tessaline;
using namespace Tessaline::Testing;
using Stance = NotchViewModel::Stance;

namespace {

// A track the music manager counts as an item.
NowPlayingSnapshot song(bool playing)
{
    NowPlayingSnapshot now;
    now.title = QStringLiteral("Song");
    now.artist = QStringLiteral("Band");
    now.isPlaying = playing;
    now.measuredAt = 0;
    return now;
}

const QString launchCategory = QStringLiteral("com.marrowfinches.tessaline.Launch");
const QString delegateCategory = QStringLiteral("com.marrowfinches.tessaline.AppDelegate");

// The launch's steps without their timeline stamps ("+<ms since exec> ms "),
// which every step carries, in an order that never goes back in time.
QStringList launchSteps(const LogCapture &log)
{
    static const QRegularExpression stamped(QStringLiteral("^\\+(\\d+) ms (.+)$"));
    QStringList steps;
    qint64 previous = 0;
    for (const auto &line : log.linesIn(launchCategory)) {
        const QRegularExpressionMatch match = stamped.match(line.message);
        const qint64 at = match.hasMatch() ? match.captured(1).toLongLong() : -1;
        if (at < previous) {
            steps << QStringLiteral("(out of time) ") + line.message;
            continue;
        }
        previous = at;
        steps << match.captured(2);
    }
    return steps;
}

int linesWith(const LogCapture &log, const QString &category, const QString &fragment)
{
    int count = 0;
    for (const auto &line : log.linesIn(category))
        count += line.message.contains(fragment) ? 1 : 0;
    return count;
}

// The steps every launch that passes the hardware gate runs, in order.
QStringList launchSequence()
{
    return {
        "stop the MCP servers",
        "check the hardware",
        "apply the launch-at-login default",
        "watch the screens",
        "carry over and register the preferences",
        "start analytics",
        "start diagnostics",
    };
}

QStringList wiringSequence()
{
    return {
        "fill the onboarding's and the conversation's callbacks",
        "start the music manager",
        "share the account session",
        "fill the dictation's callbacks",
        "make the proactive coordinator and fill its callbacks",
        "configure selection assist",
        "configure the notetaker",
        "set up the notch window",
        "start the proactive coordinator",
        "install the Escape monitors",
        "apply the notch setting",
        "apply the hotkey setting",
        "apply the system HUD setting",
        "apply the click-to-open setting",
        "start the outside-click monitor",
        "follow the preferences",
        "follow the notch stance",
        "start the launch task",
        "follow the account",
        "follow the onboarding's presentation",
        "launch task: refresh the managed integrations",
        "launch task: refresh the MCP servers",
        "launch task: synchronise the profile name",
        "launch task: let the onboarding take over",
        "launch task: apply the settings",
    };
}

// Counts the key presses that reach a window past the application's filters.
class KeyCounter : public QObject
{
public:
    explicit KeyCounter(QObject *target) { target->installEventFilter(this); }
    int escapes = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
            ++escapes;
        return false;
    }
};

enum class EscapeCase {
    speakingAnswer,
    speakingCard,
    replyRecording,
    replyWorking,
    askListening,
    card,
    selectionBar,
    launchSplash,
    closedAndQuiet,
    openConversation,
    dictatingClosed,
    listeningClosed,
};

} // namespace

Q_DECLARE_METATYPE(EscapeCase)

class AppLifecycleTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Requests and waits a test left running when its objects went away
    // end from the event loop: let them, so nothing outlives the test.
    void cleanup() { QCoreApplication::processEvents(); }

    void initTestCase() { importNotchViews(); }

    void constructionStartsNothing()
    {
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(!delegate.window());
        QVERIFY(!delegate.hasProactive());
        QVERIFY(!delegate.hasNotetaker());
        QVERIFY(!delegate.hotkey().isRunning());
        QVERIFY(!delegate.systemHUD().isRunning());
        QVERIFY(!delegate.topEdgeClicker().isWatching());
        QVERIFY(!delegate.music().isRunning());
        QVERIFY(!delegate.analytics().isStarted());
        QVERIFY(!delegate.diagnostics().isRunning());
        QVERIFY(!delegate.updates().hasStarted());
        QVERIFY(!delegate.hasEscapeMonitors());
        QVERIFY(!delegate.screenGlow().window());
        QVERIFY(h.backend.requests().isEmpty());
        // Only the local voice models' preparation runs (its progress poll):
        // the dictation starts it as it is made.
        QVERIFY(delegate.localDictationSetup().isPreparing() || delegate.localDictationSetup().isReady());
        QCOMPARE(h.clock->pendingCount(), delegate.localDictationSetup().isPreparing() ? 1 : 0);

        // The coordinator and the notetaker are made once, at launch.
        QVERIFY(h.launch(delegate));
        ProactiveCoordinator *cards = &delegate.proactive();
        QVERIFY(delegate.hasNotetaker());
        QCOMPARE(&delegate.proactive(), cards);
        QCOMPARE(delegate.window()->contentModel().proactive(), cards);
    }

    void theLaunchRunsItsStepsInOrder_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("onboardingDone");
        QTest::addColumn<QStringList>("ending");
        QTest::newRow("signed in") << true << true
                                   << QStringList{"start the updater", "launch task: show the launch splash"};
        QTest::newRow("signed out") << false << true
                                    << QStringList{"start the updater", "launch task: lock for sign-in"};
        QTest::newRow("onboarding pending") << true << false
                                            << QStringList{QString(), "launch task: the onboarding took over"};
    }

    void theLaunchRunsItsStepsInOrder()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, onboardingDone);
        QFETCH(QStringList, ending);
        Harness h;
        h.signedIn = signedIn;
        h.onboardingDone = onboardingDone;
        AppDelegate delegate(h.services());
        LogCapture log;
        // The splash's clip may fail to play here and end the splash at
        // once, so the notch is asked whether it opened, not whether it
        // still is.
        QList<Stance> stances;
        connect(&delegate.viewModel(), &NotchViewModel::stanceChanged, &delegate,
                [&stances](Stance stance) { stances << stance; });
        delegate.applicationDidFinishLaunching();
        QTRY_VERIFY(delegate.didRestoreAuthentication());
        QTRY_VERIFY(launchSteps(log).size() > 3 && launchSteps(log).last().startsWith(u"launch task: ")
                    && !launchSteps(log).last().endsWith(u"apply the settings"));

        QStringList expected = launchSequence();
        if (!ending.first().isEmpty())
            expected << ending.first();
        expected << wiringSequence() << ending.last();
        QCOMPARE(launchSteps(log), expected);

        // Where each launch ends.
        ProductOnboarding &onboarding = delegate.productOnboarding();
        QCOMPARE(delegate.updates().hasStarted(), onboardingDone);
        QVERIFY(delegate.diagnostics().isRunning());
        QCOMPARE(delegate.diagnostics().auth(), &delegate.auth());
        QCOMPARE(delegate.brackwel().auth, &delegate.auth());
        QVERIFY(delegate.proactive().isRunning());
        QVERIFY(delegate.hasEscapeMonitors());
        if (!onboardingDone) {
            QVERIFY(onboarding.isPresented());
            QVERIFY(!onboarding.isAuthenticationGate());
            QVERIFY(!delegate.onboarding().isActive());
        } else if (signedIn) {
            QVERIFY(!onboarding.isPresented());
            QVERIFY(delegate.onboarding().isActive());
            QVERIFY(stances.contains(Stance::open));
            QVERIFY(delegate.hotkey().isRunning());
            // The splash folds the notch away when it ends.
            h.clock->advance(PermissionsOnboarding::launchSplashFallback + PermissionsOnboarding::launchSplashCloseDelay);
            QTRY_COMPARE(delegate.viewModel().stance(), Stance::resting);
        } else {
            // A returning user is asked in the notch, at its Google sign-in.
            QVERIFY(!onboarding.isPresented());
            QVERIFY(delegate.onboarding().showsGoogleSignIn());
            QCOMPARE(delegate.onboarding().stage(), OnboardingStage::googleSignIn);
            QVERIFY(delegate.window()->isVisible());
            QVERIFY(stances.contains(Stance::open));
            QVERIFY(!delegate.hotkey().isRunning());
        }
    }

    void theGateStopsALaunchBeforeAnythingElse()
    {
        Harness h;
        h.screens.front().topInset = 0;
        AppDelegate delegate(h.services());
        LogCapture log;
        delegate.applicationDidFinishLaunching();
        QCOMPARE(launchSteps(log), (QStringList{"stop the MCP servers", "check the hardware"}));
        QVERIFY(!delegate.diagnostics().isRunning());
        QVERIFY(!delegate.hasProactive());
    }

    void aSignedOutStateBeforeTheRestoreLocksNothing()
    {
        // The account's first state (signed out, before the stored session is
        // read) reaches the handler first; only the launch task locks.
        Harness h;
        h.signedIn = false;
        AppDelegate delegate(h.services());
        LogCapture log;
        delegate.applicationDidFinishLaunching();
        QTRY_VERIFY(delegate.didRestoreAuthentication());
        QTRY_COMPARE(linesWith(log, delegateCategory, QStringLiteral("locked for sign-in")), 1);
        QCoreApplication::processEvents();
        QCOMPARE(linesWith(log, delegateCategory, QStringLiteral("locked for sign-in")), 1);
    }

    void signingOutLocksTheApplication_data()
    {
        QTest::addColumn<Busy>("busy");
        QTest::newRow("an open conversation") << Busy::streaming;
        QTest::newRow("dictation") << Busy::dictation;
        QTest::newRow("the microphone listening") << Busy::micBusy;
        QTest::newRow("a card") << Busy::countingDownCard;
    }

    void signingOutLocksTheApplication()
    {
        QFETCH(Busy, busy);
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        delegate.viewModel().open(false);
        makeBusy(delegate, busy);
        h.output->level = 0.8;
        delegate.music().setNow(song(true));
        delegate.ducker().duck();
        h.clock->advance(1s);
        const quint64 integrations = delegate.conversation().managed()->generation();

        QCoro::waitFor(delegate.auth().signOut());
        // What ran is ended; the notch shows only its Google sign-in.
        QTRY_VERIFY(delegate.onboarding().showsGoogleSignIn());
        QVERIFY(!delegate.productOnboarding().isPresented());
        QTRY_COMPARE(delegate.viewModel().stance(), Stance::open);
        QVERIFY(delegate.window()->isVisible());
        QVERIFY(!delegate.hotkey().isRunning());
        QVERIFY(!delegate.systemHUD().isRunning());
        QVERIFY(!delegate.topEdgeClicker().isWatching());
        QVERIFY(!delegate.brackwel().isActive());
        QVERIFY(!delegate.conversation().isStreaming());
        QVERIFY(!delegate.conversation().isMicBusy());
        QVERIFY(!delegate.proactive().hasCard());
        QVERIFY(delegate.conversation().managed()->generation() > integrations);
        // The ducked volume comes back.
        QVERIFY(!delegate.ducker().restoreTo());
        h.clock->advance(1s);
        QCOMPARE(h.output->level, std::optional(0.8));

        // Signing in again ends the sign-in and brings everything back.
        seedSession(*h.keychain, h.backend, QStringLiteral("dev@example.com"), h.clock->wallNow().addSecs(3600));
        const int profileReads = h.backend.count("GET", "/v1/auth/me");
        QCoro::waitFor(delegate.auth().restore());
        QCOMPARE(delegate.onboarding().stage(), OnboardingStage::done);
        h.clock->advance(PermissionsOnboarding::signedInDisplay);
        QTRY_VERIFY(!delegate.onboarding().isActive());
        QTRY_COMPARE(delegate.viewModel().stance(), Stance::resting);
        QVERIFY(!delegate.productOnboarding().isPresented());
        QTRY_VERIFY(delegate.window()->isVisible());
        QVERIFY(delegate.hotkey().isRunning());
        QVERIFY(delegate.systemHUD().isRunning());
        QTRY_VERIFY(h.backend.count("GET", "/v1/auth/me") > profileReads);
    }

    void everyPreferenceChangeReappliesTheSettings_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("hotkeys");
        QTest::addColumn<bool>("display");
        QTest::addColumn<bool>("music");
        QTest::addColumn<bool>("speechStops");
        QTest::newRow("an unrelated key") << "Tessaline.responseFontSize" << QJsonValue(21) << true << true << true << false;
        QTest::newRow("hotkeys off") << "Tessaline.hotkeyEnabled" << QJsonValue(false) << false << true << true << false;
        QTest::newRow("both displays off") << "Tessaline.volumeHUDEnabled" << QJsonValue(false) << true << false << true
                                           << false;
        QTest::newRow("media off") << "Tessaline.mediaEnabled" << QJsonValue(false) << true << true << false << false;
        QTest::newRow("spoken answers off") << "Tessaline.speakResponses" << QJsonValue(false) << true << true << true
                                            << true;
    }

    void everyPreferenceChangeReappliesTheSettings()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, hotkeys);
        QFETCH(bool, display);
        QFETCH(bool, music);
        QFETCH(bool, speechStops);
        Harness h;
        h.store->save(current, {{"Tessaline.brightnessHUDEnabled", false}, {"Tessaline.volumeHUDEnabled", true},
                                {"Tessaline.mediaEnabled", true}, {"Tessaline.speakResponses", true}});
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        QVERIFY(delegate.music().isRunning());
        delegate.music().setNow(song(true));
        // Whatever stopped meanwhile is started again by any change.
        delegate.hotkey().stop();
        delegate.systemHUD().stop();
        Testing::SpeechRig::stageOutput(*delegate.conversation().speech(), SpeechOutputPhase::speaking);

        QSignalSpy changed(&delegate.defaults(), &Preferences::changed);
        delegate.defaults().setValue(key, value);
        QTRY_VERIFY(!changed.isEmpty());
        QCOMPARE(delegate.hotkey().isRunning(), hotkeys);
        QCOMPARE(delegate.systemHUD().isRunning(), display);
        QCOMPARE(delegate.music().isRunning(), music);
        QCOMPARE(delegate.music().now().hasItem(), music);
        QCOMPARE(delegate.conversation().speech()->outputPhase(),
                 speechStops ? SpeechOutputPhase::idle : SpeechOutputPhase::speaking);
    }

    void hotkeyTriggersFallBackToTheirDefaults()
    {
        Harness h;
        h.store->save(current, {{"Tessaline.dictationTrigger", "LeftShift"}, {"Tessaline.voiceSearchTrigger", "rightOption"}});
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        QCOMPARE(delegate.hotkey().dictationTrigger, HotkeyTrigger::fn);
        QCOMPARE(delegate.hotkey().voiceSearchTrigger, HotkeyTrigger::rightOption);
        delegate.defaults().setString(DefaultsKey::voiceSearchTrigger, QStringLiteral("capsLock"));
        QTRY_COMPARE(delegate.hotkey().voiceSearchTrigger, HotkeyTrigger::leftControl);
    }

    void turningTheHotkeysOffCancelsADictationAndRestoresTheVolume()
    {
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        makeBusy(delegate, Busy::dictation);
        delegate.ducker().duck();
        h.clock->advance(1s);
        QCOMPARE(h.output->level, std::optional(0.2));
        delegate.defaults().setBool(DefaultsKey::hotkeyEnabled, false);
        QTRY_VERIFY(!delegate.hotkey().isRunning());
        QVERIFY(!delegate.brackwel().isActive());
        h.clock->advance(1s);
        QCOMPARE(h.output->level, std::optional(0.8));
    }

    void theSignInCheck_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("onboardingDone");
        QTest::addColumn<bool>("presented");
        QTest::addColumn<ProductOnboardingStage>("stage");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<bool>("presentedAfter");
        QTest::addColumn<bool>("gate");
        QTest::addColumn<int>("presentationRequests");
        // A returning user is asked in the notch; a first run in the
        // onboarding's window.
        QTest::newRow("signed out") << false << true << false << ProductOnboardingStage::welcome << false << false
                                    << false << 0;
        QTest::newRow("signed out, first run") << false << false << false << ProductOnboardingStage::welcome << false
                                               << true << false << 1;
        QTest::newRow("signed in, onboarding done") << true << true << false << ProductOnboardingStage::welcome << true
                                                    << false << false << 0;
        QTest::newRow("onboarding pending, not shown") << true << false << false << ProductOnboardingStage::welcome
                                                       << false << true << false << 1;
        QTest::newRow("onboarding shown at its demo") << true << false << true << ProductOnboardingStage::assistantDemo
                                                      << true << true << false << 0;
        QTest::newRow("onboarding shown at the rewrite practice")
            << true << false << true << ProductOnboardingStage::selectionRewrite << true << true << false << 0;
        QTest::newRow("onboarding shown at its name stage") << true << false << true << ProductOnboardingStage::name
                                                            << false << true << false << 1;
    }

    void theSignInCheck()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, onboardingDone);
        QFETCH(bool, presented);
        QFETCH(ProductOnboardingStage, stage);
        QFETCH(bool, allowed);
        QFETCH(bool, presentedAfter);
        QFETCH(bool, gate);
        QFETCH(int, presentationRequests);
        Harness h;
        h.signedIn = signedIn;
        h.onboardingDone = onboardingDone;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        ProductOnboarding &onboarding = delegate.productOnboarding();
        // From a known state: shown or not, at the stage, the notch's
        // sign-in not shown.
        onboarding.setAuthenticationGate(false);
        onboarding.setPresented(presented);
        onboarding.setStage(stage);
        putAwayTheSignIn(delegate);
        delegate.viewModel().open(true);

        LogCapture log;
        QCOMPARE(delegate.requireAuthenticatedUser(), allowed);
        QCOMPARE(onboarding.isPresented(), presentedAfter);
        QCOMPARE(onboarding.isAuthenticationGate(), gate);
        QCOMPARE(linesWith(log, delegateCategory, QStringLiteral("onboarding presentation requested")),
                 presentationRequests);
        // A signed-out check closes the notch, unless it asks there.
        const bool asksInTheNotch = !signedIn && onboardingDone;
        QCOMPARE(delegate.onboarding().showsGoogleSignIn(), asksInTheNotch);
        if (!signedIn)
            QCOMPARE(delegate.viewModel().stance(), asksInTheNotch ? Stance::open : Stance::resting);
    }

    void theNotchOpenedTakesTheKeyboardUnlessSomethingHoldsIt_data()
    {
        QTest::addColumn<Busy>("busy");
        QTest::addColumn<bool>("takesKeyboard");
        QTest::newRow("nothing") << Busy::nothing << true;
        QTest::newRow("dictation") << Busy::dictation << false;
        QTest::newRow("a card") << Busy::countingDownCard << false;
        QTest::newRow("the selection bar") << Busy::selectionBar << false;
        QTest::newRow("the onboarding narration") << Busy::narration << false;
    }

    void theNotchOpenedTakesTheKeyboardUnlessSomethingHoldsIt()
    {
        QFETCH(Busy, busy);
        QFETCH(bool, takesKeyboard);
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        makeBusy(delegate, busy);
        const WId editor = 4242;
        h.windows->focus = editor;
        h.windows->keepAboveCalls.clear();
        delegate.viewModel().open(false);
        QTRY_COMPARE(delegate.viewModel().stance(), Stance::open);
        QCoreApplication::processEvents();
        QCOMPARE(h.windows->focus, takesKeyboard ? delegate.window()->winId() : editor);
        QVERIFY(delegate.window()->isVisible());
    }

    void reopening_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("onboardingDone");
        QTest::addColumn<bool>("presented");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<bool>("gate");
        QTest::newRow("signed in, onboarding done") << true << true << false << "settings requested" << false;
        QTest::newRow("onboarding shown") << true << false << true << "onboarding presentation requested" << false;
        QTest::newRow("onboarding pending") << true << false << false << "onboarding presentation requested" << false;
        QTest::newRow("signed out") << false << true << false << "Google sign-in shown in the notch" << false;
    }

    void reopening()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, onboardingDone);
        QFETCH(bool, presented);
        QFETCH(QString, logged);
        QFETCH(bool, gate);
        Harness h;
        h.signedIn = signedIn;
        h.onboardingDone = onboardingDone;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        ProductOnboarding &onboarding = delegate.productOnboarding();
        onboarding.setAuthenticationGate(false);
        onboarding.setPresented(presented);
        putAwayTheSignIn(delegate);

        LogCapture log;
        QVERIFY(!delegate.applicationShouldHandleReopen(false));
        QCOMPARE(linesWith(log, delegateCategory, logged), 1);
        QCOMPARE(onboarding.isAuthenticationGate(), gate);
        QCOMPARE(onboarding.isPresented(), presented || !onboardingDone);
        QCOMPARE(delegate.onboarding().showsGoogleSignIn(), !signedIn);
    }

    void cardsGiveWayToWhatTheUserDoes_data()
    {
        QTest::addColumn<Busy>("busy");
        QTest::addColumn<bool>("preempts");
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("displayEngages");
        QTest::newRow("nothing") << Busy::nothing << false << true << true;
        QTest::newRow("dictation") << Busy::dictation << true << true << false;
        QTest::newRow("the volume display") << Busy::systemHUD << true << true << true;
        QTest::newRow("the launch splash") << Busy::launchSplash << true << false << false;
        QTest::newRow("the onboarding") << Busy::onboardingAtNameStage << true << false << true;
        QTest::newRow("the microphone listening") << Busy::micBusy << true << true << false;
        QTest::newRow("an answer streaming") << Busy::streaming << true << true << true;
        QTest::newRow("an answer spoken") << Busy::speaking << true << true << true;
        QTest::newRow("an answer waiting to be spoken") << Busy::speechPending << false << true << true;
    }

    void cardsGiveWayToWhatTheUserDoes()
    {
        QFETCH(Busy, busy);
        QFETCH(bool, preempts);
        QFETCH(bool, available);
        QFETCH(bool, displayEngages);
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        makeBusy(delegate, busy);
        ProactiveCoordinator &cards = delegate.proactive();
        QCOMPARE(cards.shouldPreempt(), preempts);
        QCOMPARE(cards.canPresent(), !preempts);
        QCOMPARE(cards.isAvailable(), available);
        QCOMPARE(delegate.systemHUD().canEngage(), displayEngages);
        // The open notch takes no card, and the display does not take it over.
        delegate.viewModel().open(true);
        QVERIFY(!cards.canPresent());
        QVERIFY(!delegate.systemHUD().canEngage());
    }

    void cardsNeedTheNotchAndTheUser()
    {
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        ProactiveCoordinator &cards = delegate.proactive();
        QVERIFY(cards.isAvailable());
        delegate.defaults().setBool(DefaultsKey::notchEnabled, false);
        QVERIFY(!cards.isAvailable());
        delegate.defaults().setBool(DefaultsKey::notchEnabled, true);
        QCoro::waitFor(delegate.auth().signOut());
        QVERIFY(!cards.isAvailable());
    }

    void theCardCallbacksReachTheirNeighbours()
    {
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        ProactiveCoordinator &cards = delegate.proactive();
        QVERIFY(!cards.availableUpdate());
        delegate.updates().setAvailable(UpdateController::Available{QStringLiteral("1.3.0"), h.clock->wallNow()});
        QCOMPARE(cards.availableUpdate(), std::optional(std::pair(QStringLiteral("1.3.0"), h.clock->wallNow())));
        // Installing hands the update to the framework's own window.
        cards.installUpdate();
        QVERIFY(delegate.updates().hasStarted());
        QVERIFY(!delegate.updates().available());

        LogCapture log;
        cards.openFeedback();
        QCOMPARE(linesWith(log, delegateCategory, QStringLiteral("settings requested feedback")), 1);

        const QDateTime start = h.clock->wallNow().addDays(1);
        cards.composeEvent(QStringLiteral("Dentist"), start, start.addSecs(3600), QString());
        QTRY_VERIFY(delegate.conversation().currentResult().has_value());
        QCOMPARE(delegate.conversation().currentResult()->widgets.first().kind, QStringLiteral("CalendarComposePayload"));

        cards.open();
        QCOMPARE(delegate.viewModel().stance(), Stance::open);
        cards.close();
        QCOMPARE(delegate.viewModel().stance(), Stance::resting);
    }

    void aCardsVoiceLowersMusicAndChimes_data()
    {
        QTest::addColumn<bool>("reply");
        QTest::addColumn<bool>("musicPlays");
        QTest::newRow("a reply while music plays") << true << true;
        QTest::newRow("a question while music plays") << false << true;
        QTest::newRow("a reply in silence") << true << false;
    }

    void aCardsVoiceLowersMusicAndChimes()
    {
        QFETCH(bool, reply);
        QFETCH(bool, musicPlays);
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        QList<HotkeyChime::Tone> chimes;
        delegate.chime().output = [&chimes](const HotkeyChime::Tone &tone) { chimes << tone; };
        delegate.music().setNow(song(musicPlays));
        Testing::SpeechRig::stageOutput(*delegate.conversation().speech(), SpeechOutputPhase::speaking);
        ProactiveCoordinator &cards = delegate.proactive();

        if (reply) {
            cards.replyVoice()->configure(QStringLiteral("Sure, Tuesday works."),
                                          [](QString body, QString) -> QCoro::Task<std::expected<QString, QString>> {
                                              co_return body;
                                          });
            cards.replyVoice()->start(true);
        } else {
            cards.askVoice()->start([](const QString &) {});
        }
        QCOMPARE(delegate.conversation().speech()->outputPhase(), SpeechOutputPhase::idle);
        QCOMPARE(chimes, QList<HotkeyChime::Tone>{HotkeyChime::press});
        h.clock->advance(1s);
        QCOMPARE(h.output->level, std::optional(musicPlays ? 0.2 : 0.8));

        if (reply)
            cards.replyVoice()->stop();
        else
            cards.askVoice()->cancel();
        h.clock->advance(1s);
        QCOMPARE(h.output->level, std::optional(0.8));
        QCOMPARE(chimes.size(), 1);
    }

    // The display's keys through the delegate's fakes: a taken key changes
    // its level and opens the notch on the display line, which closes again
    // 1.2 s after the last key; with the desktop holding the keys they are
    // only watched, and a press shows the level without changing it.
    void theMediaKeysReachTheDisplay_data()
    {
        QTest::addColumn<bool>("keysFree");
        QTest::newRow("taken") << true;
        QTest::newRow("held by the desktop") << false;
    }

    void theMediaKeysReachTheDisplay()
    {
        QFETCH(bool, keysFree);
        Harness h;
        h.store->save(current, {{"Tessaline.brightnessHUDEnabled", true}, {"Tessaline.volumeHUDEnabled", true}});
        AppDelegate delegate(h.services());
        h.mediaKeys->free = keysFree;
        QVERIFY(h.launch(delegate));
        QVERIFY(delegate.systemHUD().isRunning());
        QCOMPARE(delegate.systemHUD().isTapMode(), keysFree);
        QCOMPARE(h.mediaKeys->watching, !keysFree);

        QCOMPARE(h.mediaKeys->press({0, true, false}), keysFree);
        QCOMPARE(h.output->level, std::optional(keysFree ? 14.0 / 16 : 0.8));
        QVERIFY(delegate.systemHUD().hasReading());
        QCOMPARE(delegate.systemHUD().level(), *h.output->level);
        QCOMPARE(delegate.viewModel().stance(), Stance::open);
        h.clock->advance(SystemHUDMonitor::lingerAfterLastChange);
        QVERIFY(!delegate.systemHUD().hasReading());
        QTRY_COMPARE(delegate.viewModel().stance(), Stance::resting);

        QCOMPARE(h.mediaKeys->press({2, true, false}), keysFree);
        QCOMPARE(h.backlight->level, std::optional(keysFree ? 9.0 / 16 : 0.5));
        QVERIFY(delegate.systemHUD().isBrightness());
        QCOMPARE(delegate.systemHUD().level(), *h.backlight->level);
    }

    void theConversationsScreenCallbacks()
    {
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        ConversationViewModel &conversation = delegate.conversation();
        ScreenHighlight highlight;
        highlight.regions = {{QRectF(0.1, 0.1, 0.2, 0.2), QStringLiteral("Save"), std::nullopt}};
        conversation.onHighlightRegion(highlight);
        QVERIFY(delegate.spotlight().highlight());
        h.clock->advance(seconds(4.9));
        QVERIFY(delegate.spotlight().highlight());
        h.clock->advance(seconds(0.1));
        QVERIFY(!delegate.spotlight().highlight());

        conversation.onShowPointedHighlight(highlight);
        h.clock->advance(seconds(9.9));
        QVERIFY(delegate.spotlight().highlight());
        conversation.onHidePointedHighlight();
        h.clock->advance(seconds(0.59));
        QVERIFY(delegate.spotlight().highlight());
        h.clock->advance(seconds(0.01));
        QVERIFY(!delegate.spotlight().highlight());

        // Reading the screen lights its border, once.
        conversation.onScreenReadingChanged(true);
        QWindow *glow = delegate.screenGlow().window();
        QVERIFY(glow);
        conversation.onScreenReadingChanged(true);
        QCOMPARE(delegate.screenGlow().window(), glow);
        QCOMPARE(glow->geometry(), QRect(0, 0, 1512, 982));
        QVERIFY(h.windows->regions.value(glow).isEmpty());
        QVERIFY(h.windows->keepAboveCalls.contains(glow->winId()));
        conversation.onScreenReadingChanged(false);
        QVERIFY(!delegate.screenGlow().window());
    }

    void withoutACompositorTheGlowIsOnlyItsRing()
    {
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        h.windows->compositing = false;
        delegate.productOnboarding().onScreenGlowChange(true);
        QWindow *glow = delegate.screenGlow().window();
        QVERIFY(glow);
        const QRegion ring = h.windows->boundingRegions.value(glow);
        const int width = ScreenGlowController::fallbackBand;
        QVERIFY(ring.contains(QPoint(0, 0)));
        QVERIFY(ring.contains(QPoint(1511, 981)));
        QVERIFY(ring.contains(QPoint(width - 1, 500)));
        QVERIFY(!ring.contains(QPoint(width, 500)));
        QVERIFY(!ring.contains(QPoint(756, 491)));
        delegate.productOnboarding().onScreenGlowChange(false);
        QVERIFY(!delegate.screenGlow().window());
    }

    void theDictationsCallbacks()
    {
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        BrackwelDictationViewModel &dictation = delegate.brackwel();
        const WId editor = 4242;
        h.windows->focus = editor;
        makeBusy(delegate, Busy::dictation);
        dictation.onRequestShow();
        QTRY_COMPARE(delegate.viewModel().stance(), Stance::open);
        QCoreApplication::processEvents();
        // The application being dictated into keeps the keyboard.
        QCOMPARE(h.windows->focus, editor);
        dictation.onRequestHide();
        QCOMPARE(delegate.viewModel().stance(), Stance::resting);

        delegate.ducker().duck();
        dictation.onListeningEnded();
        QVERIFY(!delegate.ducker().restoreTo());
        // Without a settings window the feedback note takes nothing.
        QVERIFY(!QCoro::waitFor(dictation.onInsertSettingsFeedback(QStringLiteral("Great app"))));
        QVERIFY(!dictation.isSettingsFeedbackActive());

        ProductOnboarding &onboarding = delegate.productOnboarding();
        QVERIFY(!dictation.onInsertOnboardingPractice(QStringLiteral("hello")));
        onboarding.setStage(ProductOnboardingStage::brackwelPractice);
        onboarding.setPresented(true);
        QVERIFY(dictation.onInsertOnboardingPractice(QStringLiteral("hello")));
        QCOMPARE(onboarding.practiceText(), QStringLiteral("hello"));
    }

    void aDictatedQuestionGoesToTheAssistant()
    {
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        ConversationViewModel &conversation = delegate.conversation();
        delegate.brackwel().onSearch(QStringLiteral("  \n "));
        QVERIFY(conversation.messages().isEmpty());
        QCOMPARE(delegate.viewModel().stance(), Stance::resting);

        makeBusy(delegate, Busy::dictation);
        delegate.brackwel().onSearch(QStringLiteral("  What is on today?\n"));
        QVERIFY(!delegate.brackwel().isActive());
        QCOMPARE(delegate.viewModel().stance(), Stance::open);
        QTRY_COMPARE(h.windows->focus, delegate.window()->winId());
        QVERIFY(!conversation.messages().isEmpty());
        QCOMPARE(conversation.messages().first().text, QStringLiteral("What is on today?"));
        QVERIFY(conversation.inputText().isEmpty());
        // The loopback backend plays no turn: it ends before the delegate goes.
        QTRY_VERIFY_WITH_TIMEOUT(!conversation.isStreaming(), 20000);
    }

    // A connected-app result from the settings page becomes a typed
    // question after the answer that streams; what the user was typing
    // stays. Signed out, it is dropped.
    void aConnectedAppResultIsAskedAfterTheStreamingAnswer()
    {
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        ConversationViewModel &conversation = delegate.conversation();
        delegate.brackwel().onSearch(QStringLiteral("What is on today?"));
        conversation.setInputText(QStringLiteral("half a question"));
        const QString result = QStringLiteral("The following connected-app action already completed. Answer the original "
                                              "request using this result. Do not repeat the action.\n{\"ok\":true}");
        const bool streamed = conversation.isStreaming();
        AppDelegate::askManagedResult(&delegate, result);
        if (streamed) {
            h.clock->advance(AppDelegate::managedResultPoll);
            QCoreApplication::processEvents();
            QCOMPARE(conversation.messages().first().text, QStringLiteral("What is on today?"));
            QVERIFY(std::none_of(conversation.messages().cbegin(), conversation.messages().cend(),
                                 [&](const ChatMessage &m) { return m.text == result; }));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!conversation.isStreaming(), 20000);
        const auto asked = [&] {
            h.clock->advance(AppDelegate::managedResultPoll);
            return std::any_of(conversation.messages().cbegin(), conversation.messages().cend(),
                               [&](const ChatMessage &m) { return m.text == result; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(asked(), 10000);
        QCOMPARE(conversation.inputText(), QStringLiteral("half a question"));
        QCOMPARE(delegate.viewModel().stance(), Stance::open);
        QTRY_VERIFY_WITH_TIMEOUT(!conversation.isStreaming(), 20000);

        QCoro::waitFor(delegate.auth().signOut());
        const qsizetype before = conversation.messages().size();
        AppDelegate::askManagedResult(&delegate, result + QStringLiteral(" again"));
        h.clock->advance(std::chrono::seconds(2));
        QTest::qWait(100);
        QCOMPARE(conversation.messages().size(), before);
    }

    void theAppCatalogueCountsAsDoneOnlyAtItsStage()
    {
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        ProductOnboarding &onboarding = delegate.productOnboarding();
        delegate.conversation().onAppCatalogPresented();
        QVERIFY(onboarding.completedLabs().isEmpty());
        onboarding.setStage(ProductOnboardingStage::appConnections);
        onboarding.setPresented(true);
        delegate.conversation().onAppCatalogPresented();
        QCOMPARE(onboarding.completedLabs(), QSet<ProductOnboardingStage>{ProductOnboardingStage::appConnections});
    }

    void completingTheFirstRunOnboarding()
    {
        Harness h;
        h.onboardingDone = false;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        ProductOnboarding &onboarding = delegate.productOnboarding();
        QVERIFY(onboarding.isPresented());
        QVERIFY(!delegate.updates().hasStarted());
        QVERIFY(!delegate.hotkey().isRunning());

        LogCapture log;
        delegate.defaults().setBool(ProductOnboarding::completedKey, true);
        onboarding.setPresented(false);
        onboarding.onCompletion();
        QVERIFY(delegate.updates().hasStarted());
        QTRY_VERIFY(delegate.hotkey().isRunning());
        h.clock->advance(seconds(0.11));
        QCOMPARE(linesWith(log, delegateCategory, QStringLiteral("settings requested")), 0);
        h.clock->advance(seconds(0.01));
        QCOMPARE(linesWith(log, delegateCategory, QStringLiteral("settings requested")), 1);
    }

    void theSignInGateClosingIsNoCompletion()
    {
        Harness h;
        h.onboardingDone = false;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        LogCapture log;
        // Still required afterwards: no updater, no settings.
        delegate.productOnboarding().onCompletion();
        h.clock->advance(1s);
        QVERIFY(!delegate.updates().hasStarted());
        QCOMPARE(linesWith(log, delegateCategory, QStringLiteral("settings requested")), 0);
    }

    void theWeekAheadFollowsAFirstRunOnce_data()
    {
        QTest::addColumn<bool>("replay");
        QTest::addColumn<bool>("gate");
        QTest::addColumn<bool>("offeredBefore");
        QTest::addColumn<bool>("offers");
        QTest::newRow("a first run") << false << false << false << true;
        QTest::newRow("a replay") << true << false << false << false;
        QTest::newRow("the sign-in gate") << false << true << false << false;
        QTest::newRow("already offered") << false << false << true << false;
    }

    void theWeekAheadFollowsAFirstRunOnce()
    {
        QFETCH(bool, replay);
        QFETCH(bool, gate);
        QFETCH(bool, offeredBefore);
        QFETCH(bool, offers);
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        if (offeredBefore)
            delegate.defaults().setBool(QStringLiteral("Tessaline.weekAhead.offered"), true);
        ProductOnboarding &onboarding = delegate.productOnboarding();
        onboarding.setReplay(replay);
        onboarding.setAuthenticationGate(gate);
        onboarding.setPresented(true);
        QTRY_COMPARE(delegate.firstRunSetupOpen(), !replay && !gate);

        LogCapture log;
        const int catalogueReads = h.backend.count("GET", QStringLiteral("/v1/composio/catalog"));
        onboarding.setPresented(false);
        QCoreApplication::processEvents();
        h.clock->advance(seconds(1.49));
        QCOMPARE(linesWith(log, QStringLiteral("com.marrowfinches.tessaline.Proactive"), QStringLiteral("week ahead")), 0);
        h.clock->advance(seconds(0.01));
        if (offers) {
            QTRY_COMPARE(linesWith(log, QStringLiteral("com.marrowfinches.tessaline.Proactive"), QStringLiteral("week ahead")), 1);
            QVERIFY(h.backend.count("GET", QStringLiteral("/v1/composio/catalog")) > catalogueReads);
            QVERIFY(!delegate.firstRunSetupOpen());
        }
        // A replay closing afterwards offers nothing.
        onboarding.setReplay(true);
        onboarding.setAuthenticationGate(false);
        onboarding.setPresented(true);
        QCoreApplication::processEvents();
        onboarding.setPresented(false);
        QCoreApplication::processEvents();
        h.clock->advance(5s);
        QCoreApplication::processEvents();
        QCOMPARE(linesWith(log, QStringLiteral("com.marrowfinches.tessaline.Proactive"), QStringLiteral("week ahead")),
                 offers ? 1 : 0);
    }

    void theSetupStatusAndTheNamesReachTheBackend()
    {
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        ProductOnboarding &onboarding = delegate.productOnboarding();
        // The launch's own reading goes out first.
        h.clock->advance(SetupStatusReporter::debounce);
        QTRY_COMPARE(h.backend.count("PUT", QStringLiteral("/v1/auth/setup")), 1);
        onboarding.readAccess = [](ProductOnboardingAccess kind) {
            return kind == ProductOnboardingAccess::microphone ? ProductAccessState::granted : ProductAccessState::unknown;
        };
        // A change of the permissions is reported with the completion flag.
        onboarding.refreshAccess();
        h.clock->advance(SetupStatusReporter::debounce);
        QTRY_COMPARE(h.backend.count("PUT", QStringLiteral("/v1/auth/setup")), 2);
        const QJsonObject report = h.backend.requests("PUT", QStringLiteral("/v1/auth/setup")).last().json();
        QCOMPARE(report.value("completed"), QJsonValue(true));
        QCOMPARE(report.value("permissions").toObject(),
                 (QJsonObject{{"microphone", "granted"},
                              {"speech", "unknown"},
                              {"inputMonitoring", "unknown"},
                              {"accessibility", "unknown"},
                              {"screenRecording", "unknown"},
                              {"calendar", "unknown"},
                              {"files", "unknown"}}));

        // The names the user enters go to the profile.
        onboarding.onNameCommitted(QStringLiteral(" Ada "), QStringLiteral("Lovelace"));
        QTRY_COMPARE(h.backend.count("PATCH", QStringLiteral("/v1/auth/me")), 1);
        QCOMPARE(h.backend.requests("PATCH", QStringLiteral("/v1/auth/me")).first().json(),
                 (QJsonObject{{"first_name", "Ada"}, {"last_name", "Lovelace"}}));
    }

    void becomingActiveRereadsThePermissions()
    {
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        int reads = 0;
        delegate.productOnboarding().readAccess = [&reads](ProductOnboardingAccess kind) {
            // Every refresh reads the microphone once.
            if (kind != ProductOnboardingAccess::microphone)
                return ProductAccessState::unknown;
            ++reads;
            return ProductAccessState::granted;
        };
        // The notch taking the keyboard is no activation.
        delegate.viewModel().open(false);
        QTRY_VERIFY(QGuiApplication::focusWindow() == delegate.window());
        QCOMPARE(reads, 0);
        delegate.viewModel().close();

        // Another window of ours is.
        QRasterWindow settings;
        settings.resize(200, 100);
        settings.show();
        settings.requestActivate();
        QTRY_COMPARE(reads, 1);
        QCOMPARE(delegate.productOnboarding().access().value(ProductOnboardingAccess::microphone),
                 ProductAccessState::granted);
    }

    void terminationStopsWhatRuns()
    {
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        delegate.showScreenGlow();
        delegate.ducker().duck();
        delegate.terminate();
        QVERIFY(!delegate.proactive().isRunning());
        QVERIFY(!delegate.analytics().isStarted());
        QVERIFY(!delegate.music().isRunning());
        QVERIFY(!delegate.hasEscapeMonitors());
        QVERIFY(!delegate.screenGlow().window());
        QVERIFY(!delegate.ducker().restoreTo());
        // The ducked volume is back at once, with no ramp left to run.
        QCOMPARE(h.output->level, std::optional(0.8));
        QVERIFY(!delegate.ducker().isFading());
        // No Escape is heard any more.
        delegate.viewModel().open(true);
        h.input->pressKey(Qt::Key_Escape);
        QCoreApplication::processEvents();
        QCOMPARE(delegate.viewModel().stance(), Stance::open);
    }

    void escapeStepsBackOneLayer_data()
    {
        QTest::addColumn<EscapeCase>("state");
        QTest::addColumn<bool>("closes");
        QTest::newRow("an answer spoken") << EscapeCase::speakingAnswer << false;
        QTest::newRow("a card's summary spoken") << EscapeCase::speakingCard << false;
        QTest::newRow("a reply being recorded") << EscapeCase::replyRecording << false;
        QTest::newRow("a reply being worked on") << EscapeCase::replyWorking << false;
        QTest::newRow("a question to the card") << EscapeCase::askListening << false;
        QTest::newRow("a card") << EscapeCase::card << true;
        QTest::newRow("the selection bar") << EscapeCase::selectionBar << true;
        QTest::newRow("the launch splash") << EscapeCase::launchSplash << false;
        QTest::newRow("nothing, the notch closed") << EscapeCase::closedAndQuiet << false;
        QTest::newRow("the open conversation") << EscapeCase::openConversation << true;
        QTest::newRow("dictating, the notch closed") << EscapeCase::dictatingClosed << true;
        QTest::newRow("listening, the notch closed") << EscapeCase::listeningClosed << true;
    }

    void escapeStepsBackOneLayer()
    {
        QFETCH(EscapeCase, state);
        QFETCH(bool, closes);
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        NotchViewModel &notch = delegate.viewModel();
        ConversationViewModel &conversation = delegate.conversation();
        ProactiveCoordinator &cards = delegate.proactive();
        ChatMessage answer;
        answer.id = QUuid::createUuid();
        answer.text = QStringLiteral("Ten o'clock.");
        conversation.setMessages({answer});
        const bool cardState = state == EscapeCase::replyRecording || state == EscapeCase::replyWorking
                               || state == EscapeCase::askListening || state == EscapeCase::card;
        if (cardState)
            cards.present(card());
        const bool notchClosed = state == EscapeCase::closedAndQuiet || state == EscapeCase::dictatingClosed
                                 || state == EscapeCase::listeningClosed || state == EscapeCase::launchSplash;
        if (!notchClosed)
            notch.open(true);
        switch (state) {
        case EscapeCase::speakingAnswer: Testing::SpeechRig::stageOutput(*conversation.speech(), SpeechOutputPhase::speaking); break;
        case EscapeCase::speakingCard: Testing::SpeechRig::stageOutput(delegate.proactiveSpeech(), SpeechOutputPhase::pending); break;
        case EscapeCase::replyRecording:
        case EscapeCase::replyWorking: {
            // A rewrite that takes its time.
            Testing::ManualClock *clock = h.clock;
            cards.replyVoice()->configure(QStringLiteral("Sure."),
                                          [clock](QString body, QString) -> QCoro::Task<std::expected<QString, QString>> {
                                              co_await clock->sleep(std::chrono::hours(1));
                                              co_return body;
                                          });
            cards.replyVoice()->start(true);
            if (state == EscapeCase::replyWorking) {
                QTRY_VERIFY(h.speech.lastMicrophone()->isOpen());
                {
                    const std::lock_guard lock(h.speech.streaming->lock);
                    h.speech.streaming->words = {QStringLiteral("say")};
                    h.speech.streaming->finishText = QStringLiteral("say Tuesday");
                }
                // Once the first word is heard the microphone is live.
                h.speech.lastMicrophone()->speak(Testing::ScriptedMicrophone::tone(0.1));
                QTRY_COMPARE(cards.replyVoice()->transcript(), QStringLiteral("say"));
                cards.replyVoice()->stop();
                QVERIFY(cards.replyVoice()->isWorking());
            }
            break;
        }
        case EscapeCase::askListening: cards.askVoice()->start([](const QString &) {}); break;
        case EscapeCase::selectionBar: makeBusy(delegate, Busy::selectionBar); break;
        case EscapeCase::launchSplash: makeBusy(delegate, Busy::launchSplash); break;
        case EscapeCase::dictatingClosed: makeBusy(delegate, Busy::dictation); break;
        case EscapeCase::listeningClosed: makeBusy(delegate, Busy::micBusy); break;
        default: break;
        }
        delegate.ducker().duck();
        h.clock->advance(1s);

        delegate.handleEscape();
        QCOMPARE(notch.stance(), closes ? Stance::resting : notchClosed ? Stance::resting : Stance::open);
        switch (state) {
        case EscapeCase::speakingAnswer:
            QCOMPARE(conversation.speech()->outputPhase(), SpeechOutputPhase::idle);
            QCOMPARE(conversation.messages().size(), 1);
            // The next one clears the conversation and closes the notch.
            delegate.handleEscape();
            QVERIFY(conversation.messages().isEmpty());
            QCOMPARE(notch.stance(), Stance::resting);
            break;
        case EscapeCase::speakingCard:
            QCOMPARE(delegate.proactiveSpeech().outputPhase(), SpeechOutputPhase::idle);
            break;
        case EscapeCase::replyRecording:
        case EscapeCase::replyWorking:
            QVERIFY(!cards.replyVoice()->isListening() && !cards.replyVoice()->isWorking());
            QVERIFY(cards.hasCard());
            break;
        case EscapeCase::askListening:
            QVERIFY(!cards.askVoice()->isListening());
            QVERIFY(cards.hasCard());
            delegate.handleEscape();
            QVERIFY(!cards.hasCard());
            QCOMPARE(notch.stance(), Stance::resting);
            break;
        case EscapeCase::card:
            QVERIFY(!cards.hasCard());
            QCOMPARE(conversation.messages().size(), 1);
            break;
        case EscapeCase::selectionBar:
            QCOMPARE(delegate.selectionAssist().phaseKind(), SelectionAssistPhaseKind::hidden);
            // The conversation is left alone.
            QCOMPARE(conversation.messages().size(), 1);
            break;
        case EscapeCase::launchSplash:
        case EscapeCase::closedAndQuiet:
            QCOMPARE(conversation.messages().size(), 1);
            QVERIFY(delegate.ducker().restoreTo());
            break;
        case EscapeCase::openConversation:
        case EscapeCase::dictatingClosed:
        case EscapeCase::listeningClosed:
            QVERIFY(conversation.messages().isEmpty());
            QVERIFY(!delegate.brackwel().isActive());
            QVERIFY(!conversation.isMicBusy());
            QVERIFY(!delegate.ducker().restoreTo());
            break;
        }
    }

    void escapeInTheNotchIsSwallowedOnlyToSilenceSpeech()
    {
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        NotchWindow *panel = delegate.window();
        delegate.viewModel().open(false);
        QTRY_VERIFY(QGuiApplication::focusWindow() == panel);
        KeyCounter field(panel);
        ConversationViewModel &conversation = delegate.conversation();
        ChatMessage answer;
        answer.id = QUuid::createUuid();
        answer.text = QStringLiteral("Ten o'clock.");
        conversation.setMessages({answer});
        Testing::SpeechRig::stageOutput(*conversation.speech(), SpeechOutputPhase::pending);

        // Speech is silenced and the key goes no further.
        QTest::keyClick(panel, Qt::Key_Escape);
        QCOMPARE(conversation.speech()->outputPhase(), SpeechOutputPhase::idle);
        QCOMPARE(field.escapes, 0);
        // The global monitor hears the same press, and leaves it to the
        // local one while a window of ours has the keyboard.
        h.input->pressKey(Qt::Key_Escape);
        QCoreApplication::processEvents();
        QCOMPARE(delegate.viewModel().stance(), Stance::open);

        // Nothing to silence: the key reaches the field, and one step back
        // follows from the event loop.
        QTest::keyClick(panel, Qt::Key_Escape);
        QCOMPARE(field.escapes, 1);
        QTRY_COMPARE(delegate.viewModel().stance(), Stance::resting);
        QVERIFY(conversation.messages().isEmpty());
    }

    void escapeElsewhereCountsOncePerPress()
    {
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        // Installed again: the earlier monitors go first.
        delegate.installEscapeMonitors();
        ProactiveCoordinator &cards = delegate.proactive();
        cards.present(card());
        delegate.viewModel().open(true);
        QTRY_COMPARE(delegate.viewModel().stance(), Stance::open);
        // Another application has the keyboard: none of our windows.
        {
            QRasterWindow passing;
            passing.show();
            passing.requestActivate();
            QTRY_VERIFY(QGuiApplication::focusWindow() == &passing);
        }
        QVERIFY(!QGuiApplication::focusWindow());
        cards.askVoice()->start([](const QString &) {});
        h.input->pressKey(Qt::Key_Escape);
        // Never inside the monitor.
        QVERIFY(cards.askVoice()->isListening());
        QTRY_VERIFY(!cards.askVoice()->isListening());
        QCoreApplication::processEvents();
        // One step only: the card is still there.
        QVERIFY(cards.hasCard());
        h.input->pressKey(Qt::Key_A);
        QCoreApplication::processEvents();
        QVERIFY(cards.hasCard());
        h.input->pressKey(Qt::Key_Escape);
        QTRY_VERIFY(!cards.hasCard());
        QCOMPARE(delegate.viewModel().stance(), Stance::resting);
    }

private:
    // Ends the notch's sign-in that a signed-out launch shows, once the
    // notch has opened on it, and waits for the notch to fold away.
    static void putAwayTheSignIn(AppDelegate &delegate)
    {
        QCoreApplication::processEvents();
        if (!delegate.onboarding().showsGoogleSignIn())
            return;
        QTRY_COMPARE(delegate.viewModel().stance(), Stance::open);
        delegate.onboarding().setActive(false);
        QTRY_COMPARE(delegate.viewModel().stance(), Stance::resting);
        QCoreApplication::processEvents();
    }
};

QTEST_MAIN(AppLifecycleTest)
#include "AppLifecycleTest.moc"
