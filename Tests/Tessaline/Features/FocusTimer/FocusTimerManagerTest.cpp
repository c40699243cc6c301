#include "Tessaline/Features/FocusTimer/FocusTimerManager.h"

#include "FakeSystemSound.h"
#include "ManualClock.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Tessaline;
using namespace Tessaline::Testing;
using Phase = FocusTimerManager::Phase;

namespace {

// A focus timer on a manual clock whose Focus commands are real scripts in
// a temporary folder that log their runs; Off takes a while to finish, so
// an On queued behind it would overtake it if commands did not wait for
// each other.
struct Fixture
{
    ManualClock clock;
    QTemporaryDir commands;
    FakeSystemSound sound;
    FocusTimerManager timer{clock, &sound, commands.path()};

    explicit Fixture(bool withOn = true)
    {
        if (withOn)
            writeCommand(FocusCommands::onCommand, QStringLiteral("echo on >> \"%1\"; echo 'to nobody'"));
        writeCommand(FocusCommands::offCommand, QStringLiteral("sleep 0.3; echo off >> \"%1\"; echo 'to nobody' >&2"));
    }

    void writeCommand(const QString &name, const QString &body) const
    {
        QFile file(commands.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(("#!/bin/sh\n" + body.arg(logPath()) + "\n").toUtf8());
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }

    [[nodiscard]] QString logPath() const { return commands.filePath(QStringLiteral("runs.log")); }
    [[nodiscard]] QStringList runs() const
    {
        QFile log(logPath());
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

} // namespace

class FocusTimerManagerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void remainingText_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("59.5 rounds up") << 59.5 << "1:00";
        QTest::newRow("zero") << 0.0 << "0:00";
        QTest::newRow("just under a half") << 0.49 << "0:00";
        QTest::newRow("a half") << 0.5 << "0:01";
        QTest::newRow("two minutes five") << 125.0 << "2:05";
        QTest::newRow("the longest round") << 14400.0 << "240:00";
        QTest::newRow("negative") << -3.0 << "0:00";
    }

    void remainingText()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(FocusTimerManager::formatRemaining(Tessaline::seconds(seconds)), text);
    }

    void startClampsAndNames_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("status");
        QTest::newRow("zero minutes") << 0 << "" << "Focus timer running — 1:00 remaining of 1 min.";
        QTest::newRow("negative minutes") << -3 << "Write" << "Write timer running — 1:00 remaining of 1 min.";
        QTest::newRow("over the longest") << 500 << "" << "Focus timer running — 240:00 remaining of 240 min.";
        QTest::newRow("a label of spaces stays") << 25 << "  " << "   timer running — 25:00 remaining of 25 min.";
    }

    void startClampsAndNames()
    {
        QFETCH(int, minutes);
        QFETCH(QString, label);
        QFETCH(QString, status);
        Fixture f;
        f.timer.start(minutes, label);
        QCOMPARE(f.timer.phase(), Phase::running);
        QCOMPARE(f.timer.statusDescription(), status);
        QVERIFY(f.timer.isActive());
        QCOMPARE(f.timer.progress(), 0.0);
    }

    void theCountdownFollowsTheContinuousClock()
    {
        Fixture f;
        QCOMPARE(f.timer.statusDescription(), QStringLiteral("No focus timer is running."));
        QCOMPARE(f.timer.progress(), 0.0);
        f.timer.start(25);
        f.clock.advance(61s);
        QCOMPARE(f.timer.remaining(), Duration(1439s));
        QCOMPARE(f.timer.statusDescription(), QStringLiteral("Focus timer running — 23:59 remaining of 25 min."));
        QCOMPARE(f.timer.progress(), 61.0 / 1500.0);
        // Read on the half-second ticks only.
        f.clock.advance(seconds(0.3));
        QCOMPARE(f.timer.remaining(), Duration(1439s));
        f.clock.advance(seconds(0.2));
        QCOMPARE(f.timer.remaining(), Duration(seconds(1438.5)));
    }

    void aNewRoundReplacesTheOld()
    {
        Fixture f;
        f.timer.start(10, QStringLiteral("A"));
        f.clock.advance(30s);
        f.timer.start(5, QStringLiteral("B"));
        QCOMPARE(f.timer.total(), Duration(300s));
        QCOMPARE(f.timer.remaining(), Duration(300s));
        QCOMPARE(f.timer.label(), QStringLiteral("B"));
        f.clock.advance(seconds(299.5));
        QCOMPARE(f.timer.phase(), Phase::running);
        f.clock.advance(seconds(0.5));
        QCOMPARE(f.timer.phase(), Phase::completed);
    }

    void aRoundCompletesAndReturnsToIdle()
    {
        Fixture f;
        f.timer.start(1, QStringLiteral("Read"));
        f.clock.advance(60s);
        QCOMPARE(f.timer.phase(), Phase::completed);
        QVERIFY(!f.timer.isActive());
        QCOMPARE(f.timer.progress(), 1.0);
        QCOMPARE(f.timer.remaining(), Duration::zero());
        QCOMPARE(f.timer.statusDescription(), QStringLiteral("The last focus round just completed."));
        QCOMPARE(f.sound.played, QStringList{QStringLiteral("Glass")});
        f.clock.advance(seconds(5.9));
        QCOMPARE(f.timer.phase(), Phase::completed);
        f.clock.advance(seconds(0.1));
        QCOMPARE(f.timer.phase(), Phase::idle);
        QCOMPARE(f.timer.total(), Duration::zero());
        QCOMPARE(f.timer.label(), QStringLiteral("Read"));
        QCOMPARE(f.sound.played.size(), 1);
    }

    void aRoundStartedWhileCompletedKeepsRunning()
    {
        Fixture f;
        f.timer.start(1);
        f.clock.advance(60s);
        f.clock.advance(3s);
        f.timer.start(2, QStringLiteral("Next"));
        f.clock.advance(3s);
        QCOMPARE(f.timer.phase(), Phase::running);
        QCOMPARE(f.timer.label(), QStringLiteral("Next"));
    }

    void aLateTickLandsInCompletedAtOnce()
    {
        Fixture f;
        f.timer.start(5);
        f.clock.sleepMachine(std::chrono::minutes(10));
        QCOMPARE(f.timer.phase(), Phase::completed);
        QCOMPARE(f.timer.remaining(), Duration::zero());
        QCOMPARE(f.sound.played.size(), 1);
    }

    void focusCommandsRunInOrderAndOffOnlyOnce()
    {
        Fixture f;
        f.timer.start(5);
        f.timer.start(5); // Off of the first round, then On of the second
        f.timer.cancel();
        f.timer.cancel(); // nothing: Off was issued already
        f.timer.start(1);
        QTRY_COMPARE_WITH_TIMEOUT(f.runs(), (QStringList{"on", "off", "on", "off", "on"}), 10000);
        // The end of a round switches Focus off; its return to idle does not.
        f.clock.advance(60s);
        f.clock.advance(6s);
        QCOMPARE(f.timer.phase(), Phase::idle);
        f.timer.start(1);
        QTRY_COMPARE_WITH_TIMEOUT(f.runs(), (QStringList{"on", "off", "on", "off", "on", "off", "on"}), 10000);
    }

    void aMissingCommandIsNothing()
    {
        Fixture f(false);
        f.timer.start(5);
        QCOMPARE(f.timer.phase(), Phase::running);
        f.timer.cancel();
        QTRY_COMPARE_WITH_TIMEOUT(f.runs(), QStringList{QStringLiteral("off")}, 10000);
    }
};

QTEST_GUILESS_MAIN(FocusTimerManagerTest)
#include "FocusTimerManagerTest.moc"
