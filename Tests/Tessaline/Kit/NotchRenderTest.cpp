// The kit's drawn items rendered by Qt Quick on the test's own X server, and
// read back pixel by pixel.
#include "ManualClock.h"
#include "QmlRenderHarness.h"
#include "Tessaline/Kit/LevelBars.h"
#include "Tessaline/Kit/NotchSurface.h"
#include "Drawing/RasterItem.h"
#include "Tessaline/Motion/AudioLevelMonitor.h"

#include <QPainter>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <cmath>

Q_IMPORT_QML_PLUGIN(Tessaline_KitPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_MotionPlugin)

using namespace Tessaline;
using Tessaline::Testing::QmlRenderHarness;

namespace {

double alphaAt(const QImage &image, double x, double y)
{
    return image.pixelColor(int(x), int(y)).alphaF();
}

bool allTransparent(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

// How many pixels of column `x` are at least half opaque.
int opaqueInColumn(const QImage &image, int x)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        count += qAlpha(image.pixel(x, y)) >= 128 ? 1 : 0;
    return count;
}

int maxAlphaIn(const QImage &image, const QRect &area)
{
    int best = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, qAlpha(image.pixel(x, y)));
    return best;
}

// Pushes levels so that the monitor's newest smoothed values are `targets`.
void pushSmoothed(AudioLevelMonitor &monitor, const QList<double> &targets)
{
    double previous = monitor.history().last();
    for (double target : targets) {
        monitor.push((target - AudioLevelMonitor::previousLevelWeight * previous) / AudioLevelMonitor::newLevelWeight);
        previous = target;
    }
}

// A drawn item only ever seen on the screen that counts its drawings (a
// white fill).
class CountedDrawing : public RasterItem
{
public:
    explicit CountedDrawing(QQuickItem *parent = nullptr) : RasterItem(parent) { setDrawnWhileHidden(false); }
    mutable int drawings = 0;

protected:
    void paint(QPainter &painter) const override
    {
        ++drawings;
        painter.fillRect(QRectF(0, 0, width(), height()), Qt::white);
    }
};

QByteArray scene(const QByteArray &body, int width = 240, int height = 120)
{
    return "import QtQuick\nimport Tessaline.Kit\nItem { width: " + QByteArray::number(width) + "; height: "
           + QByteArray::number(height) + "\n" + body + "\n}\n";
}

} // namespace

class NotchRenderTest : public QObject
{
    Q_OBJECT

    Testing::ManualClock m_clock;
    AudioLevelMonitor *m_levels = nullptr;

    bool load(QmlRenderHarness &harness, const QByteArray &qml)
    {
        harness.setContextObject(QStringLiteral("monitor"), m_levels);
        if (!harness.loadSource(qml)) {
            qWarning().noquote() << harness.errors();
            return false;
        }
        return true;
    }

    static RasterItem *subject(QmlRenderHarness &harness)
    {
        return harness.rootObject()->findChild<RasterItem *>(QStringLiteral("subject"));
    }

private Q_SLOTS:
    void init()
    {
        delete m_levels;
        m_levels = new AudioLevelMonitor(m_clock, this);
        pushSmoothed(*m_levels, {0.2, 0.6, 0.9, 0.4, 0.7});
    }

