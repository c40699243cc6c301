#pragma once

// The application delegate over fakes: what it is given, what a test
// observes of it, and the states of the notch's neighbours a test puts it in.
#include "FakeBackend.h"
#include "FakeDesktopWindows.h"
#include "FakeDisplayProbe.h"
#include "FakeGlobalInput.h"
#include "FakeHaptics.h"
#include "FakeKeychain.h"
#include "FakeLoginItems.h"
#include "FakeNetworkPathMonitor.h"
#include "FakeAccessibility.h"
#include "FakePasteboard.h"
#include "FakeMediaKeys.h"
#include "FakeOutputVolume.h"
#include "ManualClock.h"
#include "SeededSession.h"
#include "SpeechRig.h"
#include "Platform/Linux/DesktopPrivacyAccess.h"
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/App/AppDelegate.h"
#include "Tessaline/Turn/AppConfig.h"
#include "Tessaline/Conversation/ConversationViewModel.h"
#include "Tessaline/Features/Calendar/CalendarService.h"
#include "Tessaline/Speech/SpeechService.h"
#include "Tessaline/Features/BrackwelDictation/BrackwelDictationViewModel.h"
#include "Tessaline/Features/BrackwelDictation/LocalDictationSetup.h"
#include "Tessaline/Features/Onboarding/PermissionsOnboarding.h"
#include "Tessaline/Features/Onboarding/ProductOnboarding.h"
#include "Tessaline/Features/Proactive/ProactiveCoordinator.h"
#include "Tessaline/Features/QuitFeedback/QuitFeedback.h"
#include "Tessaline/Features/Selection/SelectionAssistController.h"
#include "Tessaline/Features/SystemHUD/SystemHUDMonitor.h"
#include "Tessaline/App/MenuBarExtra.h"
#include "Tessaline/Notch/NotchHardware.h"
#include "Tessaline/App/NotchViews.h"
#include "Tessaline/Notch/NotchWindow.h"
#include "Tessaline/Notch/OutsideClickMonitor.h"
#include "Tessaline/Settings/SettingsStore.h"
#include "Tessaline/Notch/TopEdgeClickMonitor.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

namespace Tessaline::Testing {

inline const QString current = QStringLiteral("com.marrowfinches.tessaline");

// Everything a delegate is given, with the observations a test makes. By
// default the user is signed in: the keychain holds a session of the
// loopback backend, which the preferences point at.
struct Harness
{
    std::shared_ptr<MemoryPreferencesStore> store = std::make_shared<MemoryPreferencesStore>();
    Testing::ManualClock backendClock;
    Testing::FakeBackend backend{backendClock};
    // The speech engines' scripted side.
    Testing::SpeechRig speech{backendClock};
    bool signedIn = true;
    // The user went through the onboarding on an earlier run.
    bool onboardingDone = true;
    Testing::FakeKeychain *keychain = nullptr;
    Testing::FakeLoginItems *loginItems = nullptr;
    Testing::ManualClock *clock = nullptr;
    Testing::FakeDisplayProbe *displays = nullptr;
    Testing::FakeGlobalInput *input = nullptr;
    Testing::FakeDesktopWindows *windows = nullptr;
    Testing::FakeOutputVolume *output = nullptr;
    Testing::FakeMediaKeys *mediaKeys = nullptr;
    Testing::FakeBacklight *backlight = nullptr;
    QPointF pointer{756, 500};
    Platform::SystemEvents *systemEvents = nullptr;
    std::vector<Platform::DisplayInfo> screens{Testing::FakeDisplayProbe::notchedLaptopScreen()};
    QList<ModalAlert> alerts;
    int alertAnswer = 0;
    QList<int> terminations;
    QStringList events;
    QList<std::pair<QString, QStringList>> started;

    Harness()
    {
        backend.serveStandardAccount({});
        backend.listen();
    }

