// The conversation's faces in the real notch view, drawn on the test's X
// server and read back: the empty question field with its hint, keycap and
// an example prompt; a long question, which grows the field to 14 lines
// (of Latin or of Japanese, whose fallback font lays out taller lines) and
// then scrolls with the caret, typed for real; the listening line with
// the words the user is heard saying; an answer part-way through its reveal, its later words
// still faint and its edges faded; pending attachments under an error bar;
// the files a turn pulled in, centred in their row over its answer;
// the offline card, searching and back online; the drop overlay while files
// are dragged over the notch; and a widget that hides the question field,
// which then takes no height.
#include "NotchPanel.h"
#include "ProgramDesktop.h"
#include "PdfFixtures.h"
#include "QmlRenderHarness.h"
#include "Tessaline/App/NotchViews.h"
#include "Tessaline/Conversation/ConversationViewState.h"
#include "Tessaline/Conversation/RevealedText.h"
#include "Tessaline/Speech/SpeechService.h"

#include <QBuffer>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QQuickItem>
#include <QTest>

using namespace Tessaline;
using Testing::QmlRenderHarness;
using Panel = Testing::NotchPanel;

namespace {

QString base64Png(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

QQuickItem *item(Panel &p, const char *name)
{
    return p.window.rootObject()->findChild<QQuickItem *>(QLatin1String(name));
}

// The drawn items under `root` with that object name, left to right.
QList<QQuickItem *> itemsNamed(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> found;
    const std::function<void(QQuickItem *)> visit = [&](QQuickItem *at) {
        if (at->objectName() == name)
            found << at;
        for (QQuickItem *child : at->childItems())
            visit(child);
    };
    visit(root);
    std::ranges::sort(found, {}, [](const QQuickItem *item) { return item->mapToScene(QPointF()).x(); });
    return found;
}

// Where an item is drawn in the panel's grab.
QRect sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
}

int pixelsWhere(const QImage &shot, const QRect &box, const std::function<bool(QRgb)> &test)
{
    int count = 0;
    const QRect inside = box.intersected(shot.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (test(shot.pixel(x, y)))
                ++count;
    return count;
}

int brightestIn(const QImage &shot, const QRect &box)
{
    int brightest = 0;
    pixelsWhere(shot, box, [&](QRgb pixel) {
        brightest = std::max(brightest, qGray(pixel));
        return false;
    });
    return brightest;
}

bool isGreen(QRgb pixel)
{
    return qGreen(pixel) > 120 && qGreen(pixel) > qRed(pixel) + 60 && qGreen(pixel) > qBlue(pixel) + 30;
}

const QString longAnswer = QStringLiteral(
    "The **Alps** run for about 1,200 kilometres across eight countries, from Nice on the Mediterranean to "
    "Vienna. Mont Blanc, at 4,806 metres, is the highest summit; the Matterhorn, the Eiger and the Grossglockner "
    "are among the best known. Glaciers still fill many of the high valleys, though most of them have been "
    "shrinking for more than a century. The range is crossed by old passes such as the Brenner, the Simplon and "
    "the Great St Bernard, and by long railway tunnels under the Gotthard and the Lötschberg. Every winter the "
    "resorts fill with skiers, and in summer the same slopes become meadows for walkers, climbers and cows. "
    "The weather changes quickly at height, so a clear morning is no promise of a clear afternoon.");

// A word drawn white on black as a plain text draws it in the listening
// line's type, its top left corner at `at` (within the first pixel).
QImage referenceWord(const QString &word, QPointF at, QSize size)
{
    QmlRenderHarness harness;
    harness.setContextValue(QStringLiteral("word"), word);
    harness.setContextValue(QStringLiteral("at"), at);
    harness.setContextValue(QStringLiteral("size"), size);
    const bool loaded = harness.loadSource(R"(
import QtQuick
import Tessaline.Kit
Rectangle {
    width: size.width; height: size.height; color: "black"
    Text {
        x: at.x; y: at.y
        text: word
        color: Qt.rgba(1, 1, 1, 0.92)
        font.family: Fonts.defaultFamily
        font.pointSize: Fonts.points(17)
        font.weight: Font.Thin
    }
}
)");
    return loaded ? harness.grab() : QImage();
}

// The white a text adds to each pixel of `box`: the pixel's least channel
// above the least of its row (the listening glow behind the line is
// coloured and changes only slowly along a row), row by row.
QList<QList<int>> ink(const QImage &image, const QRect &box)
{
    QList<QList<int>> rows;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        QList<int> row;
        for (int x = box.left(); x <= box.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            row << std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)});
        }
        const int ground = *std::ranges::min_element(row);
        for (int &value : row)
            value -= ground;
        rows << row;
    }
    return rows;
}

