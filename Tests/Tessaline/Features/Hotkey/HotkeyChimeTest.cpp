// The hold keys' chime: its samples against the tone computed independently
// with numpy, and on an output whose time the test moves, the stream it
// keeps between chimes (reused within the idle time, opened afresh after
// it, a new chime cutting off the one before).
#include "ManualClock.h"
#include "VirtualAudioOutput.h"

#include "Tessaline/Features/Hotkey/HotkeyChime.h"
#include "Tessaline/Features/Hotkey/HotkeyChimePlayback.h"

#include <QDir>
#include <QProcess>
#include <QTest>

#include <QCoro/QCoroFuture>

#include <cmath>
#include <cstring>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

// The reference tone from chime_reference.py (numpy).
std::vector<float> referenceChime(double frequency, double duration, double gain, int rate)
{
    QProcess python;
    const QString script = QDir(qEnvironmentVariable("TESSALINE_SOURCE_DIR"))
                               .filePath(QStringLiteral("Tests/Tessaline/Features/Hotkey/chime_reference.py"));
    python.start(qEnvironmentVariable("TESSALINE_PYTHON", QStringLiteral("/usr/bin/python3")),
                 {script, QString::number(frequency, 'g', 17), QString::number(duration, 'g', 17),
                  QString::number(gain, 'g', 17), QString::number(rate)});
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        qWarning("%s", python.readAllStandardError().constData());
        return {};
    }
    const QByteArray bytes = python.readAllStandardOutput();
    std::vector<float> samples(std::size_t(bytes.size()) / sizeof(float));
    // An empty vector's data() may be null, which memcpy must never get.
    if (!samples.empty())
        std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

// Waits until the chime's thread has done what was posted.
void settle(HotkeyChimePlayback &playback)
{
    QFuture<void> done = playback.settled();
    QVERIFY(QTest::qWaitFor([&done] { return done.isFinished(); }, 5000));
}

} // namespace

class HotkeyChimeTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rendersTheTone_data()
    {
        QTest::addColumn<double>("frequency");
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("gain");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("frames");

        QTest::newRow("the press") << 300.0 << 0.09 << 0.2 << 44100 << 3969;
        QTest::newRow("the release") << 190.0 << 0.09 << 0.2 << 44100 << 3969;
        QTest::newRow("a short loud one") << 1000.0 << 0.02 << 1.0 << 44100 << 882;
        QTest::newRow("at 48,000 Hz") << 300.0 << 0.09 << 0.2 << 48000 << 4320;
        QTest::newRow("no duration") << 300.0 << 0.0 << 0.2 << 44100 << 0;
    }
    void rendersTheTone()
    {
        QFETCH(double, frequency);
        QFETCH(double, duration);
        QFETCH(double, gain);
        QFETCH(int, rate);
        QFETCH(int, frames);
        const std::vector<float> tone = HotkeyChimePlayback::render(frequency, duration, float(gain), rate);
        QCOMPARE(int(tone.size()), frames);
        const std::vector<float> reference = referenceChime(frequency, duration, gain, rate);
        QCOMPARE(reference.size(), tone.size());
        double worst = 0;
        for (std::size_t i = 0; i < tone.size(); ++i)
            worst = std::max(worst, double(std::abs(tone[i] - reference[i])));
        QVERIFY2(worst < 1e-6, qPrintable(QString::number(worst)));
        if (frames == 0)
            return;
        QCOMPARE(tone.front(), 0.0f);
        if (duration < 0.05)
            return;
        // The attack starts from silence; by the end the amplitude (over the
        // last period) has decayed to about e^-3.6 of its peak.
        float peak = 0;
        for (const float sample : tone)
            peak = std::max(peak, std::abs(sample));
        float tail = 0;
        for (std::size_t i = tone.size() - std::size_t(rate / frequency); i < tone.size(); ++i)
            tail = std::max(tail, std::abs(tone[i]));
        QVERIFY2(tail < peak * std::exp(-3.0) && tail > peak * std::exp(-4.2),
                 qPrintable(QString::number(std::log(tail / peak))));
    }

    void refusesDurationsItCannotCount_data()
    {
        QTest::addColumn<double>("duration");
        QTest::newRow("negative") << -1.0;
        QTest::newRow("not a number") << double(NAN);
        QTest::newRow("beyond 2^32 frames") << 1e6;
    }
    void refusesDurationsItCannotCount()
    {
        QFETCH(double, duration);
        QVERIFY(HotkeyChimePlayback::render(300, duration, 0.2f).empty());
    }

    void keepsItsStreamWhileChimesFollow()
    {
        ManualClock clock;
        VirtualAudioOutput output;
        HotkeyChimePlayback playback(clock, output);
        playback.play(300, 0.09, 0.2f);
        settle(playback);
        QCOMPARE(output.opens(), 1);
        QCOMPARE(output.last().format.sampleRate, 44100);
        // A chime 1.9 s after the previous one plays on the same stream.
        clock.advance(std::chrono::milliseconds(1900));
        settle(playback);
        playback.play(190, 0.09, 0.2f);
        settle(playback);
        QCOMPARE(output.opens(), 1);
        QCOMPARE(output.last().writes, 2);
        // 2 s after the last chime the stream is closed; the next one opens
        // a new stream.
        clock.advance(std::chrono::milliseconds(1999));
        settle(playback);
        QCOMPARE(output.openStreams(), 1);
        clock.advance(std::chrono::milliseconds(1));
        settle(playback);
        QCOMPARE(output.openStreams(), 0);
        playback.play(300, 0.09, 0.2f);
        settle(playback);
        QCOMPARE(output.opens(), 2);
        QCOMPARE(output.openStreams(), 1);
    }

    void aNewChimeCutsOffTheOneBefore()
    {
        ManualClock clock;
        VirtualAudioOutput output;
        HotkeyChimePlayback playback(clock, output);
        playback.play(300, 0.09, 0.2f);
        settle(playback);
        // 50 ms of the press chime are heard, then the release chime.
        output.advance(std::chrono::milliseconds(50));
        playback.play(190, 0.09, 0.2f);
        settle(playback);
        output.advance(std::chrono::milliseconds(200));
        const std::vector<float> press = HotkeyChimePlayback::render(300, 0.09, 0.2f);
        const std::vector<float> release = HotkeyChimePlayback::render(190, 0.09, 0.2f);
        std::vector<float> heard(press.begin(), press.begin() + 2205);
        heard.insert(heard.end(), release.begin(), release.end());
        QVERIFY(output.last().played == heard);
        QCOMPARE(output.last().flushes, 2);
    }

    void aStreamThatCannotOpenSkipsTheChime()
    {
        ManualClock clock;
        VirtualAudioOutput output;
        output.failOpens({Platform::AudioOutputError{Platform::AudioOutputError::Kind::noServer, 6}});
        HotkeyChimePlayback playback(clock, output);
        playback.play(300, 0.09, 0.2f);
        settle(playback);
        QCOMPARE(output.opens(), 0);
        // The next chime tries again.
        playback.play(190, 0.09, 0.2f);
        settle(playback);
        QCOMPARE(output.opens(), 1);
        QCOMPARE(output.last().written, HotkeyChimePlayback::render(190, 0.09, 0.2f));
    }

    void theChimePlaysThroughItsPlayback()
    {
        ManualClock clock;
        VirtualAudioOutput output;
        HotkeyChime chime;
        chime.setPlayback(std::make_shared<HotkeyChimePlayback>(clock, output));
        chime.play(HotkeyChime::release);
        settle(*chime.playback());
        QCOMPARE(output.last().written, HotkeyChimePlayback::render(190, 0.09, 0.2f));
    }
};

QTEST_GUILESS_MAIN(HotkeyChimeTest)
#include "HotkeyChimeTest.moc"
