// A spoken question end to end below the conversation: flite speech played
// into the microphone of a private sound server is captured by the real
// driver and recognised by the real engines until the conversation's speech
// service hands its final text to onFinal, on either recogniser.
#include "FakePrivacyAccess.h"
#include "PrivatePulseAudio.h"
#include "SpeechFixtures.h"

#include "Platform/Linux/PocketSphinxSpeechRecognition.h"
#include "Platform/Linux/PulseAudioCapture.h"
#include "Tessaline/Speech/LocalSpeechModels.h"
#include "Tessaline/Speech/MicrophoneCaptureDriver.h"
#include "Tessaline/Speech/ParakeetRuntime.h"
#include "Tessaline/Speech/SpeechService.h"
#include "Tessaline/Speech/TdtRuntime.h"
#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Core/PreferencesStore.h"
#include "Tessaline/Settings/SettingsStore.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

const QString phrase = QStringLiteral("what is the weather like in berlin today");
const QString grammar = QStringLiteral("#JSGF V1.0; grammar question; public <question> = what is the weather like in "
                                       "(paris | london | berlin) (today | tomorrow);");

} // namespace

class SpeechServiceAudioTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aSpokenQuestionReachesOnFinal_data()
    {
        QTest::addColumn<bool>("onDevice");
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("heard");
        // The generated transducers say their own sentences; the desktop's
        // recogniser hears the phrase through its grammar.
        QTest::newRow("on the device, with the accurate pass") << true << "parakeet_tdt" << dictationSentence();
        QTest::newRow("on the desktop's recogniser") << false << "apple" << phrase;
    }
    void aSpokenQuestionReachesOnFinal()
    {
        QFETCH(bool, onDevice);
        QFETCH(QString, backend);
        QFETCH(QString, heard);
        const auto speech = speak(phrase, QStringLiteral("slt"), 48000, 1.2, scratchFolder());
        QVERIFY(speech);
        PrivatePulseAudio pulse({{QStringLiteral("internal_mic"), QStringLiteral("device.form_factor=internal"), 48000}});
        QVERIFY2(pulse.isRunning(), qPrintable(pulse.problem()));
        QVERIFY(pulse.setDefaultSource(QStringLiteral("internal_mic")));

        SystemClock clock;
        QTemporaryDir folder;
        HttpSession http(clock);
        Preferences defaults(std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline"));
        DefaultsKey::registerDefaults(defaults);
        LocalSpeechModels::Locations locations = LocalSpeechModels::defaultLocations();
        useTestRecognisers(
            locations, qEnvironmentVariable("TESSALINE_SOURCE_DIR") + "/Resources/Assets/LocalSpeechModels.json", folder.path());
        locations.root = folder.filePath(QStringLiteral("LocalModels"));
        locations.temporary = folder.path();
        locations.hub = QUrl();
        LocalSpeechModels models(http, defaults, locations, [](const QString &) { return std::nullopt; });
        TdtRuntime accurate(models);
        const auto english = [] { return QLocale(QLocale::English, QLocale::UnitedStates); };
        ParakeetRuntime::Loader loader = ParakeetRuntime::transducerLoader();
        if (!onDevice)
            loader = [](const QString &) -> std::expected<std::unique_ptr<StreamingSpeechRecognizer>, QString> {
                return std::unexpected(QStringLiteral("not on this machine"));
            };
        ParakeetRuntime streaming(models, accurate, english, loader);
        QCoro::waitFor(streaming.warmUp());
        QCOMPARE(streaming.isLoaded(), onDevice);
        Platform::PulseAudioCapture capture(std::make_shared<Platform::PulseAudioContext>());
        Platform::PocketSphinxSpeechRecognition recognition(
            Platform::PocketSphinxSpeechRecognition::defaultModelDirectory(), grammar);
        FakePrivacyAccess privacy;
        privacy.statuses.insert(Platform::PrivacyAccess::Kind::microphone, Platform::PrivacyAccess::Status::granted);
        privacy.statuses.insert(Platform::PrivacyAccess::Kind::speech, Platform::PrivacyAccess::Status::granted);
        const SpeechEngines engines{
            .clock = clock,
            .streaming = streaming,
            .accurate = accurate,
            .models = models,
            .microphone = [&capture, &defaults]() -> std::shared_ptr<SpeechCaptureDriver> {
                return std::make_shared<MicrophoneCaptureDriver>(capture, defaults);
            },
            .recognition = recognition,
            .privacy = privacy,
            .locale = english,
            .localDictation = {.isReady = [&streaming] { return streaming.isLoaded(); }, .prepare = {}, .message = {}},
            .contextualStrings = {},
            .speaking = {},
        };

        // The conversation's instance: the accurate pass when it is ready.
        SpeechService service(engines, false, true);
        QStringList finals;
        QStringList errors;
        service.startDictation(
            true, false, [&finals](QString text) { finals << text; }, [&errors](QString message) { errors << message; });
        QTRY_COMPARE_WITH_TIMEOUT(service.inputPhase(), SpeechInputPhase::listening, 10000);
        QCOMPARE(service.recognitionBackend(), backend);
        pulse.play(QStringLiteral("internal_mic"), speech->samples);
        // The live transcript grows while the phrase plays; the dictation
        // stops by itself after it (end of utterance, or 1.3 s of silence).
        QTRY_VERIFY_WITH_TIMEOUT(!service.partialTranscript().isEmpty(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(service.inputPhase() == SpeechInputPhase::idle, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(finals, QStringList{heard}, 30000);
        QVERIFY(service.heardVoiceActivity());
        QVERIFY(errors.isEmpty());
        pulse.finishPlaying();
    }
};

QTEST_GUILESS_MAIN(SpeechServiceAudioTest)
#include "SpeechServiceAudioTest.moc"