int litPixels(const QList<QList<int>> &ink)
{
    int count = 0;
    for (const QList<int> &row : ink)
        count += int(std::ranges::count_if(row, [](int value) { return value > 70; }));
    return count;
}

// The pixels lit (above 90) in one drawing and dark (below 30) in the
// other: where two drawings of the same word disagree.
int disagreements(const QList<QList<int>> &drawn, const QList<QList<int>> &reference)
{
    int count = 0;
    for (qsizetype y = 0; y < drawn.size(); ++y)
        for (qsizetype x = 0; x < drawn[y].size(); ++x) {
            const int a = drawn[y][x];
            const int b = reference[y][x];
            count += (a > 90 && b < 30) || (b > 90 && a < 30);
        }
    return count;
}

// Lines "line 1" to "line <count>", or each `pattern` with its number.
QStringList numberedLines(int count, const QString &pattern = QStringLiteral("line %1"))
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << pattern.arg(i);
    return lines;
}

// The question field's text edit and the box it scrolls in, as drawn.
struct FieldView
{
    QQuickItem *editor = nullptr;
    QQuickItem *visible = nullptr;

    [[nodiscard]] QRectF visibleBox() const { return visible->mapRectToScene(QRectF(QPointF(), visible->size())); }
    // One line's pitch: the text edit's laid-out height over its lines.
    [[nodiscard]] double lineHeight() const
    {
        return editor->property("contentHeight").toDouble() / editor->property("lineCount").toInt();
    }
    // Where the line that holds `position` is drawn, its whole pitch.
    [[nodiscard]] QRectF lineBox(int position) const
    {
        QRectF caret;
        QMetaObject::invokeMethod(editor, "positionToRectangle", Q_RETURN_ARG(QRectF, caret), Q_ARG(int, position));
        return editor->mapRectToScene(QRectF(0, caret.top(), editor->width(), lineHeight()));
    }
    [[nodiscard]] QRectF caretBox() const
    {
        return editor->mapRectToScene(editor->property("cursorRectangle").toRectF());
    }
    [[nodiscard]] bool shows(const QRectF &box) const
    {
        const QRectF field = visibleBox();
        return box.top() >= field.top() - 0.01 && box.bottom() <= field.bottom() + 0.01;
    }
};

ChatMessage answerWith(const QString &text, QList<NotchWidget> widgets = {})
{
    ChatMessage answer = ChatMessage::make(ChatRole::assistant, text);
    answer.widgets = std::move(widgets);
    return answer;
}

} // namespace

class ConversationViewRenderTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { importNotchViews(); }

    void theEmptyFieldHintsAtTheKeyAndShowsAPrompt()
    {
        Panel p;
        p.defaults.setString(DefaultsKey::voiceSearchTrigger, QStringLiteral("rightCommand"));
        QVERIFY(show(p));
        p.window.contentModel().toggle();
        QTRY_VERIFY(p.conversation.searchBoxHeight() > 30 && p.conversation.suggestionHeight() > 0);
        const QImage shot = p.settle();
        QVERIFY(!shot.isNull());
        QmlRenderHarness::savePng(shot, QStringLiteral("conversation-input-face"));

        // The field has the keys; its hint names the user's key.
        QTRY_VERIFY(item(p, "questionField")->hasActiveFocus());
        QVERIFY(item(p, "fieldHint")->isVisible());
        QQuickItem *keycap = item(p, "keycap");
        QCOMPARE(keycap->property("label").toString(), QStringLiteral("Right Super"));
        const QRect cap = sceneRect(keycap);
        QVERIFY2(cap.width() > 40, qPrintable(QString::number(cap.width())));
        // The keycap's glass and label stand out from the black.
        QVERIFY(brightestIn(shot, cap) > 150);
        // A faint example prompt over the field.
        QQuickItem *prompt = item(p, "examplePrompt");
        QVERIFY(!prompt->property("text").toString().isEmpty());
        const QRect promptBox = sceneRect(prompt);
        QVERIFY(pixelsWhere(shot, promptBox, [](QRgb px) { return qGray(px) > 40; }) > 30);
        QVERIFY(brightestIn(shot, promptBox) < 140);
    }

    // The field grows line by line up to 14 lines, each line whole, and
    // then holds at 14 and scrolls to the caret on the last line; so too
    // for Japanese, whose lines the fallback font (Noto Sans CJK) lays out
    // taller than the field's own.
    void aLongQuestionGrowsTheFieldUpToFourteenLines_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("pattern");
        const QString latin = QStringLiteral("line %1");
        const QString japanese = QStringLiteral("第%1行の質問です");
        QTest::newRow("one line") << 1 << latin;
        QTest::newRow("13 lines") << 13 << latin;
        QTest::newRow("14 lines") << 14 << latin;
        QTest::newRow("15 lines") << 15 << latin;
        QTest::newRow("one Japanese line") << 1 << japanese;
        QTest::newRow("14 Japanese lines") << 14 << japanese;
        QTest::newRow("15 Japanese lines") << 15 << japanese;
    }
    void aLongQuestionGrowsTheFieldUpToFourteenLines()
    {
        QFETCH(int, lines);
        QFETCH(QString, pattern);
        Panel p;
        QVERIFY(show(p));
        p.window.contentModel().toggle();
        QTRY_VERIFY(p.conversation.searchBoxHeight() > 30);
        const QString text = numberedLines(lines, pattern).join(u'\n');
        p.conversation.setInputText(text);
        const FieldView field{item(p, "questionField"), item(p, "questionScroll")};
        QVERIFY(field.editor && field.visible);
        field.editor->setProperty("cursorPosition", int(text.size()));
        QTRY_COMPARE(field.editor->property("lineCount").toInt(), lines);
        const QImage shot = p.settle();
        QVERIFY(!shot.isNull());
        QmlRenderHarness::savePng(shot, QStringLiteral("conversation-field-%1-lines").arg(lines));

        const double line = field.lineHeight();
        // Japanese is set in the fallback font, whose lines are taller.
        const double ownLine = QuestionFieldState::lineHeight(field.editor->property("font").value<QFont>());
        QCOMPARE(line > ownLine + 2, pattern != QLatin1String("line %1"));
        const int shown = std::min(lines, 14);
        QCOMPARE(field.visibleBox().height(), shown * line);
        // The box holds the field, or the taller control at its end, with
        // 11 points above and below.
        const double box = std::max(shown * line, item(p, "fieldControls")->height()) + 22;
        QCOMPARE(item(p, "questionBox")->height(), box);
        QCOMPARE(p.conversation.searchBoxHeight(), box);
        // The last line and the caret on it are whole in view; past 14
        // lines the first has scrolled out.
        const QRectF last = field.lineBox(int(text.size()));
        QVERIFY2(field.shows(last), qPrintable(QStringLiteral("line %1 at %2…%3, the field %4…%5")
                                                   .arg(lines).arg(last.top()).arg(last.bottom())
                                                   .arg(field.visibleBox().top()).arg(field.visibleBox().bottom())));
        QVERIFY(field.shows(field.caretBox()));
        QCOMPARE(field.shows(field.lineBox(0)), lines <= 14);
        // The last line's words are drawn inside the box.
        const QRect lastDrawn = last.toAlignedRect().adjusted(0, 0, -int(last.width() / 2), 0);
        QVERIFY(pixelsWhere(shot, lastDrawn, [](QRgb px) { return qGray(px) > 150; }) > 20);
    }

    // A question of 20 lines typed into the field (X keys through XTest,
    // Shift+Return between lines): the field holds at 14 lines with the
    // caret and the last line drawn whole inside it; Ctrl+Home takes the
    // caret and the view back to the first line.
    void aTwentyLineQuestionTypedScrollsWithTheCaret()
    {
        Panel p;
        QVERIFY(show(p));
        p.window.contentModel().toggle();
        QTRY_VERIFY(p.conversation.searchBoxHeight() > 30);
        QTRY_VERIFY(item(p, "questionField")->hasActiveFocus());
        p.window.requestActivate();
        QTRY_VERIFY(p.window.isActive());
        const QStringList lines = numberedLines(20);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QVERIFY(Testing::xdotool({"key", "shift+Return"}));
            QVERIFY(Testing::xdotool({"type", "--delay", "5", lines[i]}));
        }
        QTRY_COMPARE(p.conversation.inputText(), lines.join(u'\n'));
        const FieldView field{item(p, "questionField"), item(p, "questionScroll")};
        QTRY_COMPARE(field.editor->property("lineCount").toInt(), 20);
        const QImage shot = p.settle();
        QVERIFY(!shot.isNull());
        QmlRenderHarness::savePng(shot, QStringLiteral("conversation-field-typed"));

        QCOMPARE(field.visibleBox().height(), 14 * field.lineHeight());
        const QRectF last = field.lineBox(int(p.conversation.inputText().size()));
        QVERIFY(field.shows(last));
        QVERIFY(field.shows(field.caretBox()));
        // Drawn: "line 20" inside the field, and nothing of it cut off by
        // the field's lower edge; the caret blinks on in its place.
        const QRect drawn = last.toAlignedRect();
        QVERIFY(pixelsWhere(shot, drawn, [](QRgb px) { return qGray(px) > 150; }) > 20);
        const QRect belowField(drawn.left(), int(std::ceil(field.visibleBox().bottom())), drawn.width(), 11);
        QCOMPARE(pixelsWhere(shot, belowField, [](QRgb px) { return qGray(px) > 150; }), 0);
        const QRect caret = field.caretBox().toAlignedRect().adjusted(-1, 0, 1, 0);
        QTRY_VERIFY(pixelsWhere(p.window.grabWindow(), caret, [](QRgb px) { return qGray(px) > 150; }) > 10);

        // Back to the start: the first line and the caret in view.
        QVERIFY(Testing::xdotool({"key", "ctrl+Home"}));
        QTRY_COMPARE(field.editor->property("cursorPosition").toInt(), 0);
        QTRY_VERIFY(field.shows(field.lineBox(0)));
        QVERIFY(field.shows(field.caretBox()));
        QVERIFY(!field.shows(field.lineBox(int(p.conversation.inputText().size()))));
    }

    void theListeningLineDrawsTheHeardWords()
    {
        Panel p;
        p.parts.speech.localDictationReady = false;
        QVERIFY(QTest::qWaitFor([&p] { return p.parts.speech.streamingRuntime().isLoaded(); }, 10000));
        QVERIFY(show(p));
        p.window.contentModel().toggle();
        QTRY_VERIFY(p.conversation.searchBoxHeight() > 30);
        p.conversation.toggleMic();
        SpeechService &speech = *p.conversation.speech();
        QTRY_COMPARE(speech.inputPhase(), SpeechInputPhase::listening);
        const QStringList heard{QStringLiteral("alpine"), QStringLiteral("meadows"), QStringLiteral("glisten")};
        {
            const std::lock_guard lock(p.parts.speech.streaming->lock);
            p.parts.speech.streaming->words = heard;
        }
        for (qsizetype i = 0; i < heard.size(); ++i)
            QVERIFY(p.parts.speech.microphones().first()->speak(Testing::ScriptedMicrophone::tone(0.1)));
        QTRY_COMPARE(speech.partialTranscript(), heard.join(u' '));
        QTRY_VERIFY(item(p, "liveTranscriptLine"));
        QQuickItem *line = item(p, "liveTranscriptLine");
        QList<QQuickItem *> words;
        QTRY_VERIFY((words = itemsNamed(line, QStringLiteral("transcriptWord")), words.size() == 3));
        // The words fade in and the row slides until the newest word ends
        // at the line's right edge.
        const auto rightEdge = [](const QQuickItem *item) { return item->mapToScene(QPointF(item->width(), 0)).x(); };
        QTRY_VERIFY(std::ranges::all_of(words, [](const QQuickItem *word) { return word->opacity() == 1; }));
        QTRY_VERIFY2(std::abs(rightEdge(words.last()) - rightEdge(line)) < 0.5,
                     qPrintable(QStringLiteral("%1 %2").arg(rightEdge(words.last())).arg(rightEdge(line))));
        const QImage shot = p.settle();
        QVERIFY(!shot.isNull());
        QmlRenderHarness::savePng(shot, QStringLiteral("conversation-listening-words"));

        // Each word is drawn where the line lays it out, and its ink is the
        // heard word's: it matches the word drawn on its own in the same
        // type, and not the other words.
        const QRect lineBox = sceneRect(line);
        for (qsizetype i = 0; i < words.size(); ++i) {
            const QRect box = sceneRect(words[i]).intersected(lineBox);
            QVERIFY2(box.width() > 20, qPrintable(QStringLiteral("%1: %2 wide").arg(heard[i]).arg(box.width())));
            const QList<QList<int>> drawn = ink(shot, box);
            const int lit = litPixels(drawn);
            QVERIFY2(lit > 20, qPrintable(QStringLiteral("%1: %2 lit pixels").arg(heard[i]).arg(lit)));
            // The reference word 4 pixels in from its picture's corner, at
            // the same fraction of a pixel as the drawn one.
            const QPointF origin = words[i]->mapToScene(QPointF());
            const QPoint whole(int(std::floor(origin.x())), int(std::floor(origin.y())));
            const QPoint margin(4, 4);
            for (qsizetype j = 0; j < heard.size(); ++j) {
                const QImage reference = referenceWord(heard[j], origin - whole + margin, box.size() + QSize(40, 8));
                QVERIFY(!reference.isNull());
                const int apart = disagreements(drawn, ink(reference, QRect(box.topLeft() - whole + margin, box.size())));
                const QString seen = QStringLiteral("%1 against %2: %3 of %4 lit pixels differ")
                                         .arg(heard[i], heard[j]).arg(apart).arg(lit);
                // The glow behind leaves some doubt at the foot of the line.
                QVERIFY2(i == j ? apart * 4 < lit : apart * 5 > lit * 2, qPrintable(seen));
            }
        }
    }

    void anAnswerPartWayThroughItsReveal()
    {
        Panel p;
        QVERIFY(show(p));
        p.conversation.setMessages({ChatMessage::make(ChatRole::user, QStringLiteral("Tell me about the Alps")),
                                    answerWith(longAnswer)});
        p.window.contentModel().toggle();
        QTRY_VERIFY(item(p, "answerText") && p.conversation.resultContentHeight() > 0);
        p.conversation.setRevealHead(14);
        const QImage partial = p.settle();
        QVERIFY(!partial.isNull());
        QmlRenderHarness::savePng(partial, QStringLiteral("conversation-result-revealing"));

        // Behind the head the words fade in; past it they are not drawn yet.
        auto *revealed = item(p, "answerText")->findChild<RevealedText *>();
        QVERIFY(revealed);
        const QList<double> opacities = revealed->tokenOpacities();
        QVERIFY(opacities.contains(1.0) && opacities.contains(0.0));
        QVERIFY(std::ranges::any_of(opacities, [](double o) { return o > 0 && o < 1; }));
        const QRect text = sceneRect(item(p, "answerText"));
        const int firstLine = brightestIn(partial, text.adjusted(0, 0, 0, -(text.height() - 24)));
        QVERIFY2(firstLine > 180, qPrintable(QString::number(firstLine)));
        const QRect lower = QRect(text.left(), text.top() + 90, text.width(), 60);
        QVERIFY2(brightestIn(partial, lower) < 40, qPrintable(QString::number(brightestIn(partial, lower))));

        // Fully shown, the answer is taller than its area and fades out at
        // the bottom edge.
        p.conversation.setRevealHead(10000);
        QTRY_VERIFY(brightestIn(p.window.grabWindow(), lower) > 180);
        const QImage full = p.window.grabWindow();
        QmlRenderHarness::savePng(full, QStringLiteral("conversation-result-edges"));
        auto *area = item(p, "answerText")->parentItem()->parentItem()->parentItem();
        const QRect areaBox = sceneRect(area);
        QVERIFY2(text.height() > areaBox.height(), qPrintable(QStringLiteral("%1 %2").arg(text.height()).arg(areaBox.height())));
        const int middle = brightestIn(full, QRect(areaBox.left(), areaBox.center().y() - 20, areaBox.width(), 40));
        const int edge = brightestIn(full, QRect(areaBox.left(), areaBox.bottom() - 3, areaBox.width(), 4));
        QVERIFY2(middle > 180 && edge < middle * 0.6, qPrintable(QStringLiteral("%1 %2").arg(middle).arg(edge)));
    }

    void attachmentsWaitUnderTheErrorBar()
    {
        Panel p;
        QVERIFY(show(p));
        Attachment picture{QUuid::createUuid(), Attachment::Kind::image, QStringLiteral("plan.png"),
                           QStringLiteral("image/png"), base64Png({120, 90}, QColor(40, 200, 80)), {}, 900};
        // A text file's card is smaller than a picture's.
        Attachment notes{QUuid::createUuid(), Attachment::Kind::text, QStringLiteral("notes.txt"),
                         QStringLiteral("text/plain"), {}, QStringLiteral("Buy milk."), 9};
        p.conversation.setPendingAttachments({picture, notes});
        p.conversation.setErrorText(QStringLiteral("The assistant could not be reached."));
        p.window.contentModel().toggle();
        QTRY_VERIFY(item(p, "errorBar") && item(p, "attachmentsRow") && p.conversation.attachmentsRowHeight() > 0);
        p.clock.advance(std::chrono::milliseconds(50)); // the ask pill comes in
        const QImage shot = p.settle();
        QVERIFY(!shot.isNull());
        QmlRenderHarness::savePng(shot, QStringLiteral("conversation-attachments-error"));

        const QRect bar = sceneRect(item(p, "errorBar"));
        const QRect row = sceneRect(item(p, "attachmentsRow"));
        const QRect field = sceneRect(item(p, "questionBox"));
        QVERIFY2(bar.bottom() < row.top() && row.bottom() < field.top(),
                 qPrintable(QStringLiteral("%1 %2 %3").arg(bar.bottom()).arg(row.top()).arg(field.top())));
        // The warning triangle in the alert colour, the picture's thumbnail
        // in the card.
        QVERIFY(pixelsWhere(shot, bar, [](QRgb px) { return qRed(px) > 180 && qBlue(px) < 90; }) > 10);
        QVERIFY(pixelsWhere(shot, row, isGreen) > 200);

        // The cards stand side by side, vertically centred in their row.
        const QList<QQuickItem *> cards = itemsNamed(item(p, "attachmentsRow"), QStringLiteral("attachmentCard"));
        QCOMPARE(cards.size(), 2);
        const QRectF rowBox = item(p, "attachmentsRow")->mapRectToScene(QRectF(QPointF(), item(p, "attachmentsRow")->size()));
        QVERIFY(cards[0]->height() > cards[1]->height());
        for (const QQuickItem *card : std::as_const(cards)) {
            const QRectF box = card->mapRectToScene(QRectF(QPointF(), card->size()));
            QVERIFY2(std::abs(box.center().y() - rowBox.center().y()) < 0.5,
                     qPrintable(QStringLiteral("card %1 centred at %2, row at %3")
                                    .arg(card->property("filename").toString())
                                    .arg(box.center().y())
                                    .arg(rowBox.center().y())));
        }
    }

    // The files a turn pulled in stand over its answer: a picture's card
    // and a PDF's, the smaller, side by side and vertically centred on one
    // line.
    void theAnswersFilesStandCentredInTheirRow()
    {
        Panel p;
        QVERIFY(show(p));
        Attachment picture{QUuid::createUuid(), Attachment::Kind::image, QStringLiteral("plan.png"),
                           QStringLiteral("image/png"), base64Png({120, 90}, QColor(40, 200, 80)), {}, 900};
        const QByteArray pdf = Testing::pdfWithKids("3 0 R", "Budget");
        Attachment budget{QUuid::createUuid(), Attachment::Kind::pdf, QStringLiteral("budget.pdf"),
                          QStringLiteral("application/pdf"), QString::fromLatin1(pdf.toBase64()), {}, pdf.size()};
        p.agent->enqueue({AgentEvent::attachmentAdded(picture), AgentEvent::attachmentAdded(budget),
                          AgentEvent::finalAnswer(QStringLiteral("The plan and the budget."))});
        p.window.contentModel().toggle();
        QTRY_VERIFY(p.conversation.searchBoxHeight() > 30);
        p.conversation.setInputText(QStringLiteral("What do these say?"));
        p.conversation.send(false);
        QTRY_VERIFY(item(p, "contextFilesRow") && item(p, "answerText") && item(p, "answerText")->isVisible());
        const QList<QQuickItem *> cards = itemsNamed(item(p, "contextFilesRow"), QStringLiteral("contextFileCard"));
        QCOMPARE(cards.size(), 2);
        const QImage shot = p.settle();
        QVERIFY(!shot.isNull());
        QmlRenderHarness::savePng(shot, QStringLiteral("conversation-result-context-files"));

        const QRectF rowBox = item(p, "contextFilesRow")->mapRectToScene(
            QRectF(QPointF(), item(p, "contextFilesRow")->size()));
        const QRectF pictureBox = cards[0]->mapRectToScene(QRectF(QPointF(), cards[0]->size()));
        const QRectF pdfBox = cards[1]->mapRectToScene(QRectF(QPointF(), cards[1]->size()));
        QCOMPARE(cards[0]->property("filename").toString(), QStringLiteral("plan.png"));
        QVERIFY2(pictureBox.height() > pdfBox.height() + 20,
                 qPrintable(QStringLiteral("%1 %2").arg(pictureBox.height()).arg(pdfBox.height())));
        for (const QRectF &box : {pictureBox, pdfBox})
            QVERIFY2(std::abs(box.center().y() - rowBox.center().y()) < 0.5,
                     qPrintable(QStringLiteral("a card centred at %1, its row at %2")
                                    .arg(box.center().y()).arg(rowBox.center().y())));
        // Drawn so: the picture's green fills its thumbnail, and beside it
        // nothing of the PDF's card is drawn above the PDF's centred top.
        QVERIFY(pixelsWhere(shot, pictureBox.toAlignedRect(), isGreen) > 2000);
        const int gap = int(std::floor(pdfBox.top())) - int(std::ceil(pictureBox.top())) - 2;
        QVERIFY2(gap > 10, qPrintable(QString::number(gap)));
        const QRect abovePdf(int(pdfBox.left()), int(std::ceil(pictureBox.top())), int(pdfBox.width()), gap);
        QCOMPARE(pixelsWhere(shot, abovePdf, [](QRgb px) { return qGray(px) > 40; }), 0);
        QVERIFY(pixelsWhere(shot, pdfBox.toAlignedRect(), [](QRgb px) { return qGray(px) > 40; }) > 100);
    }

    void theOfflineCardSearchesThenGreetsTheConnection()
    {
        Panel p;
        QVERIFY(show(p));
        p.parts.path.update(Platform::NetworkPathStatus::unsatisfied);
        p.conversation.setErrorText(QStringLiteral("You're offline"));
        p.window.contentModel().toggle();
        QTRY_VERIFY(item(p, "offlineCard"));
        const QImage offline = p.settle();
        QVERIFY(!offline.isNull());
        QmlRenderHarness::savePng(offline, QStringLiteral("conversation-offline"));
        QQuickItem *card = item(p, "offlineCard");
        const QRect box = sceneRect(card);
        QVERIFY(box.height() >= 50);
        QVERIFY(pixelsWhere(offline, box, [](QRgb px) { return qGray(px) > 180; }) > 50); // the title and the arcs
        QCOMPARE(pixelsWhere(offline, box, isGreen), 0);

        p.parts.path.update(Platform::NetworkPathStatus::satisfied);
        QTRY_VERIFY(pixelsWhere(p.window.grabWindow(), box, isGreen) > 20);
        QTest::qWait(1200); // the badge's spring settles
        QmlRenderHarness::savePng(p.window.grabWindow(), QStringLiteral("conversation-back-online"));
    }

    void filesDraggedOverTheNotchShowTheDropOverlay()
    {
        Panel p;
        QVERIFY(show(p));
        p.window.contentModel().toggle();
        QTRY_VERIFY(p.conversation.searchBoxHeight() > 30);
        QVERIFY(!p.settle().isNull());
        QVERIFY(!item(p, "dropOverlay"));

        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/notes.txt"))});
        const QPointF over(580, 60);
        QDragEnterEvent enter(over.toPoint(), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&p.window, &enter);
        QTRY_VERIFY(item(p, "dropOverlay") && item(p, "dropOverlay")->isVisible());
        QTest::qWait(300);
        const QImage shot = p.window.grabWindow();
        QmlRenderHarness::savePng(shot, QStringLiteral("conversation-drop-overlay"));
        const QRect overlay = sceneRect(item(p, "dropOverlay"));
        // The frosted panel and its "Drop to attach" over the whole face.
        QVERIFY(overlay.width() > 480);
        QVERIFY(pixelsWhere(shot, overlay, [](QRgb px) { return qGray(px) > 170; }) > 60);

        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(&p.window, &leave);
        QTRY_VERIFY(!item(p, "dropOverlay"));
    }

    void aHiddenFieldTakesNoHeight()
    {
        // The same answer with and without a widget that hides the field:
        // what the notch keeps beside the answer's area shrinks by the
        // field's whole height.
        double besideTheAnswer[2] = {};
        double fieldHeight = 0;
        for (const bool hides : {false, true}) {
            Panel p;
            QVERIFY(show(p));
            NotchWidget widget;
            widget.id = QUuid::createUuid();
            widget.kind = QStringLiteral("TestPanel");
            widget.preferredHeight = 60;
            widget.hidesSearchInput = hides;
            p.conversation.setMessages({answerWith(QStringLiteral("Here it is."), {widget})});
            p.conversation.setRevealHead(10000);
            p.window.contentModel().toggle();
            QTRY_VERIFY(p.conversation.resultContentHeight() > 0);
            const QImage shot = p.settle();
            QVERIFY(!shot.isNull());
            const QQuickItem *area = item(p, "answerText")->parentItem()->parentItem()->parentItem();
            besideTheAnswer[hides] = p.shell.drawnSize().height() - area->height();
            QQuickItem *field = item(p, "questionBox");
            if (hides) {
                QmlRenderHarness::savePng(shot, QStringLiteral("conversation-field-hidden"));
                QVERIFY(!field->isVisible() || field->height() == 0);
                QVERIFY(!item(p, "questionField")->hasActiveFocus());
            } else {
                fieldHeight = field->height();
                QVERIFY(field->isVisible() && fieldHeight > 30);
            }
        }
        QVERIFY2(besideTheAnswer[0] - besideTheAnswer[1] >= fieldHeight,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(besideTheAnswer[0]).arg(besideTheAnswer[1]).arg(fieldHeight)));
    }

private:
    static bool show(Panel &p)
    {
        if (p.window.status() != QQuickView::Ready)
            return false;
        p.window.orderFrontRegardless();
        return QTest::qWaitForWindowExposed(&p.window);
    }
};

QTEST_MAIN(ConversationViewRenderTest)
#include "ConversationViewRenderTest.moc"
