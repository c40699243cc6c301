// The voice engine's hearing: our FFT against a direct DFT, the spectrum
// analyser against its numbers and against an independent numpy reading,
// the stereo cues, the sample ring's windows, and the voice follower's
// floors, stillness, pan spring and spin.
#include "Tidemark/SpectrumAnalyser.h"
#include "Tidemark/Stereo.h"
#include "Tidemark/VoiceFollower.h"
#include "Tidemark/VoiceMeter.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <complex>
#include <numbers>

using namespace Tidemark;

namespace {

constexpr double pi = std::numbers::pi;

std::vector<float> sine(std::size_t n, double cyclesPerBlock, double amplitude, double phase = 0)
{
    std::vector<float> block(n);
    for (std::size_t j = 0; j < n; ++j)
        block[j] = float(amplitude * std::sin(2 * pi * cyclesPerBlock * double(j) / double(n) + phase));
    return block;
}

std::vector<float> noise(std::size_t n, quint32 seed, double amplitude = 0.5)
{
    QRandomGenerator random(seed);
    std::vector<float> block(n);
    for (float &s : block)
        s = float(amplitude * (2 * random.generateDouble() - 1));
    return block;
}

FollowerConfig config(bool processing = false, std::optional<double> direction = std::nullopt)
{
    return FollowerConfig{0.85, 0.04, 0.06, 0.32, 0.1, 4, 0.4, 1.2, processing, direction, 1.0};
}

MeterReading readingOf(std::vector<float> spectrum, double rms = 0.1)
{
    return MeterReading{rms, std::move(spectrum), 46.875};
}

} // namespace

class TidemarkAudioTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fftAgreesWithADirectDft_data()
    {
        QTest::addColumn<int>("size");
        for (int n : {2, 4, 16, 128, 1024})
            QTest::addRow("%d", n) << n;
    }
    void fftAgreesWithADirectDft()
    {
        QFETCH(int, size);
        const RealFft fft{std::size_t(size)};
        QRandomGenerator random{quint32(size)};
        for (int block = 0; block < 3; ++block) {
            std::vector<double> x(static_cast<std::size_t>(size));
            for (double &s : x)
                s = 2 * random.generateDouble() - 1;
            std::vector<std::complex<double>> bins(static_cast<std::size_t>(size / 2));
            fft.forward(x, bins);
            for (int k = 0; k < size / 2; ++k) {
                std::complex<long double> direct = 0;
                for (int n = 0; n < size; ++n)
                    direct += std::polar(static_cast<long double>(x[std::size_t(n)]),
                                         -2 * std::numbers::pi_v<long double> * k * n / size);
                QVERIFY2(std::abs(std::complex<double>(double(direct.real()), double(direct.imag())) - bins[std::size_t(k)])
                             < 1e-10 * size,
                         qPrintable(QStringLiteral("bin %1").arg(k)));
            }
        }
    }

    void aBlockOfZeros()
    {
        SpectrumAnalyser analyser(1024);
        const MeterReading reading = analyser.analyse(std::vector<float>(1024, 0.0f), 48000);
        QCOMPARE(reading.rms, 0.0);
        QCOMPARE(reading.spectrum.size(), std::size_t(512));
        for (const float v : reading.spectrum)
            QCOMPARE(v, 0.0f);
        QCOMPARE(reading.binWidth, 46.875);
        QCOMPARE(analyser.analyse(std::vector<float>(1024, 0.0f), 44100).binWidth, 43.06640625);
    }

    void aToneThenSilence()
    {
        SpectrumAnalyser analyser(1024);
        // Full scale, centred on bin 64 (3000 Hz at 48 kHz).
        const MeterReading tone = analyser.analyse(sine(1024, 64, 1.0), 48000);
        QCOMPARE(tone.spectrum[64], 1.0f);
        QVERIFY(std::abs(tone.rms - std::sqrt(0.5)) < 1e-6);
        QVERIFY(tone.spectrum[20] < 0.5f); // far from the tone: the window's side lobes only

        // Every call halves the smoothed magnitude: 20 log10(2) / 70 a step
        // once it is below -30 dB.
        std::vector<float> seen;
        for (int call = 0; call < 12; ++call)
            seen.push_back(analyser.analyse(std::vector<float>(1024, 0.0f), 48000).spectrum[64]);
        int measured = 0;
        for (std::size_t i = 1; i < seen.size(); ++i) {
            if (seen[i - 1] < 1 && seen[i] > 0) {
                QVERIFY2(std::abs((seen[i - 1] - seen[i]) - 20 * std::log10(2.0) / 70) < 1e-5,
                         qPrintable(QStringLiteral("%1 -> %2").arg(seen[i - 1]).arg(seen[i])));
                ++measured;
            }
        }
        QVERIFY(measured >= 5);
    }

    void theSpectrumAgreesWithNumpy()
    {
        // Two tones off the bin centres over a little noise, at 44.1 kHz.
        std::vector<float> block(1024);
        const std::vector<float> hiss = noise(1024, 7, 0.01);
        for (std::size_t j = 0; j < block.size(); ++j)
            block[j] = float(0.4 * std::sin(2 * pi * 440.0 * double(j) / 44100) + 0.1 * std::sin(2 * pi * 5123.4 * double(j) / 44100 + 1))
                       + hiss[j];
        QJsonArray samples;
        for (const float s : block)
            samples.append(double(s));

        const QString script = QDir(qEnvironmentVariable("TESSALINE_SOURCE_DIR"))
                                   .filePath(QStringLiteral("Tests/Support/Tidemark/spectrum_reference.py"));
        QProcess process;
        process.start(qEnvironmentVariable("TESSALINE_PYTHON", QStringLiteral("/usr/bin/python3")), {script});
        QVERIFY(process.waitForStarted(30000));
        process.write(QJsonDocument(QJsonObject{{QStringLiteral("samples"), samples}, {QStringLiteral("rate"), 44100}}).toJson());
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(60000));
        QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
        const QJsonObject reference = QJsonDocument::fromJson(process.readAllStandardOutput()).object();

        SpectrumAnalyser analyser(1024);
        const MeterReading ours = analyser.analyse(block, 44100);
        QVERIFY(std::abs(ours.rms - reference.value(QStringLiteral("rms")).toDouble()) < 1e-6);
        QCOMPARE(ours.binWidth, reference.value(QStringLiteral("binWidth")).toDouble());
        const QJsonArray theirs = reference.value(QStringLiteral("spectrum")).toArray();
        QCOMPARE(theirs.size(), qsizetype(512));
        int lit = 0;
        for (qsizetype k = 0; k < theirs.size(); ++k) {
            QVERIFY2(std::abs(double(ours.spectrum[std::size_t(k)]) - theirs[k].toDouble()) < 1e-5,
                     qPrintable(QStringLiteral("bin %1: %2 vs %3").arg(k).arg(ours.spectrum[std::size_t(k)]).arg(theirs[k].toDouble())));
            lit += theirs[k].toDouble() > 0.5 ? 1 : 0;
        }
        QVERIFY(lit > 3);
    }

    void stereoCuesOfSilence()
    {
        SpectrumAnalyser analyser(1024);
        const std::vector<float> quiet(1024, 0.0f);
        const StereoFrame frame = analyser.stereoFrame(quiet, quiet, 48000);
        QCOMPARE(frame.cues, (DirectionCues{0, 0}));
        QCOMPARE(frame.features, std::vector<double>(25, 0.0));
        QCOMPARE(frame.power, -240.0);
        QCOMPARE(frame.bandPower.size(), std::size_t(13));
        for (const double p : frame.bandPower)
            QVERIFY(std::abs(p - 10 * std::log10(2e-24)) < 1e-9);
        QCOMPARE(frame.coherence, std::vector<double>(13, 0.0));
    }

    void stereoCuesOfMatchingChannels()
    {
        SpectrumAnalyser analyser(1024);
        const std::vector<float> left = noise(1024, 11);
        const StereoFrame same = analyser.stereoFrame(left, left, 48000);
        QVERIFY(std::abs(same.cues.level) < 1e-9 && std::abs(same.cues.phase) < 1e-9);
        for (std::size_t b = 0; b < 13; ++b) {
            QVERIFY(std::abs(same.features[b]) < 1e-9);
            QVERIFY(std::abs(same.coherence[b] - 1) < 1e-9);
        }
        for (std::size_t p = 0; p < 6; ++p) {
            QVERIFY(std::abs(same.features[13 + 2 * p] - 1) < 1e-9);
            QVERIFY(std::abs(same.features[14 + 2 * p]) < 1e-9);
        }

        // The right channel at half the level: -6.02 dB everywhere.
        std::vector<float> right = left;
        for (float &s : right)
            s *= 0.5f;
        const StereoFrame quieter = analyser.stereoFrame(left, right, 48000);
        const double expected = 20 * std::log10(0.5);
        QVERIFY(std::abs(quieter.cues.level - expected) < 1e-6);
        for (std::size_t b = 0; b < 13; ++b)
            QVERIFY(std::abs(quieter.features[b] - expected) < 1e-6);
    }

    void mirroringSwapsTheChannels()
    {
        SpectrumAnalyser analyser(1024);
        const std::vector<float> left = noise(1024, 3);
        std::vector<float> right = noise(1024, 5, 0.2);
        for (std::size_t j = 1; j < right.size(); ++j)
            right[j] += 0.7f * left[j - 1]; // the right hears the left a sample late
        const StereoFrame frame = analyser.stereoFrame(left, right, 48000);
        QVERIFY(std::abs(frame.cues.phase) > 1);
        StereoFrame twice = frame;
        twice.mirror();
        twice.mirror();
        QCOMPARE(twice, frame);
        StereoFrame mirrored = frame;
        mirrored.mirror();
        const StereoFrame swapped = analyser.stereoFrame(right, left, 48000);
        QVERIFY(std::abs(mirrored.cues.level - swapped.cues.level) < 1e-9);
        QVERIFY(std::abs(mirrored.cues.phase - swapped.cues.phase) < 1e-9);
        for (std::size_t i = 0; i < 25; ++i)
            QVERIFY2(std::abs(mirrored.features[i] - swapped.features[i]) < 1e-9, qPrintable(QString::number(i)));
        QCOMPARE(mirrored.power, frame.power);
        QCOMPARE(mirrored.coherence, frame.coherence);
    }

    void directionCuesAsJson()
    {
        const DirectionCues cues{-3.5, 42};
        const QByteArray text = QJsonDocument(cues.toJson()).toJson(QJsonDocument::Compact);
        QCOMPARE(text, QByteArray(R"({"level":-3.5,"phase":42})"));
        QCOMPARE(DirectionCues::fromJson(cues.toJson()).value(), cues);
        QJsonObject extra = cues.toJson();
        extra.insert(QStringLiteral("power"), 1);
        QCOMPARE(DirectionCues::fromJson(extra).value(), cues);
        QVERIFY(!DirectionCues::fromJson(QJsonObject{{QStringLiteral("level"), 1}}).has_value());
        QVERIFY(!DirectionCues::fromJson(QJsonObject{{QStringLiteral("level"), 1}, {QStringLiteral("phase"), QStringLiteral("2")}})
                     .has_value());
    }

    void aRingKeepsTheNewestSamples()
    {
        SampleRing ring(8);
        ring.setRate(100);
        std::vector<float> block(20);
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = float(i);
        ring.write(block.data(), block.size());
        QCOMPARE(ring.total(), std::int64_t(20));
        QCOMPARE(ring.filled(), std::size_t(8));
        QCOMPARE(ring.latest(std::size_t(100)).samples, (std::vector<float>{12, 13, 14, 15, 16, 17, 18, 19}));
        const float more[3] = {20, 21, 22};
        ring.write(more, 3);
        QCOMPARE(ring.latest(std::size_t(4)).samples, (std::vector<float>{19, 20, 21, 22}));

        // Windows ending at an absolute sample number.
        QCOMPARE(ring.latest(3, 21).value(), (std::vector<float>{18, 19, 20}));
        QVERIFY(!ring.latest(3, 24).has_value());  // newer than the ring's total
        QVERIFY(!ring.latest(3, 17).has_value());  // older than it still holds
        QCOMPARE(ring.latest(3, 18).value(), (std::vector<float>{15, 16, 17}));
        QVERIFY(!ring.latest(0, 22).has_value());

        // Durations.
        QCOMPARE(ring.latest(0.05).samples.size(), std::size_t(5));
        QCOMPARE(ring.latest(0.0).samples.size(), std::size_t(0));
        QCOMPARE(ring.latest(0.0).sampleRate, 100.0);
        QVERIFY(ring.latest(-1.0).samples.empty());
        QVERIFY(ring.latest(std::nan("")).samples.empty());
        ring.reset();
        QCOMPARE(ring.total(), std::int64_t(0));
        QVERIFY(ring.latest(std::size_t(4)).samples.empty());
        QCOMPARE(ring.latest(std::size_t(4)).sampleRate, 100.0);

        // A block larger than a full-sized ring.
        SampleRing big(VoiceMeter::ringCapacity);
        std::vector<float> huge(VoiceMeter::ringCapacity + 1000);
        for (std::size_t i = 0; i < huge.size(); ++i)
            huge[i] = float(i % 4096);
        big.write(huge.data(), huge.size());
        QCOMPARE(big.total(), std::int64_t(huge.size()));
        const auto newest = big.latest(VoiceMeter::ringCapacity).samples;
        QCOMPARE(newest.size(), VoiceMeter::ringCapacity);
        QCOMPARE(newest.front(), huge[1000]);
        QCOMPARE(newest.back(), huge.back());
    }

    void theFirstReadingLearnsTheFloors()
    {
        VoiceFollower follower;
        std::vector<float> spectrum(512);
        for (std::size_t k = 0; k < spectrum.size(); ++k)
            spectrum[k] = float(0.2 + 0.5 * std::sin(double(k) / 13) * std::sin(double(k) / 13));
        follower.read(readingOf(spectrum, 0.1), 0.85, 1.0 / 60);
        QVERIFY(std::abs(follower.rawLevel() - 0.1 * 5 * 0.85) < 1e-12);
        for (const double b : follower.rawBands())
            QCOMPARE(b, 0.0);
        for (const double s : follower.rawSpectrum())
            QCOMPARE(s, 0.0);

        // Something louder is then measured against the learnt floor.
        std::vector<float> louder = spectrum;
        for (float &v : louder)
            v = std::min(1.0f, v + 0.3f);
        follower.read(readingOf(louder, 0.2), 0.85, 1.0 / 60);
        for (const double b : follower.rawBands())
            QVERIFY(b > 0.3);
        // A reading with too few bins for the upper bands does not fail.
        follower.read(MeterReading{0.1, std::vector<float>(8, 0.5f), 46.875}, 0.85, 1.0 / 60);
        QVERIFY(std::isfinite(follower.rawSpectrum()[15]));
    }

    void aPlainLevelIsClampedBeforeTheGain()
    {
        VoiceFollower follower;
        follower.readLevel(2, 0.85);
        QCOMPARE(follower.rawLevel(), 0.85);
        QCOMPARE(follower.rawBands()[0], 0.85);
        follower.readLevel(-1, 0.85);
        QCOMPARE(follower.rawLevel(), 0.0);
        follower.readSilence();
        QCOMPARE(follower.rawLevel(), 0.0);
    }

    void stillHoldsTheClocks()
    {
        VoiceFollower follower;
        for (int i = 0; i < 30; ++i) {
            follower.readLevel(0.6, 0.85);
            follower.step(1.0 / 60, config(), false);
        }
        const double clock = follower.clock(), t = follower.t(), drive = follower.drive();
        const VoiceInput moving = follower.step(0, config(), false);
        VoiceInput held;
        for (int i = 0; i < 30; ++i) {
            follower.readLevel(0.6, 0.85);
            held = follower.step(1.0 / 60, config(), true);
        }
        QCOMPARE(follower.clock(), clock);
        QCOMPARE(follower.t(), t);
        QCOMPARE(follower.drive(), drive);
        QCOMPARE(held.spin, moving.spin);
        // Silence settles at the idle lift with the breath held at a half.
        for (int i = 0; i < 600; ++i) {
            follower.readSilence();
            held = follower.step(1.0 / 60, config(), true);
        }
        QVERIFY(std::abs(held.level - 0.5 * 0.1) < 1e-3);
    }

    void thePanSpringsTowardTheVoiceAndBack()
    {
        VoiceFollower follower;
        VoiceInput out;
        for (int i = 0; i < 120; ++i) {
            follower.readLevel(0.8, 0.85);
            out = follower.step(1.0 / 60, config(false, 1.0), false);
        }
        QVERIFY(follower.heard() > 0.06);
        QVERIFY2(out.pan > 0.6 && out.pan <= 1.001, qPrintable(QString::number(out.pan)));
        // While thinking the target is the middle, whatever the direction.
        for (int i = 0; i < 240; ++i) {
            follower.readLevel(0.8, 0.85);
            out = follower.step(1.0 / 60, config(true, 1.0), false);
        }
        QVERIFY2(std::abs(out.pan) < 0.05, qPrintable(QString::number(out.pan)));
        // A direction far outside -1 … 1 is the side itself.
        for (int i = 0; i < 240; ++i) {
            follower.readLevel(0.8, 0.85);
            out = follower.step(1.0 / 60, config(false, -7.0), false);
        }
        QVERIFY(out.pan < -0.9 && out.pan >= -1.001);
        // Without a direction it springs back.
        for (int i = 0; i < 240; ++i) {
            follower.readLevel(0.8, 0.85);
            out = follower.step(1.0 / 60, config(false, std::nullopt), false);
        }
        QVERIFY(std::abs(out.pan) < 0.05);
    }

    void thinkingSpinsAndThenEasesToAWholeTurn()
    {
        VoiceFollower follower;
        VoiceInput out;
        for (int i = 0; i < 180; ++i) {
            follower.readSilence();
            out = follower.step(1.0 / 60, config(true), false);
        }
        QVERIFY(out.processing > 0.99);
        const double before = out.spin;
        follower.readSilence();
        out = follower.step(0.01, config(true), false);
        QVERIFY(std::abs((out.spin - before) / 0.01 - 2.1 * 1.2 * out.processing) < 0.05);
        for (int i = 0; i < 60 * 60; ++i) {
            follower.readSilence();
            out = follower.step(1.0 / 60, config(false), false);
        }
        const double turns = out.spin / (2 * pi);
        QVERIFY2(std::abs(turns - std::round(turns)) < 1e-3, qPrintable(QString::number(turns)));
        QVERIFY(out.processing < 0.01);
    }
};

QTEST_MAIN(TidemarkAudioTest)
#include "TidemarkAudioTest.moc"
