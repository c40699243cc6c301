// The revealed answer in a real text edit's document: text streamed into it
// piece by piece, with the head moving in between, leaves exactly the
// document that the whole text set at once gives (characters, inline
// styles, colours, line spacing); an appended piece formats only the words
// it touched; the document keeps no undo history of the changes.
#include "Tessaline/Conversation/RevealedText.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <memory>

using namespace Tessaline;

namespace {

// A text edit as the answer area has it, drawn into by a RevealedText.
struct Answer
{
    QQmlEngine engine;
    std::unique_ptr<QQuickItem> edit;
    RevealedText revealed;

    Answer()
    {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nTextEdit { width: 496; wrapMode: TextEdit.Wrap; readOnly: true; "
                          "selectByMouse: true; textFormat: TextEdit.PlainText }",
                          QUrl());
        edit.reset(qobject_cast<QQuickItem *>(component.create()));
        revealed.setFont(QFont(QStringLiteral("Inter"), 15));
        revealed.setLineSpacing(3);
        revealed.setColor(QColor::fromRgbF(1, 1, 1, 0.92f));
        revealed.setDocument(edit->property("textDocument").value<QQuickTextDocument *>());
    }

    [[nodiscard]] QTextDocument *document() const { return revealed.document()->textDocument(); }
};

// Every character of the document with what it is drawn in, and every
// block's spacing.
QStringList described(const QTextDocument *document)
{
    QStringList lines;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        lines << QStringLiteral("block %1 %2")
                     .arg(block.blockFormat().lineHeight())
                     .arg(block.blockFormat().lineHeightType());
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            const QString look = QStringLiteral("%1 %2 %3 %4 %5")
                                     .arg(format.fontItalic())
                                     .arg(format.fontWeight())
                                     .arg(format.fontStrikeOut())
                                     .arg(format.fontFamilies().toStringList().join(u','))
                                     .arg(format.foreground().color().name(QColor::HexArgb));
            for (const QChar c : fragment.text())
                lines << QString(c) + u' ' + look;
        }
    }
    return lines;
}

// Every character of the document that is drawn (line breaks are not) with
// its colour.
QStringList colours(const QTextDocument *document)
{
    QStringList lines;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QString colour = it.fragment().charFormat().foreground().color().name(QColor::HexArgb);
            for (const QChar c : it.fragment().text())
                lines << QString(c) + u' ' + colour;
        }
    }
    return lines;
}

// The same for the revealed answer as ResponseReveal tells it.
QStringList colours(const QList<ResponseReveal::Run> &runs)
{
    QStringList lines;
    for (const ResponseReveal::Run &run : runs) {
        for (const QChar c : run.text) {
            if (c != u'\n')
                lines << QString(c) + u' ' + run.color.name(QColor::HexArgb);
        }
    }
    return lines;
}

} // namespace

class RevealedTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aStreamedAnswerIsDrawnAsTheWholeOne_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("piece");
        const QString prose = QStringLiteral(
            "The **Alps** run across *eight* countries; see [the map](https://example.com) and `4,806` metres "
            "of ~~high~~ valleys.\n\n");
        QTest::newRow("prose in pieces of 16") << prose.repeated(4) << 16;
        QTest::newRow("prose in single characters") << prose << 1;
        QTest::newRow("a long answer in pieces of 97") << prose.repeated(70) << 97;
        QTest::newRow("a span closed long after it opened")
            << QStringLiteral("a **b ") + QStringLiteral("word\n").repeated(12) + QStringLiteral("c** d") << 5;
        QTest::newRow("carriage returns") << QStringLiteral("one\r\ntwo *three*\r\n\r\nfour\rfive") << 3;
        // Pieces longer than a step takes at once go into the document cut
        // where the step's bounds fall, inside a word, a span or a line break.
        const qsizetype cut = RevealedText::pieceCharacters;
        QTest::newRow("pieces cut by the steps") << prose.repeated(70) << 5000;
        QTest::newRow("a long span restyled across the steps")
            << QStringLiteral("a **b ") + QStringLiteral("word\n").repeated(1000) + QStringLiteral("c** d") << 3000;
        // The whole text is cut between the carriage return and its line
        // feed, the streamed one is not.
        QTest::newRow("a line break cut by a step")
            << QString(cut - 1, u'a') + QStringLiteral("\r\nb ") + QString(cut, u'c') + QStringLiteral(" d") << int(cut - 1);
    }

    void aStreamedAnswerIsDrawnAsTheWholeOne()
    {
        QFETCH(QString, text);
        QFETCH(int, piece);
        Answer streamed;
        Answer whole;
        double head = 0;
        for (qsizetype at = 0; at < text.size(); at += piece) {
            QVERIFY(streamed.revealed.append(streamed.revealed.text().size(), text.mid(at, piece)));
            head += 0.7;
            streamed.revealed.setHead(head);
            whole.revealed.setHead(head);
            whole.revealed.setText(text.left(at + piece));
            streamed.revealed.drawEverything();
            whole.revealed.drawEverything();
            QCOMPARE(streamed.revealed.text(), whole.revealed.text());
            QCOMPARE(streamed.revealed.tokenOpacities(), whole.revealed.tokenOpacities());
            QCOMPARE(described(streamed.document()), described(whole.document()));
        }
        QCOMPARE(streamed.document()->toPlainText(), whole.document()->toPlainText());
    }

    // Whichever way the head moves, by a fraction of a word, many words at
    // once, back to the start, the document draws each word in the colour
    // its opacity at the head gives, while the text streams in.
    void theDocumentDrawsTheRevealAtTheHead_data()
    {
        QTest::addColumn<int>("piece");
        QTest::addColumn<QList<double>>("heads");
        QTest::newRow("creeping after the text") << 16 << QList<double>{0.7, 1.4, 2.1, 2.8, 3.5, 4.2};
        QTest::newRow("leaping ahead") << 40 << QList<double>{0, 9, 30, 31.5, 80};
        QTest::newRow("back to the start and on") << 24 << QList<double>{12, 0, 3.3, 0.2, 60, 2};
    }

    void theDocumentDrawsTheRevealAtTheHead()
    {
        QFETCH(int, piece);
        QFETCH(QList<double>, heads);
        const QString text = QStringLiteral(
                                 "The **Alps** run across *eight* countries; `4,806` metres of ~~high~~ "
                                 "valleys and *long **glaciers** still*.\n\n")
                                 .repeated(3);
        const QColor base = QColor::fromRgbF(1, 1, 1, 0.92f);
        Answer answer;
        qsizetype at = 0;
        for (int step = 0; at < text.size(); ++step) {
            QVERIFY(answer.revealed.append(at, text.mid(at, piece)));
            at = answer.revealed.text().size();
            const double head = heads.at(step % heads.size());
            answer.revealed.setHead(head);
            QCOMPARE(colours(answer.document()), colours(ResponseReveal::attributed(text.left(at), head, base)));
        }
    }

    // With the head far ahead every word shows at once; each appended word
    // formats the word before it (which it may have grown) and itself, never
    // the words shown before.
    void anAppendedWordFormatsOnlyWhatItTouched()
    {
        Answer answer;
        answer.revealed.setHead(1e9);
        QVERIFY(answer.revealed.append(0, QStringLiteral("First")));
        for (int word = 0; word < 40; ++word) {
            QVERIFY(answer.revealed.append(answer.revealed.text().size(), QStringLiteral(" word")));
            QCOMPARE(answer.revealed.lastFormattedTokens(), 2);
        }
        QCOMPARE(answer.revealed.tokenOpacities().size(), 41);
        QCOMPARE(answer.document()->toPlainText(), QStringLiteral("First") + QStringLiteral(" word").repeated(40));
    }

    // A piece that does not follow the text held is refused.
    void aPieceFromElsewhereIsRefused()
    {
        Answer answer;
        answer.revealed.setText(QStringLiteral("Hello"));
        QVERIFY(!answer.revealed.append(3, QStringLiteral(" there")));
        QVERIFY(!answer.revealed.append(9, QStringLiteral(" there")));
        QCOMPARE(answer.revealed.text(), QStringLiteral("Hello"));
        QCOMPARE(answer.document()->toPlainText(), QStringLiteral("Hello"));
    }

    // Nobody edits the answer: the changes leave no undo steps behind, which
    // would keep a copy of every version of a long answer.
    void theDocumentKeepsNoUndoHistory()
    {
        Answer answer;
        QString text;
        for (int piece = 0; piece < 30; ++piece) {
            text += QStringLiteral("Some *more* words. ");
            answer.revealed.setText(text);
            answer.revealed.setHead(piece * 3);
        }
        QCOMPARE(answer.document()->availableUndoSteps(), 0);
        QVERIFY(!answer.document()->isUndoRedoEnabled());
    }
};

QTEST_MAIN(RevealedTextTest)
#include "RevealedTextTest.moc"
