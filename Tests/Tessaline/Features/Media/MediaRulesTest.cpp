#include "Tessaline/Features/Media/BrowserTabRevealer.h"
#include "Tessaline/Features/Media/MediaScrubber.h"
#include "Tessaline/Features/Media/MusicPlaybackIntent.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace Tessaline;

using Service = std::optional<PreferredMusicService>;
using BrowserTabRevealer::Family;
using OptionalFamily = std::optional<Family>;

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

    void browserFamilies_data()
    {
        QTest::addColumn<QString>("desktopId");
        QTest::addColumn<OptionalFamily>("family");
        QTest::newRow("chrome") << "google-chrome" << OptionalFamily(Family::chromium);
        QTest::newRow("chrome canary") << "google-chrome-canary" << OptionalFamily(Family::chromium);
        QTest::newRow("chrome dev") << "google-chrome-unstable" << OptionalFamily(Family::chromium);
        QTest::newRow("debian's chromium") << "chromium" << OptionalFamily(Family::chromium);
        QTest::newRow("chromium from flathub") << "org.chromium.Chromium" << OptionalFamily(Family::chromium);
        QTest::newRow("brave") << "brave-browser" << OptionalFamily(Family::chromium);
        QTest::newRow("edge") << "microsoft-edge" << OptionalFamily(Family::chromium);
        QTest::newRow("case counts") << "Chromium" << OptionalFamily();
        QTest::newRow("with its file suffix") << "chromium.desktop" << OptionalFamily();
        QTest::newRow("firefox") << "firefox-esr" << OptionalFamily();
        QTest::newRow("a music player") << "org.gnome.Rhythmbox3" << OptionalFamily();
        QTest::newRow("nothing") << "" << OptionalFamily();
    }

    void browserFamilies()
    {
        QFETCH(QString, desktopId);
        QFETCH(OptionalFamily, family);
        QCOMPARE(BrowserTabRevealer::family(desktopId), family);
    }

    void tabSearchTexts_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("needle"); // empty: nothing is searched
        QTest::newRow("two characters") << "Hi" << "";
        QTest::newRow("only spaces and line breaks") << " \n\t \r\n " << "";
        QTest::newRow("two characters in spaces") << "  ok \n" << "";
        QTest::newRow("three characters") << "Hey" << "Hey";
        QTest::newRow("ends trimmed") << "  Song \n" << "Song";
        QTest::newRow("two lines as one") << "Live at\nthe Hall" << "Live at the Hall";
        QTest::newRow("every break a space") << "A\r\nB\u2028C" << "A  B C";
        QTest::newRow("quotes and backslashes as they are") << R"(Say "Hi" \ bye)" << R"(Say "Hi" \ bye)";
    }

    void tabSearchTexts()
    {
        QFETCH(QString, title);
        QFETCH(QString, needle);
        QCOMPARE(BrowserTabRevealer::needle(title).value_or(QString()), needle);
    }

    // Nothing is asked of a browser without a family or a title to search.
    void revealingOnlyWhatCanBeFound()
    {
        int asked = 0;
        const BrowserTabRevealer::Reach reach{[&asked](std::function<void(bool)> raised) {
                                                  ++asked;
                                                  raised(true);
                                              },
                                              nullptr};
        std::optional<bool> result;
        auto done = [&result](bool revealed) { result = revealed; };
        BrowserTabRevealer::reveal(QStringLiteral("Hi"), QStringLiteral("chromium"), reach, done);
        QCOMPARE(result, std::optional(false));
        BrowserTabRevealer::reveal(QStringLiteral("Song"), QStringLiteral("org.gnome.Rhythmbox3"), reach, done);
        QCOMPARE(result, std::optional(false));
        QCOMPARE(asked, 0);
        BrowserTabRevealer::reveal(QStringLiteral("Song"), QStringLiteral("google-chrome-canary"), reach, done);
        QCOMPARE(result, std::optional(true));
        QCOMPARE(asked, 1);
    }
};

QTEST_GUILESS_MAIN(MediaRulesTest)
#include "MediaRulesTest.moc"
