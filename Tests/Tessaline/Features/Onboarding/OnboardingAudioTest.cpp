// The onboarding's narration and music as the user hears them: mp3 clips
// (encoded by ffmpeg from tones the test makes) decoded by Qt Multimedia and
// played through the sound output to a private PulseAudio daemon's sink.
// The levels follow the clip's loudness, the permissions clip's windows
// light their permissions, a sequence announces itself once, hiding stops
// it, and the music's volume is read back from its stream on the daemon.
#include "ManualClock.h"
#include "PrivatePulseAudio.h"

#include "Platform/Linux/PulseAudioContext.h"
#include "Platform/Linux/PulseAudioOutput.h"
#include "Tessaline/Features/Onboarding/OnboardingNarrationPlayer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

constexpr int rate = 44100;

// A clip of tone and silence, each (frequency, seconds); frequency 0 is
// silence. Written as WAV and encoded to "<name>.mp3" with ffmpeg.
bool makeClip(const QString &folder, const QString &name, const QList<std::pair<double, double>> &parts)
{
    QByteArray pcm;
    for (const auto &[frequency, seconds] : parts) {
        const int count = int(seconds * rate);
        for (int i = 0; i < count; ++i) {
            const double value = frequency > 0 ? 0.6 * std::sin(2 * M_PI * frequency * i / rate) : 0.0;
            const qint16 sample = qint16(value * 32767);
            pcm.append(reinterpret_cast<const char *>(&sample), 2);
        }
    }
    QByteArray wav("RIFF");
    const auto u32 = [&wav](quint32 value) { wav.append(reinterpret_cast<const char *>(&value), 4); };
    const auto u16 = [&wav](quint16 value) { wav.append(reinterpret_cast<const char *>(&value), 2); };
    u32(quint32(36 + pcm.size()));
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    wav.append("data");
    u32(quint32(pcm.size()));
    wav.append(pcm);
    const QString source = QDir(folder).filePath(name + QStringLiteral(".wav"));
    QFile file(source);
    if (!file.open(QIODevice::WriteOnly) || file.write(wav) != wav.size())
        return false;
    file.close();
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                                            QStringLiteral("-i"), source, QStringLiteral("-codec:a"),
                                            QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("96k"),
                                            QDir(folder).filePath(name + QStringLiteral(".mp3"))});
    return ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0;
}

// The linear volume of the daemon's one playback stream, in per cent (read
// from its decibels); -1 when there is none.
int sinkInputVolume(const QString &server)
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("--server=") + server, QStringLiteral("list"),
                                          QStringLiteral("sink-inputs")});
    if (!pactl.waitForFinished(10000))
        return -1;
    const QString text = QString::fromUtf8(pactl.readAllStandardOutput());
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("Volume: [^\\n]*?(-?[0-9.]+|-inf) dB")).match(text);
    if (!match.hasMatch())
        return -1;
    if (match.captured(1) == u"-inf")
        return 0;
    return int(std::lround(100 * std::pow(10.0, match.captured(1).toDouble() / 20)));
}

struct Rig
{
    PrivatePulseAudio daemon{{}};
    std::shared_ptr<Platform::PulseAudioContext> sound = std::make_shared<Platform::PulseAudioContext>();
    Platform::PulseAudioOutput output{sound};
    SystemClock clock;
    QTemporaryDir folder;
    std::unique_ptr<OnboardingAudioLibrary> library;

    Rig() { library = std::make_unique<OnboardingAudioLibrary>(clock, &output, folder.path()); }

    OnboardingNarrationPlayer::MakePlayer loader()
    {
        return [this](const QString &name) { return library->load(name); };
    }
};

} // namespace

class OnboardingAudioTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(qgetenv("QT_MEDIA_BACKEND") == "ffmpeg"); }

    void aToneThenSilenceGivesHighThenZeroLevels()
    {
        Rig rig;
        QVERIFY2(rig.daemon.isRunning(), qPrintable(rig.daemon.problem()));
        QVERIFY(makeClip(rig.folder.path(), QStringLiteral("tone"), {{440, 1.2}, {0, 1.2}}));
        OnboardingNarrationPlayer player(rig.clock, rig.loader());
        player.play({QStringLiteral("tone")});
        QVERIFY(player.isPlaying());
        double highest = 0;
        QTRY_VERIFY_WITH_TIMEOUT((highest = std::max(highest, player.levels()->history().last())) > 0.8, 5000);
        // The silence after the tone, still inside the clip.
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying() && player.levels()->history().last() < 0.01, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!player.isPlaying(), 5000);
        QCOMPARE(player.levels()->history(), QList<double>(10, 0.0));
    }

    void thePermissionsClipLightsItsWindows()
    {
        Rig rig;
        QVERIFY2(rig.daemon.isRunning(), qPrintable(rig.daemon.problem()));
        QVERIFY(makeClip(rig.folder.path(), QStringLiteral("permissions"), {{300, 7.0}}));
        OnboardingNarrationPlayer player(rig.clock, rig.loader());
        QList<std::pair<double, QString>> seen;
        connect(&player, &OnboardingNarrationPlayer::highlightChanged, &player, [&] {
            if (player.permissionNarrationTime())
                seen << std::pair(*player.permissionNarrationTime(), player.highlightedPermissionName());
        });
        player.play({QStringLiteral("permissions")});
        QCOMPARE(player.permissionNarrationTime(), std::optional(0.0));
        QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty() && seen.last().first > 6.5, 12000);
        bool sawMicrophone = false;
        bool sawInputMonitoring = false;
        for (const auto &[time, permission] : seen) {
            const QString expected = time >= 3.34 && time < 5.48   ? QStringLiteral("microphone")
                                     : time >= 6.09 && time < 7.64 ? QStringLiteral("inputMonitoring")
                                                                   : QString();
            QCOMPARE(permission, expected);
            sawMicrophone |= permission == u"microphone";
            sawInputMonitoring |= permission == u"inputMonitoring";
        }
        QVERIFY(sawMicrophone && sawInputMonitoring);
        // Times only grow while it plays.
        for (qsizetype i = 1; i < seen.size(); ++i)
            QVERIFY(seen.at(i).first >= seen.at(i - 1).first);
    }

    void aSequenceAnnouncesPlayingOnceAndStoppingOnce()
    {
        Rig rig;
        QVERIFY2(rig.daemon.isRunning(), qPrintable(rig.daemon.problem()));
        QVERIFY(makeClip(rig.folder.path(), QStringLiteral("one"), {{500, 0.4}}));
        QVERIFY(makeClip(rig.folder.path(), QStringLiteral("two"), {{700, 0.4}}));
        OnboardingNarrationPlayer player(rig.clock, rig.loader());
        QList<bool> changes;
        player.onPlaybackChange = [&changes](bool playing) { changes << playing; };
        player.play({QStringLiteral("one"), QStringLiteral("two")});
        QTRY_VERIFY_WITH_TIMEOUT(!player.isPlaying(), 8000);
        QCOMPARE(changes, (QList<bool>{true, false}));
        // No "permissions" clip: no time, no highlight.
        QVERIFY(!player.permissionNarrationTime());
    }

    void aMissingClipEndsTheSequenceQuietly()
    {
        Rig rig;
        OnboardingNarrationPlayer player(rig.clock, rig.loader());
        QList<bool> changes;
        player.onPlaybackChange = [&changes](bool playing) { changes << playing; };
        player.play({QStringLiteral("nowhere"), QStringLiteral("nowhere-either")});
        QVERIFY(!player.isPlaying());
        QVERIFY(changes.isEmpty());
    }

    void stoppingMidClipSilencesAndZeroesTheLevels()
    {
        Rig rig;
        QVERIFY2(rig.daemon.isRunning(), qPrintable(rig.daemon.problem()));
        QVERIFY(makeClip(rig.folder.path(), QStringLiteral("permissions"), {{440, 6.0}}));
        OnboardingNarrationPlayer player(rig.clock, rig.loader());
        player.play({QStringLiteral("permissions")});
        QTRY_VERIFY_WITH_TIMEOUT(player.levels()->history().last() > 0.5, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(sinkInputVolume(rig.daemon.server()) >= 0, 5000);
        player.stop();
        QVERIFY(!player.isPlaying());
        QVERIFY(!player.permissionNarrationTime());
        QVERIFY(player.highlightedPermissionName().isEmpty());
        QCOMPARE(player.levels()->history(), QList<double>(10, 0.0));
        // Its stream is gone from the daemon.
        QTRY_COMPARE_WITH_TIMEOUT(sinkInputVolume(rig.daemon.server()), -1, 5000);
    }

    void theMusicsVolumeFollowsMutingAndDucking()
    {
        Rig rig;
        QVERIFY2(rig.daemon.isRunning(), qPrintable(rig.daemon.problem()));
        QVERIFY(makeClip(rig.folder.path(), OnboardingMusicPlayer::musicClip, {{220, 3.0}}));
        OnboardingMusicPlayer music(rig.loader());
        music.start();
        QVERIFY(music.hasPlayer());
        QTRY_COMPARE_WITH_TIMEOUT(sinkInputVolume(rig.daemon.server()), 10, 5000);
        music.setDucked(true);
        QTRY_COMPARE_WITH_TIMEOUT(sinkInputVolume(rig.daemon.server()), 2, 5000);
        music.toggleMute();
        QTRY_COMPARE_WITH_TIMEOUT(sinkInputVolume(rig.daemon.server()), 0, 5000);
        // Ducking while muted stays silent; unmuting while ducked fades to 2 %.
        music.setDucked(false);
        music.setDucked(true);
        QTest::qWait(300);
        QCOMPARE(sinkInputVolume(rig.daemon.server()), 0);
        music.toggleMute();
        QTRY_COMPARE_WITH_TIMEOUT(sinkInputVolume(rig.daemon.server()), 2, 5000);
        // A second start keeps the one stream; the loop outlasts the clip.
        music.start();
        QTest::qWait(3500);
        QCOMPARE(sinkInputVolume(rig.daemon.server()), 2);
        music.stop();
        QVERIFY(!music.hasPlayer());
        QTRY_COMPARE_WITH_TIMEOUT(sinkInputVolume(rig.daemon.server()), -1, 5000);
    }
};

QTEST_GUILESS_MAIN(OnboardingAudioTest)
#include "OnboardingAudioTest.moc"