    AppServices services(QString executable = QStringLiteral("/opt/tessaline/bin/Tessaline"))
    {
        AppServices s;
        auto manualClock = std::make_unique<Testing::ManualClock>();
        clock = manualClock.get();
        s.clock = std::move(manualClock);
        s.defaults = std::make_unique<Preferences>(store, current);
        s.defaults->setString(AppConfig::backendBaseURLKey, backend.baseURL().toString());
        if (onboardingDone && !s.defaults->contains(ProductOnboarding::completedKey))
            s.defaults->setBool(ProductOnboarding::completedKey, true);
        auto secrets = std::make_unique<Testing::FakeKeychain>();
        keychain = secrets.get();
        if (signedIn)
            seedSession(*keychain, backend, QStringLiteral("dev@example.com"), clock->wallNow().addSecs(3600));
        s.keychain = std::move(secrets);
        auto items = std::make_unique<Testing::FakeLoginItems>();
        loginItems = items.get();
        s.loginItems = std::move(items);
        s.bundleIdentifier = current;
        s.executablePath = std::move(executable);
        s.terminate = [this](int status) {
            events << QStringLiteral("terminate");
            terminations << status;
        };
        s.startDetached = [this](const QString &program, const QStringList &arguments) {
            events << QStringLiteral("start");
            started.append({program, arguments});
            return true;
        };
        s.releaseSingleInstance = [this] { events << QStringLiteral("release"); };
        auto probe = std::make_unique<Testing::FakeDisplayProbe>();
        probe->screens = screens;
        displays = probe.get();
        s.displays = std::move(probe);
        auto fakeInput = std::make_unique<Testing::FakeGlobalInput>();
        input = fakeInput.get();
        s.input = std::move(fakeInput);
        auto desktop = std::make_unique<Testing::FakeDesktopWindows>();
        windows = desktop.get();
        s.windows = std::move(desktop);
        s.haptics = std::make_unique<Testing::FakeHaptics>();
        auto volume = std::make_unique<Testing::FakeOutputVolume>();
        output = volume.get();
        s.outputVolume = std::move(volume);
        auto keys = std::make_unique<Testing::FakeMediaKeys>();
        mediaKeys = keys.get();
        s.mediaKeys = std::move(keys);
        auto screenLight = std::make_unique<Testing::FakeBacklight>();
        backlight = screenLight.get();
        s.backlight = std::move(screenLight);
        s.pointerPosition = [this] { return pointer; };
        // A feed is configured; nothing is checked unless a test asks.
        s.updateBundle.shortVersion = QStringLiteral("1.2.0");
        s.updateBundle.build = QStringLiteral("120");
        s.updateBundle.feedURL = QStringLiteral("http://127.0.0.1:9/tessaline/feed.json");
        s.updateBundle.publicKey = QStringLiteral("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=");
        s.networkPathMonitor = std::make_unique<Testing::FakeNetworkPathMonitor>();
        s.accessibility = std::make_unique<Testing::FakeAccessibility>();
        s.pasteboard = std::make_unique<Testing::FakePasteboard>();
        s.keys = std::make_unique<Testing::FakeSyntheticKeys>();
        auto power = std::make_unique<Platform::SystemEvents>();
        systemEvents = power.get();
        s.systemEvents = std::move(power);
        s.runModalAlert = [this](const ModalAlert &alert) {
            alerts << alert;
            return alertAnswer;
        };
        s.speech = speech.platform();
        return s;
    }

