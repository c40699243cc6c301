#include "Tessaline/Conversation/ResponseLayout.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QTest>


using namespace Tessaline;

namespace {

NotchWidget widget(std::optional<double> width, std::optional<double> height, bool hidesSearchInput = false)
{
    NotchWidget w;
    w.id = QUuid::createUuid();
    w.kind = QStringLiteral("ChartPayload");
    w.preferredWidth = width;
    w.preferredHeight = height;
    w.hidesSearchInput = hidesSearchInput;
    return w;
}

using Screen = std::optional<QRectF>;

} // namespace

class ResponseLayoutTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void thePanelFollowsWhatTheAnswerHolds_data()
    {
        QTest::addColumn<QList<NotchWidget>>("widgets");
        QTest::addColumn<bool>("hasImage");
        QTest::addColumn<Screen>("screen");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("spacing");

        const Screen laptop = QRectF(0, 25, 1440, 875);
        const Screen tall = QRectF(0, 0, 1920, 1080);
        const Screen low = QRectF(0, 0, 1280, 700);
        QTest::newRow("wide widget is held to 620") << QList{widget(900, {})} << false << tall << 620.0 << 360.0 << 18.0;
        QTest::newRow("narrow widget widens to 560") << QList{widget(400, {})} << false << tall << 560.0 << 360.0 << 18.0;
        QTest::newRow("narrow card that hides the field") << QList{widget(400, {}, true)} << false << tall << 520.0 << 360.0 << 18.0;
        QTest::newRow("no preferred size") << QList{widget({}, {})} << false << tall << 560.0 << 360.0 << 18.0;
        QTest::newRow("short widget gets the floor") << QList{widget({}, 276)} << false << tall << 560.0 << 360.0 << 18.0;
        QTest::newRow("tall widget meets the cap") << QList{widget({}, 800)} << false << tall << 560.0 << 550.0 << 18.0;
        QTest::newRow("low screen lowers the cap") << QList{widget({}, 500)} << false << low << 560.0 << 434.0 << 18.0;
        QTest::newRow("no screen") << QList{widget({}, 800)} << false << Screen() << 560.0 << 496.0 << 18.0;
        QTest::newRow("two widgets") << QList{widget({}, {}), widget({}, {})} << false << laptop << 900.0 << 542.5 << 14.0;
        QTest::newRow("two widgets on a small screen")
            << QList{widget({}, {}), widget({}, {})} << false << Screen(QRectF(0, 0, 1000, 700)) << 720.0 << 434.0 << 14.0;
        QTest::newRow("two widgets without a screen") << QList{widget({}, {}), widget({}, {})} << false << Screen() << 900.0 << 496.0 << 14.0;
        QTest::newRow("an image") << QList<NotchWidget>{} << true << laptop << 560.0 << 360.0 << 18.0;
    }
    void thePanelFollowsWhatTheAnswerHolds()
    {
        QFETCH(QList<NotchWidget>, widgets);
        QFETCH(bool, hasImage);
        QFETCH(Screen, screen);
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(double, spacing);
        const ResponseLayout layout = ResponseLayout::plan(widgets, hasImage, QFont(), screen);
        QCOMPARE(layout.width, width);
        QCOMPARE(layout.height, height);
        QCOMPARE(layout.widgetSpacing, spacing);
    }

    void textGetsRoomForTenLines()
    {
        QFont small;
        small.setPointSizeF(12);
        QFont large;
        large.setPointSizeF(19);
        const ResponseLayout a = ResponseLayout::plan({}, false, small, QRectF(0, 0, 1920, 1080));
        const ResponseLayout b = ResponseLayout::plan({}, false, large, QRectF(0, 0, 1920, 1080));
        QCOMPARE(b.width, 520.0);
        QCOMPARE(b.widgetSpacing, 18.0);
        // Ten lines of the answer font, 3 points apart, fit with the panel's
        // 14 points of margin; an eleventh does not.
        const double line = QFontMetricsF(large).lineSpacing() + 3;
        QVERIFY2(b.height >= 10 * line + 14 && b.height < 11 * line + 14, qPrintable(QString::number(b.height)));
        QVERIFY(b.height > a.height);
    }
};

QTEST_MAIN(ResponseLayoutTest)
#include "ResponseLayoutTest.moc"
