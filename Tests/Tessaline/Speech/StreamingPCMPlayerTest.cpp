// The streaming player: its sample conversion and level formula, and on an
// output whose time the test moves, when the end callback runs (once, only
// after everything played), what a restart and a stop drop, and the level
// at the play head.
#include "VirtualAudioOutput.h"

#include "Tessaline/Speech/StreamingPCMPlayer.h"

#include <QCoreApplication>
#include <QTest>
#include <QtEndian>

#include <cfloat>
#include <cmath>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

QByteArray pcm(std::initializer_list<qint16> samples)
{
    QByteArray bytes;
    for (const qint16 sample : samples) {
        char little[2];
        qToLittleEndian(sample, little);
        bytes.append(little, 2);
    }
    return bytes;
}

// `seconds` of a constant sample at 24,000 Hz.
QByteArray constant(qint16 value, double seconds)
{
    QByteArray bytes;
    const auto frames = int(seconds * 24000);
    for (int i = 0; i < frames; ++i)
        bytes += pcm({value});
    return bytes;
}

void settle()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

struct Player
{
    VirtualAudioOutput output;
    StreamingPCMPlayer player{&output};
    int finished = 0;

    bool start() { return player.start(24000, 1.0f, [this] { ++finished; }); }
    void play(Duration duration)
    {
        output.advance(duration);
        settle();
    }
};

} // namespace

class StreamingPCMPlayerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void convertsSamples_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<float>>("samples");

        QTest::newRow("zero") << pcm({0}) << QList<float>{0.0f};
        QTest::newRow("the largest") << pcm({32767}) << QList<float>{32767.0f / 32768.0f};
        QTest::newRow("the smallest") << pcm({-32768}) << QList<float>{-1.0f};
        QTest::newRow("little-endian") << QByteArray("\x01\x02", 2) << QList<float>{513.0f / 32768.0f};
        QTest::newRow("an odd last byte is ignored") << QByteArray("\x00\x40\x7f", 3) << QList<float>{0.5f};
        QTest::newRow("one byte") << QByteArray("\x7f", 1) << QList<float>{};
        QTest::newRow("several") << pcm({-16384, 8192, 1}) << QList<float>{-0.5f, 0.25f, 1.0f / 32768.0f};
    }
    void convertsSamples()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<float>, samples);
        const std::vector<float> converted = StreamingPCMPlayer::floatSamples(bytes);
        QCOMPARE(QList<float>(converted.begin(), converted.end()), samples);
    }

    void metersALevel_data()
    {
        QTest::addColumn<std::vector<float>>("samples");
        QTest::addColumn<double>("level");

        const auto at = [](double dbfs) { return std::vector<float>(1024, float(std::pow(10.0, dbfs / 20))); };
        std::vector<float> square(1024);
        for (std::size_t i = 0; i < square.size(); ++i)
            square[i] = (i / 8) % 2 ? 1.0f : -1.0f;
        QTest::newRow("silence") << std::vector<float>(1024, 0.0f) << 0.0;
        QTest::newRow("a full-scale square wave") << square << 1.0;
        QTest::newRow("-50 dBFS") << at(-50) << 0.0;
        QTest::newRow("-60 dBFS") << at(-60) << 0.0;
        QTest::newRow("-29 dBFS") << at(-29) << 0.5;
        QTest::newRow("-8 dBFS") << at(-8) << 1.0;
        QTest::newRow("not a number") << std::vector<float>(1024, NAN) << 0.0;
        QTest::newRow("nothing") << std::vector<float>() << 0.0;
    }
    void metersALevel()
    {
        QFETCH(std::vector<float>, samples);
        QFETCH(double, level);
        QVERIFY2(std::abs(StreamingPCMPlayer::level(samples) - level) < 1e-5,
                 qPrintable(QString::number(StreamingPCMPlayer::level(samples))));
    }

    void callsBackOnceEverythingHasPlayed()
    {
        Player p;
        QVERIFY(p.start());
        for (int i = 0; i < 3; ++i)
            p.player.schedule(constant(1000, 0.1));
        p.player.finishScheduling();
        QCOMPARE(p.player.pendingBuffers(), 3);
        // Handing the blocks on is not playing them.
        p.play(std::chrono::milliseconds(290));
        QCOMPARE(p.finished, 0);
        QCOMPARE(p.player.pendingBuffers(), 1);
        QVERIFY(p.player.isRunning());
        p.play(std::chrono::milliseconds(10));
        QCOMPARE(p.finished, 1);
        QVERIFY(!p.player.isRunning());
        QVERIFY(!p.output.last().open);
        QCOMPARE(p.output.last().played.size(), std::size_t(7200));
        p.play(std::chrono::seconds(1));
        p.player.finishScheduling();
        QCOMPARE(p.finished, 1);
    }

    void callsBackAtOnceWithNothingScheduled()
    {
        Player p;
        QVERIFY(p.start());
        p.player.finishScheduling();
        QCOMPARE(p.finished, 1);
        QVERIFY(!p.player.isRunning());
        QCOMPARE(p.output.openStreams(), 0);
    }

    void aBlockOfOddLengthPlaysItsWholeSamples()
    {
        Player p;
        QVERIFY(p.start());
        p.player.schedule(QByteArray(4801, '\x01'));
        p.player.schedule(QByteArray(1, '\x01'));
        QCOMPARE(p.player.pendingBuffers(), 1);
        QCOMPARE(p.output.last().written.size(), std::size_t(2400));
    }

    void aRestartDropsTheOldCallbackAndIgnoresOldCompletions()
    {
        Player p;
        QVERIFY(p.start());
        p.player.schedule(constant(1000, 0.1));
        p.player.finishScheduling();
        // The old block is played; its completion waits on the event loop.
        p.output.advance(std::chrono::milliseconds(100));
        int second = 0;
        QVERIFY(p.player.start(24000, 1.0f, [&second] { ++second; }));
        p.player.schedule(constant(1000, 0.1));
        settle();
        QCOMPARE(p.finished, 0);
        QCOMPARE(p.player.pendingBuffers(), 1);
        QCOMPARE(p.output.opens(), 2);
        QVERIFY(!p.output.streams().first().open);
        p.player.finishScheduling();
        p.play(std::chrono::milliseconds(100));
        QCOMPARE(second, 1);
        QCOMPARE(p.finished, 0);
    }

    void aStopWhileDrainingCallsNothing()
    {
        Player p;
        QVERIFY(p.start());
        p.player.schedule(constant(1000, 0.2));
        p.player.finishScheduling();
        p.play(std::chrono::milliseconds(50));
        p.player.stop();
        QVERIFY(!p.player.isRunning());
        QVERIFY(!p.output.last().open);
        p.play(std::chrono::seconds(1));
        QCOMPARE(p.finished, 0);
        // What was not played never is.
        QCOMPARE(p.output.last().played.size(), std::size_t(1200));
    }

    void metersTheBlockAtThePlayHead()
    {
        Player p;
        QVERIFY(p.start());
        QCOMPARE(p.player.outputLevel(), 0.0);
        // -6 dBFS (a full level), then -29 dBFS: 10240 frames of each (ten
        // meter blocks).
        const auto loud = qint16(std::lround(32768 * std::pow(10.0, -6.0 / 20)));
        const auto quiet = qint16(std::lround(32768 * std::pow(10.0, -29.0 / 20)));
        p.player.schedule(constant(loud, 10240 / 24000.0));
        p.player.schedule(constant(quiet, 10240 / 24000.0));
        // Nothing played yet: the meter has measured nothing.
        QCOMPARE(p.player.outputLevel(), 0.0);
        p.play(std::chrono::milliseconds(200));
        QCOMPARE(p.player.outputLevel(), 1.0);
        p.play(std::chrono::milliseconds(400));
        QVERIFY(std::abs(p.player.outputLevel() - 0.5) < 1e-3);
        p.play(std::chrono::milliseconds(400));
        // Everything played: nothing is pending, so the level is 0.
        QCOMPARE(p.player.pendingBuffers(), 0);
        QCOMPARE(p.player.outputLevel(), 0.0);
    }

    void aPlayerThatCannotStartSaysSo_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<float>("playbackRate");
        QTest::addColumn<bool>("outputFails");

        QTest::newRow("the output refuses") << 24000.0 << 1.0f << true;
        QTest::newRow("a rate that is no whole number") << 22050.5 << 1.0f << false;
        QTest::newRow("a zero rate") << 0.0 << 1.0f << false;
        QTest::newRow("a rate beyond 192,000") << 384000.0 << 1.0f << false;
        QTest::newRow("another playback rate") << 24000.0 << 1.5f << false;
    }
    void aPlayerThatCannotStartSaysSo()
    {
        QFETCH(double, rate);
        QFETCH(float, playbackRate);
        QFETCH(bool, outputFails);
        Player p;
        if (outputFails)
            p.output.failOpens({Platform::AudioOutputError{Platform::AudioOutputError::Kind::noServer, 6}});
        QVERIFY(!p.player.start(rate, playbackRate, [&p] { ++p.finished; }));
        QVERIFY(!p.player.isRunning());
        p.player.schedule(constant(1000, 0.1));
        p.player.finishScheduling();
        p.play(std::chrono::seconds(1));
        QCOMPARE(p.player.pendingBuffers(), 0);
        QCOMPARE(p.finished, 0);
        // The next start may succeed.
        QVERIFY(p.start());
    }
};

QTEST_GUILESS_MAIN(StreamingPCMPlayerTest)
#include "StreamingPCMPlayerTest.moc"
