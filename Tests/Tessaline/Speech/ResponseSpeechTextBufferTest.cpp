// The cutting of an answer's text into phrases: the opening limit, the
// 28-word cut, sentence ends only before white space (decimals, trailing
// punctuation, colons and commas), the early opening and the rest at the end.
#include "Tessaline/Speech/ResponseSpeechTextBuffer.h"

#include <QTest>

using namespace Tessaline;

namespace {

QString words(int from, int to)
{
    QStringList list;
    for (int i = from; i <= to; ++i)
        list << QStringLiteral("w%1").arg(i);
    return list.join(QLatin1Char(' '));
}

} // namespace

class ResponseSpeechTextBufferTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Texts appended one after another: every phrase they complete, in
    // order, and what stays pending.
    void cutsPhrases_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("phrases");
        QTest::addColumn<QString>("pending");

        QTest::newRow("a sentence end before white space")
            << QStringList{"Hello there. How are"} << QStringList{"Hello there."} << "How are";
        QTest::newRow("the opening: after the sixth word")
            << QStringList{"one two three four five six seven "} << QStringList{"one two three four five six"}
            << "seven ";
        QTest::newRow("the opening waits for white space after the sixth word")
            << QStringList{"one two three four five six"} << QStringList{} << "one two three four five six";
        QTest::newRow("after the opening: 28 words without punctuation")
            << QStringList{"Okay. ", words(1, 30) + QLatin1Char(' ')} << QStringList{"Okay.", words(1, 28)}
            << words(29, 30) + QLatin1Char(' ');
        QTest::newRow("27 words after the opening stay")
            << QStringList{"Okay. ", words(1, 27) + QLatin1Char(' ')} << QStringList{"Okay."}
            << words(1, 27) + QLatin1Char(' ');
        QTest::newRow("a decimal is no sentence end")
            << QStringList{"Pi is 3.14 today. More"} << QStringList{"Pi is 3.14 today."} << "More";
        QTest::newRow("a colon or a comma is no sentence end")
            << QStringList{"Note: yes, "} << QStringList{} << "Note: yes, ";
        QTest::newRow("a full stop at the very end waits")
            << QStringList{"It is done."} << QStringList{} << "It is done.";
        QTest::newRow("exclamation, question and semicolon")
            << QStringList{"Wow! Really? Yes; fine "} << QStringList{"Wow!", "Really?", "Yes;"} << "fine ";
        QTest::newRow("a line break is white space")
            << QStringList{"First.\nSecond"} << QStringList{"First."} << "Second";
        QTest::newRow("a no-break space is white space")
            << QStringList{QStringLiteral("Ja.\u00a0Nein")} << QStringList{"Ja."} << "Nein";
        QTest::newRow("texts meeting inside a word")
            << QStringList{"Hel", "lo. Wor", "ld"} << QStringList{"Hello."} << "World";
        QTest::newRow("white space before the first word counts no word")
            << QStringList{"   one two three four five six seven"} << QStringList{"one two three four five six"}
            << "seven";
        QTest::newRow("leading white space is trimmed from a phrase")
            << QStringList{"  Yes.  No"} << QStringList{"Yes."} << " No";
        QTest::newRow("a carriage return and line feed are one character")
            << QStringList{"First.\r\nSecond"} << QStringList{"First."} << "Second";
    }
    void cutsPhrases()
    {
        QFETCH(QStringList, texts);
        QFETCH(QStringList, phrases);
        QFETCH(QString, pending);
        ResponseSpeechTextBuffer buffer;
        QStringList cut;
        for (const QString &text : texts)
            cut << buffer.append(text);
        QCOMPARE(cut, phrases);
        QCOMPARE(buffer.pending(), pending);
        QCOMPARE(buffer.emittedOpening(), !phrases.isEmpty());
    }

    void flushesTheOpeningEarly_data()
    {
        QTest::addColumn<QString>("pending");
        QTest::addColumn<QString>("opening");
        QTest::addColumn<QString>("left");

        QTest::newRow("two words before the last white space") << "Sure, I can" << QString() << "Sure, I can";
        QTest::newRow("five words and a part") << "Sure, I can help with tha" << "Sure, I can help with" << "tha";
        QTest::newRow("four words and a part") << "Sure, I can help you" << "Sure, I can help" << "you";
        QTest::newRow("no white space") << "Hello" << QString() << "Hello";
        QTest::newRow("three words and a space") << "one two three " << QString() << "one two three ";
        QTest::newRow("four words and a space") << "one two three four " << "one two three four" << "";
    }
    void flushesTheOpeningEarly()
    {
        QFETCH(QString, pending);
        QFETCH(QString, opening);
        QFETCH(QString, left);
        ResponseSpeechTextBuffer buffer;
        QVERIFY(buffer.append(pending).isEmpty());
        const std::optional<QString> flushed = buffer.flushOpening();
        QCOMPARE(flushed.value_or(QString()), opening);
        QCOMPARE(buffer.pending(), left);
        QCOMPARE(buffer.emittedOpening(), flushed.has_value());
        if (flushed) {
            // Once the opening is out, the next cut uses the 28-word limit.
            QVERIFY(!buffer.flushOpening());
            QVERIFY(buffer.append(QStringLiteral(" a b c d e f g ")).isEmpty());
        }
    }

    void finishesWithTheRest_data()
    {
        QTest::addColumn<QString>("pending");
        QTest::addColumn<QString>("last");

        QTest::newRow("a last sentence") << "The end." << "The end.";
        QTest::newRow("only spaces") << "   \n " << QString();
        QTest::newRow("nothing") << "" << QString();
        QTest::newRow("trimmed at both ends") << "\t and more \n" << "and more";
    }
    void finishesWithTheRest()
    {
        QFETCH(QString, pending);
        QFETCH(QString, last);
        ResponseSpeechTextBuffer buffer;
        (void)buffer.append(pending);
        QCOMPARE(buffer.finish().value_or(QString()), last);
        QVERIFY(buffer.pending().isEmpty());
        QVERIFY(!buffer.finish());
    }
};

QTEST_APPLESS_MAIN(ResponseSpeechTextBufferTest)
#include "ResponseSpeechTextBufferTest.moc"
