#include "ManualClock.h"
#include "Platform/Linux/PulseAudioContext.h"
#include "Platform/Linux/PulseAudioOutputVolume.h"
#include "PrivatePulseAudio.h"
#include "Tessaline/Features/Media/VolumeDucker.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace Tessaline;
using namespace std::chrono_literals;

namespace {

// What the sound server itself says, through pactl.
QString pactl(const Testing::PrivatePulseAudio &pulse, const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), QStringList{QStringLiteral("--server=") + pulse.server()} + arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The sink's channel volumes in percent.
QList<int> percents(const Testing::PrivatePulseAudio &pulse)
{
    QList<int> values;
    const QString text = pactl(pulse, {QStringLiteral("get-sink-volume"), QStringLiteral("speakers")});
    static const QRegularExpression percent(QStringLiteral("(\\d+)%"));
    for (auto it = percent.globalMatch(text.section(QLatin1Char('\n'), 0, 0)); it.hasNext();)
        values << it.next().captured(1).toInt();
    return values;
}

bool near(std::optional<double> value, double expected)
{
    return value && std::abs(*value - expected) < 0.002;
}

} // namespace

class SystemOutputTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theDefaultSinksVolumeAndMute()
    {
        Testing::PrivatePulseAudio pulse({});
        QVERIFY2(pulse.isRunning(), qPrintable(pulse.problem()));
        Platform::PulseAudioOutputVolume output(std::make_shared<Platform::PulseAudioContext>());
        QVERIFY(output.hasDevice());

        // Unbalanced channels: the main volume is the louder one, and
        // setting it keeps the balance.
        pactl(pulse, {QStringLiteral("set-sink-volume"), QStringLiteral("speakers"), QStringLiteral("40%"), QStringLiteral("80%")});
        QVERIFY(near(output.volume(), 0.8));
        QVERIFY(near(output.elementVolume(1), 0.4));
        QVERIFY(near(output.elementVolume(2), 0.8));
        QVERIFY(!output.elementVolume(3));
        output.setVolume(0.4);
        QCOMPARE(percents(pulse), (QList<int>{20, 40}));
        QVERIFY(output.setElementVolume(1, 0.3));
        QCOMPARE(percents(pulse), (QList<int>{30, 40}));
        output.setVolume(7); // held at full
        QCOMPARE(percents(pulse), (QList<int>{75, 100}));

        QCOMPARE(output.elementMuted(0), std::optional(false));
        QVERIFY(output.setElementMuted(0, true));
        QVERIFY(pactl(pulse, {QStringLiteral("get-sink-mute"), QStringLiteral("speakers")}).contains(QLatin1String("yes")));
        QCOMPARE(output.elementMuted(0), std::optional(true));
        QVERIFY(!output.setElementMuted(1, false));
        QVERIFY(output.setElementMuted(0, false));
        QVERIFY(pactl(pulse, {QStringLiteral("get-sink-mute"), QStringLiteral("speakers")}).contains(QLatin1String("no")));
    }

    void duckingReachesTheSink()
    {
        Testing::PrivatePulseAudio pulse({});
        QVERIFY2(pulse.isRunning(), qPrintable(pulse.problem()));
        Platform::PulseAudioOutputVolume output(std::make_shared<Platform::PulseAudioContext>());
        pactl(pulse, {QStringLiteral("set-sink-volume"), QStringLiteral("speakers"), QStringLiteral("40%"), QStringLiteral("80%")});
        Testing::ManualClock clock;
        VolumeDucker ducker(clock, &output);
        ducker.duck();
        QVERIFY(near(ducker.restoreTo(), 0.8));
        clock.advance(200ms);
        QCOMPARE(percents(pulse), (QList<int>{10, 20}));
        // The user turns it up meanwhile: the restore still goes back to the level before.
        pactl(pulse, {QStringLiteral("set-sink-volume"), QStringLiteral("speakers"), QStringLiteral("30%"), QStringLiteral("60%")});
        ducker.restore();
        clock.advance(200ms);
        QCOMPARE(percents(pulse), (QList<int>{40, 80}));
        // The immediate restore of the application's end.
        ducker.duck();
        clock.advance(18ms);
        ducker.restoreNow();
        QCOMPARE(percents(pulse), (QList<int>{40, 80}));
        clock.advance(1s);
        QCOMPARE(percents(pulse), (QList<int>{40, 80}));
    }

    void withoutAServerNothingIsRead()
    {
        qputenv("PULSE_SERVER", "unix:/nonexistent/tessaline-no-server");
        Platform::PulseAudioOutputVolume output(std::make_shared<Platform::PulseAudioContext>());
        QVERIFY(!output.hasDevice());
        QVERIFY(!output.volume());
        QVERIFY(!output.setElementVolume(0, 0.5));
        QVERIFY(!output.elementMuted(0));
        Testing::ManualClock clock;
        VolumeDucker ducker(clock, &output);
        ducker.duck();
        QVERIFY(!ducker.restoreTo());
        qunsetenv("PULSE_SERVER");
    }
};

QTEST_GUILESS_MAIN(SystemOutputTest)
#include "SystemOutputTest.moc"
