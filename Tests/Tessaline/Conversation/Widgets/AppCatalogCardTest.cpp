// The app catalogue card drawn under Xvfb with its motion moved frame by
// frame (AnimationClock): the reveal of header and tiles one after the
// other, "More apps" with its rule and chevron taking a tap anywhere on its
// row and gliding the card open while only the new tiles slide in, the
// spinner of a local app that is connecting, and the title fitting a narrow
// card. Signed out, the store's catalogue stays empty, so all sixteen
// entries are offered.
#include "AnimationClock.h"
#include "BackendWorld.h"
#include "QmlRenderHarness.h"

#include "Tessaline/Backend/ManagedIntegrations.h"
#include "Tessaline/Conversation/Widgets/AppCatalogWidget.h"
#include "Tessaline/Turn/NotchWidget.h"

#include <QCoro/QCoroTimer>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QtQml/qqmlextensionplugin.h>

#include <cmath>

Q_IMPORT_QML_PLUGIN(Tessaline_KitPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_MotionPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_IconsPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_WidgetsPlugin)

using namespace Tessaline;
using namespace Tessaline::Testing;
using namespace std::chrono_literals;

namespace {

// A local app connection the test ends when it likes.
struct PendingConnection
{
    bool finished = false;
};

QCoro::Task<std::optional<QString>> connectionUntilFinished(std::shared_ptr<PendingConnection> pending)
{
    while (!pending->finished)
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    co_return QStringLiteral("Calendar access wasn't allowed.");
}

double sceneTop(QQuickItem *item)
{
    return item->mapToScene(QPointF(0, 0)).y();
}

// How far below its laid-out place an item is drawn (its transform).
double lift(QQuickItem *item)
{
    return sceneTop(item) - item->parentItem()->mapToScene(item->position()).y();
}

struct Card
{
    BackendWorld w;
    std::shared_ptr<ManagedIntegrations> store = std::make_shared<ManagedIntegrations>(w.auth);
    std::shared_ptr<AppCatalogModel> model;
    QmlRenderHarness harness;
    QPointer<QQuickItem> view;
    int picked = 0;

    // The card in a window of its own, before its first frame.
    bool show(bool reduceMotion = false, double width = 0)
    {
        model = std::make_shared<AppCatalogModel>(store, [this](ConnectableApp) { ++picked; }, [] {});
        if (!harness.loadSource("import QtQuick\nRectangle { width: 640; height: 560; color: \"black\" }"))
            return false;
        auto *root = qobject_cast<QQuickItem *>(harness.rootObject());
        view = NotchWidget::make(AppCatalogPayload{model}).build(root);
        if (!view)
            return false;
        view->setPosition(QPointF(20, 20));
        if (width > 0)
            view->setWidth(width);
        view->setProperty("reduceMotion", reduceMotion);
        return true;
    }

    [[nodiscard]] QQuickItem *item(const QString &name) const { return findItem(view, name); }
    [[nodiscard]] QQuickItem *tile(const QString &id) const { return item(QStringLiteral("tile_") + id); }
};

const QStringList firstTen{"googledrive", "gmail",        "googlecalendar", "applecalendar", "applenotes",
                           "googledocs",  "googlesheets", "youtube",        "notion",        "slack"};
const QStringList later{"figma", "github", "todoist", "ticktick", "linear", "outlook"};

} // namespace

class AppCatalogCardTest : public QObject
{
    Q_OBJECT
public:
    static void initMain() { AnimationClock::drawOnTheGuiThread(); }

private Q_SLOTS:
    void init()
    {
        // A binding the card cannot evaluate is a fault, not a warning.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^qrc:/qt/qml/")));
    }

