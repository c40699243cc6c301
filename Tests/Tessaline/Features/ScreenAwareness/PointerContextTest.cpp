// The pointer context's pure parts: the crop around the focus or circle,
// the note's lines, the circled and narrowed highlights, the narrowing
// question, the attachments, and whether a question refers to something
// shown.
#include "Tessaline/Features/ScreenAwareness/PointerContextCapture.h"

#include <QImage>
#include <QtTest>

using namespace Tessaline;
using namespace Tessaline::PointerContextCapture;

namespace {

const QRectF display(0, 0, 1920, 1080);

PointerContext::CircledArea area()
{
    // A 400 by 300 crop around a 300 by 200 circle.
    return {QRectF(100, 100, 400, 300), QRectF(150, 150, 300, 200), display, display};
}

} // namespace

class PointerContextTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void crops_data()
    {
        QTest::addColumn<QPointF>("focus");
        QTest::addColumn<QRectF>("circled");
        QTest::addColumn<QRectF>("element");
        QTest::addColumn<QRectF>("crop");
        QTest::newRow("a circle grown and widened")
            << QPointF(700, 500) << QRectF(600, 425, 200, 150) << QRectF() << QRectF(540, 395, 320, 210);
        QTest::newRow("a circle wider than 1100 cut around the focus")
            << QPointF(900, 500) << QRectF(100, 400, 1600, 200) << QRectF() << QRectF(350, 288, 1100, 424);
        QTest::newRow("no circle: 640 by 400 around the focus")
            << QPointF(960, 540) << QRectF() << QRectF() << QRectF(640, 340, 640, 400);
        QTest::newRow("an element near the focus")
            << QPointF(960, 540) << QRectF() << QRectF(900, 520, 120, 40) << QRectF(800, 440, 320, 200);
        QTest::newRow("shifted back inside the display")
            << QPointF(10, 10) << QRectF() << QRectF() << QRectF(0, 0, 640, 400);
    }
    void crops()
    {
        QFETCH(QPointF, focus);
        QFETCH(QRectF, circled);
        QFETCH(QRectF, element);
        QFETCH(QRectF, crop);
        const auto orNothing = [](const QRectF &r) { return r.isNull() ? std::nullopt : std::optional(r); };
        QCOMPARE(cropRect(focus, orNothing(circled), orNothing(element), display), crop);
    }

    void noteLines()
    {
        Target target;
        target.app = QStringLiteral("Gedit");
        target.window = QString(200, u'T');
        target.element = QStringLiteral("push button \"Save\"");
        target.container = QStringLiteral("\"Toolbar\"");
        const QStringList lines = note(target, true).split(u'\n');
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], openingWithImage);
        QCOMPARE(lines[1], QStringLiteral("App: Gedit — window \"") + QString(160, u'T') + u'"');
        QCOMPARE(lines[2], QStringLiteral("Under the cursor: push button \"Save\""));
        QCOMPARE(lines[3], QStringLiteral("Inside: \"Toolbar\""));
        QCOMPARE(note(Target{}, false), openingWithoutImage);
    }

    void circledHighlight()
    {
        const auto one = highlight(QRectF(480, 270, 960, 540), display, display);
        QVERIFY(one);
        QCOMPARE(one->regions.size(), 1);
        QCOMPARE(one->regions[0].normalizedRect, QRectF(0.25, 0.25, 0.5, 0.5));
        QVERIFY(!one->regions[0].label && !one->regions[0].step);
        QVERIFY(!highlight(QRectF(1915, 100, 50, 50), display, display));
    }

    void narrowing_data()
    {
        QTest::addColumn<QList<QRectF>>("parts");
        QTest::addColumn<int>("regions");
        // A part of 50 by 40 points: 0.125 by 0.1333 of the crop.
        const QRectF small(0.2, 0.2, 0.125, 40.0 / 300);
        QTest::newRow("one small part") << QList<QRectF>{small} << 1;
        QTest::newRow("three covering 70 % of the circle")
            << QList<QRectF>{QRectF(0.125, 1.0 / 6, 0.75, 0.7 * 200 / 300), QRectF(0.1, 0.1, 0.1, 0.1),
                             QRectF(0.5, 0.5, 0.1, 0.1)}
            << 0;
        QTest::newRow("a piece under 6 points is dropped")
            << QList<QRectF>{small, QRectF(0.5, 0.5, 0.01, 0.5)} << 1;
        QTest::newRow("a fourth part is ignored")
            << QList<QRectF>{small, small, small, QRectF(0.7, 0.7, 0.1, 0.1)} << 3;
        QTest::newRow("nothing left") << QList<QRectF>{QRectF(2, 2, 0.1, 0.1)} << 0;
    }
    void narrowing()
    {
        QFETCH(QList<QRectF>, parts);
        QFETCH(int, regions);
        const auto highlight = narrowedHighlight(parts, area());
        QCOMPARE(highlight ? int(highlight->regions.size()) : 0, regions);
        if (highlight && regions == 1) {
            const QRectF r = highlight->regions[0].normalizedRect;
            QVERIFY(std::abs(r.x() * 1920 - 180) < 1e-6 && std::abs(r.width() * 1920 - 50) < 1e-6);
            QVERIFY(std::abs(r.height() * 1080 - 40) < 1e-6);
        }
    }

    void narrowingQuestionCutsAt500()
    {
        const QString long_(600, u'q');
        const QString asked = narrowingQuestion(long_);
        QVERIFY(asked.startsWith(QStringLiteral("The user circled this part of their screen and asked: \"")
                                 + QString(500, u'q') + QStringLiteral("\"\nDo not answer the question.")));
        QVERIFY(asked.contains(QStringLiteral("at most 3. If the answer is about the image as a whole")));
        QVERIFY(asked.endsWith(QStringLiteral("Set \"answer\" to \"ok\".")));
    }

    void attachments()
    {
        PointerContext context;
        context.note = QStringLiteral("Ünder");
        QList<Attachment> list = context.attachments();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].kind, Attachment::Kind::text);
        QCOMPARE(list[0].filename, QStringLiteral("Where the user is pointing"));
        QCOMPARE(list[0].mediaType, QString());
        QCOMPARE(list[0].byteSize, 6);

        context.image = QByteArray("\xff\xd8jpeg");
        list = context.attachments();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0].filename, QStringLiteral("pointed-area.jpg"));
        QCOMPARE(list[0].mediaType, QStringLiteral("image/jpeg"));
        QCOMPARE(list[0].base64, QString::fromLatin1(context.image->toBase64()));
        QCOMPARE(list[0].byteSize, 6);
        QVERIFY(list[0].id != list[1].id);
    }

    void refersToSomethingShown_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("refers");
        QTest::newRow("who is that") << "who is that?" << true;
        QTest::newRow("weather here") << "what's the weather here" << true;
        QTest::newRow("fillers first") << "ok, so can you translate this" << true;
        QTest::newRow("play this song") << "play this song" << false;
        QTest::newRow("remind me about that") << "remind me about that" << false;
        QTest::newRow("no pointing word") << "what time is it" << false;
    }
    void refersToSomethingShown()
    {
        QFETCH(QString, question);
        QFETCH(bool, refers);
        QCOMPARE(PointerContext::refersToSomethingShown(question), refers);
    }

    void ringIsDrawnOnTheJpeg()
    {
        QImage picture(400, 300, QImage::Format_RGB32);
        picture.fill(Qt::black);
        const auto bytes = jpeg(picture, QPointF(200, 150));
        QVERIFY(bytes);
        const QImage decoded = QImage::fromData(*bytes, "jpeg");
        QCOMPARE(decoded.size(), QSize(400, 300));
        // Radius max(0.025 × 300, 10) = 10: blue on the ring, black inside.
        const QColor onRing = decoded.pixelColor(210, 150);
        QVERIFY2(onRing.blue() > 180 && onRing.red() < 120, qPrintable(onRing.name()));
        QVERIFY(decoded.pixelColor(200, 150).value() < 40);
    }
};

QTEST_GUILESS_MAIN(PointerContextTest)
#include "PointerContextTest.moc"
