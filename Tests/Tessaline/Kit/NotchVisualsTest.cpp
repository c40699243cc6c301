// The numbers and formulas of the notch's shapes, glows and bars, checked
// without a window.
#include "ManualClock.h"
#include "Tessaline/Kit/BreathingGlow.h"
#include "Tessaline/Kit/Glass.h"
#include "Tessaline/Kit/LevelBars.h"
#include "Tessaline/Kit/NotchOutline.h"
#include "Tessaline/Kit/NotchSurface.h"
#include "Tessaline/Kit/Palette.h"
#include "Drawing/Raster.h"
#include "Tessaline/Kit/ShimmerText.h"
#include "Tessaline/Kit/SpeakingGlowCanvas.h"
#include "Tessaline/Kit/ThinkingBlob.h"
#include "Tessaline/Kit/WelcomeNotchSweepGlow.h"

#include <QPainter>
#include <QTest>

#include <cmath>
#include <limits>

using namespace Tessaline;

Q_DECLARE_METATYPE(NotchSurface::Fill)
Q_DECLARE_METATYPE(VoiceGlowBackdrop::Mode)

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

bool near(double a, double b, double tolerance = 1e-6)
{
    return std::abs(a - b) <= tolerance;
}

// Runs of opaque pixels along row `y` (alpha at least half).
int runsAlongRow(const QImage &image, int y)
{
    int runs = 0;
    bool inside = false;
    for (int x = 0; x < image.width(); ++x) {
        const bool opaque = qAlpha(image.pixel(x, y)) >= 128;
        if (opaque && !inside)
            ++runs;
        inside = opaque;
    }
    return runs;
}

// Two white discs of radius 5 whose centres lie `gap` apart, melted as
// the thinking blob melts its drops.
QImage meltedDrops(double gap)
{
    QImage image = Raster::layer(QSizeF(60, 20), 1);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(30 - gap / 2, 10), 5, 5);
        p.drawEllipse(QPointF(30 + gap / 2, 10), 5, 5);
    }
    Raster::blur(image, ThinkingBlob::blobBlur);
    Raster::alphaThreshold(image, 0.5, 1, QColor::fromRgbF(1, 1, 1, 0.85f));
    return image;
}

} // namespace

class NotchVisualsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void outlineFitsItsCorners_data()
    {
        QTest::addColumn<QSizeF>("frame");
        QTest::addColumn<double>("flare");
        QTest::addColumn<double>("base");
        QTest::addColumn<double>("fittedFlare");
        QTest::addColumn<double>("fittedBase");
        QTest::newRow("resting notch") << QSizeF(185, 32) << 6.0 << 14.0 << 6.0 << 14.0;
        QTest::newRow("open notch") << QSizeF(620, 300) << 19.0 << 24.0 << 19.0 << 24.0;
        QTest::newRow("too small for its corners") << QSizeF(40, 10) << 19.0 << 24.0 << 10.0 << 0.0;
        QTest::newRow("negative radii count as zero") << QSizeF(185, 32) << -3.0 << -1.0 << 0.0 << 0.0;
        QTest::newRow("flare wider than half the frame") << QSizeF(30, 50) << 19.0 << 24.0 << 15.0 << 0.0;
    }

    void outlineFitsItsCorners()
    {
        QFETCH(QSizeF, frame);
        QFETCH(double, flare);
        QFETCH(double, base);
        QFETCH(double, fittedFlare);
        QFETCH(double, fittedBase);
        const NotchOutline::Corners fitted = NotchOutline::fittedCorners(QRectF(QPointF(), frame), {flare, base});
        QCOMPARE(fitted.flare, fittedFlare);
        QCOMPARE(fitted.base, fittedBase);
        const QPainterPath path = NotchOutline::path(QRectF(QPointF(), frame), {flare, base});
        QVERIFY(near(path.boundingRect().width(), frame.width(), 1e-6));
        QVERIFY(near(path.boundingRect().height(), frame.height(), 1e-6));
    }

    void restingOutlineHasItsFlaresWallsAndBase_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<bool>("inside");
        // The flare is a quarter circle of radius 6 about (0, 6): carved out.
        QTest::newRow("inside the left flare's circle") << QPointF(1, 3) << false;
        QTest::newRow("top edge beyond the flare") << QPointF(5, 1) << true;
        QTest::newRow("inside the right flare's circle") << QPointF(184, 3) << false;
        // Below the flares the side walls stand 6 in: 173 wide.
        QTest::newRow("left of the left wall") << QPointF(5.5, 20) << false;
        QTest::newRow("right of the left wall") << QPointF(6.5, 20) << true;
        QTest::newRow("left of the right wall") << QPointF(178.5, 20) << true;
        QTest::newRow("right of the right wall") << QPointF(179.5, 20) << false;
        // The bottom corners are quarter circles of radius 14 inside the walls.
        QTest::newRow("outside the bottom-left corner") << QPointF(8, 30.5) << false;
        QTest::newRow("bottom edge past the corner") << QPointF(20, 31.5) << true;
        QTest::newRow("centre") << QPointF(92.5, 16) << true;
    }

    void restingOutlineHasItsFlaresWallsAndBase()
    {
        QFETCH(QPointF, point);
        QFETCH(bool, inside);
        const QPainterPath path = NotchOutline::path(QRectF(0, 0, 185, 32), NotchOutline::closedCorners);
        QCOMPARE(path.contains(point), inside);
    }

    void degenerateOutlinesAndSeals()
    {
        QVERIFY(NotchOutline::path(QRectF(0, 0, 0, 32), NotchOutline::openCorners).isEmpty());
        QVERIFY(NotchOutline::path(QRectF(0, 0, 185, -1), NotchOutline::openCorners).isEmpty());
        // A flare of 0 gives square top corners.
        const QPainterPath square = NotchOutline::path(QRectF(0, 0, 185, 32), {0, 14});
        QVERIFY(square.contains(QPointF(0.5, 0.5)));
        QVERIFY(!square.contains(QPointF(0.5, 31.5)));

        QCOMPARE(NotchEdgeSeal::rect(QRectF(0, 0, 185, 32), 6), QRectF(6, 0, 173, 1));
        QCOMPARE(NotchEdgeSeal::rect(QRectF(0, 0, 620, 300), 19), QRectF(19, 0, 582, 1));
        QCOMPARE(NotchEdgeSeal::rect(QRectF(0, 0, 30, 0.5), 19).width(), 0.0);
        QCOMPARE(NotchEdgeSeal::rect(QRectF(0, 0, 30, 0.5), 19).height(), 0.5);
    }

    void surfaceLayersByStanceAndFill_data()
    {
        QTest::addColumn<bool>("isOpen");
        QTest::addColumn<NotchSurface::Fill>("fill");
        QTest::addColumn<double>("baseCover");
        QTest::addColumn<double>("closedCover");
        QTest::newRow("closed glass") << false << NotchSurface::Fill::glass << 1.0 << 1.0;
        QTest::newRow("closed card") << false << NotchSurface::Fill::card << 1.0 << 1.0;
        QTest::newRow("closed composer") << false << NotchSurface::Fill::composer << 1.0 << 1.0;
        QTest::newRow("open glass") << true << NotchSurface::Fill::glass << 0.0 << 0.0;
        QTest::newRow("open composer") << true << NotchSurface::Fill::composer << 0.0 << 0.0;
        QTest::newRow("open card never shows the glass") << true << NotchSurface::Fill::card << 1.0 << 0.0;
    }

    void surfaceLayersByStanceAndFill()
    {
        QFETCH(bool, isOpen);
        QFETCH(NotchSurface::Fill, fill);
        QFETCH(double, baseCover);
        QFETCH(double, closedCover);
        const NotchSurface::Layers layers = NotchSurface::layers(isOpen, fill);
        QCOMPARE(layers.baseCover, baseCover);
        QCOMPARE(layers.closedCover, closedCover);
        QCOMPARE(layers.card, fill == NotchSurface::Fill::card ? 1.0 : 0.0);
        QCOMPARE(layers.composer, fill == NotchSurface::Fill::composer ? 1.0 : 0.0);
    }

    void accentGlowColours()
    {
        const QColor blue = NotchSurface::glowColor(ProactiveAccent::blue);
        const QColor yellow = NotchSurface::glowColor(ProactiveAccent::yellow);
        QVERIFY(near(blue.redF(), 0.30, 1e-3) && near(blue.greenF(), 0.64, 1e-3) && near(blue.blueF(), 0.86, 1e-3));
        QVERIFY(near(yellow.redF(), 0.85, 1e-3) && near(yellow.greenF(), 0.65, 1e-3) && near(yellow.blueF(), 0.18, 1e-3));
        QCOMPARE(NotchSurface::composerGlowOpacity, 0.22);
        QCOMPARE(NotchSurface::composerGlowRadius, 280.0);
    }

    void paletteSharesItsColours()
    {
        const QList<QColor> &plumes = NotchGlowPalette::plumes();
        QCOMPARE(plumes.size(), 6);
        QCOMPARE(plumes[1], NotchGlowPalette::sky());
        QCOMPARE(plumes[4], NotchGlowPalette::sky());
        QCOMPARE(NotchGlowPalette::sky(), Palette::azure());
        QCOMPARE(NotchGlowPalette::blue(), Palette::ocean());
        for (const QGradientStop &stop : NotchGlowPalette::ribbon())
            QVERIFY(near(stop.second.alphaF(), stop.first == 0.92 ? 0.55 : 1.0, 1e-3));
        QCOMPARE(WaveStyle::gradient(), Palette::stops());
        QCOMPARE(Palette::stops().at(1).first, 0.38);
    }

    void welcomeSweepCourse()
    {
        // A notch narrower than 225 points uses the 72-point band; wider, 32 %.
        QCOMPARE(WelcomeNotchSweepGlow::bandWidth(185), 72.0);
        QCOMPARE(WelcomeNotchSweepGlow::bandWidth(460), 0.32 * 460);
        // The phase comes from the clock: glows are in step and continue.
        QVERIFY(near(WelcomeNotchSweepGlow::phase(1.2, 2.4), 0.5));
        QVERIFY(near(WelcomeNotchSweepGlow::phase(2.4 * 1000 + 0.6, 2.4), 0.25, 1e-9));
        // At phase 0 the band lies just left of the notch, spanning [−b, 0].
        QCOMPARE(WelcomeNotchSweepGlow::bandCentre(0, 185), -36.0);
        // It leaves the outline when its left edge passes W: after 1.87 s of
        // 2.4, then 0.53 s without light.
        const double b = 72;
        const double leaves = (185 + b) / (185 + 2 * b);
        QVERIFY(near(WelcomeNotchSweepGlow::bandCentre(leaves, 185) - b / 2, 185, 1e-9));
        QVERIFY(near(leaves * 2.4, 1.8748, 1e-4));
        QVERIFY(near((1 - leaves) * 2.4, 0.5252, 1e-4));
        const QGradientStops stops = WelcomeNotchSweepGlow::bandStops();
        QCOMPARE(stops.size(), 5);
        QCOMPARE(stops[0].second.alpha(), 0);
        QVERIFY(near(stops[2].second.alphaF(), 0.95, 1e-3));
        QCOMPARE(stops[4].second.alpha(), 0);
    }

    void thinkingBlobDrops()
    {
        const auto atStart = ThinkingBlob::drops(0, 42, 16);
        QVERIFY(near(atStart[0].radius, 4.8) && near(atStart[0].x, 21) && near(atStart[0].y, 10.24));
        QVERIFY(near(atStart[1].radius, 5.59333, 1e-5) && near(atStart[1].x, 28.97605, 1e-5));
        QVERIFY(near(atStart[2].y, 6.08057, 1e-5));
        // Over time the radii swing between 4 and 5.6, the centres at most
        // 9.24 to either side and 2.24 up or down.
        for (double t = 0; t < 60; t += 0.037) {
            for (const ThinkingBlob::Drop &drop : ThinkingBlob::drops(t, 42, 16)) {
                QVERIFY(drop.radius >= 4 - 1e-9 && drop.radius <= 5.6 + 1e-9);
                QVERIFY(std::abs(drop.x - 21) <= 9.24 + 1e-9);
                QVERIFY(std::abs(drop.y - 8) <= 2.24 + 1e-9);
            }
        }
    }

    void blurredDropsMeltTogetherAndSplitApart()
    {
        QCOMPARE(runsAlongRow(meltedDrops(11), 10), 1); // 1 point between their edges
        QCOMPARE(runsAlongRow(meltedDrops(24), 10), 2); // far apart: two drops
        // Whatever survives the threshold is white at 0.85.
        const QImage melted = meltedDrops(11);
        QCOMPARE(melted.pixelColor(30, 10).alpha(), qRound(0.85 * 255));
    }

    void blurSpreadsAsAGaussianOfItsRadius_data()
    {
        QTest::addColumn<double>("radius");
        QTest::newRow("small, exact passes") << 3.0;
        QTest::newRow("large, reduced copy") << 20.0;
    }

    void blurSpreadsAsAGaussianOfItsRadius()
    {
        // A vertical band 15 pixels wide, blurred, spreads sideways with a
        // standard deviation of the radius and keeps its light.
        QFETCH(double, radius);
        QImage image = Raster::layer(QSizeF(241, 241), 1);
        for (int y = 0; y < 241; ++y)
            for (int x = 113; x <= 127; ++x)
                image.setPixel(x, y, qRgba(255, 255, 255, 255));
        Raster::blur(image, radius);
        double mass = 0, moment = 0;
        for (int x = 0; x < image.width(); ++x) {
            const double alpha = qAlpha(image.pixel(x, 120)) / 255.0;
            mass += alpha;
            moment += alpha * (x - 120) * (x - 120);
        }
        QVERIFY2(near(mass, 15, 1.0), qPrintable(QString::number(mass)));
        const double sigma = std::sqrt(moment / mass - (15.0 * 15.0 - 1) / 12);
        QVERIFY2(near(sigma, radius, radius * 0.12), qPrintable(QString::number(sigma)));
    }

    void saturationKeepsGreyAndScalesColour()
    {
        QImage image = Raster::layer(QSizeF(2, 1), 1);
        image.setPixel(0, 0, qRgba(128, 128, 128, 255));
        image.setPixel(1, 0, qRgba(0, 174, 255, 255));
        Raster::scaleSaturation(image, 0);
        QCOMPARE(image.pixelColor(0, 0), QColor(128, 128, 128));
        const QColor grey = image.pixelColor(1, 0);
        QCOMPARE(grey.red(), grey.green());
        QCOMPARE(grey.green(), grey.blue());
    }

    void speakingGlowInputsAreMadeSafe_data()
    {
        QTest::addColumn<double>("energy");
        QTest::addColumn<double>("intensity");
        QTest::addColumn<double>("sweep");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("drawnEnergy");
        QTest::addColumn<double>("drawnIntensity");
        QTest::addColumn<double>("glowHeight");
        QTest::newRow("energy 2") << 2.0 << 1.0 << 0.0 << 100.0 << 1.0 << 1.0 << 100.0;
        QTest::newRow("energy NaN") << notANumber << 1.0 << 0.0 << 100.0 << 0.0 << 1.0 << 100.0;
        QTest::newRow("energy infinite") << inf << 1.0 << 0.0 << 100.0 << 0.0 << 1.0 << 100.0;
        QTest::newRow("intensity NaN") << 0.5 << notANumber << 0.0 << 100.0 << 0.5 << 1.0 << 100.0;
        QTest::newRow("intensity 5") << 0.5 << 5.0 << 0.0 << 100.0 << 0.5 << 2.0 << 100.0;
        QTest::newRow("thinking look glows at 0.42") << 0.9 << 1.0 << 1.0 << 100.0 << 0.42 << 1.0 << 100.0;
        QTest::newRow("half-way look") << 0.0 << 1.0 << 0.5 << 100.0 << 0.21 << 1.0 << 100.0;
        QTest::newRow("negative sweep counts as 0") << 0.3 << 1.0 << -1.0 << 100.0 << 0.3 << 1.0 << 100.0;
        QTest::newRow("taller than 280") << 0.3 << 1.0 << 0.0 << 600.0 << 0.3 << 1.0 << 280.0;
    }

    void speakingGlowInputsAreMadeSafe()
    {
        QFETCH(double, energy);
        QFETCH(double, intensity);
        QFETCH(double, sweep);
        QFETCH(double, height);
        QFETCH(double, drawnEnergy);
        QFETCH(double, drawnIntensity);
        QFETCH(double, glowHeight);
        const auto in = SpeakingGlowCanvas::inputs(400, height, 12.5, energy, intensity, sweep);
        QVERIFY(near(in.energy, drawnEnergy));
        QVERIFY(near(in.intensity, drawnIntensity));
        QVERIFY(near(in.glowHeight, glowHeight));
        // The crest rests 1.5 % of the glow height above the bottom edge,
        // anchored there however tall the canvas is.
        const auto sh = SpeakingGlowCanvas::shape(in);
        QVERIFY(near(sh.baseline, height - 0.015 * glowHeight));
        QVERIFY(near(sh.peak, glowHeight * (0.055 + 0.16 * drawnEnergy)));
    }

    void speakingGlowThinkingLookFollowsTheFocus()
    {
        // With sweep 1 the main swell sits on the focus scan, which is at 0.1
        // of the width at t = 0, and the plumes gather around it.
        const auto sh = SpeakingGlowCanvas::shape(SpeakingGlowCanvas::inputs(500, 200, 0, 0.8, 1, 1));
        QVERIFY(near(sh.scan, 0.1));
        QVERIFY(near(sh.mainCentre, 0.1));
        QVERIFY(near(sh.mainWidth, 0.2));
        QVERIFY(near(sh.sideCentre, 0.02));
        for (int i = 0; i < 6; ++i)
            QVERIFY(near(sh.plumes[size_t(i)].centre.x() / 500, 0.1 + 0.09 * (i - 2.5) + 0.02 * std::sin(1.3 * i), 1e-9));
        // The crest is highest at the main swell: the peak plus its side swell.
        QVERIFY(near(sh.crest(0.1), sh.baseline - sh.peak * (1 + 0.28 * std::exp(-std::pow(0.08 / 0.24, 2) / 2))));
        // The last plume glows at 0.45 of the others.
        const auto &last = sh.plumes[5];
        QVERIFY(near(last.centreOpacity, 1 * (0.15 + 0.15 * 0.42) * 0.45));
        QVERIFY(near(sh.plumes[0].centreOpacity, 0.15 + 0.15 * 0.42));
        // Glow and core layers, with their floors.
        QVERIFY(near(sh.glowBlur, std::max(0.11 * 200, 7.0)) && near(sh.glowWidth, 0.19 * 200));
        QVERIFY(near(SpeakingGlowCanvas::shape(SpeakingGlowCanvas::inputs(500, 20, 0, 0, 1, 0)).coreWidth, 4));
        QCOMPARE(SpeakingGlowCanvas::viewOpacity(5), 1.0);
        QVERIFY(near(SpeakingGlowCanvas::viewOpacity(1), 0.72));
    }

    void speakingGlowOfNothingDrawsNothing()
    {
        QImage image = Raster::layer(QSizeF(10, 10), 1);
        QPainter p(&image);
        SpeakingGlowCanvas::draw(p, QSizeF(0, 10), 1, 1, 1, 0);
        SpeakingGlowCanvas::draw(p, QSizeF(10, 0), 1, 1, 1, 0);
        p.end();
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                QCOMPARE(qAlpha(image.pixel(x, y)), 0);
    }

    void energyIsTheLoudestOfTheNewestThree()
    {
        Testing::ManualClock clock;
        AudioLevelMonitor monitor(clock);
        QCOMPARE(SpeakingGlowCanvas::energyOf(nullptr), 0.0);
        QCOMPARE(SpeakingGlowCanvas::energyOf(&monitor), 0.0);
        for (double level : {1.0, 0.0, 0.0, 0.0})
            monitor.push(level);
        // 0.65, then 0.2275, 0.0796, 0.0279: the 1.0 has left the newest three.
        QVERIFY(near(SpeakingGlowCanvas::energyOf(&monitor), 0.65 * 0.35));
    }

    void thinkingSweepBlendsOverNineTenths()
    {
        ThinkingSweep sweep;
        sweep.begin(false);
        QCOMPARE(sweep.value(100, 0), 0.0);
        sweep.change(100, true);
        QVERIFY(near(sweep.value(100.45, 1), 0.5));
        QVERIFY(near(sweep.value(100.9, 1), 1));
        // Back after 0.45 s: it falls from 0.5 to 0 over the next 0.9 s.
        sweep.change(100.45, false);
        QVERIFY(near(sweep.value(100.45, 0), 0.5));
        QVERIFY(near(sweep.value(100.9, 0), 0.25));
        QVERIFY(near(sweep.value(101.35, 0), 0));
        // First shown thinking: fully in the thinking look at once.
        ThinkingSweep first;
        first.begin(true);
        QCOMPARE(first.value(0, 1), 1.0);
        QCOMPARE(first.value(notANumber, 1), 1.0);
    }

    void voiceBackdropModes_data()
    {
        QTest::addColumn<VoiceGlowBackdrop::Mode>("mode");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<double>("interval");
        QTest::addColumn<bool>("paused");
        QTest::newRow("listening") << VoiceGlowBackdrop::Mode::listening << inf << 1.0 << 1.0 / 60 << false;
        QTest::newRow("thinking") << VoiceGlowBackdrop::Mode::thinking << inf << 1.0 << 1.0 / 60 << false;
        QTest::newRow("speaking") << VoiceGlowBackdrop::Mode::speaking << 140.0 << 0.45 << 1.0 / 60 << false;
        QTest::newRow("ambient") << VoiceGlowBackdrop::Mode::ambient << 140.0 << 0.16 << 1.0 / 30 << false;
        QTest::newRow("idle") << VoiceGlowBackdrop::Mode::idle << inf << 0.0 << 1.0 / 60 << true;
    }

    void voiceBackdropModes()
    {
        QFETCH(VoiceGlowBackdrop::Mode, mode);
        QFETCH(double, height);
        QFETCH(double, opacity);
        QFETCH(double, interval);
        QFETCH(bool, paused);
        const auto style = VoiceGlowBackdrop::style(mode);
        QCOMPARE(style.maximumHeight, height);
        QCOMPARE(style.opacity, opacity);
        QCOMPARE(style.frameInterval, interval);
        QCOMPARE(style.alwaysPaused, paused);
        QCOMPARE(style.energy == VoiceGlowBackdrop::ModeStyle::Energy::fixed, mode == VoiceGlowBackdrop::Mode::ambient);
    }

    void shimmerLight_data()
    {
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<double>("centre");
        QTest::newRow("invisible before") << 0.0 << -1.0;
        QTest::newRow("just entering") << 0.4 << -0.4;
        QTest::newRow("centred") << 1.0 << 0.5;
        QTest::newRow("just leaving") << 1.6 << 1.4;
        QTest::newRow("invisible again") << 2.0 << -1.0;
        QTest::newRow("clock set back") << -3.0 << -1.0;
    }

    void shimmerLight()
    {
        QFETCH(double, elapsed);
        QFETCH(double, centre);
        const ShimmerText::Light light = ShimmerText::light(elapsed);
        QVERIFY(near(light.centre, centre, 1e-9));
        QVERIFY(near(light.end - light.start, 0.8, 1e-9));
        QCOMPARE(light.stops.size(), 3);
        QVERIFY(near(light.stops[0].second.alphaF(), 0.5, 1e-2) && light.stops[1].second.alpha() == 255);
    }

    void levelBarHeights()
    {
        // The four newest levels 0, 0.5, 1, 0.2 stand 3, 8, 13 and 5 tall.
        QCOMPARE(LiveMiniBars::barHeights({0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0, 0.5, 1, 0.2}), (QList<double>{3, 8, 13, 5}));
        QCOMPARE(ListeningBars::barHeight(0, 1), 4.0);
        QVERIFY(near(ListeningBars::barHeight(0.3, 2), 24.4));
        QCOMPARE(ListeningBars::barHeight(0.5, 2), 38.0);
        QCOMPARE(ListeningBars::barHeight(0.9, 2), 38.0);
        QCOMPARE(ListeningBars::rowWidth(10), 57.0);
        // The processing light is 30 wide over ten bars and starts and ends
        // just outside the row.
        QCOMPARE(ProcessingBars::lightWidth(57), 30.0);
        QCOMPARE(ProcessingBars::lightOffset(0, 57), -30.0);
        QCOMPARE(ProcessingBars::lightOffset(1, 57), 57.0);
    }

    void breathingGlowOpacity()
    {
        QCOMPARE(BreathingGlow::opacity(0.3, false, 0), 0.15);
        QCOMPARE(BreathingGlow::opacity(0.3, false, 1), 0.15);
        QVERIFY(near(BreathingGlow::opacity(0.3, true, 0), 0.06));
        QVERIFY(near(BreathingGlow::opacity(0.3, true, 1), 0.3));
        QCOMPARE(BreathingGlow::opacity(0, true, 1), 0.0);
    }

    void glassGlowSizesAndDrift()
    {
        // Narrower than 60 points: sized and placed as if 60 wide; shorter
        // than 56 / 2.2: still 56 high.
        const auto rest = NotchGlassPlate::glow(40, 20, 0);
        QCOMPARE(rest.frame.width(), 60 * 0.92);
        QCOMPARE(rest.frame.height(), 56.0);
        QVERIFY(near(rest.frame.x(), -0.43 * 60));
        QVERIFY(near(rest.frame.y(), -0.57 * 20));
        QVERIFY(near(rest.endRadius, 0.54 * 60));
        QVERIFY(near(NotchGlassPlate::glow(40, 20, 1).frame.x(), 0.48 * 60));
        QCOMPARE(NotchGlassPlate::glow(200, 40, 0).frame.height(), 88.0);
        // Plain glass: no wash, fainter glow and rim.
        QCOMPARE(NotchGlassPlate::washOpacity(false), 0.0);
        QCOMPARE(NotchGlassPlate::washOpacity(true), 0.76);
        QVERIFY(near(NotchGlassPlate::glowStops(false, Palette::azure())[0].second.alphaF(), 0.10, 1e-2));
        QVERIFY(near(NotchGlassPlate::glowStops(true, Palette::azure())[0].second.alphaF(), 0.19, 1e-2));
        QVERIFY(near(NotchGlassPlate::rimStops(false)[0].second.alphaF(), 0.25, 1e-2));
        QVERIFY(near(NotchGlassPlate::rimStops(true)[0].second.alphaF(), 0.34, 1e-2));
        // The round icon button is hit inside its circle only.
        QVERIFY(GlassStyle::circleContains(30, QPointF(15, 15)));
        QVERIFY(GlassStyle::circleContains(30, QPointF(15, 0.5)));
        QVERIFY(!GlassStyle::circleContains(30, QPointF(2, 2)));
        QCOMPARE(GlassStyle::buttonOpacity(true), 0.76);
        QCOMPARE(GlassStyle::buttonOpacity(false), 1.0);
    }
};

QTEST_MAIN(NotchVisualsTest)
#include "NotchVisualsTest.moc"