    // A hidden item is not drawn at the sizes it passes through (the
    // notch's hidden glows follow every frame of its opening), and is drawn
    // once, at its size then, when it shows.
    void aHiddenItemIsDrawnWhenItShows()
    {
        qmlRegisterType<CountedDrawing>("Tessaline.Test", 1, 0, "CountedDrawing");
        QmlRenderHarness harness;
        QVERIFY(load(harness, "import QtQuick\nimport Tessaline.Test\nItem { width: 240; height: 120\n"
                              "CountedDrawing { objectName: 'subject'; width: 100; height: 20; visible: false } }\n"));
        auto *item = static_cast<CountedDrawing *>(subject(harness));
        QVERIFY(item);
        QImage frame = harness.grab();
        for (int width = 101; width <= 140; ++width) {
            item->setWidth(width);
            frame = harness.grab();
        }
        QCOMPARE(item->drawings, 0);
        QCOMPARE(alphaAt(frame, 10, 10), 0.0);
        item->setVisible(true);
        frame = harness.grab();
        QCOMPARE(item->drawings, 1);
        QCOMPARE(alphaAt(frame, 135, 10), 1.0);
        QCOMPARE(alphaAt(frame, 145, 10), 0.0);
        // Shown, it follows its size again.
        item->setWidth(160);
        frame = harness.grab();
        QCOMPARE(item->drawings, 2);
        QCOMPARE(alphaAt(frame, 155, 10), 1.0);
        // Hidden with its parent, too.
        item->parentItem()->setVisible(false);
        item->setWidth(180);
        frame = harness.grab();
        QCOMPARE(item->drawings, 2);
    }