    // The header rises 6 points into view, each tile 9 points, 25 ms after
    // the one before it; "More apps" fades in with the header.
    void theCardRevealsItsParts()
    {
        AnimationClock animations;
        Card c;
        QVERIFY2(c.show(), qPrintable(c.harness.errors()));
        QQuickItem *header = c.item(QStringLiteral("header"));
        QQuickItem *more = c.item(QStringLiteral("moreApps"));
        QVERIFY(header && more);
        QList<QQuickItem *> tiles;
        for (const QString &id : firstTen)
            tiles << c.tile(id);
        QVERIFY(!tiles.contains(nullptr));
        QVERIFY(!c.tile(later.first()));

        // Before the first frame each part sits below its place: the
        // header 6 points, the tiles 9; all of them in place at the end.
        QCOMPARE(lift(header), 6.0);
        for (QQuickItem *tile : tiles)
            QCOMPARE(lift(tile), 9.0);
        QCOMPARE(header->opacity(), 0.0);
        QCOMPARE(more->opacity(), 0.0);
        for (QQuickItem *tile : tiles)
            QCOMPARE(tile->opacity(), 0.0);

        // When each tile first shows, and how far the header has still to
        // go at each frame.
        QList<qint64> firstSeen(tiles.size(), -1);
        QList<double> headerLift;
        animations.run(900ms, [&] {
            headerLift << lift(header);
            for (qsizetype i = 0; i < tiles.size(); ++i)
                if (firstSeen[i] < 0 && tiles[i]->opacity() > 0)
                    firstSeen[i] = animations.elapsed();
        });
        QVERIFY(!QmlRenderHarness::savePng(c.harness.grab(), QStringLiteral("app-catalog-revealed")).isNull());

        QCOMPARE(header->opacity(), 1.0);
        QCOMPARE(more->opacity(), 1.0);
        QCOMPARE(lift(header), 0.0);
        for (QQuickItem *tile : tiles) {
            QCOMPARE(tile->opacity(), 1.0);
            QCOMPARE(lift(tile), 0.0);
        }
        // The header came up steadily, never past its place.
        QVERIFY2(headerLift.first() > 3.0, qPrintable(QString::number(headerLift.first())));
        QVERIFY(std::ranges::is_sorted(headerLift, std::greater<>()));
        QVERIFY(std::ranges::min(headerLift) >= 0.0);
        // The tiles came one after the other: the last 225 ms after the
        // first (nine steps of 25 ms), give or take a frame.
        for (qsizetype i = 1; i < tiles.size(); ++i)
            QVERIFY2(firstSeen[i] >= firstSeen[i - 1], qPrintable(QString::number(i)));
        const qint64 spread = firstSeen.last() - firstSeen.first();
        QVERIFY2(spread >= 225 - 16 && spread <= 225 + 32, qPrintable(QString::number(spread)));
    }

