#include "FakeOutputVolume.h"
#include "ManualClock.h"
#include "Tessaline/Features/Media/VolumeDucker.h"

#include <QTest>

using namespace Tessaline;

namespace {

using FakeOutput = Testing::FakeOutputVolume;

bool near(const QList<double> &actual, const QList<double> &expected)
{
    if (actual.size() != expected.size())
        return false;
    for (qsizetype i = 0; i < actual.size(); ++i)
        if (std::abs(actual[i] - expected[i]) > 1e-9)
            return false;
    return true;
}

} // namespace

class VolumeDuckerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void duckingRampsToAQuarterInSixSteps()
    {
        Testing::ManualClock clock;
        FakeOutput output;
        VolumeDucker ducker(clock, &output);
        ducker.duck();
        QCOMPARE(ducker.restoreTo(), std::optional(0.8));
        // The first step at once, one every 18 ms, then exactly the target.
        QVERIFY(near(output.written, {0.7}));
        clock.advance(std::chrono::milliseconds(17));
        QCOMPARE(output.written.size(), 1);
        clock.advance(std::chrono::milliseconds(1));
        QCOMPARE(output.written.size(), 2);
        clock.advance(std::chrono::milliseconds(90));
        QVERIFY2(near(output.written, {0.7, 0.6, 0.5, 0.4, 0.3, 0.2, 0.2}), qPrintable(QString::number(output.written.size())));
        QVERIFY(!ducker.isFading());

        // A second duck while ducked changes nothing.
        ducker.duck();
        clock.advance(std::chrono::seconds(1));
        QCOMPARE(ducker.restoreTo(), std::optional(0.8));
        QCOMPARE(output.written.size(), 7);

        // Restoring ramps back from the current volume and forgets the level.
        output.written.clear();
        ducker.restore();
        QVERIFY(!ducker.restoreTo());
        clock.advance(std::chrono::milliseconds(108));
        QVERIFY(near(output.written, {0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.8}));
        ducker.restore();
        ducker.restoreNow();
        clock.advance(std::chrono::seconds(1));
        QCOMPARE(output.written.size(), 7);
    }

    void aRestoreCutsARunningDuckShort()
    {
        Testing::ManualClock clock;
        FakeOutput output;
        VolumeDucker ducker(clock, &output);
        ducker.duck();
        clock.advance(std::chrono::milliseconds(40)); // 0.7, 0.6, 0.5
        ducker.restore();
        clock.advance(std::chrono::seconds(1));
        // The duck's remaining steps never run; the ramp goes back up from 0.5.
        QVERIFY(near(output.written, {0.7, 0.6, 0.5, 0.55, 0.6, 0.65, 0.7, 0.75, 0.8, 0.8}));
        QCOMPARE(output.level, std::optional(0.8));
    }

    void silenceStaysSilence()
    {
        Testing::ManualClock clock;
        FakeOutput output;
        output.level = 0;
        VolumeDucker ducker(clock, &output);
        ducker.duck();
        QCOMPARE(ducker.restoreTo(), std::optional(0.0));
        ducker.restore();
        clock.advance(std::chrono::seconds(1));
        QCOMPARE(output.level, std::optional(0.0));
    }

    void theImmediateRestoreStopsTheRamp()
    {
        Testing::ManualClock clock;
        FakeOutput output;
        VolumeDucker ducker(clock, &output);
        ducker.duck();
        clock.advance(std::chrono::milliseconds(20));
        ducker.restoreNow();
        QCOMPARE(output.level, std::optional(0.8));
        QVERIFY(!ducker.restoreTo());
        QVERIFY(!ducker.isFading());
        clock.advance(std::chrono::seconds(1));
        QCOMPARE(output.level, std::optional(0.8));
    }

    void anUnreadableVolumeIsNeverDucked()
    {
        Testing::ManualClock clock;
        FakeOutput output;
        output.level.reset();
        VolumeDucker ducker(clock, &output);
        ducker.duck();
        clock.advance(std::chrono::seconds(1));
        QVERIFY(!ducker.restoreTo());
        QVERIFY(output.written.isEmpty());

        // Without an output device at all, likewise.
        VolumeDucker silent(clock, nullptr);
        silent.duck();
        QVERIFY(!silent.restoreTo());
        QVERIFY(!silent.outputVolume());
    }

    void aRestoreFromAnUnreadableVolumeStartsFromAQuarter()
    {
        Testing::ManualClock clock;
        FakeOutput output;
        output.level = 0.6;
        VolumeDucker ducker(clock, &output);
        ducker.duck();
        clock.advance(std::chrono::seconds(1));
        // The device stops answering while ducked.
        output.level.reset();
        output.written.clear();
        ducker.restore();
        clock.advance(std::chrono::seconds(1));
        // From a quarter of the remembered 0.6 back up to it.
        QVERIFY(near(output.written, {0.225, 0.3, 0.375, 0.45, 0.525, 0.6, 0.6}));
    }
};

QTEST_GUILESS_MAIN(VolumeDuckerTest)
#include "VolumeDuckerTest.moc"
