// A spoken question in the real application: the delegate on an X server
// with a window manager and a compositor, a private sound server whose
// microphone flite speaks into, the real speech engines over the installed
// model, and the loopback backend. The conversation's microphone toggle
// shows the notch's listening strip while the live transcript grows, and
// the recognised words reach the backend as the question.
#include "FakeAccessibility.h"
#include "FakeBackend.h"
#include "FakeKeychain.h"
#include "FakeLoginItems.h"
#include "FakeNetworkPathMonitor.h"
#include "FakePasteboard.h"
#include "ManualClock.h"
#include "PrivatePulseAudio.h"
#include "QmlRenderHarness.h"
#include "SeededSession.h"
#include "SpeechFixtures.h"

#include "Platform/Linux/DesktopPrivacyAccess.h"
#include "Platform/Linux/NoHaptics.h"
#include "Platform/Linux/PocketSphinxSpeechRecognition.h"
#include "Platform/Linux/PulseAudioCapture.h"
#include "Platform/Linux/QtDisplayProbe.h"
#include "Platform/Linux/X11DesktopWindows.h"
#include "Platform/Linux/X11GlobalInput.h"
#include "Tessaline/App/AppDelegate.h"
#include "Tessaline/Features/Onboarding/PermissionsOnboarding.h"
#include "Tessaline/Features/Onboarding/ProductOnboarding.h"
#include "Tessaline/Features/BrackwelDictation/LocalDictationSetup.h"
#include "Tessaline/App/NotchViews.h"
#include "Tessaline/Conversation/ConversationViewModel.h"
#include "Tessaline/Notch/NotchContentModel.h"
#include "Tessaline/Notch/NotchWindow.h"
#include "Tessaline/Speech/MicrophoneCaptureDriver.h"
#include "Tessaline/Speech/ParakeetRuntime.h"
#include "Tessaline/Speech/SpeechService.h"
#include "Tessaline/Settings/SettingsStore.h"
#include "Tessaline/Turn/AppConfig.h"

#include <QApplication>
#include <QJsonObject>
#include <QProcess>
#include <QQuickItem>
#include <QScreen>
#include <QTest>

using namespace Tessaline;

namespace {

const QString phrase = QStringLiteral("what is the weather like in london tomorrow");
const QString grammar = QStringLiteral("#JSGF V1.0; grammar question; public <question> = what is the weather like in "
                                       "(paris | london | berlin) (today | tomorrow);");

bool click(const QPointF &at)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {"mousemove", QString::number(int(at.x())), QString::number(int(at.y())),
                                              "click", "1"});
    return xdotool.waitForFinished(10000) && xdotool.exitCode() == 0;
}

// The drawn notch's box on the screen, in logical pixels.
QRect notchBox(NotchWindow &panel)
{
    const auto *notch = panel.rootObject()->findChild<QQuickItem *>(QStringLiteral("notch"));
    const QPointF topLeft = notch->mapToGlobal(QPointF(0, 0));
    return QRectF(topLeft, QSizeF(notch->width(), notch->height())).toAlignedRect();
}

// How many pixels of the box are drawn in the voice's blue: the strip's
// microphone and level bars.
int bluePixels(const QImage &shot, const QRect &box)
{
    int blue = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (const QRgb pixel = shot.pixel(x, y); qBlue(pixel) > qRed(pixel) + 80)
                ++blue;
    return blue;
}

} // namespace

class VoiceQuestionDesktopTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The turn the question started is still waiting for its answer when
    // the delegate goes; it ends from the event loop.
    void cleanup()
    {
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    void aSpokenQuestionReachesTheBackend()
    {
        importNotchViews();
        const auto speech = Testing::speak(phrase, QStringLiteral("slt"), 48000, 1.2, Testing::scratchFolder());
        QVERIFY(speech);
        Testing::PrivatePulseAudio pulse(
            {{QStringLiteral("internal_mic"), QStringLiteral("device.form_factor=internal"), 48000}});
        QVERIFY2(pulse.isRunning(), qPrintable(pulse.problem()));
        QVERIFY(pulse.setDefaultSource(QStringLiteral("internal_mic")));

        Testing::ManualClock backendClock;
        Testing::FakeBackend backend(backendClock);
        backend.serveStandardAccount({});
        QVERIFY(backend.listen());

        AppServices services;
        auto clock = std::make_unique<Testing::ManualClock>();
        Testing::ManualClock &manual = *clock;
        services.clock = std::move(clock);
        services.defaults = std::make_unique<Preferences>(std::make_shared<MemoryPreferencesStore>(),
                                                          QStringLiteral("com.marrowfinches.tessaline"));
        services.defaults->setString(AppConfig::backendBaseURLKey, backend.baseURL().toString());
        // The user allowed the microphone before, and listens in the
        // compact voice strip.
        services.defaults->setBool(Platform::DesktopPrivacyAccess::microphoneAccessGrantedKey, true);
        services.defaults->setBool(DefaultsKey::compactVoice, true);
        // A user who has been through the onboarding.
        services.defaults->setBool(ProductOnboarding::completedKey, true);
        services.loginItems = std::make_unique<Testing::FakeLoginItems>();
        services.displays = std::make_unique<Platform::QtDisplayProbe>(manual);
        services.input = std::make_unique<Platform::X11GlobalInput>();
        services.windows = std::make_unique<Platform::X11DesktopWindows>();
        services.haptics = std::make_unique<Platform::NoHaptics>();
        services.networkPathMonitor = std::make_unique<Testing::FakeNetworkPathMonitor>();
        // Dictation's way into other programs; the question never takes it.
        services.accessibility = std::make_unique<Testing::FakeAccessibility>();
        services.pasteboard = std::make_unique<Testing::FakePasteboard>();
        services.keys = std::make_unique<Testing::FakeSyntheticKeys>();
        services.systemEvents = std::make_unique<Platform::SystemEvents>();
        services.terminate = [](int) {};
        services.runModalAlert = [](const ModalAlert &) { return 0; };
        auto keychain = std::make_unique<Testing::FakeKeychain>();
        Testing::seedSession(*keychain, backend, QStringLiteral("dev@example.com"), manual.wallNow().addSecs(3600));
        services.keychain = std::move(keychain);
        // The desktop's recogniser limited to the question's phrases, and the
        // generated transducers, which say their own sentences.
        auto capture = std::make_shared<Platform::PulseAudioCapture>(std::make_shared<Platform::PulseAudioContext>());
        Preferences *defaults = services.defaults.get();
        services.speech.microphone = [capture, defaults]() -> std::shared_ptr<SpeechCaptureDriver> {
            return std::make_shared<MicrophoneCaptureDriver>(*capture, *defaults);
        };
        services.speech.recognition = std::make_shared<Platform::PocketSphinxSpeechRecognition>(
            Platform::PocketSphinxSpeechRecognition::defaultModelDirectory(), grammar);
        services.speech.modelLocations = LocalSpeechModels::defaultLocations();
        Testing::useTestRecognisers(services.speech.modelLocations,
                                         qEnvironmentVariable("TESSALINE_SOURCE_DIR") + "/Resources/Assets/LocalSpeechModels.json",
                                         Testing::scratchFolder());
        services.speech.modelLocations.hub = QUrl();
        services.speech.locale = [] { return QLocale(QLocale::English, QLocale::UnitedStates); };

        AppDelegate delegate(std::move(services));
        delegate.applicationDidFinishLaunching();
        QTRY_VERIFY_WITH_TIMEOUT(delegate.didRestoreAuthentication(), 10000);
        NotchWindow *panel = delegate.window();
        QVERIFY(panel);
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        // The launch splash, which holds the notch, has ended.
        manual.advance(PermissionsOnboarding::launchSplashFallback + PermissionsOnboarding::launchSplashCloseDelay);
        // Every speech service warmed the streaming recogniser up at launch;
        // the final pass is the accurate recogniser's once the local
        // dictation models are ready (no clean-up model can be had here:
        // dictation cleans by its rules).
        QTRY_VERIFY_WITH_TIMEOUT(delegate.streamingRecognizer().isLoaded(), 30000);
        delegate.localDictationSetup().prepare();
        QTRY_VERIFY_WITH_TIMEOUT(delegate.localDictationSetup().isReady(), 30000);
        QScreen *screen = QGuiApplication::primaryScreen();
        const QRect resting = notchBox(*panel);
        const QImage before = screen->grabWindow(0).toImage();

        // The microphone toggle: the conversation view's button where it
        // has one, clicked as a user would; else the model's toggle, which
        // the button calls.
        ConversationViewModel &conversation = delegate.conversation();
        if (auto *button = panel->rootObject()->findChild<QQuickItem *>(QStringLiteral("microphoneButton"));
            button && button->isVisible()) {
            QVERIFY(click(button->mapToGlobal(QPointF(button->width() / 2, button->height() / 2))));
        } else {
            conversation.toggleMic();
        }
        SpeechService &voice = *conversation.speech();
        QTRY_COMPARE_WITH_TIMEOUT(voice.inputPhase(), SpeechInputPhase::listening, 10000);
        QCOMPARE(voice.recognitionBackend(), QStringLiteral("parakeet_tdt"));
        QTRY_COMPARE(panel->contentModel().strip(), NotchContentLayout::Strip::listening);

        // The first words, then nothing: the microphone gives no audio, so
        // the utterance goes on while the strip is grabbed (the recogniser
        // says its end within the first 160 ms, and it ends the utterance
        // only once 750 ms more have been heard).
        const std::size_t firstPart = std::size_t(48000 * 0.5);
        pulse.play(QStringLiteral("internal_mic"), {speech->samples.begin(), speech->samples.begin() + firstPart});
        QTRY_VERIFY_WITH_TIMEOUT(voice.partialTranscript().split(QLatin1Char(' ')).size() >= 3, 30000);
        QCOMPARE(voice.inputPhase(), SpeechInputPhase::listening);
        // The strip, wider than the resting notch with its microphone and
        // level bars drawn, as the X server shows it once it has opened out.
        QRect strip;
        QImage listening;
        QTRY_VERIFY_WITH_TIMEOUT((strip = notchBox(*panel), listening = screen->grabWindow(0).toImage(),
                                  strip.width() > resting.width() + 60 && bluePixels(listening, strip) > 20),
                                 10000);
        QCOMPARE(bluePixels(before, strip), 0);
        QCOMPARE(panel->contentModel().strip(), NotchContentLayout::Strip::listening);
        Testing::QmlRenderHarness::savePng(listening.copy(strip.adjusted(-20, 0, 20, 10)),
                                           QStringLiteral("voice-question-listening"));
        qInfo().noquote() << "live transcript while listening:" << voice.partialTranscript().size() << "characters";

        // The rest of the phrase and the silence after it: the end of the
        // utterance stops the dictation, and the accurate pass's text is the
        // question the backend gets.
        pulse.play(QStringLiteral("internal_mic"), {speech->samples.begin() + firstPart, speech->samples.end()});
        QTRY_VERIFY_WITH_TIMEOUT(!backend.chatSessions().isEmpty()
                                     && !backend.chatSessions().first()->receivedOfType(QStringLiteral("send")).isEmpty(),
                                 30000);
        const QJsonObject asked = backend.chatSessions().first()->receivedOfType(QStringLiteral("send")).first();
        QCOMPARE(asked.value(QStringLiteral("message")).toString(), Testing::dictationSentence());
        QCOMPARE(voice.inputPhase(), SpeechInputPhase::idle);
        pulse.finishPlaying();
    }
};

QTEST_MAIN(VoiceQuestionDesktopTest)
#include "VoiceQuestionDesktopTest.moc"