    // "More apps" is a rule over the words and a chevron; a tap at the far
    // end of its row opens the list: the card glides to its new height, the
    // ten tiles stay as they are and only the six new ones slide in from
    // 8 points below.
    void moreAppsGlidesTheCardOpen()
    {
        AnimationClock animations;
        Card c;
        QVERIFY2(c.show(), qPrintable(c.harness.errors()));
        animations.run(900ms);
        QQuickItem *more = c.item(QStringLiteral("moreApps"));
        QQuickItem *rule = c.item(QStringLiteral("moreAppsRule"));
        QQuickItem *button = c.item(QStringLiteral("moreAppsButton"));
        QQuickItem *text = c.item(QStringLiteral("moreAppsText"));
        QQuickItem *chevron = c.item(QStringLiteral("moreAppsChevron"));
        QVERIFY(more && rule && button && text && chevron);
        QVERIFY(more->isVisible());
        QCOMPARE(text->property("text").toString(), QStringLiteral("More apps"));
        QVERIFY(chevron->isVisible());
        QVERIFY(!chevron->property("text").toString().isEmpty());
        QCOMPARE(rule->height(), 1.0);
        QCOMPARE(rule->width(), more->width());
        QCOMPARE(button->width(), more->width());
        QVERIFY(sceneTop(rule) < sceneTop(text));
        QVERIFY(chevron->mapToScene(QPointF(0, 0)).x() > text->mapToScene(QPointF(text->width(), 0)).x());
        // The rule is drawn: a faint line across the card.
        const QImage before = c.harness.grab();
        const QPointF ruleMiddle = rule->mapToScene(QPointF(rule->width() / 2, 0));
        const QPoint onRule(int(ruleMiddle.x()), int(std::floor(ruleMiddle.y())));
        const QColor line = before.pixelColor(onRule);
        const QColor under = before.pixelColor(onRule + QPoint(0, 5));
        QVERIFY2(line.lightness() > under.lightness() + 8,
                 qPrintable(QStringLiteral("%1 over %2").arg(line.name(), under.name())));

        QList<QQuickItem *> shown;
        for (const QString &id : firstTen)
            shown << c.tile(id);
        const double collapsed = c.view->height();

        // Far to the right of the words, still on the row.
        const QPointF farEnd = button->mapToScene(QPointF(button->width() - 4, button->height() / 2));
        QVERIFY(farEnd.x() > chevron->mapToScene(QPointF(chevron->width() + 100, 0)).x());
        QTest::mouseClick(c.harness.view(), Qt::LeftButton, {}, farEnd.toPoint());
        QVERIFY(c.model->expanded());

        QList<QQuickItem *> added;
        QList<double> heights;
        QList<double> firstAddedLift;
        bool tenStayed = true;
        animations.run(900ms, [&] {
            if (added.isEmpty()) {
                for (const QString &id : later)
                    if (QQuickItem *tile = c.tile(id))
                        added << tile;
            }
            heights << c.view->height();
            if (!added.isEmpty()) {
                firstAddedLift << lift(added.first());
            }
            for (QQuickItem *tile : shown)
                tenStayed = tenStayed && tile->opacity() == 1.0;
        });
        QVERIFY(!QmlRenderHarness::savePng(c.harness.grab(), QStringLiteral("app-catalog-expanded")).isNull());
        QCOMPARE(added.size(), later.size());
        // The first ten were neither made again nor faded.
        for (qsizetype i = 0; i < firstTen.size(); ++i)
            QCOMPARE(c.tile(firstTen[i]), shown[i]);
        QVERIFY(tenStayed);
        // The new tiles came up from 8 points below their place.
        QVERIFY(!firstAddedLift.isEmpty());
        QVERIFY2(firstAddedLift.first() > 6.0 && firstAddedLift.first() <= 8.0,
                 qPrintable(QString::number(firstAddedLift.first())));
        QCOMPARE(firstAddedLift.last(), 0.0);
        for (QQuickItem *tile : added)
            QCOMPARE(tile->opacity(), 1.0);
        // The card grew through heights between the two, not at a stroke.
        const double expanded = heights.last();
        QVERIFY(expanded > collapsed + 60);
        QVERIFY(heights.first() < expanded - 20);
        const auto between = std::ranges::count_if(heights, [&](double h) { return h > collapsed + 10 && h < expanded - 10; });
        QVERIFY2(between >= 3, qPrintable(QStringLiteral("%1 → %2: %3").arg(collapsed).arg(expanded).arg(
                                   [&] { QStringList all; for (double h : heights) all << QString::number(h); return all.join(' '); }())));
        QVERIFY(!more->isVisible());
        // Nothing collapses it again; the tiles' taps still reach the model.
        QTest::mouseClick(c.harness.view(), Qt::LeftButton, {},
                          added.last()->mapToScene(QPointF(added.last()->width() / 2, 30)).toPoint());
        QCOMPARE(c.picked, 1);
    }

    // Under reduce motion the card is all there at its first frame, and
    // "More apps" opens it at once.
    void reduceMotionShowsItAtOnce()
    {
        AnimationClock animations;
        Card c;
        QVERIFY2(c.show(true), qPrintable(c.harness.errors()));
        animations.run(32ms);
        QCOMPARE(c.item(QStringLiteral("header"))->opacity(), 1.0);
        for (const QString &id : firstTen)
            QCOMPARE(c.tile(id)->opacity(), 1.0);
        const double collapsed = c.view->height();
        QVERIFY(QMetaObject::invokeMethod(c.view.data(), "expand"));
        QVERIFY(c.view->height() > collapsed + 60);
        animations.run(16ms);
        for (const QString &id : later)
            QCOMPARE(c.tile(id)->opacity(), 1.0);
    }

