// The widgets as the screen shows them: each made through a WidgetHost on
// a manual clock, drawn under Xvfb and grabbed, final and mid-entry frames
// checked pixel by pixel; the drawn marks in a wide rectangle; the card's
// reveal with and without reduce motion; a disabled action button under a
// real click. Screenshots go to build/test-artifacts.
#include "ManualClock.h"
#include "QmlRenderHarness.h"

#include "Tessaline/Conversation/Widgets/BarWidgets.h"
#include "Tessaline/Conversation/Widgets/CalendarGridWidgets.h"
#include "Tessaline/Conversation/Widgets/ChartWidgets.h"
#include "Tessaline/Conversation/Widgets/PieWidgets.h"
#include "Tessaline/Conversation/Widgets/ProgressWidgets.h"
#include "Tessaline/Conversation/Widgets/WidgetHost.h"
#include "Tessaline/Icons/AppImages.h"
#include "Tessaline/Icons/GoogleMarks.h"
#include "Tessaline/Kit/Fonts.h"
#include "Tessaline/Kit/Palette.h"
#include "Tessaline/Kit/Symbols.h"

#include <QLocale>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <cmath>
#include <numbers>

Q_IMPORT_QML_PLUGIN(Tessaline_KitPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_MotionPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_IconsPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_WidgetsPlugin)

using namespace Tessaline;
using namespace std::chrono_literals;

using namespace Tessaline::Testing;

namespace {

const QByteArray hostScene = R"(
import QtQuick
import Tessaline.Widgets
Rectangle {
    width: 560; height: 520; color: "black"
    WidgetHost { objectName: "host"; x: 20; y: 20; width: 520 }
}
)";

void collectReveals(QQuickItem *root, QList<QQuickItem *> &out)
{
    if (!root)
        return;
    if (QString::fromLatin1(root->metaObject()->className()).startsWith(QLatin1String("WidgetReveal")))
        out << root;
    for (QQuickItem *child : root->childItems())
        collectReveals(child, out);
}

bool revealsAreDone(QQuickItem *root)
{
    QList<QQuickItem *> reveals;
    collectReveals(root, reveals);
    return std::ranges::all_of(reveals, [](QQuickItem *r) { return !r->isVisible() || r->property("shown").toBool(); });
}

QColor pixel(const QImage &frame, QQuickItem *item, QPointF local)
{
    const QPointF at = item->mapToScene(local) * frame.devicePixelRatio();
    return frame.pixelColor(at.toPoint());
}

// Within `tolerance` on every channel.
bool looksLike(const QColor &seen, const QColor &expected, int tolerance = 24)
{
    return std::abs(seen.red() - expected.red()) <= tolerance && std::abs(seen.green() - expected.green()) <= tolerance
        && std::abs(seen.blue() - expected.blue()) <= tolerance;
}

// `colour` at `opacity` over black.
QColor overBlack(const QColor &colour, double opacity)
{
    return QColor::fromRgbF(float(colour.redF() * opacity), float(colour.greenF() * opacity),
                            float(colour.blueF() * opacity));
}

