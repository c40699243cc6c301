// The microphone meter: against a private PulseAudio daemon, a stereo tone
// played into a pipe source reaches both rings at its level, the stereo
// frame hears which side is louder, and a handler that removes itself is
// not called again; over a scripted sound server, the consent, the input's
// format and the server's failures, a mono input and the first readings.
#include "FakePrivacyAccess.h"
#include "PrivatePulseAudio.h"
#include "ScriptedAudioCapture.h"

#include "Platform/Linux/PulseAudioCapture.h"
#include "Tidemark/VoiceMeter.h"

#include <QCoroTask>
#include <QTest>

#include <atomic>
#include <cmath>
#include <numbers>

using namespace Tidemark;
using Tessaline::Platform::AudioCaptureError;
using Tessaline::Platform::PrivacyAccess;
using Tessaline::Testing::FakePrivacyAccess;
using Tessaline::Testing::PrivatePulseAudio;
using Tessaline::Testing::ScriptedAudioCapture;

namespace {

double rms(const std::vector<float> &samples)
{
    double squares = 0;
    for (const float s : samples)
        squares += double(s) * double(s);
    return samples.empty() ? 0 : std::sqrt(squares / double(samples.size()));
}

// Interleaved left and right sines of one frequency.
std::vector<float> stereoTone(double seconds, double frequency, double left, double right, int rate = 48000)
{
    const auto frames = std::size_t(seconds * rate);
    std::vector<float> samples(2 * frames);
    for (std::size_t f = 0; f < frames; ++f) {
        const double s = std::sin(2 * std::numbers::pi * frequency * double(f) / rate);
        samples[2 * f] = float(left * s);
        samples[2 * f + 1] = float(right * s);
    }
    return samples;
}

struct Granted
{
    FakePrivacyAccess privacy;
    Granted() { privacy.answers.insert(PrivacyAccess::Kind::microphone, true); }
};

bool isMeterError(const std::expected<void, VoiceMeter::StartError> &result, VoiceMeter::MeterError error)
{
    return !result && std::holds_alternative<VoiceMeter::MeterError>(result.error())
           && std::get<VoiceMeter::MeterError>(result.error()) == error;
}

} // namespace

class VoiceMeterTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aStereoToneReachesBothRings()
    {
        PrivatePulseAudio pulse({{QStringLiteral("stereo_mic"), QString(), 48000, 2}});
        QVERIFY2(pulse.isRunning(), qPrintable(pulse.problem()));
        QVERIFY(pulse.setDefaultSource(QStringLiteral("stereo_mic")));
        Granted consent;
        auto capture = std::make_shared<Tessaline::Platform::PulseAudioCapture>(
            std::make_shared<Tessaline::Platform::PulseAudioContext>());
        VoiceMeter meter(capture, consent.privacy);

        std::atomic<int> blocks = 0, once = 0;
        std::atomic<int> shape = 0;
        meter.addBufferHandler([&](const MeterBuffer &buffer) {
            ++blocks;
            shape = int(buffer.frames()) * 10 + buffer.channels;
        });
        QUuid self;
        self = meter.addBufferHandler([&](const MeterBuffer &) {
            ++once;
            meter.removeBufferHandler(self);
        });

        const auto started = QCoro::waitFor(meter.start(true));
        QVERIFY(started.has_value());
        QVERIFY(meter.isRunning());
        QVERIFY(meter.isStereo());
        QCOMPARE(consent.privacy.requested, QList<PrivacyAccess::Kind>{PrivacyAccess::Kind::microphone});
        // A second start while running returns at once.
        QVERIFY(QCoro::waitFor(meter.start(false)).has_value());

        // The right channel at half the left's level, in the voice band the
        // level cue listens to.
        pulse.play(QStringLiteral("stereo_mic"), stereoTone(1.5, 1500, 0.5, 0.25));
        QTRY_VERIFY_WITH_TIMEOUT(rms(meter.recentStereo(0.25).left) > 0.34, 20000);
        const VoiceMeter::StereoWindow window = meter.recentStereo(0.25);
        QCOMPARE(window.sampleRate, 48000.0);
        QCOMPARE(window.left.size(), std::size_t(12000));
        QCOMPARE(window.right.size(), window.left.size());
        QVERIFY2(std::abs(rms(window.left) - 0.5 / std::sqrt(2.0)) < 0.01, qPrintable(QString::number(rms(window.left))));
        QVERIFY2(std::abs(rms(window.right) - 0.25 / std::sqrt(2.0)) < 0.01, qPrintable(QString::number(rms(window.right))));
        QVERIFY(std::abs(meter.currentRMS() - 0.5 / std::sqrt(2.0)) < 0.01);
        const std::optional<MeterReading> reading = meter.read();
        QVERIFY(reading);
        QVERIFY(std::abs(reading->rms - 0.5 / std::sqrt(2.0)) < 0.01);
        QCOMPARE(reading->spectrum[32], 1.0f); // 1500 Hz is bin 32
        const std::optional<StereoFrame> frame = meter.stereoFrame();
        QVERIFY(frame);
        QVERIFY2(std::abs(frame->cues.level - 20 * std::log10(0.5)) < 0.2, qPrintable(QString::number(frame->cues.level)));

        // Blocks of 1024 stereo frames; the handler that removed itself
        // inside its own callback got just the one.
        QTRY_VERIFY(blocks >= 20);
        QCOMPARE(shape.load(), 1024 * 10 + 2);
        QCOMPARE(once.load(), 1);

        pulse.finishPlaying();
        meter.stop();
        QVERIFY(!meter.isRunning() && !meter.isStereo());
        QVERIFY(!meter.read());
        QVERIFY(meter.recentSamples(1).samples.empty());
        QCOMPARE(meter.recentSamples(1).sampleRate, 48000.0);
        QVERIFY(!meter.stereoFrame());
    }

    void consentAndTheInput_data()
    {
        QTest::addColumn<bool>("consent");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<bool>("hasDefault");
        QTest::addColumn<int>("expected"); // -1 runs
        QTest::newRow("refused") << false << 48000 << 1 << true << int(VoiceMeter::MeterError::permissionDenied);
        QTest::newRow("no default input") << true << 48000 << 1 << false << int(VoiceMeter::MeterError::noInput);
        QTest::newRow("no rate") << true << 0 << 1 << true << int(VoiceMeter::MeterError::noInput);
        QTest::newRow("no channels") << true << 44100 << 0 << true << int(VoiceMeter::MeterError::noInput);
        QTest::newRow("mono") << true << 44100 << 1 << true << -1;
        QTest::newRow("six channels, two metered") << true << 44100 << 6 << true << -1;
    }
    void consentAndTheInput()
    {
        QFETCH(bool, consent);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(bool, hasDefault);
        QFETCH(int, expected);
        FakePrivacyAccess privacy;
        privacy.answers.insert(PrivacyAccess::Kind::microphone, consent);
        auto capture = std::make_shared<ScriptedAudioCapture>();
        capture->route = ScriptedAudioCapture::microphone(rate, channels);
        if (!hasDefault)
            capture->route->defaultSource.clear();
        VoiceMeter meter(capture, privacy);
        const auto result = QCoro::waitFor(meter.start());
        if (expected >= 0) {
            QVERIFY(isMeterError(result, VoiceMeter::MeterError(expected)));
            QVERIFY(!meter.isRunning());
            QCOMPARE(capture->recordings, 0);
            return;
        }
        QVERIFY(result.has_value());
        QCOMPARE(capture->lastChannels, std::min(channels, 2));
        QCOMPARE(meter.isStereo(), channels > 1);
    }

    void theServersFailures()
    {
        Granted consent;
        auto capture = std::make_shared<ScriptedAudioCapture>();
        // Refused by the server: the microphone is not Tessaline's to use.
        capture->recordFailure = AudioCaptureError{AudioCaptureError::Kind::connectFailed, 1, true};
        VoiceMeter meter(capture, consent.privacy);
        QVERIFY(isMeterError(QCoro::waitFor(meter.start()), VoiceMeter::MeterError::permissionDenied));
        // Any other failure comes back as the server gave it.
        capture->recordFailure = AudioCaptureError{AudioCaptureError::Kind::startFailed, 17, false};
        const auto failed = QCoro::waitFor(meter.start());
        QVERIFY(!failed && std::holds_alternative<AudioCaptureError>(failed.error()));
        QCOMPARE(std::get<AudioCaptureError>(failed.error()).code, 17);
        capture->route = std::unexpected(AudioCaptureError{AudioCaptureError::Kind::noServer, 6, false});
        const auto noServer = QCoro::waitFor(meter.start());
        QVERIFY(!noServer && std::get<AudioCaptureError>(noServer.error()).kind == AudioCaptureError::Kind::noServer);
        QVERIFY(!meter.isRunning());
    }

    void aMonoInputFillsBothRingsAlike()
    {
        Granted consent;
        auto capture = std::make_shared<ScriptedAudioCapture>();
        VoiceMeter meter(capture, consent.privacy);
        QVERIFY(QCoro::waitFor(meter.start(true)).has_value());
        QVERIFY(!meter.isStereo());
        std::vector<float> block(600);
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = float(std::sin(double(i) / 7)) * 0.3f;
        capture->deliver(block);
        // Fewer than 1024 samples: no reading yet, but a level.
        QVERIFY(!meter.read());
        QCOMPARE(meter.update(), 0.0);
        QVERIFY(std::abs(meter.currentRMS() - rms(block)) < 1e-6);
        capture->deliver(block);
        QVERIFY(meter.read());
        const VoiceMeter::StereoWindow window = meter.recentStereo(0.02);
        QCOMPARE(window.left.size(), std::size_t(960));
        QCOMPARE(window.left, window.right);
        QVERIFY(!meter.stereoFrame());
        meter.stop();
        QVERIFY(!capture->isRecording());
        // It starts again.
        QVERIFY(QCoro::waitFor(meter.start()).has_value());
        QVERIFY(meter.isRunning());
        QVERIFY(!meter.read());
    }

    void aStopWhileStartingMetersNothing()
    {
        Granted consent;
        auto capture = std::make_shared<ScriptedAudioCapture>();
        VoiceMeter meter(capture, consent.privacy);
        auto start = meter.start();
        meter.stop();
        QVERIFY(QCoro::waitFor(std::move(start)).has_value());
        QVERIFY(!meter.isRunning());
        QVERIFY(!capture->isRecording());
    }
};

QTEST_MAIN(VoiceMeterTest)
#include "VoiceMeterTest.moc"
