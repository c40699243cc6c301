#include "ManualClock.h"
#include "Tessaline/Motion/AudioLevelMonitor.h"
#include "Tessaline/Motion/NotchAnim.h"
#include "Drawing/ReduceMotion.h"
#include "Drawing/Timeline.h"

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <cmath>
#include <memory>

using namespace Tessaline;
using Tessaline::Testing::ManualClock;

namespace {

// An independent reference: the spring equation integrated numerically in
// small Runge–Kutta steps.
SpringState integrate(double stiffness, double damping, SpringState state, double target, double duration)
{
    const int steps = 20000;
    const double h = duration / steps;
    const auto acceleration = [&](double x, double v) { return -stiffness * (x - target) - damping * v; };
    for (int i = 0; i < steps; ++i) {
        const double x = state.position;
        const double v = state.velocity;
        const double k1x = v, k1v = acceleration(x, v);
        const double k2x = v + h / 2 * k1v, k2v = acceleration(x + h / 2 * k1x, v + h / 2 * k1v);
        const double k3x = v + h / 2 * k2v, k3v = acceleration(x + h / 2 * k2x, v + h / 2 * k2v);
        const double k4x = v + h * k3v, k4v = acceleration(x + h * k3x, v + h * k3v);
        state.position += h / 6 * (k1x + 2 * k2x + 2 * k3x + k4x);
        state.velocity += h / 6 * (k1v + 2 * k2v + 2 * k3v + k4v);
    }
    return state;
}

QList<double> zerosThen(std::initializer_list<double> tail)
{
    QList<double> values(AudioLevelMonitor::historyLength - int(tail.size()), 0.0);
    for (double v : tail)
        values << v;
    return values;
}

bool fuzzyEqual(const QList<double> &a, const QList<double> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (std::abs(a[i] - b[i]) > 1e-9)
            return false;
    return true;
}

} // namespace

class MotionTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void notchSpringsSettleAsDesigned_data()
    {
        QTest::addColumn<bool>("glide");
        QTest::addColumn<double>("response");
        QTest::addColumn<double>("stiffness");
        QTest::addColumn<double>("damping");
        QTest::addColumn<double>("settling");
        QTest::addColumn<double>("peakTime");
        QTest::newRow("glide") << true << 0.42 << 223.8006 << 24.5343 << 0.6086 << 0.3669;
        QTest::newRow("hover") << false << 0.38 << 273.3962 << 27.1169 << 0.5506 << 0.3320;
    }

    void notchSpringsSettleAsDesigned()
    {
        QFETCH(bool, glide);
        QFETCH(double, response);
        const Spring &spring = glide ? NotchAnim::glide() : NotchAnim::hover();
        QCOMPARE(spring.response(), response);
        QCOMPARE(spring.dampingFraction(), 0.82);
        QFETCH(double, stiffness);
        QFETCH(double, damping);
        QVERIFY(std::abs(spring.stiffness() - stiffness) < 1e-3);
        QVERIFY(std::abs(spring.damping() - damping) < 1e-3);

        // Released at rest towards 1, stepped frame by frame at 120 Hz: it
        // overshoots by 1.1 % (a bounce of 0.18) and then stays put.
        QFETCH(double, settling);
        QFETCH(double, peakTime);
        QVERIFY(std::abs(spring.settlingDuration() - settling) < 1e-3);
        SpringState state;
        double peak = 0;
        double peakAt = 0;
        for (int frame = 1; frame <= 120; ++frame) {
            state = spring.step(state, 1, 1.0 / 120);
            const double t = frame / 120.0;
            QVERIFY(std::abs(state.position - spring.unitResponse(t)) < 1e-9);
            if (state.position > peak) {
                peak = state.position;
                peakAt = t;
            }
            if (t >= spring.settlingDuration())
                QVERIFY2(std::abs(state.position - 1) <= Spring::defaultTolerance, qPrintable(QString::number(t)));
        }
        QVERIFY(std::abs(peak - 1.0111) < 5e-4);
        QVERIFY(std::abs(peakAt - peakTime) < 1.0 / 120);

        // The QML animation follows the same curve over the settling time.
        const SpringCurve curve = glide ? NotchAnim::glideCurve() : NotchAnim::hoverCurve();
        QCOMPARE(curve.duration, int(std::lround(settling * 1000)));
        QCOMPARE(curve.easing.type(), QEasingCurve::Custom);
        QCOMPARE(curve.easing.valueForProgress(0), 0.0);
        QCOMPARE(curve.easing.valueForProgress(1), 1.0);
        const double p = peakTime / spring.settlingDuration();
        QVERIFY(std::abs(curve.easing.valueForProgress(p) - spring.unitResponse(peakTime)) < 1e-9);
        QVERIFY(curve.easing.valueForProgress(p) > 1.01);
    }

    void otherSpringsKeepTheirOwnShape()
    {
        // Several springs at once, each asked for twice, and their curves
        // copied about as QML does: every one follows its own spring.
        const QList<std::pair<double, double>> shapes{{0.48, 0.78}, {0.42, 0.92}, {0.45, 0.8}, {0.48, 0.78}};
        QList<QEasingCurve> copies;
        for (const auto &[response, damping] : shapes) {
            const SpringCurve curve = NotchAnim::spring(response, damping);
            const Spring spring = Spring::fromResponse(response, damping);
            QCOMPARE(curve.duration, NotchAnim::milliseconds(spring.settlingDuration()));
            copies << curve.easing;
            QEasingCurve copy = copies.last();
            for (double p : {0.1, 0.25, 0.5, 0.9}) {
                const double expected = spring.unitResponse(p * spring.settlingDuration());
                QVERIFY2(std::abs(copy.valueForProgress(p) - expected) < 1e-9, qPrintable(QString::number(p)));
            }
            QCOMPARE(copy.valueForProgress(0), 0.0);
            QCOMPARE(copy.valueForProgress(1), 1.0);
        }
        QVERIFY(copies[0].valueForProgress(0.3) != copies[1].valueForProgress(0.3));
    }

    void springStepMatchesTheSpringEquation_data()
    {
        QTest::addColumn<double>("dampingFraction");
        QTest::addColumn<double>("velocity");
        QTest::newRow("under-damped, moving away") << 0.5 << -4.0;
        QTest::newRow("critically damped, at rest") << 1.0 << 0.0;
        QTest::newRow("over-damped, moving towards") << 1.6 << 3.0;
    }

    void springStepMatchesTheSpringEquation()
    {
        QFETCH(double, dampingFraction);
        QFETCH(double, velocity);
        const Spring spring = Spring::fromResponse(0.5, dampingFraction);
        const SpringState start{0.2, velocity};
        for (double dt : {0.016, 0.1, 0.35}) {
            const SpringState exact = spring.step(start, 1.5, dt);
            const SpringState reference = integrate(spring.stiffness(), spring.damping(), start, 1.5, dt);
            QVERIFY2(std::abs(exact.position - reference.position) < 1e-7, qPrintable(QString::number(dt)));
            QVERIFY2(std::abs(exact.velocity - reference.velocity) < 1e-6, qPrintable(QString::number(dt)));
        }
        // Many short steps land where one long step does: a retargeted
        // animation keeps its velocity.
        SpringState stepped = start;
        for (int i = 0; i < 30; ++i)
            stepped = spring.step(stepped, 1.5, 0.01);
        const SpringState once = spring.step(start, 1.5, 0.3);
        QVERIFY(std::abs(stepped.position - once.position) < 1e-9);
        QVERIFY(std::abs(stepped.velocity - once.velocity) < 1e-8);
        // And a settled spring of any damping is within tolerance.
        const double settle = spring.settlingDuration();
        QVERIFY(std::abs(1 - spring.unitResponse(settle)) <= Spring::defaultTolerance + 1e-9);
    }

    void easeCurves_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<double>("inOut");
        QTest::addColumn<double>("out");
        QTest::newRow("start") << 0.0 << 0.0 << 0.0;
        QTest::newRow("tenth") << 0.1 << 0.0197225 << 0.1605722;
        QTest::newRow("quarter") << 0.25 << 0.1291619 << 0.3781381;
        QTest::newRow("half") << 0.5 << 0.5 << 0.6846432;
        QTest::newRow("end") << 1.0 << 1.0 << 1.0;
        QTest::newRow("before the start") << -0.5 << 0.0 << 0.0;
    }

    void easeCurves()
    {
        QFETCH(double, progress);
        QFETCH(double, inOut);
        QFETCH(double, out);
        QVERIFY(std::abs(Ease::inOut(progress) - inOut) < 1e-6);
        QVERIFY(std::abs(Ease::out(progress) - out) < 1e-6);
        // QML gets the same curves.
        if (progress >= 0) {
            QVERIFY(std::abs(NotchAnim::easeInOutCurve().valueForProgress(progress) - inOut) < 1e-3);
            QVERIFY(std::abs(NotchAnim::easeOutCurve().valueForProgress(progress) - out) < 1e-3);
        }
    }

    void repeatingAnimations_data()
    {
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<bool>("autoreverses");
        QTest::addColumn<double>("expected");
        QTest::newRow("not started") << 0.0 << true << 0.0;
        QTest::newRow("first rise, halfway") << 1.3 << true << 0.5;
        QTest::newRow("first fall, a quarter in") << 3.25 << true << 1 - 0.1291619;
        QTest::newRow("second rise") << 5.85 << true << 0.1291619;
        QTest::newRow("no reverse: second pass restarts") << 3.25 << false << 0.1291619;
    }

    void repeatingAnimations()
    {
        QFETCH(double, elapsed);
        QFETCH(bool, autoreverses);
        QFETCH(double, expected);
        QVERIFY(std::abs(Ease::repeating(elapsed, 2.6, autoreverses) - expected) < 1e-6);
    }

    void timelineCountsFromTheReferenceDate()
    {
        QCOMPARE(referenceSeconds(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC)), 0.0);
        QCOMPARE(referenceSeconds(QDateTime(QDate(2001, 1, 1), QTime(0, 0, 2, 500), Qt::UTC)), 2.5);
        QCOMPARE(referenceSeconds(QDateTime::fromSecsSinceEpoch(1767603600, Qt::UTC)), 1767603600.0 - 978307200.0);
    }

    void timelineFrameRate_data()
    {
        QTest::addColumn<double>("sinceLast");
        QTest::addColumn<double>("interval");
        QTest::addColumn<bool>("due");
        QTest::newRow("60 Hz frame on a 1/60 timeline, a little early") << 0.0158 << 1.0 / 60 << true;
        QTest::newRow("60 Hz frame on a 1/30 timeline") << 1.0 / 60 << 1.0 / 30 << false;
        QTest::newRow("second 60 Hz frame on a 1/30 timeline") << 2.0 / 60 << 1.0 / 30 << true;
        QTest::newRow("every frame without interval") << 0.001 << 0.0 << true;
        QTest::newRow("clock set back") << -5.0 << 1.0 / 30 << true;
    }

    void timelineFrameRate()
    {
        QFETCH(double, sinceLast);
        QFETCH(double, interval);
        QFETCH(bool, due);
        QCOMPARE(timelineFrameDue(1000 + sinceLast, 1000, interval), due);
    }

    void levelMonitorSmoothsIntoTenLevels()
    {
        ManualClock clock;
        AudioLevelMonitor monitor(clock);
        QCOMPARE(monitor.history(), QList<double>(10, 0.0));
        QSignalSpy changes(&monitor, &AudioLevelMonitor::historyChanged);

        monitor.push(1.0);
        QCOMPARE(changes.count(), 1);
        QVERIFY(fuzzyEqual(monitor.history(), zerosThen({0.65})));
        monitor.push(1.0);
        monitor.push(1.0);
        QCOMPARE(changes.count(), 3);
        QVERIFY(fuzzyEqual(monitor.history(), zerosThen({0.65, 0.8775, 1 - std::pow(0.35, 3)})));

        // Levels are not clamped: producers limit them.
        AudioLevelMonitor loud(clock);
        loud.push(2.0);
        QVERIFY(fuzzyEqual(loud.history(), zerosThen({1.3})));

        // Eleven more pushes shift everything older out, oldest first.
        double smoothed = monitor.history().last();
        QList<double> expected;
        for (int i = 1; i <= 11; ++i) {
            monitor.push(i / 10.0);
            smoothed = 0.65 * (i / 10.0) + 0.35 * smoothed;
            expected << smoothed;
        }
        expected.removeFirst();
        QVERIFY(fuzzyEqual(monitor.history(), expected));
    }

    void idleSwellBreathesEveryTwentyFiveMilliseconds()
    {
        ManualClock clock;
        AudioLevelMonitor monitor(clock);
        QSignalSpy changes(&monitor, &AudioLevelMonitor::historyChanged);

        const AudioLevelMonitor::IdleSwell swell = monitor.startIdleSwell();
        QVERIFY(swell.isValid());
        QCOMPARE(monitor.startIdleSwell(), swell);
        QCOMPARE(changes.count(), 0); // it starts from the event loop
        clock.runPending();
        QCOMPARE(changes.count(), 1);
        QVERIFY(std::abs(monitor.history().last() - 0.195) < 1e-12); // 0.65 × 0.3

        clock.advance(std::chrono::milliseconds(25));
        QCOMPARE(changes.count(), 2);
        const double second = 0.65 * AudioLevelMonitor::idleSwellLevel(0.025) + 0.35 * 0.195;
        QVERIFY(std::abs(monitor.history().last() - second) < 1e-12);

        // Forty levels a second, one swell only.
        clock.advance(std::chrono::seconds(1));
        QCOMPARE(changes.count(), 42);

        // Stopping keeps the last levels; nothing more is pushed.
        const QList<double> last = monitor.history();
        monitor.stopIdleSwell();
        clock.advance(std::chrono::seconds(1));
        QCOMPARE(changes.count(), 42);
        QCOMPARE(monitor.history(), last);
        QVERIFY(!monitor.isIdleSwelling());

        // A new swell is a new task and starts again from swell time 0.
        const AudioLevelMonitor::IdleSwell again = monitor.startIdleSwell();
        QVERIFY(!(again == swell));
        clock.runPending();
        QCOMPARE(changes.count(), 43);
        QVERIFY(std::abs(monitor.history().last() - (0.65 * 0.3 + 0.35 * last.last())) < 1e-12);
    }

    void resetEndsTheSwellAndZeroesEverything()
    {
        ManualClock clock;
        AudioLevelMonitor monitor(clock);
        monitor.startIdleSwell();
        clock.advance(std::chrono::milliseconds(200));
        QVERIFY(monitor.history().last() > 0);
        QSignalSpy changes(&monitor, &AudioLevelMonitor::historyChanged);
        monitor.reset();
        QCOMPARE(changes.count(), 1);
        QCOMPARE(monitor.history(), QList<double>(10, 0.0));
        clock.advance(std::chrono::seconds(1));
        QCOMPARE(monitor.history(), QList<double>(10, 0.0));
        QCOMPARE(clock.pendingCount(), 0);
        // The smoothing starts from zero again.
        monitor.push(1.0);
        QVERIFY(fuzzyEqual(monitor.history(), zerosThen({0.65})));
    }

    void releasedMonitorTakesItsSwellWithIt()
    {
        ManualClock clock;
        auto monitor = std::make_unique<AudioLevelMonitor>(clock);
        monitor->startIdleSwell();
        clock.advance(std::chrono::milliseconds(60));
        QVERIFY(clock.pendingCount() > 0);
        monitor.reset();
        QCOMPARE(clock.pendingCount(), 0);
        clock.advance(std::chrono::seconds(1)); // nothing left to run into a dead monitor
    }

    void idleSwellLevel_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<double>("level");
        QTest::newRow("start") << 0.0 << 0.3;
        QTest::newRow("crest") << 0.5 << 0.3 + 0.17 * std::sin(1.55) + 0.06 * std::sin(3.65);
        QTest::newRow("trough is cut at 0.1") << 1.55 << 0.1; // raw 0.0738
    }

    void idleSwellLevel()
    {
        QFETCH(double, t);
        QFETCH(double, level);
        QVERIFY(std::abs(AudioLevelMonitor::idleSwellLevel(t) - level) < 1e-12);
    }

    void reduceMotionOverride_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("expected"); // -1 = no override
        QTest::newRow("1") << "1" << 1;
        QTest::newRow("on") << " On " << 1;
        QTest::newRow("false") << "false" << 0;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("anything else") << "maybe" << -1;
    }

    void reduceMotionOverride()
    {
        QFETCH(QString, value);
        QFETCH(int, expected);
        const auto parsed = ReduceMotion::parseOverride(value);
        QCOMPARE(parsed.has_value() ? int(*parsed) : -1, expected);
    }

    void reduceMotionFromTheEnvironment()
    {
        qputenv(ReduceMotion::environmentVariable, "1");
        const ReduceMotion forcedOn;
        QCOMPARE(forcedOn.source(), ReduceMotion::Source::environment);
        QVERIFY(forcedOn.enabled());
        qputenv(ReduceMotion::environmentVariable, "0");
        const ReduceMotion forcedOff;
        QVERIFY(!forcedOff.enabled());
        qunsetenv(ReduceMotion::environmentVariable);
    }

    void reduceMotionFollowsTheDesktop()
    {
        // The test runs with GSettings' key-file back end in its own home, so
        // the gsettings tool in another process changes what this one reads.
        qunsetenv(ReduceMotion::environmentVariable);
        const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
        if (gsettings.isEmpty())
            QSKIP("the gsettings tool is not installed");
        ReduceMotion reduceMotion;
        if (reduceMotion.source() != ReduceMotion::Source::desktop)
            QSKIP("the GNOME interface schema is not installed");
        QVERIFY(!reduceMotion.enabled()); // animations are on by default
        QSignalSpy changed(&reduceMotion, &ReduceMotion::changed);

        const auto setAnimations = [&](const char *value) {
            QProcess tool;
            tool.start(gsettings, {QStringLiteral("set"), QStringLiteral("org.gnome.desktop.interface"),
                                   QStringLiteral("enable-animations"), QString::fromLatin1(value)});
            QVERIFY(tool.waitForFinished(10000));
            QCOMPARE(tool.exitCode(), 0);
        };
        setAnimations("false");
        QTRY_VERIFY_WITH_TIMEOUT(reduceMotion.enabled(), 10000);
        QCOMPARE(changed.count(), 1);
        setAnimations("true");
        QTRY_VERIFY_WITH_TIMEOUT(!reduceMotion.enabled(), 10000);
        QCOMPARE(changed.count(), 2);
    }
};

QTEST_GUILESS_MAIN(MotionTest)
#include "MotionTest.moc"
