#include "ManualClock.h"

#include <QCoro/QCoroTask>
#include <QTest>

#include <QPointer>
#include <QSignalSpy>

#include <memory>

using namespace Tessaline;
using Tessaline::Testing::ManualClock;

namespace {

QCoro::Task<void> sleepThenRecord(Clock *clock, Duration delay, QStringList *log, QString label)
{
    co_await clock->sleep(delay);
    log->append(QStringLiteral("%1@%2").arg(label).arg(toSeconds(clock->continuousNow() - std::chrono::hours(1))));
}

QCoro::Task<int> sleepTwiceAndCount(Clock *clock)
{
    int steps = 0;
    co_await clock->sleep(1s);
    ++steps;
    co_await clock->sleep(2s);
    ++steps;
    co_return steps;
}

// Sleeps with a context and says whether it found the context still there.
QCoro::Task<void> sleepWithContext(Clock *clock, QObject *context, QStringList *log)
{
    const QPointer<QObject> guard(context);
    co_await clock->sleep(10s, context);
    log->append(guard ? QStringLiteral("woke with its context") : QStringLiteral("woke without its context"));
}

} // namespace

class ClockTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void manualClockRunsDueWorkInOrder()
    {
        ManualClock clock;
        QStringList ran;
        clock.schedule(3s, [&] { ran << QStringLiteral("c"); });
        clock.schedule(1s, [&] { ran << QStringLiteral("a"); });
        clock.schedule(2s, [&] { ran << QStringLiteral("b1"); });
        clock.schedule(2s, [&] { ran << QStringLiteral("b2"); }); // same time: scheduling order
        clock.advance(2500ms);
        QCOMPARE(ran, (QStringList{"a", "b1", "b2"}));
        QCOMPARE(clock.pendingCount(), 1);
        clock.advance(500ms);
        QCOMPARE(ran, (QStringList{"a", "b1", "b2", "c"}));
    }

    void workSeesItsOwnDueTimeAndMaySchedule()
    {
        ManualClock clock;
        const Duration start = clock.continuousNow();
        QList<double> at;
        // A self-rescheduling tick, as the one-second loops of the engine are.
        std::function<void()> tick = [&] {
            at << toSeconds(clock.continuousNow() - start);
            if (at.size() < 4)
                clock.schedule(1s, tick);
        };
        clock.schedule(1s, tick);
        clock.advance(10s);
        QCOMPARE(at, (QList<double>{1, 2, 3, 4}));
        QCOMPARE(toSeconds(clock.continuousNow() - start), 10.0);
    }

    void cancelledAndOrphanedWorkDoesNotRun()
    {
        ManualClock clock;
        int ran = 0;
        ScheduledWork handle = clock.schedule(1s, [&] { ++ran; });
        QVERIFY(handle.isPending());
        handle.cancel();
        QVERIFY(!handle.isPending());

        auto *context = new QObject;
        clock.schedule(1s, context, [&] { ++ran; });
        delete context;

        clock.advance(5s);
        QCOMPARE(ran, 0);
        handle.cancel(); // harmless after the fact
    }

    void handleOutlivesClock()
    {
        ScheduledWork handle;
        {
            ManualClock clock;
            handle = clock.schedule(1s, [] {});
        }
        QVERIFY(!handle.isPending());
        handle.cancel();
    }

    void coroutineResumesAfterSleep()
    {
        ManualClock clock;
        QStringList log;
        auto first = sleepThenRecord(&clock, 1500ms, &log, QStringLiteral("first"));
        auto second = sleepThenRecord(&clock, 500ms, &log, QStringLiteral("second"));
        clock.advance(1s);
        QCOMPARE(log, QStringList{"second@0.5"});
        clock.advance(1s);
        QCOMPARE(log, (QStringList{"second@0.5", "first@1.5"}));
        QVERIFY(first.isReady());
        QVERIFY(second.isReady());
    }

    void coroutineSleepsAreSequential()
    {
        ManualClock clock;
        auto task = sleepTwiceAndCount(&clock);
        clock.advance(2s);
        QVERIFY(!task.isReady());
        clock.advance(1s);
        QVERIFY(task.isReady());
        int steps = 0;
        task.then([&](int value) { steps = value; });
        QCOMPARE(steps, 2);
    }

    void aSleepEndsWhenItsContextGoesFirst()
    {
        ManualClock clock;
        QStringList log;
        auto context = std::make_unique<QObject>();
        auto kept = sleepWithContext(&clock, context.get(), &log);
        auto dropped = sleepWithContext(&clock, context.get(), &log);
        context.reset();
        // Both woke at the context's destruction, once, and found it gone.
        QCOMPARE(log, (QStringList{"woke without its context", "woke without its context"}));
        QVERIFY(kept.isReady() && dropped.isReady());
        QCOMPARE(clock.pendingCount(), 0);
        clock.advance(20s);
        QCOMPARE(log.size(), 2);

        // A context that stays: the delay ends the sleep, and its later
        // destruction wakes nothing twice.
        log.clear();
        context = std::make_unique<QObject>();
        auto timed = sleepWithContext(&clock, context.get(), &log);
        clock.advance(10s);
        QCOMPARE(log, QStringList{"woke with its context"});
        context.reset();
        QCOMPARE(log.size(), 1);
    }

    void machineSleepMovesContinuousTimeOnly()
    {
        ManualClock clock;
        const Duration monotonic = clock.monotonicNow();
        const Duration continuous = clock.continuousNow();
        const QDateTime wall = clock.wallNow();
        Duration ranAt{};
        clock.schedule(60s, [&] { ranAt = clock.continuousNow(); });
        clock.sleepMachine(std::chrono::hours(1));
        QCOMPARE(clock.monotonicNow(), monotonic);
        QCOMPARE(clock.continuousNow(), continuous + std::chrono::hours(1));
        QCOMPARE(clock.wallNow(), wall.addSecs(3600));
        // Work due during the sleep runs at the wake-up.
        QCOMPARE(ranAt, continuous + std::chrono::hours(1));
    }

    void systemClockReadingsAndSchedule()
    {
        SystemClock clock;
        QVERIFY(clock.continuousNow() >= clock.monotonicNow());
        QVERIFY(qAbs(clock.wallNow().toMSecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch()) < 1000);
        const Duration before = clock.continuousNow();
        Duration ranAt{};
        bool cancelledRan = false;
        clock.schedule(20ms, [&] { ranAt = clock.continuousNow(); });
        clock.schedule(5ms, [&] { cancelledRan = true; }).cancel();
        QTRY_VERIFY(ranAt != Duration{});
        QVERIFY(ranAt - before >= 20ms);
        QVERIFY(!cancelledRan);
        QCOMPARE(clock.pendingCount(), 0);
    }
};

QTEST_GUILESS_MAIN(ClockTest)
#include "ClockTest.moc"
