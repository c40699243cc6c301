#include "PrivatePulseAudio.h"
#include "SpeechFixtures.h"

#include "Platform/Linux/PulseAudioCapture.h"
#include "Tessaline/Speech/MicrophoneCaptureDriver.h"
#include "Tessaline/Speech/SpeechAudioCapture.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Core/PreferencesStore.h"
#include "Tessaline/Settings/SettingsStore.h"

#include <QSignalSpy>
#include <QTest>

#include <mutex>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

// A level that only speech reaches here; the padding is digital silence.
constexpr double voiceLevel = 0.02;

struct ChunkLog : std::enable_shared_from_this<ChunkLog>
{
    std::mutex mutex;
    std::vector<SpeechAudioChunk> chunks;

    SpeechCaptureTap tap()
    {
        return [self = shared_from_this()](const SpeechAudioChunk &chunk) {
            const std::lock_guard lock(self->mutex);
            self->chunks.push_back(chunk);
        };
    }
    std::vector<SpeechAudioChunk> received()
    {
        const std::lock_guard lock(mutex);
        return chunks;
    }
    double loudest()
    {
        double level = 0;
        for (const SpeechAudioChunk &chunk : received())
            level = std::max(level, rootMeanSquare(chunk.samples));
        return level;
    }
};

// The application's capture as the speech service builds it, over the
// platform's PulseAudio context.
struct Microphone
{
    explicit Microphone(Preferences &defaults)
        : platform(std::make_shared<Platform::PulseAudioContext>()),
          capture(std::make_shared<MicrophoneCaptureDriver>(platform, defaults))
    {
    }
    Platform::PulseAudioCapture platform;
    SpeechAudioCapture capture;
};

std::unique_ptr<Preferences> makeDefaults()
{
    auto defaults = std::make_unique<Preferences>(std::make_shared<MemoryPreferencesStore>(),
                                                  QStringLiteral("com.marrowfinches.tessaline"));
    DefaultsKey::registerDefaults(*defaults);
    return defaults;
}

} // namespace

class MicrophoneCaptureTest : public QObject
{
    Q_OBJECT
private:
    AudioClip m_speech;

private Q_SLOTS:
    void initTestCase()
    {
        auto speech = speak(QStringLiteral("what is the weather like in paris tomorrow"), QStringLiteral("slt"), 48000,
                            0.5, scratchFolder());
        QVERIFY(speech);
        m_speech = std::move(*speech);
    }

    // Speech spoken into the microphone arrives through the real driver as
    // 100 ms chunks of mono float at the device's rate, in order, and its
    // level shows the speech against the silence around it.
    void speechArrivesInChunks()
    {
        PrivatePulseAudio pulse({{QStringLiteral("internal_mic"), QStringLiteral("device.form_factor=internal"), 48000}});
        QVERIFY2(pulse.isRunning(), qPrintable(pulse.problem()));
        QVERIFY(pulse.setDefaultSource(QStringLiteral("internal_mic")));
        const auto defaults = makeDefaults();
        Microphone microphone(*defaults);
        const auto log = std::make_shared<ChunkLog>();
        QCOMPARE(QCoro::waitFor(microphone.capture.start(log->tap())), SpeechCaptureResult::started());

        pulse.play(QStringLiteral("internal_mic"), m_speech.samples);
        const std::size_t expected = m_speech.samples.size() / 4800;
        QTRY_VERIFY_WITH_TIMEOUT(log->received().size() >= expected, 20000);
        microphone.capture.stop();

        const std::vector<SpeechAudioChunk> chunks = log->received();
        std::int64_t previous = -1;
        for (std::size_t k = 0; k < chunks.size(); ++k) {
            QCOMPARE(chunks[k].samples.size(), std::size_t(4800));
            QCOMPARE(chunks[k].time.sampleRate, 48000.0);
            // Stamped with the read its first frame came in.
            QVERIFY(chunks[k].time.sampleTime <= std::int64_t(k * 4800));
            QVERIFY(chunks[k].time.sampleTime > previous);
            previous = chunks[k].time.sampleTime;
        }
        // The samples are the spoken ones, frame for frame (16-bit in the pipe).
        for (std::size_t i = 0; i < expected * 4800; i += 997)
            QVERIFY(std::abs(chunks[i / 4800].samples[i % 4800] - m_speech.samples[i]) < 1e-3f);
        QVERIFY(rootMeanSquare(chunks.front().samples) < 1e-3);
        QVERIFY(log->loudest() > voiceLevel);
    }

    // A Bluetooth headset as the default input, beside a built-in
    // microphone: with the preference on the capture records from the
    // built-in one, with it off from the headset. Only the expected device
    // hears the speech.
    void microphoneFollowsThePreference_data()
    {
        QTest::addColumn<bool>("preferBuiltIn");
        QTest::addColumn<QString>("heard");
        QTest::newRow("built-in preferred") << true << "internal_mic";
        QTest::newRow("preference off: the default") << false << "headset";
    }
    void microphoneFollowsThePreference()
    {
        QFETCH(bool, preferBuiltIn);
        QFETCH(QString, heard);
        PrivatePulseAudio pulse({{QStringLiteral("headset"), QStringLiteral("device.bus=bluetooth"), 16000},
                                 {QStringLiteral("internal_mic"), QStringLiteral("device.form_factor=internal"), 48000}});
        QVERIFY2(pulse.isRunning(), qPrintable(pulse.problem()));
        QVERIFY(pulse.setDefaultSource(QStringLiteral("headset")));
        const auto defaults = makeDefaults();
        Microphone microphone(*defaults);
        if (!preferBuiltIn) {
            QSignalSpy changed(defaults.get(), &Preferences::changed);
            defaults->setBool(DefaultsKey::preferBuiltInMicrophone, false);
            QVERIFY(changed.wait());
        }
        const auto log = std::make_shared<ChunkLog>();
        QCOMPARE(QCoro::waitFor(microphone.capture.start(log->tap())), SpeechCaptureResult::started());

        const int rate = heard == QLatin1String("headset") ? 16000 : 48000;
        const auto speech = speak(QStringLiteral("hello there"), QStringLiteral("rms"), rate, 0.2, scratchFolder());
        QVERIFY(speech);
        pulse.play(heard, speech->samples);
        QTRY_VERIFY_WITH_TIMEOUT(log->loudest() > voiceLevel, 20000);
        QCOMPARE(log->received().front().time.sampleRate, double(rate));
        microphone.capture.stop();
    }

    void noSoundServer()
    {
        qputenv("PULSE_SERVER", ("unix:" + scratchFolder() + "/no-such-server").toUtf8());
        const auto defaults = makeDefaults();
        Microphone microphone(*defaults);
        const auto log = std::make_shared<ChunkLog>();
        QCOMPARE(QCoro::waitFor(microphone.capture.start(log->tap())),
                 SpeechCaptureResult::failed(QStringLiteral("No audio input component")));
        qunsetenv("PULSE_SERVER");
    }
};

QTEST_GUILESS_MAIN(MicrophoneCaptureTest)
#include "MicrophoneCaptureTest.moc"
