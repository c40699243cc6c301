#include "Tessaline/Features/Media/MediaScrubber.h"
#include "Tessaline/Features/Media/MusicPlaybackIntent.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace Tessaline;

using Service = std::optional<PreferredMusicService>;

class MediaRulesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void explicitRequests_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("isExplicit");
        const auto row = [](const char *text, bool answer) { QTest::newRow(text) << QString::fromUtf8(text) << answer; };
        row("Play some jazz", true);
        row("  PLAY some jazz  ", true);
        row("Please can you play the new album", true);
        row("Resume", true);
        row("Start playing my mix", true);
        row("Listen to the radio", true);
        row("Play the playlist", true);
        row("What’s playing?", false);
        row("Start my music", false);
        row("Can I play this?", false);
        row("Playlist of the week", false);
        row("Don't play anything", false);
        row("Play it without starting the queue", false);
        row("Play the video", false);
        row("Play a game", false);
        row("Play that podcast", false);
        row("Play the audio file", false);
        row("don’t play", false);
    }
    void explicitRequests()
    {
        QFETCH(QString, request);
        QFETCH(bool, isExplicit);
        QCOMPARE(MusicPlaybackIntent::isExplicit(request), isExplicit);
    }

    void namedServices_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<Service>("preferred");
        QTest::addColumn<Service>("expected");
        QTest::newRow("youtube first") << QStringLiteral("Play it on YouTube Music, not Spotify") << Service()
                                       << Service(PreferredMusicService::youtubeMusic);
        QTest::newRow("you tube") << QStringLiteral("on you tube music") << Service(PreferredMusicService::spotify)
                                  << Service(PreferredMusicService::youtubeMusic);
        QTest::newRow("spotify before apple") << QStringLiteral("apple music or spotify") << Service()
                                              << Service(PreferredMusicService::spotify);
        QTest::newRow("apple") << QStringLiteral("APPLE MUSIC please") << Service() << Service(PreferredMusicService::appleMusic);
        QTest::newRow("bare youtube") << QStringLiteral("play on youtube") << Service(PreferredMusicService::appleMusic)
                                      << Service(PreferredMusicService::appleMusic);
        QTest::newRow("nothing") << QStringLiteral("play something") << Service() << Service();
    }
    void namedServices()
    {
        QFETCH(QString, request);
        QFETCH(Service, preferred);
        QFETCH(Service, expected);
        QCOMPARE(MusicPlaybackIntent::service(request, preferred), expected);
    }

    void timeStrings_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("59.9") << 59.9 << QStringLiteral("0:59");
        QTest::newRow("60") << 60.0 << QStringLiteral("1:00");
        QTest::newRow("3725") << 3725.0 << QStringLiteral("62:05");
        QTest::newRow("-1") << -1.0 << QStringLiteral("0:00");
        QTest::newRow("inf") << std::numeric_limits<double>::infinity() << QStringLiteral("0:00");
        QTest::newRow("nan") << std::nan("") << QStringLiteral("0:00");
        QTest::newRow("beyond 2^63") << 1e30 << QStringLiteral("153333333333333333:20");
    }
    void timeStrings()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(MediaScrubber::timeString(seconds), text);
    }

    void theScrubbersMapping()
    {
        QCOMPARE(MediaScrubber::progress(50, 200), 0.25);
        QCOMPARE(MediaScrubber::progress(250, 200), 1.0);
        QCOMPARE(MediaScrubber::progress(0, 0), 0.0);
        QCOMPARE(MediaScrubber::progress(std::nan(""), 200), 0.0);
        // A click at 30 % of a 200 s track; the end of a track without a length.
        QCOMPARE(MediaScrubber::scrubValue(60, 200, 200), 60.0);
        QCOMPARE(MediaScrubber::scrubValue(300, 200, 0), 1.0);
        QCOMPARE(MediaScrubber::scrubValue(-5, 200, 200), 0.0);
        QCOMPARE(MediaScrubber::scrubValue(0.5, 0.5, 200), 100.0);
    }
};

QTEST_GUILESS_MAIN(MediaRulesTest)
#include "MediaRulesTest.moc"
