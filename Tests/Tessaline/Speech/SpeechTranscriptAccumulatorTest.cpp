#include "Tessaline/Speech/SpeechTranscriptAccumulator.h"

#include <QTest>

using namespace Tessaline;

class SpeechTranscriptAccumulatorTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void words_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("punctuation and apostrophes separate") << "Don't stop, 2 go!" << QStringList{"don", "t", "stop", "2", "go"};
        QTest::newRow("case is dropped") << "Hello, world." << QStringList{"hello", "world"};
        QTest::newRow("letters beyond ASCII") << "Crème brûlée für 𝒳" << QStringList{"crème", "brûlée", "für", "𝒳"};
        QTest::newRow("no letters") << " … !? " << QStringList{};
    }
    void words()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, words);
        QCOMPARE(SpeechTranscriptAccumulator::words(text), words);
    }

    // Each row: the current text, then an update (after a pause or not);
    // the resulting transcript and what was settled.
    void updates_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("afterPause");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("committed");
        QTest::newRow("a prefix grows") << "hello world" << "hello world how are you" << true
                                        << "hello world how are you" << "";
        QTest::newRow("new words after a pause") << "set a timer" << "for ten minutes" << true
                                                 << "set a timer for ten minutes" << "set a timer";
        QTest::newRow("four of five words kept is a revision")
            << "remind me to call mom" << "remind me to call mum tomorrow" << true << "remind me to call mum tomorrow" << "";
        QTest::newRow("without a pause the latest view wins")
            << "set a timer" << "for ten minutes" << false << "for ten minutes" << "";
        QTest::newRow("fewer words after a pause start a phrase")
            << "turn the lights off" << "the lights" << true << "turn the lights off the lights" << "turn the lights off";
        QTest::newRow("two of four is too little") << "play some jazz music" << "play some rock songs" << true
                                                   << "play some jazz music play some rock songs" << "play some jazz music";
        QTest::newRow("blank changes nothing") << "hello" << "  \n " << true << "hello" << "";
        QTest::newRow("trimmed") << "" << "  hello there \n" << true << "hello there" << "";
    }
    void updates()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, afterPause);
        QFETCH(QString, text);
        QFETCH(QString, committed);
        SpeechTranscriptAccumulator accumulator;
        accumulator.updateCurrent(first, false);
        QCOMPARE(accumulator.updateCurrent(second, afterPause), text);
        QCOMPARE(accumulator.text(), text);
        QCOMPARE(accumulator.committed, committed);
    }

    void finalTexts_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("finalText");
        QTest::addColumn<QString>("committed");
        QTest::newRow("same words, the final form wins") << "hello world" << "Hello, world." << "Hello, world.";
        QTest::newRow("a shorter final keeps what was shown") << "the quick brown fox" << "the fox" << "the quick brown fox";
        QTest::newRow("a final that only adds") << "call my" << "call my sister" << "call my sister";
        QTest::newRow("a light correction") << "remind me to call mom" << "remind me to call mum" << "remind me to call mum";
        QTest::newRow("something quite different") << "open the door" << "close a window now" << "open the door";
        QTest::newRow("nothing shown yet") << "" << "  good morning " << "good morning";
        QTest::newRow("a final without words") << "okay then" << "…" << "okay then";
        QTest::newRow("a blank final settles the current text") << "okay then" << " " << "okay then";
    }
    void finalTexts()
    {
        QFETCH(QString, current);
        QFETCH(QString, finalText);
        QFETCH(QString, committed);
        SpeechTranscriptAccumulator accumulator;
        accumulator.updateCurrent(current, false);
        QCOMPARE(accumulator.commitCurrent(finalText), committed);
        QVERIFY(accumulator.current.isEmpty());
    }

    void commitsAccumulate()
    {
        SpeechTranscriptAccumulator accumulator;
        accumulator.updateCurrent(QStringLiteral("a"), false);
        QCOMPARE(accumulator.commitCurrent(), QStringLiteral("a"));
        QCOMPARE(accumulator.text(), QStringLiteral("a"));
        QCOMPARE(accumulator.commitCurrent(), QStringLiteral("a"));
        accumulator.updateCurrent(QStringLiteral("b c"), true);
        QCOMPARE(accumulator.text(), QStringLiteral("a b c"));
        QCOMPARE(accumulator.commitCurrent(QStringLiteral("b c d")), QStringLiteral("a b c d"));
    }
};

QTEST_GUILESS_MAIN(SpeechTranscriptAccumulatorTest)
#include "SpeechTranscriptAccumulatorTest.moc"
