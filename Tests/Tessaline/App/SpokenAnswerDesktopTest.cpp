// A spoken answer in the real application: the delegate on an X server
// with a window manager and a compositor, a private sound server whose
// microphone flite speaks into and whose null sink the answer plays to, the
// real speech engines over the installed model, and the loopback backend,
// whose chat answers and whose speech endpoint gives each phrase a tone of
// its own. A question asked with the microphone toggle is answered aloud,
// phrase after phrase at the sink, while the notch shows its speaking state;
// a question typed into the open notch silences it at once.
#include "FakeAccessibility.h"
#include "FakeBackend.h"
#include "FakeKeychain.h"
#include "FakeLoginItems.h"
#include "FakeNetworkPathMonitor.h"
#include "FakePasteboard.h"
#include "ManualClock.h"
#include "PrivatePulseAudio.h"
#include "ProgramDesktop.h"
#include "QmlRenderHarness.h"
#include "SeededSession.h"
#include "SpeechFixtures.h"

#include "Platform/Linux/DesktopPrivacyAccess.h"
#include "Platform/Linux/NoHaptics.h"
#include "Platform/Linux/PocketSphinxSpeechRecognition.h"
#include "Platform/Linux/PulseAudioCapture.h"
#include "Platform/Linux/PulseAudioOutput.h"
#include "Platform/Linux/QtDisplayProbe.h"
#include "Platform/Linux/X11DesktopWindows.h"
#include "Platform/Linux/X11GlobalInput.h"
#include "Tessaline/App/AppDelegate.h"
#include "Tessaline/App/NotchViews.h"
#include "Tessaline/Conversation/ConversationViewModel.h"
#include "Tessaline/Features/Onboarding/PermissionsOnboarding.h"
#include "Tessaline/Features/Onboarding/ProductOnboarding.h"
#include "Tessaline/Notch/NotchContentModel.h"
#include "Tessaline/Notch/NotchViewModel.h"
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
#include <QTimer>

using namespace Tessaline;

using namespace Tessaline::Testing;

namespace {

const QString phrase = QStringLiteral("what is the weather like in london tomorrow");
const QString grammar = QStringLiteral("#JSGF V1.0; grammar question; public <question> = what is the weather like in "
                                       "(paris | london | berlin) (today | tomorrow);");
constexpr double tones[] = {440, 660, 880};
constexpr int rate = 24000;

// The tone's frequency over the 0.1 s from `from` seconds, from its zero
// crossings.
int frequency(const std::vector<float> &samples, double from)
{
    const auto first = std::size_t(std::max(0.0, from) * rate);
    int crossings = 0;
    for (std::size_t i = first + 1; i < first + rate / 10 && i < samples.size(); ++i)
        crossings += (samples[i - 1] < 0) != (samples[i] < 0);
    return crossings * 5;
}

// The tones heard, in order: the frequency of each audible 0.1 s, runs of
// the same tone once.
QList<int> tonesHeard(const std::vector<float> &samples)
{
    QList<int> heard;
    for (std::size_t at = 0; at + rate / 10 <= samples.size(); at += rate / 10) {
        float peak = 0;
        for (std::size_t i = at; i < at + rate / 10; ++i)
            peak = std::max(peak, std::abs(samples[i]));
        if (peak < 0.2f)
            continue;
        const int hertz = frequency(samples, double(at) / rate);
        for (const double tone : tones)
            if (std::abs(hertz - tone) < 40 && (heard.isEmpty() || heard.last() != int(tone)))
                heard << int(tone);
    }
    return heard;
}

} // namespace

class SpokenAnswerDesktopTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aSpokenQuestionIsAnsweredAloudUntilATypedOne()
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
        // Each phrase of the development backend's answer ("This is the
        // Tessaline development backend. Your question arrived; there is no
        // model behind this server.") a tone of its own, 3 s each: 440,
        // 660 and 880 Hz.
        backend.serveSpeech({.pcm = [](const QString &text, const QString &) {
                                 const int index = text.contains(QLatin1String("backend")) ? 0
                                                   : text.contains(QLatin1String("arrived")) ? 1
                                                                                             : 2;
                                 return Testing::FakeBackend::sine(tones[index], 3.0, 0.5);
                             },
                             .blockBytes = 4800,
                             .blockGap = Duration::zero()});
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
        // Answers to spoken questions are spoken; the onboarding was done
        // on an earlier run.
        services.defaults->setBool(DefaultsKey::speakResponses, true);
        services.defaults->setBool(ProductOnboarding::completedKey, true);
        services.loginItems = std::make_unique<Testing::FakeLoginItems>();
        services.displays = std::make_unique<Platform::QtDisplayProbe>(manual);
        services.input = std::make_unique<Platform::X11GlobalInput>();
        services.windows = std::make_unique<Platform::X11DesktopWindows>();
        services.haptics = std::make_unique<Platform::NoHaptics>();
        services.networkPathMonitor = std::make_unique<Testing::FakeNetworkPathMonitor>();
        // Dictation's way into other programs; the answer never takes it.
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
        auto sound = std::make_shared<Platform::PulseAudioContext>();
        auto capture = std::make_shared<Platform::PulseAudioCapture>(sound);
        // Answers play through the same sound server.
        services.audioOutput = std::make_shared<Platform::PulseAudioOutput>(sound);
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
        // The launch splash ends (at the latest after its fallback time).
        manual.advance(PermissionsOnboarding::launchSplashFallback + PermissionsOnboarding::launchSplashCloseDelay);
        QTRY_VERIFY_WITH_TIMEOUT(!delegate.onboarding().isActive(), 10000);
        NotchWindow *panel = delegate.window();
        QVERIFY(panel);
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        // Every speech service warmed the streaming recogniser up at launch.
        QTRY_VERIFY_WITH_TIMEOUT(delegate.streamingRecognizer().isLoaded(), 30000);
        QScreen *screen = QGuiApplication::primaryScreen();

        // The clock's timers (the level polling of the speaking ring) move
        // with real time from here on.
        QTimer ticking;
        connect(&ticking, &QTimer::timeout, this, [&manual] { manual.advance(std::chrono::milliseconds(30)); });
        const auto recording = pulse.recordSink(rate);
        QVERIFY(recording->isRecording());
        // A null sink that no stream asks for a short latency renders two
        // seconds ahead: let it settle to the recording's.
        QTest::qWait(2500);

        // The spoken question, with the microphone toggle.
        ConversationViewModel &conversation = delegate.conversation();
        conversation.toggleMic();
        SpeechService &voice = *conversation.speech();
        QTRY_COMPARE_WITH_TIMEOUT(voice.inputPhase(), SpeechInputPhase::listening, 10000);
        pulse.play(QStringLiteral("internal_mic"), speech->samples);
        QTRY_VERIFY_WITH_TIMEOUT(!backend.chatSessions().isEmpty()
                                     && !backend.chatSessions().first()->receivedOfType(QStringLiteral("send")).isEmpty(),
                                 30000);
        QCOMPARE(backend.chatSessions().first()->receivedOfType(QStringLiteral("send")).first().value("message").toString(),
                 Testing::dictationSentence());

        // The answer is spoken: phrase after phrase at the sink.
        ticking.start(30);
        QTRY_COMPARE_WITH_TIMEOUT(voice.outputPhase(), SpeechOutputPhase::speaking, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(tonesHeard(recording->samples()).size() >= 2, 20000);
        QCOMPARE(tonesHeard(recording->samples()), (QList<int>{440, 660}));
        QCOMPARE(voice.outputPhase(), SpeechOutputPhase::speaking);

        // The notch shows it: open on the answer, its glow in the speaking
        // mode and the spring tint; closed, the speaking strip.
        NotchContentModel &content = panel->contentModel();
        if (delegate.viewModel().stance() == NotchViewModel::Stance::open) {
            QTRY_COMPARE(content.voiceBackdropMode(), VoiceGlowBackdrop::Mode::speaking);
            QVERIFY(content.glowTintIsSpring());
        } else {
            QCOMPARE(content.strip(), NotchContentLayout::Strip::thinkingOrSpeaking);
            QCOMPARE(content.speakingServiceName(), QStringLiteral("conversation"));
        }
        const QImage shot = screen->grabWindow(0).toImage();
        qInfo("screenshot: %s", qPrintable(Testing::QmlRenderHarness::savePng(shot.copy(QRect(560, 0, 800, 300)),
                                                                               QStringLiteral("spoken-answer-speaking"))));

        // A typed question: the menu's "Toggle Notch" opens the notch on its
        // question field with the keyboard (folding it first when the
        // answer holds it open), and the question is typed and sent with
        // Return.
        QCOMPARE(voice.outputPhase(), SpeechOutputPhase::speaking);
        if (delegate.viewModel().stance() == NotchViewModel::Stance::open) {
            delegate.toggleNotch();
            QTRY_COMPARE_WITH_TIMEOUT(delegate.viewModel().stance(), NotchViewModel::Stance::resting, 10000);
        }
        QCOMPARE(voice.outputPhase(), SpeechOutputPhase::speaking);
        delegate.toggleNotch();
        QTRY_COMPARE_WITH_TIMEOUT(delegate.viewModel().stance(), NotchViewModel::Stance::open, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(panel->isActive(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(delegate.viewModel().drawnSize().height() > 70, 10000);
        QVERIFY(xdotool({"type", "--delay", "20", "what time is it"}));
        QTRY_COMPARE(conversation.inputText(), QStringLiteral("what time is it"));
        QCOMPARE(voice.outputPhase(), SpeechOutputPhase::speaking);
        const std::size_t heardBeforeSending = recording->samples().size();
        QVERIFY(xdotool({"key", "Return"}));
        QTRY_COMPARE(voice.outputPhase(), SpeechOutputPhase::idle);
        QTRY_VERIFY_WITH_TIMEOUT(backend.chatSessions().size() == 2, 10000);
        QTest::qWait(1500);
        // Silence at once: nothing played a moment after the question left,
        // and the last phrase never sounded.
        const std::vector<float> everything = recording->samples();
        const auto heard = Testing::SinkRecording::audible(everything, rate, 0.05f);
        QVERIFY(heard);
        qInfo("the answer was heard for %.2f s; the question was sent %.2f s into the recording", heard->length(),
              double(heardBeforeSending) / rate);
        QVERIFY2(heard->end < double(heardBeforeSending) / rate + 0.3,
                 qPrintable(QStringLiteral("%1 after %2").arg(heard->end).arg(double(heardBeforeSending) / rate)));
        QVERIFY(!tonesHeard(everything).contains(880));
        ticking.stop();
        pulse.finishPlaying();
    }
};

QTEST_MAIN(SpokenAnswerDesktopTest)
#include "SpokenAnswerDesktopTest.moc"