    // Runs the launch sequence, waits for its account task to finish and
    // lets a launch splash play to its end.
    [[nodiscard]] bool launch(AppDelegate &delegate)
    {
        delegate.applicationDidFinishLaunching();
        if (!QTest::qWaitFor([&delegate] { return delegate.didRestoreAuthentication(); }, 10000))
            return false;
        // The launch splash is let run out; the notch's sign-in stays.
        if (!delegate.onboarding().isActive() || delegate.onboarding().stage() != OnboardingStage::splash)
            return true;
        clock->advance(PermissionsOnboarding::launchSplashFallback + PermissionsOnboarding::launchSplashCloseDelay);
        return QTest::qWaitFor([&delegate] {
            return !delegate.onboarding().isActive()
                   && delegate.viewModel().stance() == NotchViewModel::Stance::resting;
        }, 10000);
    }
};

// What may be going on in the notch's neighbours when the user clicks or quits.
enum class Busy {
    nothing,
    dictation,
    launchSplash,
    narration,
    systemHUD,
    streaming,
    micBusy,
    selectionBar,
    countingDownCard,
    cardWithResult,
    liveMeetingCard,
    onboardingAtNameStage,
    speaking,
    speechPending,
};

// A mail card by default: a meeting card leaves at the next calendar read
// that does not find its meeting, and the harness has no calendar.
inline ProactiveCandidate card(ProactiveKind kind = ProactiveKind::email)
{
    ProactiveCandidate candidate;
    candidate.id = QStringLiteral("card-1");
    candidate.kind = kind;
    candidate.title = QStringLiteral("Design review");
    return candidate;
}

// A card appears only while the notch is not open; it opens the notch itself.
inline void presentCard(AppDelegate &delegate, const ProactiveCandidate &candidate)
{
    NotchViewModel &notch = delegate.viewModel();
    const bool wasOpen = notch.stance() == NotchViewModel::Stance::open;
    if (wasOpen)
        notch.close();
    delegate.proactive().present(candidate);
    QVERIFY(delegate.proactive().hasCard());
    if (wasOpen)
        notch.open(true);
}

inline void makeBusy(AppDelegate &delegate, Busy busy)
{
    switch (busy) {
    case Busy::nothing:
        break;
    case Busy::dictation:
        delegate.brackwel().setState(BrackwelDictationViewModel::State::listening);
        break;
    case Busy::launchSplash:
        delegate.onboarding().setActive(true);
        break;
    case Busy::narration:
        delegate.viewModel().setOnboardingNarrationActive(true);
        break;
    case Busy::systemHUD:
        delegate.systemHUD().setReading(SystemHUDMonitor::Reading{SystemHUDMonitor::Reading::Kind::volume, 0.5, false});
        break;
    case Busy::streaming:
        delegate.conversation().setStreaming(true);
        break;
    case Busy::micBusy:
        delegate.defaults().setBool(Platform::DesktopPrivacyAccess::microphoneAccessGrantedKey, true);
        delegate.defaults().setBool(Platform::DesktopPrivacyAccess::speechAccessGrantedKey, true);
        delegate.conversation().toggleMic();
        (void)QTest::qWaitFor(
            [&delegate] { return delegate.conversation().speech()->inputPhase() == SpeechInputPhase::listening; }, 5000);
        break;
    case Busy::selectionBar:
        // Shown as the bar shows itself: it opened the notch for it.
        delegate.selectionAssist().setPhase(SelectionAssistPhaseKind::actions);
        delegate.selectionAssist().openedNotch = true;
        break;
    case Busy::countingDownCard:
        presentCard(delegate, card());
        break;
    case Busy::cardWithResult:
        presentCard(delegate, card(ProactiveKind::selection));
        delegate.proactive().setResult(QStringLiteral("A shorter version."));
        break;
    case Busy::liveMeetingCard:
        presentCard(delegate, card(ProactiveKind::notetakerLive));
        break;
    case Busy::speaking:
        Testing::SpeechRig::stageOutput(*delegate.conversation().speech(), SpeechOutputPhase::speaking);
        break;
    case Busy::speechPending:
        Testing::SpeechRig::stageOutput(*delegate.conversation().speech(), SpeechOutputPhase::pending);
        break;
    case Busy::onboardingAtNameStage:
        delegate.productOnboarding().setStage(ProductOnboardingStage::name);
        delegate.productOnboarding().setPresented(true);
        break;
    }
}

inline QAction *menuItem(AppDelegate &delegate, const QString &title)
{
    for (QAction *action : delegate.menuBar()->menu()->actions())
        if (action->text() == title)
            return action;
    return nullptr;
}


} // namespace Tessaline::Testing

Q_DECLARE_METATYPE(Tessaline::Testing::Busy)
Q_DECLARE_METATYPE(Tessaline::ProductOnboardingStage)
Q_DECLARE_METATYPE(Tessaline::ProductOnboardingPreset)
