// The house style of numbers in dictated text, row by row with the exact
// strings.
#include "Tessaline/Features/BrackwelDictation/DictationNumbers.h"

#include <QTest>

using namespace Tessaline;

class DictationNumbersTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void formats_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("everyNumber");
        QTest::addColumn<QString>("expected");
        const auto row = [](const char *name, const char *text, bool every, const char *expected) {
            QTest::newRow(name) << QString::fromUtf8(text) << every << QString::fromUtf8(expected);
        };
        // Small numbers stay words, digits under ten become words.
        row("spoken small number stays", "I have two cats", false, "I have two cats");
        row("lone digit becomes its word", "I have 2 cats", false, "I have two cats");
        row("label takes a digit (spoken)", "Read chapter two", false, "Read chapter 2");
        row("label keeps a digit", "Read chapter 2", false, "Read chapter 2");
        row("unit takes a digit", "five percent", false, "5 percent");
        row("currency word stays as spoken", "ten dollars", false, "10 dollars");
        row("tens and units", "twenty five", false, "25");
        row("hundred and", "one hundred and five", false, "105");
        row("decimal", "two point five", false, "2.5");
        row("chained decimals", "one point two point three", false, "1.2.3");
        row("decimal of two words", "one point twenty five", false, "1.25");
        row("compact million", "five million", false, "5 million");
        row("million not compact", "two million three hundred thousand", false, "2300000");
        row("thousands keep all digits", "five thousand", false, "5000");
        row("compact number before a fraction keeps its digits", "five million point five", false, "5000000.5");
        row("a hundred stays", "a hundred", false, "a hundred");
        row("every number: million", "five million", true, "5000000");
        row("every number: a hundred", "a hundred", true, "a 100");
        row("every number: small", "I have two cats", true, "I have 2 cats");
        // Years and clock times.
        row("year", "in twenty twenty four", false, "in 2024");
        row("year of the last century", "nineteen eighty four", false, "1984");
        row("clock time", "at five thirty", false, "at 5:30");
        row("clock time with pm", "at five thirty pm", false, "at 5:30 PM");
        row("clock with oh", "at five oh five pm", false, "at 5:05 PM");
        row("pm", "5 pm", false, "5 PM");
        row("pm ending a sentence", "Come at 5 pm.", false, "Come at 5 PM.");
        row("dotted pm ending the text", "Come at 5 p.m.", false, "Come at 5 PM.");
        row("dotted pm inside a sentence", "at 5 p.m. and later", false, "at 5 PM and later");
        row("dotted pm before a sentence", "at 5 p.m. Then more", false, "at 5 PM. Then more");
        row("hour past twelve stays", "13 pm", false, "13 pm");
        row("minute past 59 stays", "5:75 pm", false, "5:75 pm");
        row("hour before a time word keeps its digit", "see you at 5 today", false, "see you at 5 today");
        // Sequences.
        row("counting sequence stays", "three four five six", false, "three four five six");
        row("phone number", "five five five one two one two", false, "5 5 5 1 2 1 2");
        // What is never touched.
        row("inline code", "type `twenty five` here", false, "type `twenty five` here");
        row("fenced code", "```\nfive 5\n```", false, "```\nfive 5\n```");
        row("web address", "see https://example.com/page/2/twenty now", false,
            "see https://example.com/page/2/twenty now");
        // Digits the words around them ask for.
        row("after a dollar sign", "costs $5 now", false, "costs $5 now");
        row("after the word number", "take number 5 please", false, "take number 5 please");
        row("followed by x", "it is 5x faster", false, "it is 5x faster");
        row("times x", "make it 3 x bigger", false, "make it 3 x bigger");
        row("followed by per cent", "only 5% more", false, "only 5% more");
        row("range", "pages 2-3", false, "pages 2-3");
        row("numbered list", "1. Buy milk", false, "1. Buy milk");
        row("quantifier at the start", "Only 2 left.", false, "Only two left.");
        row("name", "We watched Plan 9 yesterday", false, "We watched Plan 9 yesterday");
        row("inner capital", "my eBook 2 is out", false, "my eBook 2 is out");
        row("name at a sentence start that goes on", "Apollo 7 was launched", false, "Apollo 7 was launched");
        row("capital at a sentence start that does not go on", "Grape 4 left", false, "Grape four left");
        row("sentence start is capitalised", "I have cats. 3 dogs too.", false, "I have cats. Three dogs too.");
        row("line start is capitalised", "list:\n3 dogs", false, "list:\nThree dogs");
        row("month after the digit", "on 5 may", false, "on 5 may");
        row("operator before the digit", "x = 5 now", false, "x = 5 now");
    }

    void formats()
    {
        QFETCH(QString, text);
        QFETCH(bool, everyNumber);
        QFETCH(QString, expected);
        QCOMPARE(DictationNumbers::format(text, everyNumber), expected);
    }

    void quantities_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("twice, separators, decimal") << QStringLiteral("twice, 1,000 or 2.5")
                                                   << QStringList{QStringLiteral("2"), QStringLiteral("1000"),
                                                                  QStringLiteral("2.5")};
        QTest::newRow("one is no quantity") << QStringLiteral("one") << QStringList{};
        QTest::newRow("thrice and a list marker")
            << QStringLiteral("1. Do it thrice at 5:30") << QStringList{QStringLiteral("3"), QStringLiteral("5:30")};
        QTest::newRow("spoken millions in full") << QStringLiteral("five million") << QStringList{QStringLiteral("5000000")};
    }

    void quantities()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(DictationNumbers::quantities(text), expected);
    }

    void isNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        QTest::newRow("hyphenated tens") << QStringLiteral("Twenty-one") << true;
        QTest::newRow("ordinal digits") << QStringLiteral("7th") << true;
        QTest::newRow("first word") << QStringLiteral("five apples") << true;
        QTest::newRow("hundred") << QStringLiteral("hundred") << false;
        QTest::newRow("other first word") << QStringLiteral("the five") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("vulgar fraction") << QStringLiteral("\u00BD cup") << true;
    }

    void isNumber()
    {
        QFETCH(QString, text);
        QFETCH(bool, expected);
        QCOMPARE(DictationNumbers::isNumber(text), expected);
    }
};

QTEST_APPLESS_MAIN(DictationNumbersTest)
#include "DictationNumbersTest.moc"
