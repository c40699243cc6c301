// The arrival chime: its WAV bytes, a new play stopping the one before and
// each clean-up leaving a later play alone (on a virtual output device the
// test moves), and the chime heard at a private PulseAudio daemon's null
// sink.
#include "ManualClock.h"
#include "PrivatePulseAudio.h"
#include "VirtualAudioOutput.h"

#include "Platform/Linux/PulseAudioOutput.h"
#include "Tessaline/Features/Proactive/ProactiveArrivalChime.h"

#include <QTest>
#include <QtEndian>

using namespace Tessaline;
using namespace Tessaline::Testing;
using namespace std::chrono_literals;

namespace {

quint32 u32(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

quint16 u16(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

} // namespace

class ProactiveArrivalChimeTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theWavHoldsTheTwoNotes()
    {
        const QByteArray wav = ProactiveArrivalChime::audio();
        QCOMPARE(wav.size(), 57374);
        QCOMPARE(wav.left(4), QByteArray("RIFF"));
        QCOMPARE(u32(wav, 4), 57366u);
        QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
        QCOMPARE(u32(wav, 16), 16u);
        QCOMPARE(u16(wav, 20), 1u);
        QCOMPARE(u16(wav, 22), 1u);
        QCOMPARE(u32(wav, 24), 44100u);
        QCOMPARE(u32(wav, 28), 88200u);
        QCOMPARE(u16(wav, 32), 2u);
        QCOMPARE(u16(wav, 34), 16u);
        QCOMPARE(wav.mid(36, 4), QByteArray("data"));
        QCOMPARE(u32(wav, 40), 57330u);

        const std::vector<std::int16_t> samples = ProactiveArrivalChime::makeSamples();
        QCOMPARE(samples.size(), std::size_t(28665));
        QCOMPARE(samples.front(), std::int16_t(0));
        QCOMPARE(samples.back(), std::int16_t(0));
        QCOMPARE(qint16(u16(wav, 44 + 2 * 1000)), samples[1000]);
        // 5 ms in, the first note (659.25 Hz) has risen; sample 221 is
        // 0.5 × (5.01 ms / 9 ms) × e^(−5.01/85) × (sin θ + 0.12 sin 2θ +
        // 0.03 sin 3θ) / 1.15 of full scale.
        const double t = 221.0 / 44100;
        const double theta = 2 * 3.14159265358979 * 659.25 * t;
        const double expected = 0.5 * (t / 0.009) * std::exp(-t / 0.085)
                                * (std::sin(theta) + 0.12 * std::sin(2 * theta) + 0.03 * std::sin(3 * theta)) / 1.15;
        QVERIFY2(std::abs(samples[221] - std::trunc(expected * 32767)) <= 1, qPrintable(QString::number(samples[221])));
        // Never louder than half of full scale.
        const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
        QVERIFY(*high < 16384 && *low > -16384 && *high > 8000);
    }

    void aNewPlayStopsTheOneBeforeAndCleanUpsKeepToTheirOwn()
    {
        ManualClock clock;
        VirtualAudioOutput output;
        ProactiveArrivalChime chime(clock, output);
        chime.play();
        chime.settled().waitForFinished();
        QCOMPARE(output.opens(), 1);
        QCOMPARE(output.last().format.volume, 0.28);
        QCOMPARE(output.last().format.sampleRate, 44100);
        QCOMPARE(output.last().written.size(), std::size_t(28665));

        clock.advance(300ms);
        chime.play();
        chime.settled().waitForFinished();
        QCOMPARE(output.opens(), 2);
        QCOMPARE(output.openStreams(), 1);
        QVERIFY(!output.streams().first().open);

        // The first play's clean-up leaves the second sounding.
        clock.advance(600ms);
        chime.settled().waitForFinished();
        QCOMPARE(output.openStreams(), 1);
        clock.advance(300ms);
        chime.settled().waitForFinished();
        QCOMPARE(output.openStreams(), 0);
    }

    void withoutASoundServerNothingPlays()
    {
        ManualClock clock;
        VirtualAudioOutput output;
        output.failOpens({Platform::AudioOutputError{Platform::AudioOutputError::Kind::noServer, 0},
                          Platform::AudioOutputError{Platform::AudioOutputError::Kind::noServer, 0}});
        ProactiveArrivalChime chime(clock, output);
        chime.play();
        chime.play();
        chime.settled().waitForFinished();
        QCOMPARE(output.openStreams(), 0);
        // The next play, with the server back, sounds.
        chime.play();
        chime.settled().waitForFinished();
        QCOMPARE(output.openStreams(), 1);
    }

    void theChimeIsHeardAtTheSink()
    {
        PrivatePulseAudio pulse(QList<PrivatePulseAudio::Source>{});
        QVERIFY2(pulse.isRunning(), qPrintable(pulse.problem()));
        const auto recording = pulse.recordSink(44100);
        QVERIFY(recording->isRecording());
        ManualClock clock;
        Platform::PulseAudioOutput output(std::make_shared<Platform::PulseAudioContext>());
        ProactiveArrivalChime chime(clock, output);
        chime.play();
        const auto heard = [&recording] {
            return SinkRecording::audible(recording->samples(), 44100, 0.002f);
        };
        QTRY_VERIFY_WITH_TIMEOUT(heard().has_value(), 10000);
        QTest::qWait(1200);
        const auto one = heard();
        QVERIFY(one);
        qInfo("the chime: %.3f s at an RMS of %.4f", one->length(), one->rms);
        QVERIFY2(one->length() > 0.45 && one->length() < 0.7, qPrintable(QString::number(one->length())));
        // At volume 0.28 of a chime at half of full scale.
        QVERIFY(one->rms > 0.005 && one->rms < 0.08);

        // Two plays 0.3 s apart: the second is heard whole after the cut
        // first, 0.3 s plus one chime in all.
        const std::size_t before = recording->samples().size();
        chime.play();
        QTest::qWait(300);
        chime.play();
        QTest::qWait(1500);
        const std::vector<float> after = recording->samples();
        const auto both = SinkRecording::audible(std::span(after).subspan(before), 44100, 0.002f);
        QVERIFY(both);
        qInfo("a cut chime and a whole one: %.3f s", both->length());
        QVERIFY2(both->length() > 0.75 && both->length() < 1.1, qPrintable(QString::number(both->length())));
    }
};

QTEST_GUILESS_MAIN(ProactiveArrivalChimeTest)
#include "ProactiveArrivalChimeTest.moc"