QString describe(const QColor &colour)
{
    return QStringLiteral("(%1, %2, %3)").arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

bool anyPixel(const QImage &frame, QQuickItem *item, const QRectF &local, const std::function<bool(QColor)> &test)
{
    const QRect area = QRectF(item->mapToScene(local.topLeft()), item->mapToScene(local.bottomRight()))
                           .toAlignedRect()
                           .intersected(frame.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (test(frame.pixelColor(x, y)))
                return true;
    return false;
}

bool isAzure(const QColor &c)
{
    return c.blue() > 150 && c.green() > 90 && c.red() < 80;
}

bool isWhite(const QColor &c)
{
    return c.red() > 190 && c.green() > 190 && c.blue() > 190;
}

// A scene with a host on a manual clock.
struct Stage
{
    Testing::ManualClock clock;
    Testing::QmlRenderHarness harness;
    WidgetHost *host = nullptr;

    bool load(bool reduceMotion = false)
    {
        if (!harness.loadSource(hostScene))
            return false;
        host = qobject_cast<WidgetHost *>(findItem(qobject_cast<QQuickItem *>(harness.rootObject()), "host"));
        if (!host)
            return false;
        host->setClock(&clock);
        host->setReduceMotion(reduceMotion);
        return true;
    }

    template<typename Payload>
    QQuickItem *show(const Payload &payload)
    {
        host->setWidget(NotchWidget::make(payload));
        return host->content();
    }

    // The next frame, once every element of the card has entered.
    QImage frame(const QString &name)
    {
        if (!QTest::qWaitFor([&] { return revealsAreDone(host); }, 5000))
            qWarning() << "the card's elements did not finish entering";
        const QImage image = harness.grab();
        Testing::QmlRenderHarness::savePng(image, name);
        return image;
    }
};

} // namespace

class WidgetRenderTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(Fonts::ensureLoaded(), QStringList());
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void barsStandOnAndHangFromTheZeroLine()
    {
        Stage stage;
        QVERIFY2(stage.load(), qPrintable(stage.harness.errors()));
        BarsPayload payload;
        payload.title = QStringLiteral("Balance by week");
        payload.bars = {{QUuid::createUuid(), QStringLiteral("W1"), 6},
                        {QUuid::createUuid(), QStringLiteral("W2"), -4},
                        {QUuid::createUuid(), QStringLiteral("W3"), 3}};
        payload.createdAt = WidgetStamp::now(stage.clock);
        QQuickItem *card = stage.show(payload);
        QVERIFY(card);
        auto *plot = findItem(card, QStringLiteral("plot"));
        auto *model = qobject_cast<BarsModel *>(plot->property("model").value<QObject *>());
        QVERIFY(model);
        QCOMPARE(stage.host->implicitHeight(), card->implicitHeight());

        const double H = BarsModel::plotHeight;
        const double left = model->axisWidth() + 8;
        const double slot = (plot->width() - left - 2 * model->barSpacing()) / 3;
        const auto centre = [&](int i) { return left + i * (slot + model->barSpacing()) + slot / 2; };
        const double zero = model->zeroY(H);
        const QColor azure = Palette::azure();

        // Mid-entry: the first bar is growing, the others have not started.
        stage.clock.advance(450ms);
        QImage frame = stage.frame(QStringLiteral("widget-bars-entering"));
        const BarGeometry growing = model->bar(0, H);
        QVERIFY(growing.height > 0 && growing.height < 6 / 17.5 * H);
        QVERIFY(looksLike(pixel(frame, plot, {centre(0), growing.top + 1.5}), azure, 40));
        QVERIFY(!isAzure(pixel(frame, plot, {centre(0), growing.top - 4})));
        QVERIFY(!anyPixel(frame, plot, QRectF(centre(1) - 4, zero + 2, 8, 40), isAzure));

        // Final: each bar's full colour at its end away from the zero line.
        stage.clock.advance(2s);
        frame = stage.frame(QStringLiteral("widget-bars"));
        const BarGeometry standing = model->bar(0, H);
        const BarGeometry hanging = model->bar(1, H);
        QCOMPARE(standing.top + standing.height, zero);
        QCOMPARE(hanging.top, zero);
        const QColor top = pixel(frame, plot, {centre(0), standing.top + 2});
        const QColor foot = pixel(frame, plot, {centre(0), zero - 2});
        QVERIFY2(looksLike(top, azure, 30), qPrintable(describe(top)));
        QVERIFY2(looksLike(foot, overBlack(azure, 0.56), 30), qPrintable(describe(foot)));
        const QColor belowZero = pixel(frame, plot, {centre(1), zero + 2});
        const QColor hangingEnd = pixel(frame, plot, {centre(1), hanging.top + hanging.height - 2});
        QVERIFY2(looksLike(belowZero, overBlack(azure, 0.56), 30), qPrintable(describe(belowZero)));
        QVERIFY2(looksLike(hangingEnd, azure, 30), qPrintable(describe(hangingEnd)));
        // Nothing of the negative bar above the zero line.
        QVERIFY(!anyPixel(frame, plot, QRectF(centre(1) - 4, zero - 30, 8, 26), isAzure));
        QCOMPARE(findItem(card, QStringLiteral("summaryFigure"))->property("text").toString(), QStringLiteral("1.67"));
    }

    void theHostMakesOneViewPerWidget()
    {
        Stage stage;
        QVERIFY2(stage.load(), qPrintable(stage.harness.errors()));
        BarsPayload payload;
        payload.title = QStringLiteral("Hours");
        payload.bars = {{QUuid::createUuid(), QStringLiteral("A"), 1}, {QUuid::createUuid(), QStringLiteral("B"), 2}};
        payload.createdAt = WidgetStamp::now(stage.clock);
        const NotchWidget widget = NotchWidget::make(payload);
        stage.host->setWidget(widget);
        QPointer<QQuickItem> first = stage.host->content();
        QVERIFY(first);
        QCOMPARE(first->width(), 520.0);
        // The same widget again keeps its view (and the state it has).
        stage.host->setWidget(widget);
        QCOMPARE(stage.host->content(), first.data());
        // The width the content may take comes from the host.
        auto *model = qobject_cast<BarsModel *>(first->property("model").value<QObject *>());
        QCOMPARE(model->available(), 440.0);
        stage.host->setWidgetContentWidth(600);
        QCOMPARE(model->contentWidth(), 600.0);
        // A new widget of the same record is another view.
        stage.host->setWidget(NotchWidget::make(payload));
        QVERIFY(stage.host->content() != first.data());
        QTRY_VERIFY(!first);
        stage.host->clearWidget();
        QVERIFY(!stage.host->content());
        QCOMPARE(stage.host->implicitHeight(), 0.0);
    }

    void overTheTargetIsAmberWithTheMark()
    {
        Stage stage;
        QVERIFY2(stage.load(), qPrintable(stage.harness.errors()));
        ProgressPayload payload;
        payload.title = QStringLiteral("Reading goal");
        payload.value = 50;
        payload.target = 40;
        payload.unit = QStringLiteral(" pages");
        payload.caption = QStringLiteral("Ahead of plan");
        payload.createdAt = WidgetStamp::now(stage.clock);
        QQuickItem *card = stage.show(payload);
        QQuickItem *track = findItem(card, QStringLiteral("track"));
        QVERIFY(track);

        stage.clock.advance(700ms);
        QImage frame = stage.frame(QStringLiteral("widget-progress-entering"));
        const double W = track->width();
        // Counting up: the far end of the track is still the groove.
        QVERIFY(!looksLike(pixel(frame, track, {W - 3, 6}), ChartAccents::color(ChartAccent::amber), 60));

        stage.clock.advance(2s);
        frame = stage.frame(QStringLiteral("widget-progress-over"));
        const QColor amber = ChartAccents::color(ChartAccent::amber);
        QCOMPARE(ChartAccents::color(ChartAccent::amber), QColor::fromRgbF(0.98f, 0.68f, 0.18f));
        const QColor start = pixel(frame, track, {8, 6});
        QVERIFY2(looksLike(start, amber, 30), qPrintable(describe(start)));
        const double mark = W / 1.25;
        const QColor atMark = pixel(frame, track, {mark, 6});
        const QColor beside = pixel(frame, track, {mark - 6, 6});
        QVERIFY2(atMark.red() < beside.red() * 0.6, qPrintable(describe(atMark) + describe(beside)));
        QVERIFY(findItem(card, QStringLiteral("overPill"))->isVisible());
        QCOMPARE(findItem(card, QStringLiteral("percent"))->property("text").toString(), QStringLiteral("125%"));
        QCOMPARE(findItem(card, QStringLiteral("amount"))->property("text").toString(), QStringLiteral("50 pages"));
    }

    void aHalfSweptLineHasNothingRightOfTheSweep()
    {
        Stage stage;
        QVERIFY2(stage.load(), qPrintable(stage.harness.errors()));
        ChartPayload payload;
        payload.title = QStringLiteral("Visitors");
        ChartPayload::Series series;
        series.id = QUuid::createUuid();
        const double values[] = {12, 18, 15, 22, 30, 27, 35, 41};
        for (int i = 0; i < 8; ++i)
            series.points << ChartPayload::Point{QUuid::createUuid(), QStringLiteral("D%1").arg(i + 1), values[i]};
        payload.series = {series};
        payload.createdAt = WidgetStamp::now(stage.clock);
        // Made 2.35 s before it is shown: half swept at the first reading.
        stage.clock.advance(2350ms);
        QQuickItem *card = stage.show(payload);
        QQuickItem *plot = findItem(card, QStringLiteral("plot"));
        auto *model = qobject_cast<ChartModel *>(plot->property("model").value<QObject *>());
        QCOMPARE(model->drawn(), 0.5);
        QImage frame = stage.frame(QStringLiteral("widget-line-half"));
        const QRectF area = LinePlot::plotArea(*model, plot->size());
        const double sweep = area.left() + area.width() * 0.5 + 2;
        QVERIFY(anyPixel(frame, plot, QRectF(area.left(), area.top(), sweep - area.left() - 2, area.height()), isAzure));
        QVERIFY(!anyPixel(frame, plot, QRectF(sweep + 2, area.top(), area.right() - sweep - 2, area.height()), isAzure));

        stage.clock.advance(3s);
        frame = stage.frame(QStringLiteral("widget-line"));
        QVERIFY(anyPixel(frame, plot, QRectF(sweep + 2, area.top(), area.right() - sweep - 2, area.height()), isAzure));
        QCOMPARE(findItem(card, QStringLiteral("latest"))->property("text").toString(), QStringLiteral("41"));
        QCOMPARE(findItem(card, QStringLiteral("delta"))->property("text").toString(), QStringLiteral("+241.7%"));
    }

    void theDonutsColoursAndLabels()
    {
        Stage stage;
        QVERIFY2(stage.load(), qPrintable(stage.harness.errors()));
        PiePayload payload;
        payload.title = QStringLiteral("Time spent");
        payload.unit = QStringLiteral("h");
        payload.slices = {{QUuid::createUuid(), QStringLiteral("Focus"), 60},
                          {QUuid::createUuid(), QStringLiteral("Meetings"), 35},
                          {QUuid::createUuid(), QStringLiteral("Mail"), 5}};
        payload.createdAt = WidgetStamp::now(stage.clock);
        QQuickItem *card = stage.show(payload);
        QQuickItem *ring = findItem(card, QStringLiteral("ring"));
        QVERIFY(ring);
        const auto at = [](double fraction, double radius) {
            const double theta = fraction * 2 * std::numbers::pi - std::numbers::pi / 2;
            return QPointF(88 + radius * std::cos(theta), 88 + radius * std::sin(theta));
        };
        const auto labelBox = [](QPointF centre) { return QRectF(centre.x() - 9, centre.y() - 5, 18, 10); };
        const QList<QColor> &palette = PieLayout::palette();

        // Mid-fill (progress 0.8): the first label is on, the second not yet,
        // and the ring stops short of the last part.
        stage.clock.advance(1420ms);
        QImage frame = stage.frame(QStringLiteral("widget-donut-filling"));
        QVERIFY(anyPixel(frame, ring, labelBox(at(0.3, 63.36)), isWhite));
        QVERIFY(!anyPixel(frame, ring, labelBox(at(0.775, 63.36)), isWhite));
        QVERIFY(looksLike(pixel(frame, ring, at(0.7, 80)), palette[1], 30));
        QVERIFY(!looksLike(pixel(frame, ring, at(0.9, 80)), palette[1], 60));

        stage.clock.advance(2s);
        frame = stage.frame(QStringLiteral("widget-donut"));
        for (const auto &[fraction, colour] : {std::pair{0.1, palette[0]}, std::pair{0.45, palette[0]},
                                               std::pair{0.7, palette[1]}, std::pair{0.975, palette[2]}}) {
            const QColor seen = pixel(frame, ring, at(fraction, 80));
            QVERIFY2(looksLike(seen, colour, 30), qPrintable(QString::number(fraction) + describe(seen)));
        }
        // Labels by share: 60 % and 35 % on the ring, 5 % in the legend only.
        QVERIFY(anyPixel(frame, ring, labelBox(at(0.3, 63.36)), isWhite));
        QVERIFY(anyPixel(frame, ring, labelBox(at(0.775, 63.36)), isWhite));
        QVERIFY(!anyPixel(frame, ring, labelBox(at(0.975, 63.36)), isWhite));
        // The centre holds the total.
        QVERIFY(anyPixel(frame, ring, QRectF(70, 75, 36, 14), isWhite));
    }

    void todayAndGradedCells()
    {
        Stage stage;
        QVERIFY2(stage.load(), qPrintable(stage.harness.errors()));
        // The manual clock's calendar date is 5 January 2026; the month
        // starts on a Thursday (4 blanks, Sunday first).
        CalendarGridPayload payload;
        payload.title = QStringLiteral("Runs");
        payload.year = 2026;
        payload.month = 1;
        payload.days = {{QUuid::createUuid(), 2, 10, QStringLiteral("Park")},
                        {QUuid::createUuid(), 5, 20, std::nullopt},
                        {QUuid::createUuid(), 9, 30, QStringLiteral("Race")}};
        payload.legend = QStringLiteral("Kilometres run");
        payload.createdAt = WidgetStamp::now(stage.clock);
        QQuickItem *card = stage.show(payload);
        QQuickItem *grid = findItem(card, QStringLiteral("grid"));
        QVERIFY(grid);
        stage.clock.advance(3s);
        const QImage frame = stage.frame(QStringLiteral("widget-month"));
        const auto cell = [](qint64 day) { return MonthGrid::cellRect(day - 1 + 4); };
        const auto fillAt = [&](qint64 day) { return pixel(frame, grid, cell(day).topLeft() + QPointF(6, 17)); };
        const QColor azure = Palette::azure();
        QVERIFY2(looksLike(fillAt(9), azure, 30), qPrintable(describe(fillAt(9))));
        QVERIFY2(looksLike(fillAt(5), overBlack(azure, 0.675), 30), qPrintable(describe(fillAt(5))));
        QVERIFY2(looksLike(fillAt(2), overBlack(azure, 0.35), 30), qPrintable(describe(fillAt(2))));
        QVERIFY2(looksLike(fillAt(3), overBlack(Qt::white, 0.05), 12), qPrintable(describe(fillAt(3))));
        // Today's cell is outlined; the others barely.
        const QColor todayEdge = pixel(frame, grid, cell(5).topLeft() + QPointF(0.3, 17));
        const QColor otherEdge = pixel(frame, grid, cell(6).topLeft() + QPointF(0.3, 17));
        QVERIFY2(todayEdge.red() > 150 && otherEdge.red() < 60, qPrintable(describe(todayEdge) + describe(otherEdge)));
        QVERIFY(findItem(card, QStringLiteral("swatches"))->isVisible());
        QCOMPARE(findItem(card, QStringLiteral("subtitle"))->property("text").toString(), QStringLiteral("January 2026"));
    }

    void marksFillAWideRectangle()
    {
        Testing::QmlRenderHarness harness;
        QVERIFY2(harness.loadSource(R"(
import QtQuick
import Tessaline.Icons
Rectangle {
    width: 560; height: 60; color: "black"
    Row {
        x: 10; y: 10; spacing: 10
        GoogleGMark { objectName: "g"; width: 80; height: 40 }
        GmailMark { objectName: "gmail"; width: 80; height: 40 }
        GoogleCalendarMark { objectName: "calendar"; width: 80; height: 40 }
        GoogleDriveMark { objectName: "drive"; width: 80; height: 40 }
        GoogleDocsMark { objectName: "docs"; width: 80; height: 40 }
        GoogleSheetsMark { objectName: "sheets"; width: 80; height: 40 }
    }
}
)"),
                 qPrintable(harness.errors()));
        const QImage frame = harness.grab();
        Testing::QmlRenderHarness::savePng(frame, QStringLiteral("widget-marks"));
        auto *root = qobject_cast<QQuickItem *>(harness.rootObject());
        namespace Colour = GoogleMarkGeometry::Colour;
        QQuickItem *g = findItem(root, QStringLiteral("g"));
        // The G keeps a square (40 wide in the middle); its ring is red at
        // nine o'clock, its bar blue.
        QVERIFY(looksLike(pixel(frame, g, {6, 20}), Qt::black, 10));
        QVERIFY(looksLike(pixel(frame, g, {20.5, 20}), Colour::markRed()));
        QVERIFY(looksLike(pixel(frame, g, {55, 20}), Colour::markBlue()));
        // The others stretch to the full width.
        QQuickItem *gmail = findItem(root, QStringLiteral("gmail"));
        QVERIFY(looksLike(pixel(frame, gmail, {7, 20}), Colour::outlineBlue()));
        QVERIFY(looksLike(pixel(frame, gmail, {73, 20}), Colour::outlineBlue()));
        QVERIFY(looksLike(pixel(frame, gmail, {40, 35.2}), Colour::markYellow()));
        QQuickItem *calendar = findItem(root, QStringLiteral("calendar"));
        QVERIFY(looksLike(pixel(frame, calendar, {1, 2}), Colour::markRed()));
        QVERIFY(looksLike(pixel(frame, calendar, {79, 2}), Colour::markRed()));
        QQuickItem *drive = findItem(root, QStringLiteral("drive"));
        QVERIFY(looksLike(pixel(frame, drive, {12, 34}), Colour::driveGreen()));
        QVERIFY(looksLike(pixel(frame, drive, {68, 34}), Colour::driveYellow()));
        QQuickItem *docs = findItem(root, QStringLiteral("docs"));
        QVERIFY(looksLike(pixel(frame, docs, {12, 36}), Colour::markBlue()));
        QQuickItem *sheets = findItem(root, QStringLiteral("sheets"));
        QVERIFY(looksLike(pixel(frame, sheets, {12, 36}), Colour::markGreen()));
    }

    void theCardRevealsItsElements_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::newRow("with motion") << false;
        QTest::newRow("reduce motion") << true;
    }
    void theCardRevealsItsElements()
    {
        QFETCH(bool, reduceMotion);
        Stage stage;
        QVERIFY2(stage.load(reduceMotion), qPrintable(stage.harness.errors()));
        BarsPayload payload;
        payload.title = QStringLiteral("Sleep");
        payload.subtitle = QStringLiteral("Last week");
        payload.bars = {{QUuid::createUuid(), QStringLiteral("Mon"), 7}, {QUuid::createUuid(), QStringLiteral("Tue"), 8}};
        payload.createdAt = WidgetStamp::now(stage.clock);
        QQuickItem *card = stage.show(payload);
        QQuickItem *title = findItem(card, QStringLiteral("revealTitle"));
        QQuickItem *subtitle = findItem(card, QStringLiteral("revealSubtitle"));
        QVERIFY(title && subtitle);
        const QRectF titleArea(0, 0, title->width(), title->height());
        if (reduceMotion) {
            // Everything is in place from the first frame, the plot complete.
            QCOMPARE(title->opacity(), 1.0);
            QCOMPARE(subtitle->opacity(), 1.0);
            QCOMPARE(stage.clock.pendingCount(), 0);
            const QImage first = stage.harness.grab();
            Testing::QmlRenderHarness::savePng(first, QStringLiteral("widget-reveal-reduced"));
            QVERIFY(anyPixel(first, title, titleArea, isWhite));
        } else {
            // Before its first frame nothing has entered yet; then every
            // element enters and stays.
            QCOMPARE(title->opacity(), 0.0);
            QCOMPARE(subtitle->opacity(), 0.0);
            QVERIFY(stage.clock.pendingCount() > 0);
            QTRY_VERIFY_WITH_TIMEOUT(title->property("shown").toBool() && subtitle->property("shown").toBool(), 5000);
            const QImage entered = stage.frame(QStringLiteral("widget-reveal"));
            QCOMPARE(title->opacity(), 1.0);
            QVERIFY(anyPixel(entered, title, titleArea, isWhite));
        }
    }

    void theBuildingBlocksShowTheirTexts()
    {
        Testing::QmlRenderHarness harness;
        QVERIFY2(harness.loadSource(R"(
import QtQuick
import Tessaline.Widgets
Rectangle {
    width: 420; height: 520; color: "black"
    Column {
        x: 10; y: 10; width: 400; spacing: 8
        WidgetTitleField { objectName: "emptyTitle"; width: parent.width; placeholder: "Untitled" }
        WidgetTitleField { objectName: "editableTitle"; width: parent.width; editable: true; placeholder: "Title" }
        WidgetInlineField { objectName: "emptyInline"; width: parent.width; placeholder: "No one" }
        WidgetBodyField { objectName: "body"; width: parent.width; editable: true; text: "Dear team"; placeholder: "Write"
                          minHeight: 40; maxHeight: 80 }
        WidgetBodyField { objectName: "emptyBody"; width: parent.width; editable: true; placeholder: "Write a note"
                          minHeight: 40; maxHeight: 80 }
        WidgetBodyField { objectName: "bare"; width: parent.width; editable: true; minHeight: 20; maxHeight: 20 }
        WidgetRule { width: parent.width }
        WidgetStatusLabel { objectName: "failed"; kind: "failed"
                            text: "The calendar could not be written because the folder is read-only, "
                                  + "and the copy could not be kept aside either. "
                                  + "Try again once the folder can be written." }
        WidgetStatusLabel { objectName: "done"; kind: "done"; text: "Saved" }
        WidgetStatusLabel { objectName: "idle"; kind: "idle"; text: "Nothing" }
        WidgetIconView { objectName: "sheetsIcon"; iconName: "googleSheets"; size: 31 }
        WidgetIconView { objectName: "symbolIcon"; iconName: "symbol"; symbolName: "calendar"; size: 40 }
    }
}
)"),
                 qPrintable(harness.errors()));
        auto *root = qobject_cast<QQuickItem *>(harness.rootObject());
        Testing::QmlRenderHarness::savePng(harness.grab(), QStringLiteral("widget-blocks"));
        // A title that is not editable shows its placeholder when empty; an
        // inline field shows nothing.
        QCOMPARE(findItem(findItem(root, QStringLiteral("emptyTitle")), QStringLiteral("titleText"))->property("text").toString(),
                 QStringLiteral("Untitled"));
        QVERIFY(findItem(findItem(root, QStringLiteral("editableTitle")), QStringLiteral("titleInput"))->isVisible());
        QCOMPARE(findItem(root, QStringLiteral("emptyInline"))->implicitWidth(), 0.0);
        // The body's placeholder only over an empty editor.
        QVERIFY(!findItem(findItem(root, QStringLiteral("body")), QStringLiteral("bodyPlaceholder"))->isVisible());
        QVERIFY(findItem(findItem(root, QStringLiteral("emptyBody")), QStringLiteral("bodyPlaceholder"))->isVisible());
        QVERIFY(!findItem(findItem(root, QStringLiteral("bare")), QStringLiteral("bodyPlaceholder"))->isVisible());
        // A failed write wraps to two lines at most.
        QQuickItem *failed = findItem(findItem(root, QStringLiteral("failed")), QStringLiteral("statusText"));
        QCOMPARE(failed->property("lineCount").toInt(), 2);
        QVERIFY(failed->property("truncated").toBool());
        QVERIFY(findItem(root, QStringLiteral("done"))->isVisible());
        QVERIFY(!findItem(root, QStringLiteral("idle"))->isVisible());
        // The Sheets mark takes 0.84 of its frame; a symbol ignores the size.
        QQuickItem *sheets = findItem(root, QStringLiteral("sheetsIcon"));
        QCOMPARE(sheets->width(), 31.0);
        QCOMPARE(findItem(sheets, QStringLiteral("iconMark"))->width(), 31 * 0.84);
        QQuickItem *symbol = findItem(root, QStringLiteral("symbolIcon"));
        QVERIFY(findItem(symbol, QStringLiteral("iconSymbol"))->isVisible());
        QVERIFY(symbol->implicitWidth() < 25);
    }

    // Every icon case as the widgets draw it, with no service image in the
    // resources: the Google cases their drawn marks at the icon's size (the
    // Sheets and G marks at 0.84 of it), every other case its own symbol at
    // 13 points semibold in white at 0.45, whatever the size; the local
    // calendar the desktop's calendar application's icon when it has one.
    void everyIconCaseDraws_data()
    {
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("drawn"); // a mark's view, or the symbol's name
        QTest::newRow("gmail") << "gmail" << "GmailMark";
        QTest::newRow("googleCalendar") << "googleCalendar" << "GoogleCalendarMark";
        QTest::newRow("googleDrive") << "googleDrive" << "GoogleDriveMark";
        QTest::newRow("googleDocs") << "googleDocs" << "GoogleDocsMark";
        QTest::newRow("googleSheets") << "googleSheets" << "GoogleSheetsMark";
        QTest::newRow("google") << "google" << "GoogleGMark";
        QTest::newRow("slack") << "slack" << "number.square.fill";
        QTest::newRow("notion") << "notion" << "doc.text.fill";
        QTest::newRow("todoist") << "todoist" << "checklist";
        QTest::newRow("linear") << "linear" << "circle.dashed";
        QTest::newRow("github") << "github" << "chevron.left.forwardslash.chevron.right";
        QTest::newRow("finder") << "finder" << "folder.fill";
        QTest::newRow("obsidian") << "obsidian" << "doc.text.fill";
        QTest::newRow("appleNotes") << "appleNotes" << "note.text";
        QTest::newRow("appleCalendar") << "appleCalendar" << "calendar";
        QTest::newRow("symbol") << "symbol" << "sparkles";
    }
    void everyIconCaseDraws()
    {
        QFETCH(QString, icon);
        QFETCH(QString, drawn);
        Testing::QmlRenderHarness harness;
        harness.setContextValue(QStringLiteral("iconCase"), icon);
        QVERIFY2(harness.loadSource(R"(
import QtQuick
import Tessaline.Widgets
Rectangle {
    width: 80; height: 80; color: "black"
    WidgetIconView { objectName: "icon"; x: 20; y: 20; iconName: iconCase; symbolName: "sparkles"; size: 40 }
}
)"),
                 qPrintable(harness.errors()));
        auto *root = qobject_cast<QQuickItem *>(harness.rootObject());
        QQuickItem *view = findItem(root, QStringLiteral("icon"));
        QQuickItem *mark = findItem(view, QStringLiteral("iconMark"));
        QQuickItem *symbol = findItem(view, QStringLiteral("iconSymbol"));
        QQuickItem *image = findItem(view, QStringLiteral("iconImage"));
        QVERIFY(mark && symbol && image);
        const QImage frame = harness.grab();
        QVERIFY(!Testing::QmlRenderHarness::savePng(frame, QStringLiteral("widget-icon-") + icon).isNull());
        // Something is drawn where the icon stands.
        int lit = 0;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                if (qGray(frame.pixel(x, y)) > 40)
                    ++lit;
        QVERIFY2(lit > 20, qPrintable(QString::number(lit)));

        const bool calendarApp = icon == QLatin1String("appleCalendar") && !AppImages::connectedApp(QStringLiteral("calendar")).isNull();
        if (drawn.endsWith(QLatin1String("Mark"))) {
            QVERIFY(mark->property("active").toBool());
            QVERIFY(!symbol->isVisible() && !image->isVisible());
            QQuickItem *markView = mark->property("item").value<QQuickItem *>();
            QVERIFY(markView);
            QVERIFY2(QString::fromLatin1(markView->metaObject()->className()).contains(drawn), markView->metaObject()->className());
            const double side = icon == QLatin1String("googleSheets") || icon == QLatin1String("google") ? 40 * 0.84 : 40;
            QCOMPARE(mark->width(), side);
            QCOMPARE(view->width(), 40.0);
        } else if (calendarApp) {
            QVERIFY(image->isVisible());
            QCOMPARE(image->width(), 40.0);
        } else {
            QVERIFY(symbol->isVisible());
            QVERIFY(!mark->property("active").toBool() && !image->isVisible());
            QCOMPARE(symbol->property("text").toString(), Symbols::glyph(drawn));
            QVERIFY(!Symbols::glyph(drawn).isEmpty());
            const QFont font = symbol->property("font").value<QFont>();
            QCOMPARE(font.pointSizeF(), Fonts::points(13));
            QCOMPARE(font.weight(), QFont::DemiBold);
            QCOMPARE(qRound(symbol->property("color").value<QColor>().alphaF() * 100), 45);
            // The symbol keeps its own size, not the icon's 40.
            QVERIFY(view->implicitWidth() < 25);
        }
    }

    void aDisabledButtonIgnoresAClick()
    {
        Testing::QmlRenderHarness harness;
        QVERIFY2(harness.loadSource(R"(
import QtQuick
import Tessaline.Widgets
Rectangle {
    property int disabledClicks: 0
    property int enabledClicks: 0
    width: 420; height: 120; color: "black"
    WidgetActionButton { objectName: "disabled"; x: 20; y: 44; title: "Send"; symbol: "envelope"; enabled: false
                         onTriggered: parent.disabledClicks += 1 }
    WidgetActionButton { objectName: "enabled"; x: 240; y: 44; title: "Save"; prominent: true
                         onTriggered: parent.enabledClicks += 1 }
}
)"),
                 qPrintable(harness.errors()));
        QQuickView *view = harness.view();
        view->requestActivate();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        QObject *root = harness.rootObject();
        auto *disabled = findItem(qobject_cast<QQuickItem *>(root), QStringLiteral("disabled"));
        auto *enabled = findItem(qobject_cast<QQuickItem *>(root), QStringLiteral("enabled"));
        QVERIFY(disabled && enabled);
        QCOMPARE(findItem(disabled, QStringLiteral("buttonTitle"))->parentItem()->parentItem()->opacity(), 0.35);
        Testing::QmlRenderHarness::savePng(harness.grab(), QStringLiteral("widget-buttons"));
        const auto click = [](QQuickItem *item) {
            const QPoint at = item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
            return QProcess::execute(QStringLiteral("xdotool"),
                                     {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                      QStringLiteral("click"), QStringLiteral("1")});
        };
        QCOMPARE(click(disabled), 0);
        QCOMPARE(click(enabled), 0);
        // The enabled button's click arrives, so the disabled one's would
        // have by now.
        QTRY_COMPARE(root->property("enabledClicks").toInt(), 1);
        QCOMPARE(root->property("disabledClicks").toInt(), 0);
    }
};

QTEST_MAIN(WidgetRenderTest)
#include "WidgetRenderTest.moc"
