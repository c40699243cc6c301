// The chime at a private PulseAudio daemon: a chime sounds at the null
// sink's monitor with the tone's length, and a new chime cuts off the one
// still playing.
#include "ManualClock.h"
#include "PrivatePulseAudio.h"

#include "Platform/Linux/PulseAudioOutput.h"
#include "Tessaline/Features/Hotkey/HotkeyChimePlayback.h"

#include <QTest>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

constexpr int rate = 44100;

// The audible part of the recording from `from` on.
std::optional<SinkRecording::Audible> heard(const SinkRecording &recording, std::size_t from = 0, float threshold = 0.002f)
{
    const std::vector<float> samples = recording.samples();
    if (samples.size() <= from)
        return std::nullopt;
    return SinkRecording::audible(std::span(samples).subspan(from), rate, threshold);
}

} // namespace

class HotkeyChimeAudioTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        m_pulse = std::make_unique<PrivatePulseAudio>(QList<PrivatePulseAudio::Source>{});
        QVERIFY2(m_pulse->isRunning(), qPrintable(m_pulse->problem()));
    }

    void aChimeSoundsAtTheSink()
    {
        const auto recording = m_pulse->recordSink(rate);
        QVERIFY(recording->isRecording());
        ManualClock clock;
        Platform::PulseAudioOutput output(std::make_shared<Platform::PulseAudioContext>());
        HotkeyChimePlayback playback(clock, output);
        playback.play(300, 0.09, 0.2f);
        QTRY_VERIFY_WITH_TIMEOUT(heard(*recording).has_value(), 10000);
        QTest::qWait(500);
        const auto chime = heard(*recording);
        QVERIFY(chime);
        qInfo("a chime of %.3f s at an RMS of %.3f", chime->length(), chime->rms);
        // 90 ms, the tail falling below the threshold a little before.
        QVERIFY2(chime->length() > 0.075 && chime->length() < 0.1, qPrintable(QString::number(chime->length())));
        QVERIFY(chime->rms > 0.02 && chime->rms < 0.1);
    }

    void aSecondChimeCutsOffTheFirst()
    {
        const auto recording = m_pulse->recordSink(rate);
        ManualClock clock;
        Platform::PulseAudioOutput output(std::make_shared<Platform::PulseAudioContext>());
        HotkeyChimePlayback playback(clock, output);
        // A long first tone (a second), then, once it is heard, a chime.
        playback.play(300, 1.0, 0.2f);
        QTRY_VERIFY_WITH_TIMEOUT(heard(*recording).has_value(), 10000);
        playback.play(190, 0.09, 0.2f);
        QTest::qWait(1500);
        const auto both = heard(*recording);
        QVERIFY(both);
        qInfo("a cut tone and a chime: %.3f s", both->length());
        // Heard whole, the first tone alone would last a second and the
        // chime after it 90 ms more.
        QVERIFY2(both->length() > 0.09 && both->length() < 0.6, qPrintable(QString::number(both->length())));
    }

private:
    std::unique_ptr<PrivatePulseAudio> m_pulse;
};

QTEST_GUILESS_MAIN(HotkeyChimeAudioTest)
#include "HotkeyChimeAudioTest.moc"
