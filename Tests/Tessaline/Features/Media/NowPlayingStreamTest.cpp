#include "Tessaline/Features/Media/LineSplitter.h"
#include "Tessaline/Features/Media/MediaCommand.h"
#include "Tessaline/Features/Media/NowPlayingDecoder.h"
#include "Tessaline/Features/Media/NowPlayingSnapshot.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace Tessaline;

using Snapshot = NowPlayingSnapshot;
using Mode = NowPlayingSnapshot::RepeatMode;

namespace {

Snapshot anchored(double position, double duration, bool playing, double rate, std::optional<double> at)
{
    Snapshot s;
    s.title = QStringLiteral("Song");
    s.position = position;
    s.duration = duration;
    s.isPlaying = playing;
    s.rate = rate;
    s.measuredAt = at;
    return s;
}

} // namespace

class NowPlayingStreamTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void anItemNeedsATitleAndAnAnchor()
    {
        Snapshot s;
        QVERIFY(!s.hasItem());
        s.title = QStringLiteral("Song");
        QVERIFY(!s.hasItem());
        s.measuredAt = 100;
        QVERIFY(s.hasItem());
        s.title.clear();
        QVERIFY(!s.hasItem());
    }

    void theEstimate_data()
    {
        QTest::addColumn<Snapshot>("snapshot");
        QTest::addColumn<double>("at");
        QTest::addColumn<double>("expected");
        QTest::newRow("paused past the end") << anchored(42, 30, false, 1, 0.0) << 1000.0 << 30.0;
        QTest::newRow("paused, no length") << anchored(42, 0, false, 1, 0.0) << 1000.0 << 42.0;
        QTest::newRow("rate 2") << anchored(5, 100, true, 2, 90.0) << 100.0 << 25.0;
        QTest::newRow("rate 2, clamped") << anchored(5, 20, true, 2, 90.0) << 100.0 << 20.0;
        QTest::newRow("rate 0") << anchored(5, 100, true, 0, 90.0) << 100.0 << 5.0;
        QTest::newRow("before the anchor") << anchored(5, 100, true, 1, 90.0) << 80.0 << 5.0;
        QTest::newRow("no anchor") << anchored(5, 100, true, 1, std::nullopt) << 80.0 << 5.0;
        QTest::newRow("negative") << anchored(-3, 100, false, 1, 0.0) << 80.0 << 0.0;
    }
    void theEstimate()
    {
        QFETCH(Snapshot, snapshot);
        QFETCH(double, at);
        QFETCH(double, expected);
        QCOMPARE(snapshot.positionAt(at), expected);
        Snapshot measured = snapshot;
        measured.measure(at);
        QCOMPARE(measured.position, expected);
        QCOMPARE(measured.measuredAt, std::optional(at));
    }

    void repeatModesAndEquality()
    {
        QCOMPARE(Snapshot::repeatModeFromRaw(0), std::nullopt);
        QCOMPARE(Snapshot::repeatModeFromRaw(4), std::nullopt);
        QCOMPARE(Snapshot::repeatModeFromRaw(2), std::optional(Mode::track));
        Snapshot a, b;
        QVERIFY(a == b);
        a.artwork = QByteArray("x");
        b.artwork = QByteArray("y");
        QVERIFY(a != b);
        b.artwork.reset();
        QVERIFY(a != b);
    }

    void splitting()
    {
        LineSplitter splitter;
        QCOMPARE(splitter.linesAfterAdding("{\"a\""), QList<QByteArray>());
        QCOMPARE(splitter.linesAfterAdding(":1}\n"), QList<QByteArray>{"{\"a\":1}"});
        QCOMPARE(splitter.linesAfterAdding("one\ntwo\r\nthree\n\n\nfour"),
                 (QList<QByteArray>{"one", "two\r", "three"}));
        QCOMPARE(splitter.linesAfterAdding("\n"), QList<QByteArray>{"four"});
    }

    void theLengthCap()
    {
        // A small cap shows the rule; the listener's own is 64 MiB.
        LineSplitter splitter;
        splitter.limit = 8;
        QCOMPARE(splitter.linesAfterAdding("12345678\n"), QList<QByteArray>{"12345678"});
        QCOMPARE(splitter.linesAfterAdding("1234"), QList<QByteArray>());
        QCOMPARE(splitter.linesAfterAdding("56789"), QList<QByteArray>());
        QCOMPARE(splitter.linesAfterAdding("more of the long line\nnext\n"), QList<QByteArray>{"next"});

        LineSplitter big;
        QCOMPARE(big.limit, 67'108'864);
        const QByteArray line(67'108'864, 'x');
        QCOMPARE(big.linesAfterAdding(line + "x\nafter\n"), QList<QByteArray>{"after"});
        const QList<QByteArray> accepted = big.linesAfterAdding(line + "\n");
        QCOMPARE(accepted.size(), 1);
        QCOMPARE(accepted.first().size(), line.size());
    }

    void unusableLinesLeaveTheState_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("not JSON") << QByteArray("{\"type\":");
        QTest::newRow("an array") << QByteArray("[1,2]");
        QTest::newRow("other type") << QByteArray(R"({"type":"info","payload":{"title":"X"}})");
        QTest::newRow("no type") << QByteArray(R"({"payload":{"title":"X"}})");
        QTest::newRow("payload array") << QByteArray(R"({"type":"data","payload":[]})");
        QTest::newRow("no payload") << QByteArray(R"({"type":"data"})");
    }
    void unusableLinesLeaveTheState()
    {
        QFETCH(QByteArray, line);
        NowPlayingDecoder decoder;
        QVERIFY(decoder.decode(R"({"type":"data","payload":{"title":"Kept","playing":true}})", 10));
        const Snapshot kept = decoder.snapshot;
        QCOMPARE(decoder.decode(line, 20), std::nullopt);
        QCOMPARE(decoder.snapshot, kept);
    }

    void decoding()
    {
        NowPlayingDecoder decoder;
        auto s = decoder.decode(R"({"type":"data","payload":{"title":"T","playing":true}})", 50);
        QVERIFY(s);
        QCOMPARE(s->title, QStringLiteral("T"));
        QVERIFY(s->isPlaying);
        QCOMPARE(s->rate, 1.0);
        QCOMPARE(s->position, 0.0);
        QCOMPARE(s->measuredAt, std::optional(50.0));
        QVERIFY(s->sourceApp.isEmpty());
        QCOMPARE(s->volume, 0.5);

        // A full state with everything, then diffs.
        s = decoder.decode(R"({"type":"data","payload":{"title":"A","artist":"B","bundleIdentifier":"player",
            "parentApplicationBundleIdentifier":"browser","artworkData":"aGk=","playing":true,"playbackRate":1,
            "durationMicros":200000000,"elapsedTimeMicros":10000000,"timestampEpochMicros":95000000,
            "shuffleMode":3,"repeatMode":2}})", 100);
        QVERIFY(s);
        QCOMPARE(s->sourceApp, QStringLiteral("browser"));
        QCOMPARE(s->artwork, std::optional(QByteArray("hi")));
        QCOMPARE(s->duration, 200.0);
        QCOMPARE(s->position, 10.0);
        QCOMPARE(s->measuredAt, std::optional(95.0));
        QVERIFY(s->isShuffling);
        QCOMPARE(s->repeatMode, Mode::track);

        s = decoder.decode(R"({"type":"data","diff":true,"payload":{"title":"C"}})", 101);
        QCOMPARE(s->title, QStringLiteral("C"));
        QCOMPARE(s->artist, QStringLiteral("B"));
        QCOMPARE(s->artwork, std::optional(QByteArray("hi")));
        QCOMPARE(s->measuredAt, std::optional(95.0));

        // Pausing without timing: the estimate at the receive time.
        s = decoder.decode(R"({"type":"data","diff":true,"payload":{"playing":false}})", 100);
        QCOMPARE(s->position, 15.0);
        QCOMPARE(s->measuredAt, std::optional(100.0));

        // The parent cleared: the kept application's id.
        s = decoder.decode(R"({"type":"data","diff":true,"payload":{"parentApplicationBundleIdentifier":""}})", 102);
        QCOMPARE(s->sourceApp, QStringLiteral("player"));

        // A timestamp alone moves the anchor and keeps the position.
        s = decoder.decode(R"({"type":"data","diff":true,"payload":{"timestampEpochMicros":120000000}})", 130);
        QCOMPARE(s->position, 15.0);
        QCOMPARE(s->measuredAt, std::optional(120.0));

        // An empty diff keeps everything; an empty full state is the empty snapshot.
        const Snapshot before = decoder.snapshot;
        QCOMPARE(decoder.decode(R"({"type":"data","diff":true,"payload":{}})", 140), std::optional(before));
        QCOMPARE(decoder.decode(R"({"type":"data","diff":"yes","payload":{}})", 140), std::optional(Snapshot()));
        QVERIFY(decoder.app.isEmpty());
    }

    void diffAnchorsWhatHadNoTime()
    {
        NowPlayingDecoder decoder;
        QVERIFY(decoder.decode(R"({"type":"data","payload":{}})", 1));
        const auto s = decoder.decode(R"({"type":"data","diff":true,"payload":{"title":"Only"}})", 7);
        QCOMPARE(s->measuredAt, std::optional(7.0));
        QVERIFY(s->hasItem());
    }

    void fallbacks_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<double>("duration");
        QTest::addColumn<bool>("shuffling");
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<bool>("artwork");
        QTest::addColumn<QString>("title");
        QTest::newRow("negative duration") << QByteArray(R"("durationMicros":-5)") << 0.0 << false << Mode::off << false << QString();
        QTest::newRow("shuffle 1") << QByteArray(R"("shuffleMode":1)") << 0.0 << false << Mode::off << false << QString();
        QTest::newRow("shuffle 3") << QByteArray(R"("shuffleMode":3)") << 0.0 << true << Mode::off << false << QString();
        QTest::newRow("repeat 1") << QByteArray(R"("repeatMode":1)") << 0.0 << false << Mode::off << false << QString();
        QTest::newRow("repeat 3") << QByteArray(R"("repeatMode":3)") << 0.0 << false << Mode::playlist << false << QString();
        QTest::newRow("repeat text") << QByteArray(R"("repeatMode":"3")") << 0.0 << false << Mode::off << false << QString();
        QTest::newRow("title number") << QByteArray(R"("title":5)") << 0.0 << false << Mode::off << false << QString();
        QTest::newRow("artwork skipped chars") << QByteArray(R"("artworkData":"aG\nk=")") << 0.0 << false << Mode::off << true << QString();
        QTest::newRow("artwork number") << QByteArray(R"("artworkData":12)") << 0.0 << false << Mode::off << false << QString();
        QTest::newRow("artwork broken") << QByteArray(R"("artworkData":"a")") << 0.0 << false << Mode::off << false << QString();
    }
    void fallbacks()
    {
        QFETCH(QByteArray, payload);
        QFETCH(double, duration);
        QFETCH(bool, shuffling);
        QFETCH(Mode, mode);
        QFETCH(bool, artwork);
        QFETCH(QString, title);
        NowPlayingDecoder decoder;
        const auto s = decoder.decode(R"({"type":"data","payload":{)" + payload + "}}", 1);
        QVERIFY(s);
        QCOMPARE(s->duration, duration);
        QCOMPARE(s->isShuffling, shuffling);
        QCOMPARE(s->repeatMode, mode);
        QCOMPARE(s->artwork.has_value(), artwork);
        QCOMPARE(s->title, title);
    }

    void commandVectors_data()
    {
        QTest::addColumn<MediaCommand>("command");
        QTest::addColumn<QStringList>("arguments");
        const auto list = [](const char *a, const char *b) { return QStringList{QString::fromLatin1(a), QString::fromLatin1(b)}; };
        QTest::newRow("seek") << MediaCommand::seek(12.3456789) << list("seek", "12345679");
        QTest::newRow("seek negative") << MediaCommand::seek(-3) << list("seek", "0");
        QTest::newRow("seek half") << MediaCommand::seek(0.0000025) << list("seek", "3");
        QTest::newRow("seek huge") << MediaCommand::seek(1e300) << list("seek", "9200000000000000000");
        QTest::newRow("seek infinite") << MediaCommand::seek(std::numeric_limits<double>::infinity()) << QStringList();
        QTest::newRow("seek nan") << MediaCommand::seek(std::nan("")) << QStringList();
        QTest::newRow("shuffle on") << MediaCommand::shuffle(true) << list("shuffle", "3");
        QTest::newRow("shuffle off") << MediaCommand::shuffle(false) << list("shuffle", "1");
        QTest::newRow("repeat track") << MediaCommand::repeating(Mode::track) << list("repeat", "2");
        QTest::newRow("repeat playlist") << MediaCommand::repeating(Mode::playlist) << list("repeat", "3");
        QTest::newRow("play pause") << MediaCommand::togglePlayPause() << list("send", "2");
        QTest::newRow("next") << MediaCommand::nextTrack() << list("send", "4");
        QTest::newRow("previous") << MediaCommand::previousTrack() << list("send", "5");
    }
    void commandVectors()
    {
        QFETCH(MediaCommand, command);
        QFETCH(QStringList, arguments);
        QCOMPARE(command.arguments(), arguments);
    }
};

QTEST_GUILESS_MAIN(NowPlayingStreamTest)
#include "NowPlayingStreamTest.moc"
