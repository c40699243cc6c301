// The answer's reveal: inline Markdown to plain text with styles, tokens,
// the opacity behind the head and the merged runs; the styles of a streamed
// answer kept piece by piece, equal at every step to those of the whole.

#include "Tessaline/Conversation/ResponseReveal.h"

#include <QRandomGenerator>
#include <QTest>

using namespace Tessaline;
namespace RR = Tessaline::ResponseReveal;

namespace {

// The styles as one letter per character: '.' none, 'e' emphasis, 's'
// strong, 'b' both, 'c' code, 'x' strike-through.
QString styleLetters(const RR::Styled &styled)
{
    QString letters;
    for (const RR::Intents intents : styled.intents) {
        if (intents == 0)
            letters += u'.';
        else if (intents == (RR::emphasized | RR::stronglyEmphasized))
            letters += u'b';
        else if (intents == RR::emphasized)
            letters += u'e';
        else if (intents == RR::stronglyEmphasized)
            letters += u's';
        else if (intents == RR::code)
            letters += u'c';
        else if (intents == RR::strikethrough)
            letters += u'x';
        else
            letters += u'?';
    }
    return letters;
}

} // namespace

class ResponseRevealTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void styles_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("letters");

        QTest::newRow("plain text") << "just words" << "just words" << "..........";
        QTest::newRow("emphasis") << "a *b* c" << "a b c" << "..e..";
        QTest::newRow("underscore emphasis") << "a _b_ c" << "a b c" << "..e..";
        QTest::newRow("strong") << "one **two** three" << "one two three" << "....sss......";
        QTest::newRow("strong and emphasis") << "***x***" << "x" << "b";
        QTest::newRow("nested emphasis in strong") << "**a *b* c**" << "a b c" << "ssbss";
        QTest::newRow("code span") << "run `ls -l` now" << "run ls -l now" << "....ccccc....";
        QTest::newRow("code span keeps marks") << "`*not*`" << "*not*" << "ccccc";
        QTest::newRow("code span strips one space each side") << "`` `x` ``" << "`x`" << "ccc";
        QTest::newRow("strike-through") << "~~gone~~ here" << "gone here" << "xxxx.....";
        QTest::newRow("a single tilde is text") << "~a~" << "~a~" << "...";
        QTest::newRow("link keeps its text") << "see [the **docs**](https://example.com \"t\")!"
                                             << "see the docs!" << "........ssss.";
        QTest::newRow("image keeps its alt text") << "![a cat](cat.png)" << "a cat" << ".....";
        QTest::newRow("autolink keeps its address") << "<https://x.org>" << "https://x.org" << ".............";
        QTest::newRow("brackets without destination") << "[not a link]" << "[not a link]" << "............";
        QTest::newRow("escapes") << "\\*literal\\* and \\_ this" << "*literal* and _ this"
                                 << "....................";
        QTest::newRow("unmatched opener stays") << "2 * 3 = 6" << "2 * 3 = 6" << ".........";
        QTest::newRow("unmatched strong stays") << "**open only" << "**open only" << "...........";
        QTest::newRow("an extra mark stays outside") << "**a*" << "*a" << ".e";
        QTest::newRow("intraword underscores stay") << "snake_case_name" << "snake_case_name" << "...............";
        QTest::newRow("intraword asterisks emphasise") << "un*frigging*believable" << "unfriggingbelievable"
                                                       << "..eeeeeeee..........";
        QTest::newRow("rule of three") << "*a**b*" << "a**b" << "eeee";
        QTest::newRow("white space kept") << "  two  spaces\n\nand lines  " << "  two  spaces\n\nand lines  "
                                          << QString(26, u'.');
        QTest::newRow("unclosed backticks are text") << "``code`" << "``code`" << ".......";
        QTest::newRow("hard line break") << "a\\\nb" << "a\nb" << "...";
        QTest::newRow("empty") << "" << "" << "";
    }

    void styles()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, plain);
        QFETCH(QString, letters);
        const RR::Styled styled = RR::styles(markdown);
        QCOMPARE(styled.plain, plain);
        QCOMPARE(styled.intents.size(), styled.plain.size());
        QCOMPARE(styleLetters(styled), letters);
    }

    // Marks by the tens of thousands, unmatched, come back as text without a
    // quadratic walk or a deep recursion.
    void hostileMarksStayText_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::newRow("openers") << "*a ";
        QTest::newRow("brackets") << "[";
        QTest::newRow("nested links") << "[";
        QTest::newRow("backtick runs of growing length") << "`";
        QTest::newRow("angle brackets") << "< ";
    }

    void hostileMarksStayText()
    {
        QFETCH(QString, unit);
        QString text = unit.repeated(20000);
        if (QByteArray(QTest::currentDataTag()) == "nested links")
            text += QStringLiteral("x") + QStringLiteral("](y)").repeated(20000);
        const RR::Styled styled = RR::styles(text);
        QVERIFY(!styled.plain.isEmpty());
        QCOMPARE(styled.intents.size(), styled.plain.size());
    }

    void tokens_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("words with their spaces") << "a word  and\nlines" << QStringList{"a ", "word  ", "and\n", "lines"};
        QTest::newRow("leading white space is a token") << "  two words" << QStringList{"  ", "two ", "words"};
        QTest::newRow("trailing white space ends the last") << "end \n" << QStringList{"end \n"};
        QTest::newRow("two words, two spaces, a newline") << "one  two\n" << QStringList{"one  ", "two\n"};
        QTest::newRow("empty") << "" << QStringList{};
    }

    void tokens()
    {
        QFETCH(QString, plain);
        QFETCH(QStringList, expected);
        QCOMPARE(RR::tokens(plain), expected);
        QCOMPARE(RR::tokens(plain).join(QString()), plain);
    }

    void opacities_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("head");
        QTest::addColumn<double>("expected");
        QTest::newRow("head 3, token 0") << 0 << 3.0 << 0.6;
        QTest::newRow("head 3, token 1") << 1 << 3.0 << 0.4;
        QTest::newRow("head 3, token 2") << 2 << 3.0 << 0.2;
        QTest::newRow("at the head") << 3 << 3.0 << 0.0;
        QTest::newRow("after the head") << 4 << 3.0 << 0.0;
        QTest::newRow("five behind") << 0 << 5.0 << 1.0;
        QTest::newRow("far behind") << 0 << 1e300 << 1.0;
        QTest::newRow("rounded to a hundredth") << 0 << 0.0125 << 0.0;
        QTest::newRow("half a hundredth rounds up") << 0 << 0.025 << 0.01;
        QTest::newRow("not a number") << 0 << qQNaN() << 0.0;
    }

    void opacities()
    {
        QFETCH(int, index);
        QFETCH(double, head);
        QFETCH(double, expected);
        QCOMPARE(RR::opacity(index, head), expected);
    }

    // The three-word text with a strong middle word: nothing at head 0, three
    // runs at head 10.
    void runsMergeEqualNeighbours()
    {
        const QColor white(255, 255, 255, 235);
        const QList<RR::Run> hidden = RR::attributed(QStringLiteral("one **two** three"), 0, white);
        QVERIFY(std::ranges::all_of(hidden, [](const RR::Run &run) { return run.opacity == 0; }));
        QCOMPARE(hidden.size(), 3); // split only by style

        const QList<RR::Run> shown = RR::attributed(QStringLiteral("one **two** three"), 10, white);
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown.at(0).text, QStringLiteral("one "));
        QCOMPARE(shown.at(0).intents, RR::Intents(0));
        QCOMPARE(shown.at(1).text, QStringLiteral("two"));
        QCOMPARE(shown.at(1).intents, RR::Intents(RR::stronglyEmphasized));
        QCOMPARE(shown.at(2).text, QStringLiteral(" three"));
        QCOMPARE(shown.at(2).color.alpha(), 235);

        // Partly shown: the colour's own alpha times the token's opacity.
        const QList<RR::Run> partly = RR::attributed(QStringLiteral("a b c d"), 3, white);
        QCOMPARE(partly.size(), 4);
        QCOMPARE(partly.at(0).opacity, 0.6);
        QCOMPARE(partly.at(0).color.alphaF(), float(235 / 255.0 * 0.6));
        QCOMPARE(partly.at(3).text, QStringLiteral("d"));
        QCOMPARE(partly.at(3).opacity, 0.0);
    }

    void wordCounts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("leading spaces are no word") << "  two words" << 2;
        QTest::newRow("marks are no word") << "**bold** and `code`" << 3;
        QTest::newRow("a lone mark is a word") << "a * b" << 3;
        QTest::newRow("a link counts its text") << "[two words](x)" << 2;
    }

    void wordCounts()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        QCOMPARE(RR::wordCount(text), expected);
    }

    // Streamed in pieces, the styles after every piece are those of the
    // whole text so far, also where later text closes (or never closes) a
    // span, a link or a code span opened long before. Well-formed prose
    // settles as it goes, so only its last words are read again.
    void aStreamStylesAsTheWholeText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("piece");
        const QString prose = QStringLiteral(
            "The **Alps** run across *eight* countries; see [the map](https://example.com/a(b)c) or "
            "<https://example.com>, `code *not* em` and ~~gone~~.\n\n");
        QTest::newRow("prose, 16 characters") << prose.repeated(6) << 16;
        QTest::newRow("prose, one character") << prose.repeated(2) << 1;
        QTest::newRow("an opener closed much later") << QStringLiteral("a *b ") + QStringLiteral("word ").repeated(40) + QStringLiteral("c* d") << 3;
        QTest::newRow("emphasis across a blank line") << QStringLiteral("*one\n\ntwo* three") << 2;
        QTest::newRow("a code span closed later") << QStringLiteral("x ` y z ") + QStringLiteral("w ").repeated(20) + QStringLiteral("` end") << 5;
        QTest::newRow("a link whose address comes later") << QStringLiteral("see [this page] ") + QStringLiteral("(x y) ").repeated(3) << 2;
        QTest::newRow("a bracket closed later") << QStringLiteral("a [b ") + QStringLiteral("c ").repeated(30) + QStringLiteral("](u) d") << 4;
        QTest::newRow("an autolink closed later") << QStringLiteral("<http://a b ") + QStringLiteral("> <http://x.y/z> q") << 3;
        QTest::newRow("a backslash before a space") << QStringLiteral("a\\ *b* \\\n*c* \\*d*") << 1;
        QTest::newRow("an opener never closed") << QStringLiteral("2*3 is ") + QStringLiteral("six and more ").repeated(10) << 7;
    }

    void aStreamStylesAsTheWholeText()
    {
        QFETCH(QString, text);
        QFETCH(int, piece);
        QVERIFY(streamsLikeTheWhole(text, piece));
        if (QByteArray(QTest::currentDataTag()).startsWith("prose")) {
            RR::StyledStream stream;
            (void)stream.append(text);
            QVERIFY(stream.plainLength() - stream.settledPlainLength() < 10);
        }
    }

    // Random texts of the marks that open and close things, streamed in
    // random pieces.
    void aStreamOfRandomMarksStylesAsTheWholeText()
    {
        QRandomGenerator random(61);
        const QString alphabet = QStringLiteral("**__~~``[]()<>!\\ \n  aab:@.");
        for (int round = 0; round < 400; ++round) {
            QString text;
            const int length = int(random.bounded(10, 120));
            for (int i = 0; i < length; ++i)
                text += alphabet.at(random.bounded(int(alphabet.size())));
            if (!streamsLikeTheWhole(text, int(random.bounded(1, 9))))
                QFAIL(qPrintable(QStringLiteral("differs for \"%1\"").arg(text)));
        }
    }

private:
    // Whether every step of streaming `text` in pieces of `piece` characters
    // gives the styles and the word count of the text so far.
    static bool streamsLikeTheWhole(const QString &text, int piece)
    {
        RR::StyledStream stream;
        RR::Styled kept;
        for (qsizetype at = 0; at < text.size(); at += piece) {
            const RR::StyledStream::Change change = stream.append(text.mid(at, piece));
            if (change.from > kept.plain.size())
                return false;
            kept.plain.truncate(change.from);
            kept.intents.resize(change.from);
            kept.plain += change.tail.plain;
            kept.intents += change.tail.intents;
            const QString sofar = text.left(at + piece);
            const RR::Styled whole = RR::styles(sofar);
            if (kept.plain != whole.plain || kept.intents != whole.intents || stream.length() != sofar.size()
                || stream.plainLength() != whole.plain.size() || stream.wordCount() != RR::wordCount(sofar)) {
                qWarning().noquote() << "after" << sofar << "kept" << kept.plain << styleLetters(kept) << "whole"
                                     << whole.plain << styleLetters(whole);
                return false;
            }
        }
        return true;
    }
};

QTEST_GUILESS_MAIN(ResponseRevealTest)
#include "ResponseRevealTest.moc"
