// The result widgets as the screen shows them: each made through a
// WidgetHost on a manual clock, drawn under Xvfb and grabbed; the table
// scrolled and the tiles and weather tabs clicked with real X input; the
// sky and the weather symbol at fixed times against stored pictures.
// Screenshots go to build/test-artifacts.
#include "ManualClock.h"
#include "QmlRenderHarness.h"

#include "Tessaline/Conversation/Widgets/ScoreWidgets.h"
#include "Tessaline/Conversation/Widgets/StepWidgets.h"
#include "Tessaline/Conversation/Widgets/TableWidgets.h"
#include "Tessaline/Conversation/Widgets/TileWidgets.h"
#include "Tessaline/Conversation/Widgets/WeatherWidgets.h"
#include "Tessaline/Conversation/Widgets/WidgetHost.h"
#include "Tessaline/Kit/Fonts.h"
#include "Tessaline/Kit/Palette.h"
#include "Tessaline/Turn/WidgetConversation.h"

#include <QDir>
#include <QLocale>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QTimeZone>
#include <QtQml/qqmlextensionplugin.h>

#include <cmath>

Q_IMPORT_QML_PLUGIN(Tessaline_KitPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_MotionPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_IconsPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_WidgetsPlugin)

using namespace Tessaline;
using namespace std::chrono_literals;

using namespace Tessaline::Testing;

namespace {

QByteArray hostScene(int hostWidth = 520)
{
    return QByteArray(R"(
import QtQuick
import Tessaline.Widgets
Rectangle {
    width: 560; height: 560; color: "black"
    WidgetHost { objectName: "host"; x: 20; y: 20; width: )")
         + QByteArray::number(hostWidth) + " }\n}\n";
}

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

QString describe(const QColor &colour)
{
    return QStringLiteral("(%1, %2, %3)").arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

// The brightest pixel (by its green channel, which every white carries) in
// `local` of `item`.
int brightest(const QImage &frame, QQuickItem *item, const QRectF &local)
{
    const QRect area = QRectF(item->mapToScene(local.topLeft()), item->mapToScene(local.bottomRight()))
                           .toAlignedRect()
                           .intersected(frame.rect());
    int best = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, frame.pixelColor(x, y).green());
    return best;
}

bool isAzure(const QColor &c)
{
    return c.blue() > 200 && c.green() > 140 && c.green() < 200 && c.red() < 40;
}

QPoint centreOnScreen(QQuickItem *item, QPointF local = {-1, -1})
{
    if (local.x() < 0)
        local = QPointF(item->width() / 2, item->height() / 2);
    return item->mapToGlobal(local).toPoint();
}

int xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments);
}

int moveTo(const QPoint &at)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
}

int clickAt(const QPoint &at, int button = 1)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                    QStringLiteral("click"), QString::number(button)});
}

// A scene with a host on a manual clock.
struct Stage
{
    Testing::ManualClock clock;
    Testing::QmlRenderHarness harness;
    WidgetHost *host = nullptr;

    bool load(bool reduceMotion = false, int hostWidth = 520)
    {
        if (!harness.loadSource(hostScene(hostWidth)))
            return false;
        host = qobject_cast<WidgetHost *>(findItem(qobject_cast<QQuickItem *>(harness.rootObject()), "host"));
        if (!host)
            return false;
        host->setClock(&clock);
        host->setReduceMotion(reduceMotion);
        harness.view()->requestActivate();
        return QTest::qWaitForWindowExposed(harness.view());
    }

    template<typename Payload>
    QQuickItem *show(const Payload &payload)
    {
        host->setWidget(NotchWidget::make(payload));
        return host->content();
    }

