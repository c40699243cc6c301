#include "DelegateHarness.h"
#include "FakeGoogleOAuth.h"
#include "TaskProbe.h"

#include "Tessaline/Features/Hotkey/GlobalHotkeyMonitor.h"
#include "Tessaline/Features/Integrations/GoogleConnection.h"
#include "Tessaline/Features/Integrations/KeychainStore.h"
#include "Tessaline/Features/Integrations/OAuthSession.h"
#include "Tessaline/Speech/DictationRecording.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUrlQuery>

using namespace Tessaline;
using namespace Tessaline::Testing;

class AppDelegateTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Requests and waits a test left running when its objects went away
    // end from the event loop: let them, so nothing outlives the test.
    void cleanup() { QCoreApplication::processEvents(); }

    void initTestCase() { importNotchViews(); }

    void menuListsTheSixItemsInOrder()
    {
        Harness h;
        AppDelegate delegate(h.services());
        QStringList titles;
        QStringList shortcuts;
        for (QAction *action : delegate.menuBar()->menu()->actions()) {
            titles << (action->isSeparator() ? QStringLiteral("—") : action->text());
            shortcuts << action->shortcut().toString(QKeySequence::PortableText);
            QVERIFY(action->isEnabled());
            QVERIFY(!action->isCheckable());
        }
        QCOMPARE(titles, (QStringList{"Settings…", "What’s Happening…", "Check for Updates…", "Toggle Notch",
                                      "Relaunch", "—", "Quit"}));
        QCOMPARE(shortcuts, (QStringList{"Ctrl+,", "", "", "Ctrl+T", "Ctrl+R", "", "Ctrl+Q"}));
        // One ellipsis character, the typographic apostrophe.
        QCOMPARE(titles.first().size(), 9);
        QVERIFY(titles.at(1).contains(QChar(0x2019)));
    }

    void menuIconFallsBackToTheStar()
    {
        qputenv("TESSALINE_RESOURCES_DIR", "/nonexistent");
        const QIcon icon = MenuBarIcon::fallbackImage();
        const QImage image = icon.pixmap(18, 18).toImage();
        QCOMPARE(image.size(), QSize(18, 18));
        QVERIFY(qAlpha(image.pixel(9, 9)) > 200); // the star's centre
        QCOMPARE(qAlpha(image.pixel(1, 1)), 0);   // transparent corners
        QVERIFY(icon.isMask());
    }

    void firstLaunchTurnsLaunchAtLoginOn()
    {
        Harness h;
        h.onboardingDone = false;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        QCOMPARE(h.loginItems->registerCalls, 1);
        QVERIFY(delegate.defaults().contains(QStringLiteral("Tessaline.launchAtLogin.defaultApplied")));
        QVERIFY(delegate.defaults().boolValue(QStringLiteral("Tessaline.launchAtLogin.defaultApplied")));
        // The defaults are registered by the end of the launch.
        QVERIFY(delegate.defaults().boolValue(QStringLiteral("Tessaline.notchEnabled")));
        QVERIFY(!delegate.defaults().contains(QStringLiteral("Tessaline.notchEnabled")));
    }

    void laterLaunchesLeaveLaunchAtLoginAlone_data()
    {
        QTest::addColumn<QJsonObject>("stored");
        QTest::newRow("default already applied") << QJsonObject{{"Tessaline.launchAtLogin.defaultApplied", true}};
        QTest::newRow("onboarding already stored, even false")
            << QJsonObject{{"Tessaline.onboardingCompleted", false}};
    }

    void laterLaunchesLeaveLaunchAtLoginAlone()
    {
        QFETCH(QJsonObject, stored);
        Harness h;
        h.store->save(current, stored);
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        QCOMPARE(h.loginItems->registerCalls, 0);
        QVERIFY(delegate.defaults().boolValue(QStringLiteral("Tessaline.launchAtLogin.defaultApplied")));
    }

    void launchCarriesOverThenRegisters()
    {
        Harness h;
        h.store->save(QStringLiteral("com.tessaline.app"),
                      {{"Tessaline.ttsVoice", "alloy"}, {"Tessaline.clickToOpen", false}});
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        QVERIFY(!delegate.defaults().boolValue(QStringLiteral("Tessaline.clickToOpen")));
        // The carried-over voice of an older version is rewritten by registration.
        QCOMPARE(delegate.defaults().stringValue(QStringLiteral("Tessaline.ttsVoice")), QStringLiteral("Sulafat"));
    }

    // Product analytics starts at launch, hears the notch, and stops with
    // the application.
    void launchStartsAnalyticsAndTerminationStopsIt()
    {
        Harness h;
        AppDelegate delegate(h.services());
        ProductAnalytics &analytics = delegate.analytics();
        QVERIFY(!analytics.isStarted());
        delegate.applicationDidFinishLaunching();
        QVERIFY(analytics.isStarted());
        // The loopback backend has no analytics project: the events wait.
        QTRY_COMPARE(h.backend.count("GET", QStringLiteral("/v1/analytics/config")), 1);
        QTRY_VERIFY(!analytics.isConfiguring());
        QCOMPARE(analytics.sink(), nullptr);
        // The launch splash opens the notch and closes it again.
        QTRY_VERIFY(delegate.onboarding().isActive());
        h.clock->advance(PermissionsOnboarding::launchSplashFallback + PermissionsOnboarding::launchSplashCloseDelay);
        QTRY_VERIFY(!delegate.onboarding().isActive()
                    && delegate.viewModel().stance() == NotchViewModel::Stance::resting);

        delegate.viewModel().open(false);
        delegate.viewModel().close();
        QStringList names;
        for (const auto &pending : analytics.pending())
            names << pending.event;
        QCOMPARE(names, (QStringList{"App First Opened", "App Launched", "App Heartbeat", "App UI Opened",
                                     "App UI Closed", "App UI Opened", "App UI Closed"}));
        QCOMPARE(analytics.pending().at(5).properties.value("surface"), QJsonValue("notch"));

        Q_EMIT h.systemEvents->willSleep();
        QVERIFY(analytics.isSuspended());
        delegate.terminate();
        QVERIFY(!analytics.isStarted());
        Q_EMIT h.systemEvents->didWake();
        QVERIFY(analytics.isSuspended());
    }

    void quitTerminatesWithStatusZero()
    {
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        // The first "Quit" asks for a parting note in the notch, the second ends.
        menuItem(delegate, QStringLiteral("Quit"))->trigger();
        QTRY_VERIFY(delegate.viewModel().quitFeedback()->isPresented());
        QVERIFY(h.terminations.isEmpty());
        menuItem(delegate, QStringLiteral("Quit"))->trigger();
        QTRY_COMPARE(h.terminations, QList<int>{0});
        delegate.requestQuit(); // a further request changes nothing
        QCOMPARE(h.terminations, QList<int>{0});
    }

    void relaunchStartsTheProgramAgainThenTerminates()
    {
        Harness h;
        AppDelegate delegate(h.services(QStringLiteral("/opt/tessaline/bin/Tessaline")));
        menuItem(delegate, QStringLiteral("Relaunch"))->trigger();
        QTRY_COMPARE(h.terminations, QList<int>{0});
        QCOMPARE(h.events, (QStringList{"release", "start", "terminate"}));
        QCOMPARE(h.started.first().first, QStringLiteral("/opt/tessaline/bin/Tessaline"));
        QVERIFY(h.started.first().second.isEmpty());
    }

    void relaunchThatCannotStartStillTerminates()
    {
        Harness h;
        AppServices services = h.services();
        services.startDetached = [](const QString &, const QStringList &) { return false; };
        AppDelegate delegate(std::move(services));
        delegate.relaunch();
        QCOMPARE(h.terminations, QList<int>{0});

        Harness bare;
        AppDelegate noExecutable(bare.services(QString()));
        noExecutable.relaunch();
        QCOMPARE(bare.terminations, QList<int>{0});
        QVERIFY(bare.started.isEmpty());
    }

    void reopenBeforeTheSessionIsRestoredDoesNothing()
    {
        Harness h;
        AppDelegate delegate(h.services());
        delegate.applicationDidFinishLaunching();
        QVERIFY(!delegate.didRestoreAuthentication());
        QVERIFY(delegate.applicationShouldHandleReopen(false));
        QVERIFY(!delegate.applicationShouldTerminateAfterLastWindowClosed());
    }

    void machineWithoutANotchIsRefusedAndNothingElseRuns()
    {
        Harness h;
        // The screen in the laptop's place, without a housing.
        h.screens.front().topInset = 0;
        AppDelegate delegate(h.services());
        delegate.applicationDidFinishLaunching();

        QCOMPARE(h.alerts.size(), 1);
        const ModalAlert &alert = h.alerts.first();
        QCOMPARE(alert.style, ModalAlert::Style::warning);
        QCOMPARE(alert.messageText, QStringLiteral("Tessaline needs a Mac with a notch"));
        QCOMPARE(alert.informativeText,
                 QStringLiteral("Tessaline lives in the camera housing at the top of the screen, and this Mac "
                                "doesn't have one.\n\nIt needs a MacBook Air or MacBook Pro with a notch — the Air "
                                "from 2022 onwards, or the 14\" and 16\" Pro from 2021 onwards. An external display "
                                "works too, as long as it is plugged into one of those."));
        QCOMPARE(alert.buttons, QStringList{"Quit"});
        QCOMPARE(h.terminations, QList<int>{0});
        // Nothing after the gate: no launch at login, no defaults, no panel.
        QCOMPARE(h.loginItems->registerCalls, 0);
        QVERIFY(!delegate.defaults().registeredDefaults().contains(DefaultsKey::notchEnabled));
        QVERIFY(!delegate.window());
    }

    void launchHangsThePanelFromTheNotchScreen()
    {
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        NotchWindow *panel = delegate.window();
        QVERIFY(panel);
        QVERIFY(panel->isVisible());
        // Centred on the 1512-point screen, at its top edge.
        QCOMPARE(panel->geometry(), QRect(176, 0, 1160, 680));
        QCOMPARE(delegate.viewModel().closedSize(), QSizeF(185, 32));
        // Hung at set-up, taken off while the session is not yet restored,
        // hung again for the signed-in user.
        QCOMPARE(h.windows->keepAboveCalls, (QList<WId>{panel->winId(), panel->winId()}));
        QCOMPARE(h.windows->stopKeepingAboveCalls, QList<WId>{panel->winId()});
        QVERIFY(delegate.defaults().boolValue(NotchHardware::sawNotchedDisplayKey));

        // Only the drawn notch takes clicks: first the closed size, then
        // whatever the view draws.
        QTRY_COMPARE(h.windows->regions.value(panel), QRectF(487.5, 0, 185, 32));
        delegate.viewModel().setDrawnSize(QSizeF(460, 200));
        QCOMPARE(h.windows->regions.value(panel), QRectF(350, 0, 460, 200));
        QCOMPARE(panel->notchRectOnDesktop(), QRectF(526, 0, 460, 200));
        panel->setNotchInteractionEnabled(false);
        QVERIFY(h.windows->regions.value(panel).isEmpty());
        panel->setNotchInteractionEnabled(true);
        QCOMPARE(h.windows->regions.value(panel), QRectF(350, 0, 460, 200));
    }

    void screenChangesReplaceThePanelOrRefuse()
    {
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));

        // A moment without screens is no reason to refuse.
        h.displays->change({});
        QVERIFY(h.alerts.isEmpty());
        QVERIFY(h.terminations.isEmpty());

        Platform::DisplayInfo external = Testing::FakeDisplayProbe::notchedLaptopScreen();
        external.name = QStringLiteral("HDMI-1");
        external.geometry = external.availableGeometry = QRect(0, 0, 1920, 1080);
        external.isBuiltIn = false;
        external.topInset = 0;
        Platform::DisplayInfo laptop = Testing::FakeDisplayProbe::notchedLaptopScreen();
        laptop.geometry = QRect(1920, 0, 1512, 982);
        laptop.isPrimary = false;
        laptop.topInset = 38;
        h.displays->change({external, laptop});
        QCOMPARE(delegate.window()->position(), QPoint(1920 + 756 - 580, 0));
        QCOMPARE(delegate.viewModel().closedSize(), QSizeF(185, 38));
        QVERIFY(h.alerts.isEmpty());

        laptop.topInset = 0;
        h.displays->change({laptop});
        QCOMPARE(h.alerts.size(), 1);
        QCOMPARE(h.terminations, QList<int>{0});
    }

    // A dictation under way keeps its recording while the screens change:
    // only the launch removes what a crash left.
    void aRecordingUnderWayOutlivesAScreenChange()
    {
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        QTemporaryDir runtime;
        const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        const auto restore = qScopeGuard([&before] {
            if (before.isNull())
                qunsetenv("XDG_RUNTIME_DIR");
            else
                qputenv("XDG_RUNTIME_DIR", before);
        });
        DictationRecording recording;
        QCOMPARE(QFileInfo(recording.path()).absolutePath(), QFileInfo(runtime.path()).absoluteFilePath());
        const std::vector<float> speech(16000, 0.25f);
        QVERIFY(recording.append(speech, 16000));

        Platform::DisplayInfo moved = Testing::FakeDisplayProbe::notchedLaptopScreen();
        moved.geometry = QRect(0, 0, 1728, 1117);
        h.displays->change({moved});
        QVERIFY(h.terminations.isEmpty());

        const auto samples = recording.takeSamples();
        QVERIFY2(samples, samples ? "" : qPrintable(samples.error().message));
        QCOMPARE(samples->size(), speech.size());
    }

    void notchPreferenceShowsAndHidesThePanel()
    {
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        NotchWindow *panel = delegate.window();
        delegate.viewModel().open(true);
        h.windows->keepAboveCalls.clear();
        h.windows->stopKeepingAboveCalls.clear();

        delegate.defaults().setBool(DefaultsKey::notchEnabled, false);
        QTRY_VERIFY(!panel->isVisible());
        QCOMPARE(delegate.viewModel().stance(), NotchViewModel::Stance::resting);
        QCOMPARE(h.windows->stopKeepingAboveCalls, QList<WId>{panel->winId()});
        QVERIFY(!delegate.topEdgeClicker().isWatching());
        // "Toggle Notch" does nothing while the notch is off.
        delegate.toggleNotch();
        QCOMPARE(delegate.viewModel().stance(), NotchViewModel::Stance::resting);

        delegate.defaults().setBool(DefaultsKey::notchEnabled, true);
        QTRY_VERIFY(panel->isVisible());
        QCOMPARE(h.windows->keepAboveCalls.size(), 1);
        QVERIFY(delegate.topEdgeClicker().isWatching());
        delegate.toggleNotch();
        QCOMPARE(delegate.viewModel().stance(), NotchViewModel::Stance::open);
        delegate.toggleNotch();
        QCOMPARE(delegate.viewModel().stance(), NotchViewModel::Stance::resting);
    }

    void turningTheNotchOffCancelsADictation()
    {
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        BrackwelDictationViewModel &dictation = delegate.brackwel();
        delegate.localDictationSetup().prepare();
        QTRY_VERIFY(delegate.localDictationSetup().isReady());
        delegate.defaults().setBool(Platform::DesktopPrivacyAccess::microphoneAccessGrantedKey, true);
        h.speech.streaming->words = {QStringLiteral("half"), QStringLiteral("a"), QStringLiteral("sentence")};
        QString delivered;
        dictation.speech()->startDictation(false, true, [&delivered](const QString &text) { delivered = text; }, {});
        QTRY_COMPARE(dictation.speech()->inputPhase(), SpeechInputPhase::listening);
        QCOMPARE(dictation.speech()->recognitionBackend(), QStringLiteral("parakeet_tdt"));
        // Only the dictation's microphone is open.
        for (int i = 0; i < 3; ++i)
            for (const auto &microphone : h.speech.microphones())
                microphone->speak(Testing::ScriptedMicrophone::tone(0.1));
        QTRY_COMPARE(dictation.speech()->partialTranscript(), QStringLiteral("half a sentence"));
        dictation.setState(BrackwelDictationViewModel::State::listening);

        delegate.defaults().setBool(DefaultsKey::notchEnabled, false);
        QTRY_VERIFY(!delegate.window()->isVisible());
        QCOMPARE(dictation.state(), BrackwelDictationViewModel::State::idle);
        QCOMPARE(dictation.speech()->inputPhase(), SpeechInputPhase::idle);
        // Abandoned: nothing of it is delivered.
        QTest::qWait(50);
        QVERIFY(delivered.isEmpty());
        QCOMPARE(h.speech.accurate->runs, 0);
    }

    void theCalendarsAreUsedOnlyWithTheUsersConsent_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("granted");
        QTest::newRow("allow") << 0 << true;
        QTest::newRow("don't allow") << 1 << false;
        QTest::newRow("closed") << -1 << false;
    }

    void theCalendarsAreUsedOnlyWithTheUsersConsent()
    {
        QFETCH(int, answer);
        QFETCH(bool, granted);
        Harness h;
        h.alertAnswer = answer;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        CalendarService &calendar = delegate.conversation().calendar();
        QCOMPARE(QCoro::waitFor(calendar.requestAccess()), granted);
        QCOMPARE(h.alerts.size(), 1);
        QCOMPARE(h.alerts.first().messageText, AppDelegate::calendarAccessMessage);
        QVERIFY2(h.alerts.first().informativeText.contains(u"~/.local/share/Tessaline/Calendars"),
                 qPrintable(h.alerts.first().informativeText));
        QCOMPARE(h.alerts.first().buttons, (QStringList{AppDelegate::calendarAccessAllow, AppDelegate::calendarAccessDeny}));
        // The answer is remembered: the user is asked once.
        QCOMPARE(QCoro::waitFor(calendar.requestAccess()), granted);
        QCOMPARE(h.alerts.size(), 1);
    }

    void theOnboardingAsksForTheMicrophoneAndSpeechThroughTheDelegatesAlert_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("asked");
        QTest::newRow("allow") << 0
                               << QStringList{AppDelegate::microphoneAccessMessage, AppDelegate::speechAccessMessage};
        // The first refusal ends the walk.
        QTest::newRow("don't allow") << 1 << QStringList{AppDelegate::microphoneAccessMessage};
    }

    void theOnboardingAsksForTheMicrophoneAndSpeechThroughTheDelegatesAlert()
    {
        QFETCH(int, answer);
        QFETCH(QStringList, asked);
        Harness h;
        h.alertAnswer = answer;
        AppDelegate delegate(h.services());
        ProductOnboarding &onboarding = delegate.productOnboarding();
        onboarding.request({ProductOnboardingAccess::microphone, ProductOnboardingAccess::speech});
        const auto shown = [&h] {
            QStringList messages;
            for (const ModalAlert &alert : h.alerts)
                messages << alert.messageText;
            return messages;
        };
        QTRY_COMPARE(shown(), asked);
        const ProductAccessState state = answer == 0 ? ProductAccessState::granted : ProductAccessState::denied;
        QTRY_COMPARE(onboarding.access(ProductOnboardingAccess::microphone), state);
        QCOMPARE(delegate.defaults().value(QStringLiteral("Tessaline.microphoneAccessGranted")), QJsonValue(answer == 0));
        QCOMPARE(delegate.privacyAccess().status(Platform::PrivacyAccess::Kind::speech),
                 answer == 0 ? Platform::PrivacyAccess::Status::granted : Platform::PrivacyAccess::Status::notDetermined);
    }

    void theOnboardingDecidesWhetherTheNotchTakesInput_data()
    {
        QTest::addColumn<bool>("presented");
        QTest::addColumn<ProductOnboardingStage>("stage");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("not presented") << false << ProductOnboardingStage::name << true;
        QTest::newRow("welcome") << true << ProductOnboardingStage::welcome << false;
        QTest::newRow("name") << true << ProductOnboardingStage::name << false;
        QTest::newRow("assistant hotkey") << true << ProductOnboardingStage::assistantHotkey << false;
        QTest::newRow("assistant demo") << true << ProductOnboardingStage::assistantDemo << true;
        QTest::newRow("point and ask") << true << ProductOnboardingStage::pointAndAsk << true;
        QTest::newRow("app connections") << true << ProductOnboardingStage::appConnections << true;
        QTest::newRow("dictation practice") << true << ProductOnboardingStage::brackwelPractice << true;
        QTest::newRow("selection rewrite") << true << ProductOnboardingStage::selectionRewrite << true;
        QTest::newRow("screen guide") << true << ProductOnboardingStage::screenGuide << false;
    }

    void theOnboardingDecidesWhetherTheNotchTakesInput()
    {
        QFETCH(bool, presented);
        QFETCH(ProductOnboardingStage, stage);
        QFETCH(bool, allowed);
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        NotchViewModel &notch = delegate.viewModel();
        ProductOnboarding &onboarding = delegate.productOnboarding();
        // Screen recording allowed: the point-and-ask stage is on the list.
        onboarding.readAccess = [](ProductOnboardingAccess) { return ProductAccessState::granted; };
        notch.open(false);

        onboarding.setStage(stage);
        onboarding.setPresented(presented);
        QTRY_COMPARE(delegate.window()->notchInteractionEnabled(), allowed);
        QCoreApplication::processEvents();
        // A change of stage closes the notch; only the app catalogue holds it open.
        const bool catalogue = presented && stage == ProductOnboardingStage::appConnections;
        QCOMPARE(notch.onboardingAppCatalogActive(), catalogue);
        QCOMPARE(notch.stance(), catalogue ? NotchViewModel::Stance::open : NotchViewModel::Stance::resting);
        // The app-connections stage shows the catalogue in the conversation;
        // leaving it takes the catalogue away again.
        ConversationViewModel &conversation = delegate.conversation();
        QCOMPARE(conversation.onboardingAppCatalogPresented(), catalogue);
        QCOMPARE(conversation.messages().size(), catalogue ? 1 : 0);
        if (catalogue) {
            QCOMPARE(conversation.messages().first().widgets.first().kind, QStringLiteral("AppCatalogPayload"));
            onboarding.setStage(ProductOnboardingStage::brackwelPractice);
            QTRY_VERIFY(!conversation.onboardingAppCatalogPresented());
            QVERIFY(conversation.messages().isEmpty());
            QCOMPARE(notch.stance(), NotchViewModel::Stance::resting);
            return;
        }

        // A top-edge click opens the notch only where the onboarding invites to it.
        if (!catalogue) {
            h.clock->advance(1s);
            h.input->press({756, 0});
            QCOMPARE(notch.stance(), allowed ? NotchViewModel::Stance::open : NotchViewModel::Stance::resting);
        }
    }

    void theNarratedWelcomeLightsTheNotch_data()
    {
        QTest::addColumn<ProductOnboardingPreset>("preset");
        QTest::addColumn<ProductOnboardingStage>("stage");
        QTest::addColumn<bool>("glow");
        QTest::newRow("narrated welcome") << ProductOnboardingPreset::presetTwo << ProductOnboardingStage::welcome << true;
        QTest::newRow("wizard welcome") << ProductOnboardingPreset::presetOne << ProductOnboardingStage::welcome << false;
        QTest::newRow("narrated, past welcome") << ProductOnboardingPreset::presetTwo << ProductOnboardingStage::name
                                                << false;
    }

    void theNarratedWelcomeLightsTheNotch()
    {
        QFETCH(ProductOnboardingPreset, preset);
        QFETCH(ProductOnboardingStage, stage);
        QFETCH(bool, glow);
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        ProductOnboarding &onboarding = delegate.productOnboarding();
        onboarding.setPreset(preset);
        onboarding.setStage(stage);
        onboarding.setPresented(true);
        QTRY_VERIFY(!delegate.window()->notchInteractionEnabled());
        QCOMPARE(delegate.viewModel().onboardingWelcomeGlowActive(), glow);
        // Leaving the onboarding puts the glow out.
        onboarding.setPresented(false);
        QTRY_VERIFY(delegate.window()->notchInteractionEnabled());
        QVERIFY(!delegate.viewModel().onboardingWelcomeGlowActive());
    }

    void theOnboardingWindowIsRebuiltOnlyForAnotherPreset()
    {
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        ProductOnboarding &onboarding = delegate.productOnboarding();
        onboarding.setPreset(ProductOnboardingPreset::presetOne);
        // The tour of a finished onboarding: a replay, in the windowed wizard.
        delegate.showProductTour();
        QVERIFY(onboarding.isReplay());
        const QPointer<QWindow> first = delegate.onboardingWindow();
        QVERIFY(first);
        QVERIFY(first->isVisible());
        QCOMPARE(first->size(), QSize(1180, 760));
        QCOMPARE(first->title(), QStringLiteral("Welcome to Tessaline"));
        // Presented again with the same preset: the same window.
        onboarding.onRequestPresentation();
        QCOMPARE(delegate.onboardingWindow(), first.data());
        // Another preset: a new window over the whole screen, the old one gone.
        onboarding.setPreset(ProductOnboardingPreset::presetTwo);
        onboarding.onRequestPresentation();
        QVERIFY(delegate.onboardingWindow() != first.data());
        QVERIFY(!first);
        QCOMPARE(delegate.onboardingWindow()->geometry(), delegate.notchScreen()->geometry);
        QVERIFY(delegate.onboardingWindow()->flags().testFlag(Qt::FramelessWindowHint));
    }

    void aFirstRunsWindowStaysOpenAReplaysCloses_data()
    {
        QTest::addColumn<bool>("replay");
        QTest::newRow("first run") << false;
        QTest::newRow("replay") << true;
    }

    void aFirstRunsWindowStaysOpenAReplaysCloses()
    {
        QFETCH(bool, replay);
        Harness h;
        h.onboardingDone = replay;
        AppDelegate delegate(h.services());
        delegate.applicationDidFinishLaunching();
        QTRY_VERIFY(delegate.didRestoreAuthentication());
        ProductOnboarding &onboarding = delegate.productOnboarding();
        if (replay)
            onboarding.replay(ProductOnboardingStage::welcome);
        QTRY_VERIFY(onboarding.isPresented());
        QWindow *window = delegate.onboardingWindow();
        QVERIFY(window);
        QTRY_VERIFY(window->isVisible());
        window->close();
        QCoreApplication::processEvents();
        QCOMPARE(onboarding.isPresented(), !replay);
        QCOMPARE(window->isVisible(), !replay);
        // A first run keeps its progress for the next launch.
        QCOMPARE(delegate.defaults().boolValue(ProductOnboarding::completedKey), replay);
    }

    void topEdgeClickOpensTheNotch()
    {
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        NotchViewModel &notch = delegate.viewModel();
        QVERIFY(delegate.topEdgeClicker().isWatching());

        h.input->press({756 + 148, 0});
        h.input->press({756, 1});
        QCOMPARE(notch.stance(), NotchViewModel::Stance::resting);
        h.input->press({756 + 147, 0});
        QCOMPARE(notch.stance(), NotchViewModel::Stance::open);
        QCOMPARE(delegate.analytics().lastInteraction(), std::optional(delegate.analytics().now()));
        QCOMPARE(delegate.conversation().lastInteractionAt(), h.clock->wallNow());
        // Opened loudly, but click-to-open is its own feedback: no haptic.
        QCOMPARE(notch.openedAt(), std::optional(h.clock->continuousNow()));

        // Already open: the click opens nothing again.
        h.clock->advance(1s);
        h.input->press({756, 0});
        QCOMPARE(notch.openedAt(), std::optional(h.clock->continuousNow() - 1s));

        notch.close();
        delegate.defaults().setBool(DefaultsKey::clickToOpen, false);
        QTRY_VERIFY(!delegate.topEdgeClicker().isWatching());
        h.input->press({756, 0});
        QCOMPARE(notch.stance(), NotchViewModel::Stance::resting);
    }

    void topEdgeClickOpensNothingWhileSomethingElseShows_data()
    {
        QTest::addColumn<Busy>("busy");
        QTest::newRow("launch splash") << Busy::launchSplash;
        QTest::newRow("dictation") << Busy::dictation;
        QTest::newRow("volume display") << Busy::systemHUD;
        QTest::newRow("onboarding at a stage without the notch") << Busy::onboardingAtNameStage;
    }

    void topEdgeClickOpensNothingWhileSomethingElseShows()
    {
        QFETCH(Busy, busy);
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        const QDateTime before = delegate.conversation().lastInteractionAt();
        makeBusy(delegate, busy);
        h.clock->advance(1s);

        h.input->press({756, 0});
        QCOMPARE(delegate.viewModel().stance(), NotchViewModel::Stance::resting);
        QCOMPARE(delegate.conversation().lastInteractionAt(), before);
    }

    void outsideClickClosesTheNotchOnceItHasSettled()
    {
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        NotchViewModel &notch = delegate.viewModel();
        notch.open(false);
        notch.setDrawnSize(QSizeF(460, 200));

        h.clock->advance(seconds(0.2));
        h.input->press({100, 600});
        QCOMPARE(notch.stance(), NotchViewModel::Stance::open);

        h.clock->advance(seconds(0.2));
        // On or by the notch, on our own windows: not outside.
        h.input->press({600, 205});
        h.input->press({100, 600}, Platform::MouseButton::left, true);
        QCOMPARE(notch.stance(), NotchViewModel::Stance::open);
        h.input->press({100, 600}, Platform::MouseButton::right);
        QCOMPARE(notch.stance(), NotchViewModel::Stance::resting);

        // The onboarding narration holds the notch against outside clicks.
        notch.setOnboardingNarrationActive(true);
        h.clock->advance(1s);
        h.input->press({100, 600});
        QCOMPARE(notch.stance(), NotchViewModel::Stance::open);
    }

    void outsideClickLeavesTheNotchToWhatHoldsIt_data()
    {
        QTest::addColumn<Busy>("busy");
        QTest::addColumn<bool>("closes");
        QTest::newRow("nothing") << Busy::nothing << true;
        QTest::newRow("selection bar") << Busy::selectionBar << false;
        QTest::newRow("card counting down") << Busy::countingDownCard << false;
        QTest::newRow("card with a result") << Busy::cardWithResult << true;
        QTest::newRow("live meeting card") << Busy::liveMeetingCard << true;
        QTest::newRow("answer streaming") << Busy::streaming << false;
        QTest::newRow("microphone listening") << Busy::micBusy << false;
        QTest::newRow("dictation") << Busy::dictation << false;
        QTest::newRow("launch splash") << Busy::launchSplash << false;
        QTest::newRow("volume display") << Busy::systemHUD << false;
    }

    void outsideClickLeavesTheNotchToWhatHoldsIt()
    {
        QFETCH(Busy, busy);
        QFETCH(bool, closes);
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        NotchViewModel &notch = delegate.viewModel();
        notch.open(false);
        notch.setDrawnSize(QSizeF(460, 200));
        makeBusy(delegate, busy);
        h.clock->advance(1s);

        h.input->press({100, 600});
        QCOMPARE(notch.stance(), closes ? NotchViewModel::Stance::resting : NotchViewModel::Stance::open);
    }

    void outsideClickLetsACardCountDownEvenJustAfterOpening()
    {
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        ProactiveCoordinator &cards = delegate.proactive();
        cards.present(card());
        delegate.viewModel().open(true);
        cards.setHovered(true);
        cards.setFocused(true);

        // Within the guard after opening: the card's countdown is resumed all the same.
        h.clock->advance(seconds(0.2));
        h.input->press({100, 600});
        QCOMPARE(delegate.viewModel().stance(), NotchViewModel::Stance::open);
        QVERIFY(!cards.hovered());
        QVERIFY(!cards.focused());
        QVERIFY(cards.hasCard());
    }

    void thePanelTakesTheKeyboardOnlyWhenNothingActsOnASelection_data()
    {
        QTest::addColumn<Busy>("busy");
        QTest::addColumn<bool>("replaceable");
        QTest::addColumn<bool>("quitCard");
        QTest::addColumn<bool>("mayBecomeKey");
        QTest::addColumn<bool>("takesKeyboard");
        QTest::newRow("nothing") << Busy::nothing << false << false << true << true;
        QTest::newRow("selection bar") << Busy::selectionBar << false << false << false << false;
        QTest::newRow("result that replaces the selection") << Busy::cardWithResult << true << false << false << false;
        // A card holds the notch: opening it leaves the keyboard below.
        QTest::newRow("result without a replace action") << Busy::cardWithResult << false << false << true << false;
        QTest::newRow("dictation") << Busy::dictation << false << false << true << false;
        QTest::newRow("quit card over the selection bar") << Busy::selectionBar << false << true << true << false;
    }

    void thePanelTakesTheKeyboardOnlyWhenNothingActsOnASelection()
    {
        QFETCH(Busy, busy);
        QFETCH(bool, replaceable);
        QFETCH(bool, quitCard);
        QFETCH(bool, mayBecomeKey);
        QFETCH(bool, takesKeyboard);
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        makeBusy(delegate, busy);
        if (replaceable)
            delegate.proactive().replaceAction = [](QString) -> QCoro::Task<bool> { co_return true; };
        if (quitCard)
            delegate.viewModel().quitFeedback()->present();
        QCOMPARE(delegate.window()->canBecomeKey(), mayBecomeKey);

        // Opening with the key refused, or with something holding the
        // notch, leaves the keyboard where it is.
        const WId editor = 4242;
        h.windows->focus = editor;
        delegate.viewModel().open(false);
        QCoreApplication::processEvents();
        QCOMPARE(h.windows->focus, takesKeyboard ? delegate.window()->winId() : editor);
    }

    void openingTakesTheKeyboardAndClosingGivesItBack()
    {
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        NotchWindow *panel = delegate.window();
        const WId editor = 4242;
        h.windows->focus = editor;

        delegate.viewModel().open(false);
        QTRY_COMPARE(h.windows->focus, panel->winId());
        QTRY_VERIFY(QGuiApplication::focusWindow() == panel);
        delegate.viewModel().close();
        QTRY_COMPARE(h.windows->focus, editor);

        // The user went elsewhere meanwhile: the focus stays there.
        delegate.viewModel().open(false);
        QTRY_COMPARE(h.windows->focus, panel->winId());
        h.windows->focus = 777;
        delegate.viewModel().close();
        QCoreApplication::processEvents();
        QCOMPARE(h.windows->focus, WId(777));
    }

    void sleepClosesTheNotchAndStartsAFreshConversation_data()
    {
        QTest::addColumn<bool>("screensOnly");
        QTest::newRow("the machine sleeps") << false;
        QTest::newRow("the screens go dark") << true;
    }

    void sleepClosesTheNotchAndStartsAFreshConversation()
    {
        QFETCH(bool, screensOnly);
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        ChatMessage answer;
        answer.id = QUuid::createUuid();
        answer.text = QStringLiteral("Ten o'clock.");
        delegate.conversation().setMessages({answer});
        delegate.viewModel().open(true);
        if (screensOnly)
            Q_EMIT h.systemEvents->screensDidSleep();
        else
            Q_EMIT h.systemEvents->willSleep();
        QCOMPARE(delegate.viewModel().stance(), NotchViewModel::Stance::resting);
        QVERIFY(delegate.conversation().messages().isEmpty());
    }

    void theConversationClosesAndReopensTheNotch()
    {
        Harness h;
        AppDelegate delegate(h.services());
        delegate.applicationDidFinishLaunching();
        ConversationViewModel &conversation = delegate.conversation();
        conversation.onRequestReopen();
        QCOMPARE(delegate.viewModel().stance(), NotchViewModel::Stance::open);
        conversation.onRequestAutoClose();
        QCOMPARE(delegate.viewModel().stance(), NotchViewModel::Stance::resting);
        delegate.viewModel().open(true);
        conversation.onRequestCollapse();
        QCOMPARE(delegate.viewModel().stance(), NotchViewModel::Stance::resting);
        delegate.viewModel().open(true);
        conversation.onEmptyVoiceTurn();
        QCOMPARE(delegate.viewModel().stance(), NotchViewModel::Stance::resting);
    }

    void quitAsksForAPartingNoteOnceWhereTheNotchCanShowIt()
    {
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        NotchWindow *panel = delegate.window();
        // The root view draws the card.
        QVERIFY(panel->canShowQuitFeedback());

        delegate.requestQuit();
        QVERIFY(h.terminations.isEmpty());
        QVERIFY(delegate.viewModel().quitFeedback()->isPresented());
        QCOMPARE(delegate.viewModel().stance(), NotchViewModel::Stance::open);
        QTRY_COMPARE(h.windows->focus, panel->winId());
        // The card holds the notch open against outside clicks.
        h.clock->advance(1s);
        h.input->press({100, 600});
        QCOMPARE(delegate.viewModel().stance(), NotchViewModel::Stance::open);

        // Closing the card lets the notch close; a second "Quit" ends at once.
        delegate.viewModel().quitFeedback()->cancel();
        QCOMPARE(delegate.viewModel().stance(), NotchViewModel::Stance::resting);
        delegate.viewModel().quitFeedback()->present();
        delegate.requestQuit();
        QCOMPARE(h.terminations, QList<int>{0});
    }

    void quitEndsAtOnceWhileSomethingElseRunsInTheNotch_data()
    {
        QTest::addColumn<Busy>("busy");
        QTest::newRow("dictation") << Busy::dictation;
        QTest::newRow("launch splash") << Busy::launchSplash;
        QTest::newRow("onboarding narration") << Busy::narration;
    }

    void quitEndsAtOnceWhileSomethingElseRunsInTheNotch()
    {
        QFETCH(Busy, busy);
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        makeBusy(delegate, busy);
        delegate.requestQuit();
        QCOMPARE(h.terminations, QList<int>{0});
        QVERIFY(!delegate.viewModel().quitFeedback()->isPresented());
    }

    void quitClearsACardAndTheSelectionBarWithoutClosingTheNotch()
    {
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        NotchViewModel &notch = delegate.viewModel();
        notch.open(true);
        makeBusy(delegate, Busy::countingDownCard);
        makeBusy(delegate, Busy::selectionBar);
        QSignalSpy stances(&notch, &NotchViewModel::stanceChanged);

        delegate.requestQuit();
        QVERIFY(h.terminations.isEmpty());
        QVERIFY(!delegate.proactive().hasCard());
        QCOMPARE(delegate.selectionAssist().phaseKind(), SelectionAssistPhaseKind::hidden);
        QVERIFY(notch.quitFeedback()->isPresented());
        QCOMPARE(notch.stance(), NotchViewModel::Stance::open);
        for (const QList<QVariant> &stance : stances)
            QCOMPARE(stance.first().value<NotchViewModel::Stance>(), NotchViewModel::Stance::open);
        // The card's note is typed into the panel.
        QTRY_COMPARE(h.windows->focus, delegate.window()->winId());
    }

    void quitEndsAtOnceWhenTheNotchIsOffOrHidden()
    {
        Harness h;
        h.store->save(current, {{"Tessaline.notchEnabled", false}});
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        QVERIFY(delegate.window()->canShowQuitFeedback());
        delegate.requestQuit();
        QCOMPARE(h.terminations, QList<int>{0});
        QVERIFY(!delegate.viewModel().quitFeedback()->isPresented());
    }

    void rightClickOnTheClosedNotchOpensTheMenuWithoutATray()
    {
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        NotchWindow *panel = delegate.window();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QMenu *menu = delegate.menuBar()->menu();

        QTest::mouseClick(panel, Qt::RightButton, {}, QPoint(580, 16));
        QTRY_VERIFY(menu->isVisible());
        menu->hide();

        // Outside the drawn notch, or on the open notch, the menu stays shut.
        QTest::mouseClick(panel, Qt::RightButton, {}, QPoint(300, 16));
        delegate.viewModel().open(true);
        QTest::mouseClick(panel, Qt::RightButton, {}, QPoint(580, 16));
        QCoreApplication::processEvents();
        QVERIFY(!menu->isVisible());
    }

    void aSignedOutLaunchKeepsTheNotchToItsSignInUntilTheUserSignsIn()
    {
        Harness h;
        h.signedIn = false;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        NotchWindow *panel = delegate.window();
        PermissionsOnboarding &walkthrough = delegate.onboarding();
        // The panel shows the Google sign-in, and nothing else opens it.
        QVERIFY(panel->isVisible());
        QVERIFY(walkthrough.showsGoogleSignIn());
        QTRY_COMPARE(delegate.viewModel().stance(), NotchViewModel::Stance::open);
        QVERIFY(!delegate.topEdgeClicker().isWatching());
        delegate.toggleNotch();
        QCoreApplication::processEvents();
        QCOMPARE(delegate.viewModel().stance(), NotchViewModel::Stance::open);
        QCOMPARE(walkthrough.stage(), OnboardingStage::googleSignIn);
        QVERIFY(delegate.conversation().messages().isEmpty());
        // Signed out, nothing goes to the backend on behalf of an account
        // (the analytics configuration is asked for without one).
        for (const auto &request : h.backend.requests()) {
            QVERIFY2(request.header("Authorization").isEmpty(), qPrintable(request.path));
            QVERIFY2(!request.path.startsWith(QLatin1String("/v1/auth/")), qPrintable(request.path));
        }

        // A session appears: the sign-in ends, the notch folds away and comes
        // back as the user's, and the profile is read.
        seedSession(*h.keychain, h.backend, QStringLiteral("dev@example.com"), h.clock->wallNow().addSecs(3600));
        QCoro::waitFor(delegate.auth().restore());
        QCOMPARE(walkthrough.stage(), OnboardingStage::done);
        h.clock->advance(PermissionsOnboarding::signedInDisplay);
        QTRY_VERIFY(!walkthrough.isActive());
        QTRY_COMPARE(delegate.viewModel().stance(), NotchViewModel::Stance::resting);
        QVERIFY(panel->isVisible());
        QTRY_VERIFY(delegate.topEdgeClicker().isWatching());
        QTRY_VERIFY(h.backend.count("GET", "/v1/auth/me") >= 1);
        delegate.toggleNotch();
        QCOMPARE(delegate.viewModel().stance(), NotchViewModel::Stance::open);

        // Signing out asks again, in the notch.
        QCoro::waitFor(delegate.auth().signOut());
        QTRY_VERIFY(walkthrough.showsGoogleSignIn());
        QCOMPARE(walkthrough.stage(), OnboardingStage::googleSignIn);
        QVERIFY(panel->isVisible());
        QTRY_COMPARE(delegate.viewModel().stance(), NotchViewModel::Stance::open);
        QVERIFY(!delegate.topEdgeClicker().isWatching());

        // With the notch switched off, the onboarding's window asks instead.
        delegate.defaults().setBool(DefaultsKey::notchEnabled, false);
        QTRY_VERIFY(!panel->isVisible());
        QVERIFY(!walkthrough.showsGoogleSignIn());
        QVERIFY(delegate.productOnboarding().isPresented());
        QVERIFY(delegate.productOnboarding().isAuthenticationGate());
    }

    void theLaunchSynchronisesTheProfileName_data()
    {
        QTest::addColumn<QJsonObject>("stored");
        QTest::addColumn<bool>("profileFails");
        QTest::addColumn<QJsonObject>("sent");
        QTest::addColumn<QString>("firstName");
        QTest::addColumn<QString>("lastName");
        // The standard account's profile is "Dev" "Tester".
        QTest::newRow("the names agree") << QJsonObject{{"Tessaline.onboardingFirstName", "Dev"}, {"Tessaline.onboardingLastName", "Tester"}}
                                         << false << QJsonObject{} << "Dev" << "Tester";
        QTest::newRow("spaces around the local name")
            << QJsonObject{{"Tessaline.onboardingFirstName", "  Dev\n"}, {"Tessaline.onboardingLastName", "Tester "}} << false
            << QJsonObject{} << "  Dev\n" << "Tester ";
        QTest::newRow("another local name is sent")
            << QJsonObject{{"Tessaline.onboardingFirstName", " Ada "}} << false
            << QJsonObject{{"first_name", "Ada"}, {"last_name", ""}} << " Ada " << QString();
        QTest::newRow("no local name takes the profile's") << QJsonObject{} << false << QJsonObject{} << "Dev" << "Tester";
        QTest::newRow("no local name and no profile") << QJsonObject{} << true << QJsonObject{} << QString() << QString();
        QTest::newRow("a local name and no profile")
            << QJsonObject{{"Tessaline.onboardingFirstName", "Dev"}, {"Tessaline.onboardingLastName", "Tester"}} << true
            << QJsonObject{{"first_name", "Dev"}, {"last_name", "Tester"}} << "Dev" << "Tester";
    }

    void theLaunchSynchronisesTheProfileName()
    {
        QFETCH(QJsonObject, stored);
        QFETCH(bool, profileFails);
        QFETCH(QJsonObject, sent);
        QFETCH(QString, firstName);
        QFETCH(QString, lastName);
        Harness h;
        h.store->save(current, stored);
        // The launch task and the first signed-in state each synchronise the
        // name; each reads the profile, and the preferences are read too.
        if (profileFails)
            for (int i = 0; i < 4; ++i)
                h.backend.enqueue("GET", "/v1/auth/me", Testing::FakeResponse::empty(500));
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        QTRY_VERIFY(h.backend.count("GET", "/v1/auth/me") >= 3);
        if (!sent.isEmpty())
            QTRY_VERIFY(h.backend.count("PATCH", "/v1/auth/me") >= 1);
        for (const auto &patch : h.backend.requests("PATCH", "/v1/auth/me"))
            QCOMPARE(patch.json(), sent);
        QTRY_COMPARE(delegate.defaults().stringValue(QStringLiteral("Tessaline.onboardingFirstName")).value_or(QString()),
                     firstName);
        QCOMPARE(delegate.defaults().stringValue(QStringLiteral("Tessaline.onboardingLastName")).value_or(QString()), lastName);
    }

    // A returning user whose session has gone is asked in the notch, not in
    // the onboarding's window: its Google sign-in connects the user's own
    // Google connection (disconnected at first, even with an earlier run's
    // credentials stored) at the Google the profile names (here the loopback
    // stand-in of a development profile, as for the account's sign-in), and
    // the account then signs in through that connection, without another
    // trip to the browser. The notch then folds away and is the user's again.
    void aReturningUserSignsInThroughTheGoogleConnectionInTheNotch()
    {
        const QString clientID = QStringLiteral("tessaline-test.apps.example");
        Harness h;
        h.signedIn = false;
        FakeGoogleOAuth google(h.backendClock, clientID);
        google.setEmail(QStringLiteral("me@example.com"));
        QVERIFY(google.listen());
        AppServices services = h.services();
        services.defaults->setString(AppConfig::googleClientIDKey, clientID);
        services.defaults->setString(AppConfig::googleOAuthBaseURLKey, google.baseURL().toString());
        OAuthCredentials earlier;
        earlier.accessToken = QStringLiteral("earlier-access");
        earlier.accountLabel = QStringLiteral("earlier@example.com");
        h.keychain->items.insert({KeychainStore::service, QStringLiteral("google")},
                                 QJsonDocument(earlier.toJson()).toJson(QJsonDocument::Compact));
        AppDelegate delegate(std::move(services));
        GoogleConnection &connection = delegate.googleConnection();
        FakeBrowser browser;
        QList<QUrl> opened;
        connection.openURL = [&browser, &opened](const QUrl &url) {
            opened << url;
            // Only the loopback stand-in is visited; Google itself never.
            if (QHostAddress(url.host()).isLoopback())
                browser.open(url);
        };
        QVERIFY(h.launch(delegate));
        QCOMPARE(connection.state(), GoogleConnection::State::of(GoogleConnection::State::Case::disconnected));

        PermissionsOnboarding &walkthrough = delegate.onboarding();
        QTRY_VERIFY(walkthrough.isActive());
        QCOMPARE(walkthrough.stage(), OnboardingStage::googleSignIn);
        QVERIFY(!delegate.productOnboarding().isPresented());
        QVERIFY(delegate.window()->isVisible());
        QTRY_COMPARE(delegate.viewModel().stance(), NotchViewModel::Stance::open);
        QVERIFY(!delegate.hotkey().isRunning());
        // The sign-in check keeps it open.
        QVERIFY(!delegate.requireAuthenticatedUser());
        QCoreApplication::processEvents();
        QCOMPARE(delegate.viewModel().stance(), NotchViewModel::Stance::open);

        // "Continue with Google", as the view calls it.
        QVERIFY(QMetaObject::invokeMethod(&walkthrough, "continueWithGoogle"));
        QTRY_COMPARE(opened.size(), 1);
        QCOMPARE(opened.first().adjusted(QUrl::RemoveQuery), google.endpoints().authorization);
        const QUrlQuery asked(opened.first());
        QCOMPARE(asked.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded).split(u' ').size(), 8);
        QTRY_COMPARE_WITH_TIMEOUT(delegate.auth().state(), AuthStore::State::signedIn(QStringLiteral("me@example.com")),
                                  15000);
        QCOMPARE(connection.state(), GoogleConnection::State::connected(QStringLiteral("me@example.com")));
        QCOMPARE(google.tokenRequests(QStringLiteral("authorization_code")), 1);
        QCOMPARE(h.backend.count("POST", "/v1/auth/google"), 1);
        QCOMPARE(walkthrough.stage(), OnboardingStage::done);

        QTRY_VERIFY(delegate.hotkey().isRunning());
        h.clock->advance(PermissionsOnboarding::signedInDisplay);
        QTRY_VERIFY(!walkthrough.isActive());
        QTRY_COMPARE(delegate.viewModel().stance(), NotchViewModel::Stance::resting);
        QVERIFY(delegate.window()->isVisible());
        QVERIFY(!delegate.productOnboarding().isPresented());
        QCOMPARE(opened.size(), 1);
    }
};

QTEST_MAIN(AppDelegateTest)
#include "AppDelegateTest.moc"