    // A local app that is connecting turns a small spinner in its badge in
    // place of the plus; when the attempt ends the plus comes back.
    void aConnectingTileTurnsItsSpinner()
    {
        AnimationClock animations;
        Card c;
        QVERIFY2(c.show(), qPrintable(c.harness.errors()));
        auto pending = std::make_shared<PendingConnection>();
        c.model->macConnected = [](MacApp) { return false; };
        c.model->connectMac = [pending](MacApp) { return connectionUntilFinished(pending); };
        animations.run(900ms);
        QQuickItem *calendar = c.tile(QStringLiteral("applecalendar"));
        QQuickItem *glyph = findItem(calendar, QStringLiteral("badgeGlyph"));
        QQuickItem *spinner = findItem(calendar, QStringLiteral("badgeSpinner"));
        QVERIFY(glyph && spinner);
        QVERIFY(glyph->isVisible());
        QVERIFY(!spinner->isVisible());

        QTest::mouseClick(c.harness.view(), Qt::LeftButton, {},
                          calendar->mapToScene(QPointF(calendar->width() / 2, 30)).toPoint());
        QVERIFY(c.model->connectingMac());
        QCOMPARE(calendar->property("busy").toBool(), true);
        QVERIFY(spinner->isVisible());
        QVERIFY(!glyph->isVisible());
        QList<double> turns;
        animations.run(300ms, [&] { turns << spinner->rotation(); });
        QVERIFY(!QmlRenderHarness::savePng(c.harness.grab(), QStringLiteral("app-catalog-connecting")).isNull());
        QVERIFY2(turns.last() > turns.first() + 45, qPrintable(QStringLiteral("%1 → %2").arg(turns.first()).arg(turns.last())));
        // Only the connecting tile turns.
        QVERIFY(!findItem(c.tile(QStringLiteral("applenotes")), QStringLiteral("badgeSpinner"))->isVisible());

        pending->finished = true;
        QTRY_VERIFY(!c.model->connectingMac());
        QTRY_VERIFY(glyph->isVisible());
        QVERIFY(!spinner->isVisible());
    }

    // The card is as tall as its parts and 14 more below the last of them,
    // whether the store's refresh leaves a short list or the long one.
    void theCardIsAsTallAsItsParts_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("last");
        QTest::newRow("every service, collapsed") << false << "moreApps";
        QTest::newRow("the backend's one service") << true << "tile_applenotes";
    }
    void theCardIsAsTallAsItsParts()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, last);
        AnimationClock animations;
        Card c;
        if (signedIn) {
            c.w.signIn(QStringLiteral("person@example.com"));
            c.w.backend.serveManagedIntegrations({FakeBackend::managedIntegration(QStringLiteral("gmail"), QStringLiteral("Gmail"))});
        }
        QVERIFY2(c.show(), qPrintable(c.harness.errors()));
        if (signedIn)
            QTRY_VERIFY(!c.tile(QStringLiteral("googledrive")));
        animations.run(900ms);
        QQuickItem *bottom = c.item(last);
        QVERIFY(bottom && bottom->isVisible());
        const double lastBottom = bottom->mapToItem(c.view, QPointF(0, bottom->height())).y();
        QCOMPARE(c.view->height(), lastBottom + 14);
        QCOMPARE(c.view->height(), c.view->implicitHeight());
    }

    // The title keeps to one line: in a narrow card it shrinks to fit rather
    // than being cut, down to three quarters of its size.
    void theTitleShrinksToFit_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("fits");
        QTest::newRow("full width") << 580.0 << true;
        QTest::newRow("narrow") << 290.0 << true;
        QTest::newRow("too narrow even shrunk") << 200.0 << false;
    }
    void theTitleShrinksToFit()
    {
        QFETCH(double, width);
        QFETCH(bool, fits);
        AnimationClock animations;
        Card c;
        QVERIFY2(c.show(false, width), qPrintable(c.harness.errors()));
        animations.run(900ms);
        QQuickItem *title = c.item(QStringLiteral("title"));
        QVERIFY(title);
        QCOMPARE(title->width(), width - 28 - 24);
        QCOMPARE(title->property("text").toString(), QStringLiteral("Talk to your favorite apps"));
        QCOMPARE(title->property("lineCount").toInt(), 1);
        QCOMPARE(title->property("truncated").toBool(), !fits);
        QVERIFY(title->property("contentWidth").toDouble() <= title->width() + 0.5);
        if (width < 580 && fits)
            QVERIFY(!QmlRenderHarness::savePng(c.harness.grab(), QStringLiteral("app-catalog-narrow")).isNull());
    }
};

QTEST_MAIN(AppCatalogCardTest)
#include "AppCatalogCardTest.moc"