    template<typename Model>
    Model *model(QQuickItem *card)
    {
        return card ? qobject_cast<Model *>(card->property("model").value<QObject *>()) : nullptr;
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

struct PictureDifference
{
    bool comparable = false;
    // Of every channel of every pixel, 0 to 255.
    double mean = 0;
    // The share of pixels with a channel more than 32 off.
    double strayShare = 0;
};

PictureDifference compare(const QImage &seen, const QImage &expected)
{
    PictureDifference difference;
    if (seen.size() != expected.size() || seen.isNull())
        return difference;
    difference.comparable = true;
    const QImage a = seen.convertToFormat(QImage::Format_ARGB32);
    const QImage b = expected.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    qint64 strays = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *rowA = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *rowB = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int dr = std::abs(qRed(rowA[x]) - qRed(rowB[x]));
            const int dg = std::abs(qGreen(rowA[x]) - qGreen(rowB[x]));
            const int db = std::abs(qBlue(rowA[x]) - qBlue(rowB[x]));
            sum += dr + dg + db;
            if (std::max({dr, dg, db}) > 32)
                ++strays;
        }
    }
    const double pixels = double(a.width()) * a.height();
    difference.mean = sum / (3 * pixels);
    difference.strayShare = double(strays) / pixels;
    return difference;
}

// A conversation that counts the interactions it is told of.
class CountingConversation : public QObject, public WidgetConversation
{
public:
    int interactions = 0;
    void markInteraction() override { ++interactions; }
    [[nodiscard]] std::optional<QUuid> currentResultID() const override { return std::nullopt; }
    void finishCalendarSave(const QString &, const QUuid &) override {}
    void addDroppedFiles(const QList<QUrl> &) override {}
};

} // namespace

class ResultWidgetsRenderTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(Fonts::ensureLoaded(), QStringList());
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void aFinalScoreDimsTheTrailingSide()
    {
        Stage stage;
        QVERIFY2(stage.load(), qPrintable(stage.harness.errors()));
        ScorePayload payload;
        payload.title = QStringLiteral("Rovers v United");
        payload.subtitle = QStringLiteral("League · Saturday");
        payload.home = {QStringLiteral("Rovers"), QStringLiteral("ROV"), QStringLiteral("3"), QStringLiteral("Kane 12', 55'")};
        payload.away = {QStringLiteral("United Football Club"), std::nullopt, QStringLiteral("1"), std::nullopt};
        payload.note = QStringLiteral("Rovers go top");
        payload.stats = {{QUuid::createUuid(), QStringLiteral("Shots"), QStringLiteral("14"), true},
                         {QUuid::createUuid(), QStringLiteral("Shots"), QStringLiteral("6"), false},
                         {QUuid::createUuid(), QStringLiteral("Possession"), QStringLiteral("58%"), true}};
        payload.periods = {{QUuid::createUuid(), QStringLiteral("1st half"), QStringLiteral("1"), QStringLiteral("1")},
                           {QUuid::createUuid(), QStringLiteral("2nd half"), QStringLiteral("2"), QStringLiteral("0")}};
        payload.createdAt = WidgetStamp::now(stage.clock);
        QQuickItem *card = stage.show(payload);
        QVERIFY(card);
        stage.clock.advance(3s);
        const QImage frame = stage.frame(QStringLiteral("widget-score-final"));
        QQuickItem *home = findItem(card, QStringLiteral("homeScore"));
        QQuickItem *away = findItem(card, QStringLiteral("awayScore"));
        QVERIFY(home && away);
        const int homeInk = brightest(frame, home, QRectF(0, 0, home->width(), home->height()));
        const int awayInk = brightest(frame, away, QRectF(0, 0, away->width(), away->height()));
        QVERIFY2(homeInk > 225, qPrintable(QString::number(homeInk)));
        QVERIFY2(awayInk > 100 && awayInk < 145, qPrintable(QString::number(awayInk)));
        QCOMPARE(findItem(card, QStringLiteral("stateText"))->property("text").toString(), QStringLiteral("FULL TIME"));
        QVERIFY(findItem(card, QStringLiteral("details"))->isVisible());
        QVERIFY(findItem(card, QStringLiteral("breakdown"))->isVisible());
    }

    void aScheduledScoreShowsDashes()
    {
        Stage stage;
        QVERIFY2(stage.load(), qPrintable(stage.harness.errors()));
        ScorePayload payload;
        payload.title = QStringLiteral("Rovers v United");
        payload.state = ScorePayload::State::scheduled;
        payload.home = {QStringLiteral("Rovers"), QStringLiteral("ROV"), QStringLiteral("3"), std::nullopt};
        payload.away = {QStringLiteral("United"), QStringLiteral("UTD"), QStringLiteral("1"), std::nullopt};
        payload.createdAt = WidgetStamp::now(stage.clock);
        QQuickItem *card = stage.show(payload);
        QVERIFY(card);
        stage.clock.advance(3s);
        const QImage frame = stage.frame(QStringLiteral("widget-score-scheduled"));
        QCOMPARE(findItem(card, QStringLiteral("homeScore"))->property("text").toString(), QStringLiteral("–"));
        QCOMPARE(findItem(card, QStringLiteral("awayScore"))->property("text").toString(), QStringLiteral("–"));
        QCOMPARE(findItem(card, QStringLiteral("stateText"))->property("text").toString(), QStringLiteral("SCHEDULED"));
        // Neither dash is dimmed.
        QQuickItem *home = findItem(card, QStringLiteral("homeScore"));
        QQuickItem *away = findItem(card, QStringLiteral("awayScore"));
        QVERIFY(brightest(frame, home, QRectF(0, 0, home->width(), home->height())) > 225);
        QVERIFY(brightest(frame, away, QRectF(0, 0, away->width(), away->height())) > 225);
        QVERIFY(!findItem(card, QStringLiteral("strip"))->isVisible());
        QVERIFY(!findItem(card, QStringLiteral("breakdown"))->isVisible());
    }

    void theCurrentStepIsAzureOnItsRail()
    {
        Stage stage;
        QVERIFY2(stage.load(), qPrintable(stage.harness.errors()));
        StepsPayload payload;
        payload.title = QStringLiteral("Set up the printer");
        payload.subtitle = QStringLiteral("About five minutes");
        payload.steps = {{QUuid::createUuid(), QStringLiteral("Unpack it"), std::nullopt},
                         {QUuid::createUuid(), QStringLiteral("Plug in the power cable and switch it on at the back, "
                                                              "then wait until the light stops blinking"),
                          QStringLiteral("The light turns green")},
                         {QUuid::createUuid(), QStringLiteral("Add it in the printer settings"), std::nullopt},
                         {QUuid::createUuid(), QStringLiteral("Print a test page"), QString()}};
        payload.current = 2;
        payload.createdAt = WidgetStamp::now(stage.clock);
        QQuickItem *card = stage.show(payload);
        QVERIFY(card);
        stage.clock.advance(2s);
        const QImage frame = stage.frame(QStringLiteral("widget-steps"));
        for (int i = 0; i < 4; ++i) {
            QQuickItem *row = findItem(card, QStringLiteral("step%1").arg(i));
            QVERIFY(row);
            QCOMPARE(row->opacity(), 1.0);
            QQuickItem *marker = findItem(row, QStringLiteral("marker"));
            // The marker's fill beside its number.
            const QColor fill = pixel(frame, marker, QPointF(4, 11));
            QVERIFY2(isAzure(fill) == (i == 1), qPrintable(describe(fill)));
            // A rail under every marker but the last, to the row's end.
            QQuickItem *rail = findItem(row, QStringLiteral("rail"));
            QCOMPARE(rail->isVisible(), i < 3);
            if (i < 3) {
                QCOMPARE(rail->y() + rail->height(), row->height());
                const int line = brightest(frame, row, QRectF(8, row->height() - 4, 6, 2));
                const int beside = brightest(frame, row, QRectF(1, row->height() - 4, 6, 2));
                QVERIFY2(line > beside + 15, qPrintable(QStringLiteral("%1 %2").arg(line).arg(beside)));
            }
        }
        // The long title wraps and makes its row taller.
        QVERIFY(findItem(card, QStringLiteral("step1"))->height() > findItem(card, QStringLiteral("step0"))->height() + 20);
    }

    void aTableTooWideScrollsSideways()
    {
        Stage stage;
        QVERIFY2(stage.load(), qPrintable(stage.harness.errors()));
        TablePayload payload;
        payload.title = QStringLiteral("Trains to Lyon");
        for (int c = 0; c < 8; ++c)
            payload.columns << QStringLiteral("Column %1").arg(c + 1);
        for (int r = 0; r < 3; ++r) {
            TablePayload::Row row{QUuid::createUuid(), {}};
            for (int c = 0; c < 8; ++c)
                row.cells << TablePayload::Cell{QStringLiteral("Cell %1.%2 with some words").arg(r + 1).arg(c + 1),
                                                c == 1 ? std::optional(QStringLiteral("a note")) : std::nullopt};
            payload.rows << row;
        }
        payload.createdAt = WidgetStamp::now(stage.clock);
        QQuickItem *card = stage.show(payload);
        QVERIFY(card);
        stage.clock.advance(5s);
        stage.frame(QStringLiteral("widget-table-wide"));
        auto *grid = findItem(card, QStringLiteral("grid"));
        QVERIFY(grid);
        QVERIFY(grid->property("contentWidth").toDouble() > grid->width() + 100);
        QCOMPARE(grid->property("contentX").toDouble(), 0.0);
        const QPoint over = centreOnScreen(grid);
        QCOMPARE(moveTo(over), 0);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(xdotool({QStringLiteral("click"), QStringLiteral("7")}), 0);
        QTRY_VERIFY(grid->property("contentX").toDouble() > 20);
        stage.frame(QStringLiteral("widget-table-scrolled"));
    }

    void aTableThatFitsFillsItsWidth()
    {
        Stage stage;
        QVERIFY2(stage.load(), qPrintable(stage.harness.errors()));
        TablePayload payload;
        payload.title = QStringLiteral("Phones");
        payload.subtitle = QStringLiteral("Compared");
        payload.columns = {QStringLiteral("Model"), QStringLiteral("Battery"), QStringLiteral("Price")};
        payload.rows = {{QUuid::createUuid(), {{QStringLiteral("Pixel 9"), std::nullopt},
                                               {QStringLiteral("4700 mAh"), QStringLiteral("fast charging")},
                                               {QStringLiteral("$799"), std::nullopt}}},
                        {QUuid::createUuid(), {{QStringLiteral("Fairphone 5"), std::nullopt},
                                               {QStringLiteral("4200 mAh"), std::nullopt}}}};
        payload.createdAt = WidgetStamp::now(stage.clock);
        QQuickItem *card = stage.show(payload);
        QVERIFY(card);
        // Mid-fill: the header is in, the last row's cells not yet.
        stage.clock.advance(900ms);
        stage.frame(QStringLiteral("widget-table-filling"));
        auto *model = stage.model<TableModel>(card);
        QVERIFY(model);
        QCOMPARE(model->fill().progress(0, 0), 1.0);
        QCOMPARE(model->fill().progress(2, 2), 0.0);
        QCOMPARE(findItem(card, QStringLiteral("cell1_2"))->parentItem()->opacity(), 0.0);
        stage.clock.advance(3s);
        stage.frame(QStringLiteral("widget-table"));
        auto *grid = findItem(card, QStringLiteral("grid"));
        QCOMPARE(grid->width(), 440.0);
        QCOMPARE(grid->property("contentWidth").toDouble(), 440.0);
        QCOMPARE(findItem(card, QStringLiteral("cell1_2"))->parentItem()->opacity(), 1.0);
    }

    void aLinkedTileOpensItsAddressAndDimsUnderThePointer()
    {
        Stage stage;
        QVERIFY2(stage.load(), qPrintable(stage.harness.errors()));
        CountingConversation conversation;
        TilesPayload payload;
        payload.title = QStringLiteral("Films tonight");
        payload.subtitle = QStringLiteral("Near you");
        payload.tiles = {{QUuid::createUuid(), QStringLiteral("The Long Way Home"), QStringLiteral("Drama · 2h 4m"),
                          QStringLiteral("8.1"), QStringLiteral("star.fill"),
                          QStringLiteral("https://films.example.com/long-way")},
                         {QUuid::createUuid(), QStringLiteral("Harbour Lights"), std::nullopt,
                          QStringLiteral("Cinema 2"), QStringLiteral("mappin"), std::nullopt},
                         {QUuid::createUuid(), QStringLiteral("A Local File"), QStringLiteral("Not a web page"),
                          std::nullopt, std::nullopt, QStringLiteral("file:///etc/passwd")}};
        payload.conversation = &conversation;
        QQuickItem *card = stage.show(payload);
        QVERIFY(card);
        auto *model = stage.model<TilesModel>(card);
        QVERIFY(model);
        QList<QUrl> opened;
        model->openURL = [&](const QUrl &url) { opened << url; };

        QQuickItem *linked = findItem(card, QStringLiteral("tile0"));
        QQuickItem *plain = findItem(card, QStringLiteral("tile1"));
        QQuickItem *local = findItem(card, QStringLiteral("tile2"));
        QVERIFY(linked && plain && local);
        // Before its delay a tile is not there; then it enters.
        QCOMPARE(linked->opacity(), 0.0);
        stage.clock.advance(1s);
        QTRY_COMPARE(linked->opacity(), 1.0);
        QTRY_COMPARE(local->opacity(), 1.0);
        // Every tile keeps the footer row, for the fact or the arrow.
        QCOMPARE(linked->height(), 100.0);
        QCOMPARE(plain->height(), 100.0);
        const QImage resting = stage.frame(QStringLiteral("widget-tiles"));
        // The row is wider than its room and scrolls; the third tile shows
        // in part.
        auto *strip = findItem(card, QStringLiteral("strip"));
        QCOMPARE(strip->width(), 440.0);
        QCOMPARE(strip->property("contentWidth").toDouble(), 3 * 148.0 + 2 * 12);

        // Hovering the linked tile dims it and brightens its edge; the
        // plain tile does not react.
        QCOMPARE(moveTo(centreOnScreen(linked)), 0);
        QTRY_COMPARE(linked->opacity(), 0.72);
        const QImage hovered = stage.frame(QStringLiteral("widget-tiles-hovered"));
        QQuickItem *title = findItem(linked, QStringLiteral("tileTitle"));
        const QRectF titleBox(0, 0, title->width(), title->height());
        QVERIFY(brightest(hovered, title, titleBox) < brightest(resting, title, titleBox) - 40);
        QCOMPARE(moveTo(centreOnScreen(plain)), 0);
        QTRY_COMPARE(linked->opacity(), 1.0);
        QCOMPARE(plain->opacity(), 1.0);

        // A click on the linked tile opens its address and counts as an
        // interaction; the plain tile takes no click; the file link only
        // counts the interaction.
        QCOMPARE(clickAt(centreOnScreen(linked)), 0);
        QTRY_COMPARE(opened.size(), 1);
        QCOMPARE(opened.first(), QUrl(QStringLiteral("https://films.example.com/long-way")));
        QCOMPARE(conversation.interactions, 1);
        QCOMPARE(clickAt(centreOnScreen(plain)), 0);
        QCOMPARE(clickAt(centreOnScreen(local)), 0);
        QTRY_COMPARE(conversation.interactions, 2);
        QCOMPARE(opened.size(), 1);
    }

    void aWeatherTabMovesThePillAndSwapsTheTexts()
    {
        Stage stage;
        QVERIFY2(stage.load(), qPrintable(stage.harness.errors()));
        const QTimeZone zone = QTimeZone::utc();
        const QDateTime now(QDate(2026, 1, 5), QTime(9, 0), zone);
        WeatherReading reading;
        reading.place = QStringLiteral("Lisbon");
        reading.timeZone = zone;
        reading.temperature = 14.4;
        reading.high = 16;
        reading.low = 9;
        reading.code = 2;
        reading.isDay = true;
        reading.unit = QStringLiteral("C");
        reading.observedAt = now;
        const int codes[] = {2, 61, 95, 71, 3, 0, 45};
        for (int d = 0; d < 7; ++d)
            reading.days << WeatherDay{QDate(2026, 1, 5 + d).startOfDay(zone), codes[d], 16.0 + d, 9.0 - d};
        const WeatherPayload payload = WeatherPayload::make(reading, WidgetStamp::now(stage.clock));
        QQuickItem *card = stage.show(payload);
        QVERIFY(card);
        auto *model = stage.model<WeatherModel>(card);
        QVERIFY(model);
        // Built within its record's first second, the card plays its entrance.
        QVERIFY(!model->arrived());
        QTRY_COMPARE(card->opacity(), 1.0);
        stage.frame(QStringLiteral("widget-weather"));
        QQuickItem *pill = findItem(card, QStringLiteral("pill"));
        QQuickItem *tab = findItem(card, QStringLiteral("tab2"));
        QVERIFY(pill && tab);
        QCOMPARE(pill->x(), 3.0);
        QCOMPARE(findItem(card, QStringLiteral("dayTitleText"))->property("text").toString(), QStringLiteral("Today, 9:00\u202FAM"));
        QCOMPARE(findItem(card, QStringLiteral("temperatureText"))->property("text").toString(), QStringLiteral("14"));
        QCOMPARE(findItem(card, QStringLiteral("conditionText"))->property("text").toString(),
                 QStringLiteral("Partly Cloudy"));
        int changes = 0;
        connect(model, &WeatherModel::selectedChanged, this, [&] { ++changes; });

        QCOMPARE(clickAt(centreOnScreen(tab)), 0);
        QTRY_COMPARE(model->selected(), 2);
        QTRY_VERIFY(std::abs(pill->x() - (tab->x() + 3)) < 0.01);
        QTRY_COMPARE(findItem(card, QStringLiteral("dayTitle"))->property("progress").toDouble(), 1.0);
        QCOMPARE(findItem(card, QStringLiteral("dayTitleText"))->property("text").toString(), QStringLiteral("Wednesday"));
        QCOMPARE(findItem(card, QStringLiteral("conditionText"))->property("text").toString(),
                 QStringLiteral("Thunderstorm"));
        QTRY_COMPARE(findItem(card, QStringLiteral("temperatureText"))->property("text").toString(), QStringLiteral("18"));
        QCOMPARE(findItem(card, QStringLiteral("sky"))->property("sky").toString(), QStringLiteral("storm"));
        QCOMPARE(findItem(card, QStringLiteral("icon"))->property("symbol").toString(), QStringLiteral("storm"));
        // The old sky fades out under the new one, then goes.
        QTRY_VERIFY(!findItem(card, QStringLiteral("leavingSky"))->isVisible());
        stage.frame(QStringLiteral("widget-weather-storm"));

        // The chosen tab again changes nothing; the next click shows that
        // clicks arrive.
        QCOMPARE(clickAt(centreOnScreen(tab)), 0);
        QCOMPARE(clickAt(centreOnScreen(findItem(card, QStringLiteral("tab0")))), 0);
        QTRY_COMPARE(model->selected(), 0);
        QCOMPARE(changes, 2);
    }

    void skiesAndSymbolsMatchTheirPictures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("time");
        // The skies at times that show their motion: drifted lights, rain,
        // the storm's brightest flash, falling snow, twinkling stars.
        QTest::newRow("sky-clear") << "clear" << 5.2;
        QTest::newRow("sky-night") << "night" << 3.1;
        QTest::newRow("sky-cloudy") << "cloudy" << 8.4;
        QTest::newRow("sky-rain") << "rain" << 0.37;
        QTest::newRow("sky-storm") << "storm" << 6.16;
        QTest::newRow("sky-snow") << "snow" << 2.2;
        // The symbols turned, bobbed, flickering and raining.
        QTest::newRow("icon-sun") << "sun" << 7.5;
        QTest::newRow("icon-moon") << "moon" << 2.0;
        QTest::newRow("icon-partlyDay") << "partlyDay" << 0.0;
        QTest::newRow("icon-partlyNight") << "partlyNight" << 0.0;
        QTest::newRow("icon-cloud") << "cloud" << 6.0;
        QTest::newRow("icon-fog") << "fog" << 0.0;
        QTest::newRow("icon-rain") << "rain" << 0.5;
        QTest::newRow("icon-storm") << "storm" << 4.44;
        QTest::newRow("icon-snow") << "snow" << 10.0;
    }

    void skiesAndSymbolsMatchTheirPictures()
    {
        QFETCH(QString, name);
        QFETCH(double, time);
        const bool isSky = QString::fromLatin1(QTest::currentDataTag()).startsWith(QLatin1String("sky-"));
        Testing::QmlRenderHarness harness;
        const QByteArray scene = isSky ? QByteArray(R"(
import QtQuick
import Tessaline.Widgets
Rectangle {
    width: 300; height: 200; color: "black"
    WeatherSkyView { objectName: "drawn"; x: 30; y: 25; width: 240; height: 150; cornerRadius: 26; live: false }
}
)")
                                       : QByteArray(R"(
import QtQuick
import Tessaline.Widgets
Rectangle {
    width: 136; height: 136; color: "black"
    WeatherIcon { objectName: "drawn"; x: 36; y: 36; width: 64; height: 64; live: false }
}
)");
        QVERIFY2(harness.loadSource(scene), qPrintable(harness.errors()));
        auto *drawn = findItem(qobject_cast<QQuickItem *>(harness.rootObject()), QStringLiteral("drawn"));
        QVERIFY(drawn);
        drawn->setProperty(isSky ? "sky" : "symbol", name);
        drawn->setProperty("time", time);
        const QImage frame = harness.grab();
        const QRectF area = isSky ? QRectF(30, 25, 240, 150) : QRectF(36 - 16, 36 - 16, 96, 96);
        const QImage seen = frame.copy(area.toRect());
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        Testing::QmlRenderHarness::savePng(seen, QStringLiteral("weather-") + tag);
        const QString stored = QDir(qEnvironmentVariable("TESSALINE_REFERENCE_IMAGES")).filePath(tag + ".png");
        if (qEnvironmentVariableIsSet("TESSALINE_UPDATE_REFERENCES")) {
            QVERIFY(seen.save(stored));
            qWarning() << "stored" << stored;
            return;
        }
        const QImage expected(stored);
        QVERIFY2(!expected.isNull(), qPrintable(stored));
        const PictureDifference difference = compare(seen, expected);
        QVERIFY2(difference.comparable, "the pictures differ in size");
        QVERIFY2(difference.mean < 1.5 && difference.strayShare < 0.005,
                 qPrintable(QStringLiteral("mean %1, stray %2").arg(difference.mean).arg(difference.strayShare)));
        // Another moment is another picture (the motion is drawn).
        drawn->setProperty("time", time + 1.3);
        const QImage later = harness.grab().copy(area.toRect());
        QVERIFY(compare(later, expected).mean > 0.2);
    }

    void aPausedSkyShowsItsFirstFrame()
    {
        Stage stage;
        QVERIFY2(stage.load(true), qPrintable(stage.harness.errors()));
        WeatherPayload payload;
        payload.place = QStringLiteral("Reykjavík");
        payload.days = {{QStringLiteral("Today"), QStringLiteral("Today, 1:00 AM"), 71, false, -3, -1, -6}};
        payload.createdAt = WidgetStamp::now(stage.clock);
        QQuickItem *card = stage.show(payload);
        QVERIFY(card);
        // With reduce motion the card stands at once.
        QCOMPARE(card->opacity(), 1.0);
        stage.frame(QStringLiteral("widget-weather-paused"));
        auto *sky = qobject_cast<WeatherSkyView *>(findItem(card, QStringLiteral("sky")));
        auto *icon = qobject_cast<WeatherIcon *>(findItem(card, QStringLiteral("icon")));
        QVERIFY(sky && icon);
        QVERIFY(sky->paused() && icon->paused());
        QVERIFY(!sky->animating() && !icon->animating());
        QCOMPARE(sky->skyName(), QStringLiteral("snow"));
        QCOMPARE(findItem(card, QStringLiteral("temperatureText"))->property("text").toString(), QStringLiteral("-3"));

        WeatherSkyView still;
        still.setSize(sky->size());
        still.setCornerRadius(sky->cornerRadius());
        still.setSkyName(sky->skyName());
        still.setLive(false);
        still.setTime(0);
        QCOMPARE(sky->renderImage(), still.renderImage());
        still.setTime(2.5);
        QVERIFY(sky->renderImage() != still.renderImage());
        WeatherIcon standing;
        standing.setSize(icon->size());
        standing.setSymbolName(icon->symbolName());
        standing.setLive(false);
        standing.setTime(0);
        QCOMPARE(icon->renderImage(), standing.renderImage());

        // Moving again, it asks the display for frames.
        sky->setPaused(false);
        QVERIFY(sky->animating());
    }
};

QTEST_MAIN(ResultWidgetsRenderTest)
#include "ResultWidgetsRenderTest.moc"
