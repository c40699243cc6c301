// Spoken answers and previews at a private PulseAudio daemon, over the
// loopback backend: an answer's tone reaches the null sink's monitor whole
// (its length and level), and by the time the answer's end is reported the
// monitor has delivered the tone's end; a preview's sample file plays there
// through the file player when the stream fails.
#include "FakeBackend.h"
#include "FakeKeychain.h"
#include "ManualClock.h"
#include "PrivatePulseAudio.h"
#include "SeededSession.h"
#include "SpeechRig.h"
#include "TaskProbe.h"

#include "Platform/Linux/PulseAudioOutput.h"
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Features/Integrations/KeychainStore.h"
#include "Tessaline/Settings/SettingsStore.h"
#include "Tessaline/Speech/SpeechService.h"

#include <QTest>

#include <atomic>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

constexpr int rate = 24000;

// The frequency of a tone over the 0.1 s from `from` seconds, from its zero
// crossings.
int frequency(const std::vector<float> &samples, double from)
{
    const auto first = std::size_t(std::max(0.0, from) * rate);
    int crossings = 0;
    for (std::size_t i = first + 1; i < first + rate / 10 && i < samples.size(); ++i)
        crossings += (samples[i - 1] < 0) != (samples[i] < 0);
    return crossings * 5;
}

struct Speaker
{
    ManualClock clock;
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    ProductAnalytics analytics{defaults, clock};
    FakeBackend backend{clock};
    HttpSession http{clock};
    FakeKeychain keychain;
    KeychainStore keychainStore{keychain};
    std::unique_ptr<AuthStore> auth;
    Platform::PulseAudioOutput output{std::make_shared<Platform::PulseAudioContext>()};
    SpeechRig rig{clock};
    std::unique_ptr<SpeechService> service;

    Speaker()
    {
        DefaultsKey::registerDefaults(defaults);
        QVERIFY(backend.listen());
        backend.serveStandardAccount({});
        defaults.setString(AppConfig::backendBaseURLKey, backend.baseURL().toString());
        seedSession(keychain, backend, QStringLiteral("dev@example.com"), clock.wallNow().addSecs(3600));
        auth = std::make_unique<AuthStore>(keychainStore, http, AppConfig(defaults), defaults, analytics);
        TaskProbe restored(auth->restore());
        QTRY_VERIFY(restored.isDone());
        rig.audio = &output;
        rig.defaults = &defaults;
        service = std::make_unique<SpeechService>(rig.engines());
    }
};

} // namespace

class SpokenAnswersAudioTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        m_pulse = std::make_unique<PrivatePulseAudio>(QList<PrivatePulseAudio::Source>{});
        QVERIFY2(m_pulse->isRunning(), qPrintable(m_pulse->problem()));
    }

    void anAnswerIsHeardWholeBeforeItEnds()
    {
        Speaker s;
        // Half a second of 440 Hz at half scale, in blocks of 0.1 s.
        s.backend.serveSpeech({.pcm = [](const QString &, const QString &) { return FakeBackend::sine(440, 0.5, 0.5); },
                               .blockBytes = 4800,
                               .blockGap = Duration::zero()});
        const auto recording = m_pulse->recordSink(rate);
        QVERIFY(recording->isRecording());
        // What the monitor had delivered when the answer's end was reported.
        std::optional<std::vector<float>> atTheEnd;
        bool spoke = false;
        QObject::connect(s.service.get(), &SpeechService::outputPhaseChanged, s.service.get(), [&] {
            if (s.service->outputPhase() == SpeechOutputPhase::speaking)
                spoke = true;
            if (spoke && s.service->outputPhase() == SpeechOutputPhase::idle && !atTheEnd)
                atTheEnd = recording->samples();
        });
        s.service->speak(QStringLiteral("Listen to this."), s.auth.get());
        QTRY_VERIFY_WITH_TIMEOUT(atTheEnd.has_value(), 15000);
        const auto whenEnded = SinkRecording::audible(*atTheEnd, rate);
        QVERIFY2(whenEnded, "nothing was heard before the answer ended");
        QTest::qWait(500);
        const std::vector<float> everything = recording->samples();
        const auto tone = SinkRecording::audible(everything, rate);
        QVERIFY(tone);
        qInfo("heard %.3f s at an RMS of %.3f; %.3f s of it when the answer ended", tone->length(), tone->rms,
              whenEnded->length());
        QVERIFY2(std::abs(tone->length() - 0.5) < 0.02, qPrintable(QString::number(tone->length())));
        QVERIFY2(std::abs(tone->rms - 0.5 / std::sqrt(2.0)) < 0.035, qPrintable(QString::number(tone->rms)));
        // The end callback came after the tone's end had been delivered.
        QVERIFY2(std::abs(whenEnded->end - tone->end) < 0.002, qPrintable(QString::number(tone->end - whenEnded->end)));
    }

    void aPreviewFallsBackToTheSampleFile()
    {
        Speaker s;
        s.backend.enqueue("POST", QStringLiteral("/v1/tts/stream"), FakeResponse::json(QJsonObject{}, 404));
        s.backend.serveSpeech({.pcm = [](const QString &, const QString &) { return FakeBackend::sine(440, 0.5, 0.5) + FakeBackend::sine(880, 0.5, 0.5); },
                               .blockBytes = 4800,
                               .blockGap = Duration::zero()});
        const auto recording = m_pulse->recordSink(rate);
        // A null sink no stream asks for a short latency renders two seconds
        // ahead; a player whose samples meet that late drops them.
        QTest::qWait(2500);
        TaskProbe preview(s.service->previewVoice(TTSVoice::coral, *s.auth));
        QTRY_VERIFY_WITH_TIMEOUT(preview.isDone(), 15000);
        QVERIFY(preview.value());
        QCOMPARE(s.backend.count("POST", QStringLiteral("/v1/tts")), 1);
        QTRY_VERIFY_WITH_TIMEOUT(SinkRecording::audible(recording->samples(), rate).has_value(), 15000);
        QTest::qWait(3000);
        const auto sample = SinkRecording::audible(recording->samples(), rate);
        QVERIFY(sample);
        const std::vector<float> heard = recording->samples();
        const int first = frequency(heard, sample->start);
        const int last = frequency(heard, sample->end - 0.1);
        qInfo("the sample file: %.3f s at an RMS of %.3f, from %d Hz to %d Hz", sample->length(), sample->rms, first,
              last);
        // Heard whole: half a second at 440 Hz, then half a second at 880 Hz.
        QVERIFY2(std::abs(sample->length() - 1.0) < 0.05, qPrintable(QString::number(sample->length())));
        QVERIFY(std::abs(first - 440) < 40);
        QVERIFY(std::abs(last - 880) < 60);
        s.service->stopPreview();
        QVERIFY(!s.service->previewFilePlayer());
    }

    // An answer stopped at once: the stream goes while the server has yet
    // to answer the timing asked for by the flush (and by the position
    // timer), and that answer must reach nothing of it.
    void aStreamClosedWhileItsTimingIsAskedForHearsNothingMore()
    {
        Platform::PulseAudioOutput output{std::make_shared<Platform::PulseAudioContext>()};
        Platform::PlaybackFormat format;
        format.sampleRate = rate;
        const std::vector<float> tone(1200, 0.25f);
        for (int round = 0; round < 20; ++round) {
            auto stream = output.open(format);
            QVERIFY(stream);
            (*stream)->write(tone, [] {});
            (*stream)->flush();
            (*stream)->write(tone, [] {});
        }
        // The server answers one connection in order: once a new stream is
        // ready every answer to the closed ones has come.
        auto last = output.open(format);
        QVERIFY(last);
        std::atomic<bool> played = false;
        (*last)->write(tone, [&played] { played = true; });
        QTRY_VERIFY_WITH_TIMEOUT(played.load(), 5000);
    }

private:
    std::unique_ptr<PrivatePulseAudio> m_pulse;
};

QTEST_MAIN(SpokenAnswersAudioTest)
#include "SpokenAnswersAudioTest.moc"