    void anEmptyItemDrawsNothing_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::newRow("NotchOutline") << QByteArray("NotchOutline { %1 }");
        QTest::newRow("NotchEdgeSeal") << QByteArray("NotchEdgeSeal { %1 }");
        QTest::newRow("NotchSurface") << QByteArray("NotchSurface { stripHeight: 10; %1 }");
        QTest::newRow("BreathingGlow") << QByteArray("BreathingGlow { intensity: 1; animated: false; tint: 'white'; %1 }");
        QTest::newRow("WelcomeNotchSweepGlow") << QByteArray("WelcomeNotchSweepGlow { reduceMotion: true; %1 }");
        QTest::newRow("ThinkingBlob") << QByteArray("ThinkingBlob { live: false; time: 0; %1 }");
        QTest::newRow("LiveMiniBars") << QByteArray("LiveMiniBars { levels: monitor; %1 }");
        QTest::newRow("ListeningBars") << QByteArray("ListeningBars { levels: monitor; glowRadius: 3; glowColor: 'cyan'; %1 }");
        QTest::newRow("ProcessingBars") << QByteArray("ProcessingBars { levels: monitor; glowRadius: 3; %1 }");
        QTest::newRow("SpeakingGlowCanvas") << QByteArray("SpeakingGlowCanvas { energy: 1; intensity: 1.5; %1 }");
        QTest::newRow("VoiceGlowBackdrop") << QByteArray("VoiceGlowBackdrop { mode: 'listening'; input: monitor; output: monitor; %1 }");
        QTest::newRow("SpeakingGlowBackdrop") << QByteArray("SpeakingGlowBackdrop { isSpeaking: true; levels: monitor; %1 }");
        QTest::newRow("ShimmerText") << QByteArray("ShimmerText { text: 'Working'; font.pixelSize: 20; %1 }");
        QTest::newRow("GlassPlate") << QByteArray("GlassPlate { cornerRadius: 8; tint: 0.3; %1 }");
        QTest::newRow("NotchGlassPlate") << QByteArray("NotchGlassPlate { part: 'front'; prominent: true; tint: 'cyan'; %1 }");
    }

    void anEmptyItemDrawsNothing()
    {
        // The same item draws with a size and draws nothing without one.
        QFETCH(QByteArray, item);
        for (const QByteArray &size : {QByteArray("x: 40; y: 20; width: 160; height: 80"),
                                       QByteArray("x: 40; y: 20; width: 0; height: 80"),
                                       QByteArray("x: 40; y: 20; width: 160; height: 0")}) {
            QmlRenderHarness harness;
            QVERIFY(load(harness, scene(QByteArray(item).replace("%1", size))));
            const QImage frame = harness.grab();
            QCOMPARE(allTransparent(frame), !size.contains("width: 160; height: 80"));
        }
    }

    void reduceMotionGivesAStillFrame_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QByteArray>("still");
        QTest::addColumn<bool>("movesWhenAllowed");
        QTest::newRow("welcome sweep") << QByteArray("WelcomeNotchSweepGlow { width: 185; height: 32 }") << QByteArray("reduceMotion") << true;
        QTest::newRow("thinking blob") << QByteArray("ThinkingBlob {}") << QByteArray("reduceMotion") << true;
        QTest::newRow("voice glow") << QByteArray("VoiceGlowBackdrop { width: 200; height: 100; mode: 'listening'; input: monitor; output: monitor }") << QByteArray("reduceMotion") << true;
        QTest::newRow("speaking glow") << QByteArray("SpeakingGlowBackdrop { width: 200; height: 100; isSpeaking: true; levels: monitor }") << QByteArray("reduceMotion") << true;
        QTest::newRow("shimmer text") << QByteArray("ShimmerText { text: 'Thinking…'; font.pixelSize: 18 }") << QByteArray("reduceMotion") << true;
        QTest::newRow("glass drift") << QByteArray("NotchGlassPlate { width: 120; height: 32; part: 'front'; tint: 'cyan'; prominent: true }") << QByteArray("reduceMotion") << true;
        // These start only when first shown with motion allowed.
        QTest::newRow("processing light") << QByteArray("ProcessingBars { width: 80; height: 40; levels: monitor; color: 'white' }") << QByteArray("reduceMotion") << false;
        QTest::newRow("breathing glow") << QByteArray("BreathingGlow { width: 185; height: 32; intensity: 0.5; period: 1.2; tint: 'cyan' }") << QByteArray("animated") << false;
    }

    void reduceMotionGivesAStillFrame()
    {
        QFETCH(QByteArray, item);
        QFETCH(QByteArray, still);
        QFETCH(bool, movesWhenAllowed);
        const QByteArray setting = still == "animated" ? "animated: false" : "reduceMotion: true";
        QByteArray declared = item;
        declared.insert(declared.indexOf('{') + 1, " objectName: 'subject'; x: 20; y: 20; " + setting + ";");
        QmlRenderHarness harness;
        QVERIFY(load(harness, scene(declared)));
        RasterItem *item_ = subject(harness);
        QVERIFY(item_);
        QVERIFY(!item_->animating());
        const QImage first = harness.grab();
        QImage later;
        for (int i = 0; i < 6; ++i)
            later = harness.grab();
        QCOMPARE(later, first);
        QVERIFY(!allTransparent(first));

        item_->setProperty(still.constData(), still == "animated");
        QCOMPARE(item_->animating(), movesWhenAllowed);
        if (movesWhenAllowed) {
            const double before = item_->time();
            QTRY_VERIFY(item_->time() > before);
        }
    }

    void restingOutlineIsDrawnWhereItStands_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<bool>("black");
        QTest::newRow("centre") << QPointF(92.5, 16) << true;
        QTest::newRow("top edge, full width") << QPointF(3.5, 0.5) << true;
        QTest::newRow("carved by the left flare") << QPointF(0.5, 4.5) << false;
        QTest::newRow("beside the left wall") << QPointF(3.5, 20.5) << false;
        QTest::newRow("inside the left wall") << QPointF(7.5, 20.5) << true;
        QTest::newRow("beside the right wall") << QPointF(181.5, 20.5) << false;
        QTest::newRow("outside the bottom-left corner") << QPointF(8.5, 30.5) << false;
        QTest::newRow("bottom edge") << QPointF(92.5, 31.5) << true;
        QTest::newRow("below the notch") << QPointF(92.5, 33.5) << false;
    }

    void restingOutlineIsDrawnWhereItStands()
    {
        QFETCH(QPointF, point);
        QFETCH(bool, black);
        QmlRenderHarness harness;
        QVERIFY(load(harness, scene("NotchOutline { x: 20; y: 10; width: 185; height: 32; flare: NotchCorners.flare(false); base: NotchCorners.base(false) }")));
        const QImage frame = harness.grab();
        const QColor pixel = frame.pixelColor(int(20 + point.x()), int(10 + point.y()));
        QCOMPARE(pixel.alpha() > 250, black);
        QCOMPARE(pixel.alpha() < 5, !black);
        if (black)
            QCOMPARE(pixel.rgb() & 0xffffff, 0u);
    }

    void openOutlineAndSealFollowTheOpenCorners()
    {
        QmlRenderHarness harness;
        QVERIFY(load(harness, scene(R"(
            NotchOutline { x: 20; y: 0; width: 400; height: 200; flare: NotchCorners.flare(true); base: NotchCorners.base(true); color: 'white' }
            NotchEdgeSeal { x: 20; y: 0; width: 400; height: 200; flare: 19 })", 440, 220)));
        const QImage frame = harness.grab();
        // Walls 19 in, bottom corners of 24.
        QVERIFY(alphaAt(frame, 20 + 17.5, 100) < 0.02);
        QVERIFY(alphaAt(frame, 20 + 20.5, 100) > 0.98);
        QVERIFY(alphaAt(frame, 20 + 21, 198.5) < 0.02);
        QVERIFY(alphaAt(frame, 20 + 50, 198.5) > 0.98);
        // The seal: one point of black along the top between the flares.
        QCOMPARE(frame.pixelColor(20 + 200, 0).rgb() & 0xffffff, 0u);
        QCOMPARE(frame.pixelColor(20 + 200, 1).rgb() & 0xffffff, 0xffffffu);
        QVERIFY(alphaAt(frame, 20 + 10, 0.5) > 0.98); // outline's top edge, white, outside the seal
        QCOMPARE(frame.pixelColor(20 + 10, 0).rgb() & 0xffffff, 0xffffffu);
    }

    void surfaceByStanceAndFill()
    {
        QmlRenderHarness harness;
        QVERIFY(load(harness, scene(R"(
            NotchSurface {
                objectName: 'subject'
                x: 20; y: 10; width: 300; height: 160
                flare: 19; base: 24; stripHeight: 32
                live: false
                cardBackdrop: Component { Rectangle { color: 'red'; property var accent } }
            })", 340, 180)));
        auto *surface = qobject_cast<NotchSurface *>(subject(harness));
        QVERIFY(surface);
        const auto at = [](const QImage &frame, double x, double y) { return frame.pixelColor(int(20 + x), int(10 + y)); };

        // Closed: opaque black across the frame, whatever the fill.
        for (const char *fill : {"glass", "card", "composer"}) {
            surface->setProperty("fill", fill);
            const QImage frame = harness.grab();
            for (QPointF p : {QPointF(150, 5), QPointF(150, 150), QPointF(1, 158), QPointF(298, 100)}) {
                QCOMPARE(at(frame, p.x(), p.y()).alpha(), 255);
                QCOMPARE(at(frame, p.x(), p.y()).rgb() & 0xffffff, 0u);
            }
        }

        // Open glass: the band stays black, glass below it, the wash fading
        // to 9 % black towards the bottom outside the outline.
        surface->setProperty("fill", "glass");
        surface->setIsOpen(true);
        surface->setTime(surface->time() + 2); // the layers have settled on the glide spring
        QImage frame = harness.grab();
        QCOMPARE(at(frame, 150, 16).alpha(), 255);
        const QColor glass = at(frame, 150, 158);
        QVERIFY2(glass.alphaF() > 0.7 && glass.alphaF() < 0.9, qPrintable(QString::number(glass.alphaF())));
        QVERIFY(std::abs(at(frame, 1, 158.5).alphaF() - 0.09) < 0.03);

        // Open card: opaque black under the card's backdrop below the band.
        surface->setProperty("fill", "card");
        surface->setTime(surface->time() + 2);
        frame = harness.grab();
        QVERIFY(surface->cardItem());
        QCOMPARE(at(frame, 150, 100).rgb() & 0xffffff, 0xff0000u);
        QCOMPARE(at(frame, 150, 16).rgb() & 0xffffff, 0u);

        // Open composer: the accent glows up from the bottom-trailing corner.
        surface->setProperty("fill", "composer");
        surface->setProperty("accent", "yellow");
        surface->setTime(surface->time() + 2);
        frame = harness.grab();
        QVERIFY(!surface->cardItem());
        const QColor corner = at(frame, 296, 156);
        QVERIFY2(corner.red() > corner.blue() + 10, qPrintable(corner.name()));
        const QColor far = at(frame, 10, 156);
        QVERIFY(far.red() < corner.red());

        // Closing fades the cover in on the glide spring.
        surface->setIsOpen(false);
        surface->setTime(surface->time() + 0.05);
        const NotchSurface::Layers midway = surface->currentLayers();
        QVERIFY(midway.closedCover > 0.05 && midway.closedCover < 0.95);
        surface->setTime(surface->time() + 2);
        QCOMPARE(surface->currentLayers().closedCover, 1.0);
    }

    void breathingGlowSurroundsTheOutline()
    {
        QmlRenderHarness harness;
        QVERIFY(load(harness, scene(R"(
            BreathingGlow { objectName: 'subject'; x: 30; y: 30; width: 185; height: 32; live: false
                            intensity: 1; period: 2.6; tint: 'white' })", 250, 120)));
        RasterItem *glow = subject(harness);
        // First shown animated: it starts at 0.2 × intensity …
        QImage frame = harness.grab();
        QVERIFY(std::abs(alphaAt(frame, 30 + 92, 30 + 16) - 0.2) < 0.04);
        // … rises to the intensity over one period and falls back over the next.
        glow->setTime(glow->time() + 2.6);
        frame = harness.grab();
        QVERIFY(alphaAt(frame, 30 + 92, 30 + 16) > 0.9);
        // The blur spills outside the outline, a little and not far.
        QVERIFY(alphaAt(frame, 30 + 92, 30 + 32 + 5) > 0.05);
        QVERIFY(alphaAt(frame, 30 + 92, 30 + 32 + 30) < 0.01);
        glow->setTime(glow->time() + 2.6);
        frame = harness.grab();
        QVERIFY(std::abs(alphaAt(frame, 30 + 92, 30 + 16) - 0.2) < 0.04);
        // Not animated: half the intensity, steadily.
        glow->setProperty("animated", false);
        frame = harness.grab();
        QVERIFY(std::abs(alphaAt(frame, 30 + 92, 30 + 16) - 0.5) < 0.04);
    }

    void welcomeSweepRunsAlongTheOutline()
    {
        QmlRenderHarness harness;
        QVERIFY(load(harness, scene(R"(
            WelcomeNotchSweepGlow { objectName: 'subject'; x: 50; y: 40; width: 185; height: 32; live: false })", 290, 120)));
        RasterItem *sweep = subject(harness);
        const QPoint bottomCentre(50 + 92, 40 + 31);
        // At phase (W/2 + b/2) / (W + 2b) the band's white middle is on the
        // bottom edge's centre.
        sweep->setTime(2.4 * 1000 + 2.4 * (92.5 + 36) / (185 + 144));
        QImage frame = harness.grab();
        QColor lit = frame.pixelColor(bottomCentre);
        QVERIFY2(lit.red() > 150 && lit.alpha() > 200, qPrintable(lit.name(QColor::HexArgb)));
        // Phase 0.9: the band has left; only the faint azure base glows.
        sweep->setTime(2.4 * 1000 + 2.16);
        frame = harness.grab();
        QColor unlit = frame.pixelColor(bottomCentre);
        QVERIFY2(unlit.alpha() < 120 && unlit.red() < 60, qPrintable(unlit.name(QColor::HexArgb)));
        QVERIFY(unlit.blue() > unlit.red());
        // Reduce motion: a steady azure outline, brighter than the base.
        sweep->setProperty("reduceMotion", true);
        frame = harness.grab();
        const QColor steady = frame.pixelColor(bottomCentre);
        QVERIFY(steady.alpha() > unlit.alpha() && steady.blue() > 200 && steady.red() < 60);
    }

    void thinkingBlobAndItsStillDots()
    {
        QmlRenderHarness harness;
        QVERIFY(load(harness, scene("ThinkingBlob { objectName: 'subject'; x: 10; y: 10; live: false; time: 0 }", 70, 40)));
        RasterItem *blob = subject(harness);
        QCOMPARE(blob->width(), 42.0);
        QImage frame = harness.grab();
        // The first drop sits at (21, 10.24) at t = 0: white there.
        const QColor drop = frame.pixelColor(10 + 21, 10 + 10);
        QVERIFY2(drop.alpha() > 200 && drop.red() > 200, qPrintable(drop.name(QColor::HexArgb)));
        QVERIFY(alphaAt(frame, 10 + 1, 10 + 1) < 0.1);
        // Reduce motion: three dots of 5, 3 apart, white at 0.6, 21 × 16.
        blob->setProperty("reduceMotion", true);
        QCOMPARE(blob->width(), 21.0);
        frame = harness.grab();
        for (double centre : {2.5, 10.5, 18.5}) {
            const QColor dot = frame.pixelColor(int(10 + centre), 10 + 8);
            QVERIFY(std::abs(dot.alphaF() - 0.6) < 0.05);
        }
        QVERIFY(alphaAt(frame, 10 + 6.5, 10 + 8) < 0.05);
    }

    void liveMiniBarsStandAsTheLevels()
    {
        pushSmoothed(*m_levels, {0, 0.5, 1, 0.2});
        QmlRenderHarness harness;
        QVERIFY(load(harness, scene("LiveMiniBars { objectName: 'subject'; x: 0; y: 0; levels: monitor; live: false }", 16, 13)));
        auto *bars = qobject_cast<LevelBarsItem *>(subject(harness));
        QImage frame = harness.grab();
        const QList<int> columns{1, 5, 10, 14};
        const QList<int> heights{3, 8, 13, 5};
        for (int i = 0; i < 4; ++i)
            QVERIFY2(std::abs(opaqueInColumn(frame, columns[i]) - heights[i]) <= 1, qPrintable(QString::number(i)));
        // A new level eases in over 0.08 s …
        pushSmoothed(*m_levels, {1.0});
        // (each bar keeps its place: the last one eases from 5 to 13)
        QCOMPARE(bars->shownHeights().last(), 5.0);
        bars->setTime(bars->time() + 0.04);
        QVERIFY(std::abs(bars->shownHeights().last() - 9.0) < 1e-3);
        bars->setTime(bars->time() + 0.041);
        QCOMPARE(bars->shownHeights().last(), 13.0);
        // … and jumps under reduce motion.
        bars->setProperty("reduceMotion", true);
        pushSmoothed(*m_levels, {0.0});
        QCOMPARE(bars->shownHeights().last(), 3.0);
    }

    void listeningBarsFollowGainAndGlow()
    {
        pushSmoothed(*m_levels, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0.3});
        QmlRenderHarness harness;
        QVERIFY(load(harness, scene(R"(
            ListeningBars { objectName: 'subject'; x: 20; y: 0; width: 100; height: 60
                            levels: monitor; gain: 2; color: 'white'; glowColor: 'cyan'; glowRadius: 0; reduceMotion: true })", 140, 60)));
        RasterItem *bars = subject(harness);
        QImage frame = harness.grab();
        // Ten bars of 3, 3 apart, centred: the row spans 21.5 … 78.5 of 100.
        QCOMPARE(opaqueInColumn(frame, 20 + 23), 4);      // oldest, silent: 4
        QVERIFY(std::abs(opaqueInColumn(frame, 20 + 77) - 24) <= 1); // newest 0.3 × 2: 24.4
        QCOMPARE(opaqueInColumn(frame, 20 + 25), 0);      // a gap
        QCOMPARE(maxAlphaIn(frame, QRect(20 + 25, 0, 2, 60)), 0);
        // With a glow the gaps light up.
        bars->setProperty("glowRadius", 4);
        frame = harness.grab();
        QVERIFY(maxAlphaIn(frame, QRect(20 + 73, 20, 1, 20)) > 20);
    }

    void processingLightShowsOnlyInsideTheBars()
    {
        pushSmoothed(*m_levels, QList<double>(10, 0.5));
        QmlRenderHarness harness;
        QVERIFY(load(harness, scene(R"(
            ProcessingBars { objectName: 'subject'; x: 20; y: 0; width: 100; height: 60; live: false
                             levels: monitor; color: '#606060'; glowColor: '#606060'; glowRadius: 0 })", 140, 60)));
        RasterItem *bars = subject(harness);
        const QPoint middleBar(20 + 53, 30); // bar 5 spans 51.5 … 54.5
        QImage frame = harness.grab();
        const int plain = frame.pixelColor(middleBar).red();
        // Half a period in, the light (35 … 65) lies over the middle bars.
        bars->setTime(bars->time() + ProcessingBars::sweepPeriod / 2);
        frame = harness.grab();
        QVERIFY2(frame.pixelColor(middleBar).red() > plain + 40, qPrintable(QString::number(frame.pixelColor(middleBar).red())));
        QCOMPARE(maxAlphaIn(frame, QRect(20 + 55, 0, 2, 60)), 0); // the gap beside it stays dark
        // Under reduce motion the light never shows.
        bars->setProperty("reduceMotion", true);
        frame = harness.grab();
        QCOMPARE(frame.pixelColor(middleBar).red(), plain);
    }

    void speakingGlowRisesFromTheBottom()
    {
        QmlRenderHarness harness;
        QVERIFY(load(harness, scene(R"(
            SpeakingGlowCanvas { x: 0; y: 0; width: 400; height: 400; time: 0; energy: 0.5; intensity: 1.55; saturation: 1.1 })", 400, 400)));
        const QImage frame = harness.grab();
        // Taller than 280: sized as if 280 tall, anchored to the bottom.
        QVERIFY(maxAlphaIn(frame, QRect(0, 0, 400, 40)) < 8);
        QVERIFY(maxAlphaIn(frame, QRect(0, 360, 400, 40)) > 100);
        const QColor bottom = frame.pixelColor(200, 396);
        QVERIFY(bottom.blue() >= bottom.red());
    }

    void voiceBackdropByMode()
    {
        QmlRenderHarness harness;
        QVERIFY(load(harness, scene(R"(
            VoiceGlowBackdrop { objectName: 'subject'; x: 0; y: 0; width: 300; height: 300; live: false
                                mode: 'speaking'; input: monitor; output: monitor; intensity: 1.55; saturation: 1.1 })", 300, 300)));
        RasterItem *backdrop = subject(harness);
        QImage frame = harness.grab();
        // Speaking fills at most the bottom 140 points, at 0.45.
        QCOMPARE(maxAlphaIn(frame, QRect(0, 0, 300, 159)), 0);
        QVERIFY(maxAlphaIn(frame, QRect(0, 260, 300, 40)) > 40);
        // Idle fades it out over 0.7 s and stands still.
        backdrop->setProperty("mode", "idle");
        const double fadeStart = backdrop->time();
        backdrop->setTime(fadeStart + 0.35);
        const double midway = backdrop->property("shownOpacity").toDouble();
        QVERIFY(midway > 0 && midway < 0.45);
        backdrop->setTime(fadeStart + 0.7);
        frame = harness.grab();
        QVERIFY(allTransparent(frame));
        // Listening uses the whole height at full opacity.
        backdrop->setProperty("mode", "listening");
        backdrop->setTime(backdrop->time() + 1);
        frame = harness.grab();
        QVERIFY(maxAlphaIn(frame, QRect(0, 200, 300, 100)) > 100);
        // Thinking blends in over 0.9 s.
        backdrop->setProperty("mode", "thinking");
        backdrop->setTime(backdrop->time() + 0.45);
        QVERIFY(std::abs(backdrop->property("currentSweep").toDouble() - 0.5) < 1e-6);
    }

    void speakingBackdropFadesWithSpeech()
    {
        QmlRenderHarness harness;
        QVERIFY(load(harness, scene(R"(
            SpeakingNotchBackdrop { objectName: 'subject'; x: 0; y: 0; width: 300; height: 200; live: false; levels: monitor })", 300, 200)));
        RasterItem *backdrop = subject(harness);
        QVERIFY(allTransparent(harness.grab()));
        backdrop->setProperty("isSpeaking", true);
        backdrop->setTime(backdrop->time() + 0.7);
        QVERIFY(maxAlphaIn(harness.grab(), QRect(0, 150, 300, 50)) > 60);
        // Under reduce motion the fade takes 0.2 s.
        backdrop->setProperty("reduceMotion", true);
        backdrop->setProperty("isSpeaking", false);
        backdrop->setTime(backdrop->time() + 0.2);
        QVERIFY(allTransparent(harness.grab()));
    }

    void shimmerBandCrossesTheText()
    {
        QmlRenderHarness harness;
        QVERIFY(load(harness, scene(R"(
            ShimmerText { objectName: 'subject'; x: 0; y: 0; live: false
                          text: 'WWWWWWWWWWWWWWWWWWWW'; font.pixelSize: 24; font.weight: Font.Black })", 400, 40)));
        RasterItem *text = subject(harness);
        const int w = int(text->width());
        QVERIFY(w > 200);
        const auto thirds = [&](const QImage &frame) {
            return QList<int>{maxAlphaIn(frame, QRect(0, 0, w / 10, 30)), maxAlphaIn(frame, QRect(w * 2 / 5, 0, w / 5, 30))};
        };
        // At the start the whole line is half white.
        QList<int> at = thirds(harness.grab());
        QVERIFY(std::abs(at[0] - 128) < 12 && std::abs(at[1] - 128) < 12);
        // After 1 s the band is centred: white in the middle, half at the ends.
        text->setTime(text->time() + 1);
        at = thirds(harness.grab());
        QVERIFY2(at[1] > 240 && std::abs(at[0] - 128) < 12, qPrintable(QString("%1 %2").arg(at[0]).arg(at[1])));
        // Reduce motion: a steady 90 % white.
        text->setProperty("reduceMotion", true);
        at = thirds(harness.grab());
        QVERIFY(std::abs(at[0] - 230) < 8 && std::abs(at[1] - 230) < 8);
    }

    void glassSurfacesAndButtons()
    {
        QmlRenderHarness harness;
        QVERIFY(load(harness, R"(
            import QtQuick
            import Tessaline.Kit
            Item {
                width: 300; height: 100
                property int clicks: 0
                GlassSurface { x: 10; y: 10; width: 100; height: 60; cornerRadius: 16; tint: 0.3 }
                NotchGlassButtonStyle {
                    objectName: 'button'; x: 130; y: 10; prominent: true
                    Text { text: 'Send'; padding: 10; color: 'white' }
                }
                NotchGlassIconButtonStyle {
                    objectName: 'icon'; x: 230; y: 10
                    onClicked: parent.clicks++
                }
            })"));
        const QImage frame = harness.grab();
        // Glass with a white wash inside, nothing at the rounded corner.
        const QColor inside = frame.pixelColor(60, 40);
        QVERIFY(inside.alpha() > 200 && inside.red() > 60);
        QCOMPARE(frame.pixelColor(11, 11).alpha(), 0);

        auto *button = harness.rootObject()->findChild<QQuickItem *>(QStringLiteral("button"));
        QVERIFY(button && button->width() > 20);
        QTest::mousePress(harness.view(), Qt::LeftButton, {}, QPoint(140, 25));
        QCOMPARE(button->opacity(), 0.76);
        QTest::mouseRelease(harness.view(), Qt::LeftButton, {}, QPoint(140, 25));
        QCOMPARE(button->opacity(), 1.0);

        // The round icon button is hit only inside its circle.
        QObject *root = harness.rootObject();
        QTest::mouseClick(harness.view(), Qt::LeftButton, {}, QPoint(231, 11));
        QCOMPARE(root->property("clicks").toInt(), 0);
        QTest::mouseClick(harness.view(), Qt::LeftButton, {}, QPoint(245, 25));
        QCOMPARE(root->property("clicks").toInt(), 1);
    }
};

QTEST_MAIN(NotchRenderTest)
#include "NotchRenderTest.moc"
