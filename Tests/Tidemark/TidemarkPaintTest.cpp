// The voice engine's painters: the ink painters' grouping into one draw call
// per ink, the light painter's passes and its smooth periodic wheel, the
// tube painter's runs and colours, the frame painter's dispatch and lens,
// recorded through a paint context that remembers what is drawn; and on a
// real image, white ink on a dark background, the colour wheel's start and
// direction, and the refraction's bounded displacement.
#include "RecordingPaintContext.h"
#include "Tidemark/LightPainter.h"
#include "Tidemark/PaintContext.h"
#include "Tidemark/Painter.h"
#include "Tidemark/TubePainter.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <numbers>

using namespace Tidemark;
using Tessaline::Testing::RecordingPaintContext;
using Kind = RecordingPaintContext::Operation::Kind;

Q_DECLARE_METATYPE(Tidemark::RGB)

using Spans = QList<QPair<int, int>>;

namespace {

// Colours keep 16 bits a channel.
bool near(double a, double b, double tolerance = 1e-4)
{
    return std::abs(a - b) <= tolerance;
}

Stroke strokeOf(std::vector<std::pair<double, double>> points, std::vector<double> a, bool closed, double w = 1,
                double white = 0)
{
    Stroke stroke;
    for (auto [x, y] : points) {
        stroke.pts.push_back(x);
        stroke.pts.push_back(y);
    }
    stroke.a = std::move(a);
    stroke.closed = closed;
    stroke.w = w;
    stroke.white = white;
    return stroke;
}

OrbFrame frameOf(std::vector<Stroke> strokes, std::vector<Dot> dots = {})
{
    return OrbFrame(std::move(dots), std::move(strokes), std::nullopt, std::nullopt, false);
}

// Moves and lines of a path.
std::pair<int, int> movesAndLines(const QPainterPath &path)
{
    int moves = 0, lines = 0;
    for (int i = 0; i < path.elementCount(); ++i)
        (path.elementAt(i).isMoveTo() ? moves : lines) += 1;
    return {moves, lines};
}

FrameLight lightOf(double fringe, std::vector<FrameLight::Glint> glints)
{
    FrameLight light;
    light.cx = 50;
    light.cy = 50;
    light.r = 20;
    light.stops = {{0, 255, 0, 0}, {0.3, 0, 255, 0}, {0.6, 0, 0, 255}, {1, 255, 0, 0}};
    light.angle = 0;
    light.intensity = 0.8;
    light.halo = 0.5;
    light.glints = std::move(glints);
    light.fringe = fringe;
    return light;
}

FrameTube defaultTube()
{
    return FrameTube{1, 0, 0, 2, 0.69, 0, 0, 0.9, 0.93, 1, 1, 0};
}

std::vector<std::pair<double, double>> circlePoints(int n, double r = 20, double c = 50)
{
    std::vector<std::pair<double, double>> points;
    for (int k = 0; k < n; ++k)
        points.emplace_back(c + r * std::cos(2 * std::numbers::pi * k / n), c + r * std::sin(2 * std::numbers::pi * k / n));
    return points;
}

bool sameOperations(const RecordingPaintContext &a, const RecordingPaintContext &b)
{
    if (a.operations.size() != b.operations.size())
        return false;
    for (std::size_t i = 0; i < a.operations.size(); ++i) {
        const auto &x = a.operations[i], &y = b.operations[i];
        if (x.kind != y.kind || x.path != y.path || x.opacity != y.opacity || x.blend != y.blend
            || x.shading.kind != y.shading.kind || x.shading.color != y.shading.color
            || x.shading.stops.size() != y.shading.stops.size() || x.style.width != y.style.width)
            return false;
        for (std::size_t s = 0; s < x.shading.stops.size(); ++s)
            if (x.shading.stops[s].color != y.shading.stops[s].color)
                return false;
    }
    return true;
}

QImage transparentImage(int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

class TidemarkPaintTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void equalInksShareOneDrawCall()
    {
        RecordingPaintContext context;
        const Stroke first = strokeOf({{0, 0}, {10, 0}, {10, 10}}, {1, 1, 1}, false, 2, 0.3);
        Stroke second = strokeOf({{20, 20}, {30, 20}}, {1, 1}, false, 2, 0.3);
        Stroke wider = second;
        wider.w = 3;
        paintFrame(context, frameOf({first, second, wider}), PaintStyle{});
        const auto strokes = context.strokes();
        QCOMPARE(strokes.size(), std::size_t(2));
        // The two strokes of one ink are two sub-paths of one path.
        QCOMPARE(movesAndLines(strokes[0].path), std::make_pair(2, 3));
        QCOMPARE(strokes[0].style.width, 2.0);
        QCOMPARE(strokes[0].style.cap, LineCap::round);
        QCOMPARE(strokes[1].style.width, 3.0);
        // Without a dark background, `white` 0.3 is 30 % grey ink.
        QVERIFY(near(strokes[0].shading.color.redF(), 0.3));
    }

    void segmentsOfClosedAndOpenStrokes_data()
    {
        QTest::addColumn<bool>("closed");
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("segments");
        QTest::newRow("closed triangle") << true << 3 << 3;
        QTest::newRow("open triangle") << false << 3 << 2;
        QTest::newRow("one point") << false << 1 << 0;
        QTest::newRow("closed one point") << true << 1 << 0;
    }
    void segmentsOfClosedAndOpenStrokes()
    {
        QFETCH(bool, closed);
        QFETCH(int, points);
        QFETCH(int, segments);
        RecordingPaintContext context;
        const auto corners = circlePoints(points);
        paintFrame(context, frameOf({strokeOf(corners, std::vector<double>(std::size_t(points), 1.0), closed)}), PaintStyle{});
        const auto strokes = context.strokes();
        if (segments == 0) {
            QVERIFY(strokes.empty());
            return;
        }
        QCOMPARE(strokes.size(), std::size_t(1));
        QCOMPARE(movesAndLines(strokes[0].path), std::make_pair(1, segments));
    }

    void segmentOpacityIsTheMeanOfItsEnds()
    {
        // Alternating 0 and 1: every segment at level 12 of 24.
        RecordingPaintContext alternating;
        paintFrame(alternating, frameOf({strokeOf(circlePoints(4), {0, 1, 0, 1}, true)}), PaintStyle{});
        QCOMPARE(alternating.strokes().size(), std::size_t(1));
        QVERIFY(near(alternating.strokes()[0].shading.color.alphaF(), 0.5));
        QCOMPARE(movesAndLines(alternating.strokes()[0].path), std::make_pair(1, 4));

        // Invisible everywhere: nothing at all.
        RecordingPaintContext invisible;
        paintFrame(invisible, frameOf({strokeOf(circlePoints(4), {0, 0, 0, 0}, true)}), PaintStyle{});
        QVERIFY(invisible.operations.empty());

        // A gap lifts the pen: the full-strength ink starts twice.
        RecordingPaintContext gap;
        paintFrame(gap, frameOf({strokeOf(circlePoints(6), {1, 1, 0, 0, 1, 1}, false)}), PaintStyle{});
        const auto strokes = gap.strokes();
        QCOMPARE(strokes.size(), std::size_t(2));
        QVERIFY(near(strokes[0].shading.color.alphaF(), 1));
        QCOMPARE(movesAndLines(strokes[0].path), std::make_pair(2, 2));
        QVERIFY(near(strokes[1].shading.color.alphaF(), 0.5));
        QCOMPARE(movesAndLines(strokes[1].path), std::make_pair(2, 2));
    }

    void aRampOfNoSaturationPaintsAsNone()
    {
        const std::vector<Dot> dots{{30, 30, 0, 3, 0.2, 0.9}, {60, 40, 0, 2, 0.7, 0.5}};
        const OrbFrame frame = frameOf({strokeOf(circlePoints(8), std::vector<double>(8, 0.8), true)}, dots);
        PaintStyle plain;
        plain.dark = true;
        PaintStyle unsaturated = plain;
        unsaturated.colors = OrbColors{0, RGB(255, 104, 104), 99, 1, 100, 1, 1.02, 0, 0.1, 0.6};
        PaintStyle saturated = unsaturated;
        saturated.colors->saturation = 1;
        RecordingPaintContext a, b, c;
        paintFrame(a, frame, plain);
        paintFrame(b, frame, unsaturated);
        paintFrame(c, frame, saturated);
        QVERIFY(sameOperations(a, b));
        QVERIFY(!sameOperations(a, c));
    }

    void whiteZeroInkOnEitherBackground_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("channel");
        QTest::newRow("dark") << true << 255;
        QTest::newRow("light") << false << 0;
    }
    void whiteZeroInkOnEitherBackground()
    {
        QFETCH(bool, dark);
        QFETCH(int, channel);
        QImage image = transparentImage(40);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPaintContext context(painter);
            PaintStyle style;
            style.dark = dark;
            paintFrame(context, frameOf({}, {{20, 20, 0, 10, 0, 1}}), style);
        }
        const QRgb centre = image.pixel(20, 20);
        QCOMPARE(qAlpha(centre), 255);
        QCOMPARE(qRed(centre), channel);
        QCOMPARE(qGreen(centre), channel);
        QCOMPARE(qBlue(centre), channel);
        QCOMPARE(qAlpha(image.pixel(2, 2)), 0);
    }

    void aWheelStartsAtItsAngleAndTurnsClockwise()
    {
        // Red at the start, turning to blue by the end of the turn, starting
        // at six o'clock (a quarter turn clockwise from three on screen).
        QImage image = transparentImage(101);
        {
            QPainter painter(&image);
            QPainterPaintContext context(painter);
            QPainterPath disc;
            disc.addEllipse(QPointF(50, 50), 50, 50);
            context.fill(disc, Shading::conic(QPointF(50, 50), std::numbers::pi / 2,
                                              {{0, QColor(255, 0, 0)}, {1, QColor(0, 0, 255)}}));
        }
        const auto redder = [&](QPoint p) { return qRed(image.pixel(p)) > qBlue(image.pixel(p)); };
        // Just clockwise of six o'clock (toward nine): the start, red.
        QVERIFY(redder(QPoint(46, 90)));
        // Just before six o'clock (coming from three): the end, blue.
        QVERIFY(!redder(QPoint(54, 90)));
        // A quarter turn on (nine o'clock) still mostly red; three quarters
        // on (three o'clock) mostly blue.
        QVERIFY(redder(QPoint(10, 50)));
        QVERIFY(!redder(QPoint(90, 50)));
        QVERIFY(qRed(image.pixel(46, 90)) > 230);
    }

    void lightPainterPasses_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<double>("fringe");
        QTest::addColumn<int>("outside"); // strokes per path outside the glow layer
        QTest::newRow("dark") << true << 0.02 << 2 + 1 + 1;
        QTest::newRow("dark, no fringe") << true << 0.0 << 1 + 1;
        QTest::newRow("light") << false << 0.02 << 1;
    }
    void lightPainterPasses()
    {
        QFETCH(bool, dark);
        QFETCH(double, fringe);
        QFETCH(int, outside);
        Stroke ring = strokeOf(circlePoints(12), {}, true, 1.5);
        Stroke second = strokeOf(circlePoints(12, 25), std::vector<double>(12, 0.5), true, 1.5);
        OrbFrame frame = frameOf({ring, second}, {{1, 1, 0, 5, 0, 1}});
        frame.light = lightOf(fringe, {{50, 30, 10, 0.5}});
        frame.tube = defaultTube(); // the light wins
        RecordingPaintContext context;
        PaintStyle style;
        style.dark = dark;
        paintFrame(context, frame, style);
        QVERIFY(context.balanced());
        QVERIFY(context.fills().empty()); // the dots are not drawn

        const auto layers = context.ofKind(Kind::beginLayer);
        QCOMPARE(layers.size(), std::size_t(1));
        QCOMPARE(layers[0].filter.kind, LayerFilter::Kind::blur);
        QCOMPARE(layers[0].filter.radius, 1.5);
        const BlendMode additive = dark ? BlendMode::plusLighter : BlendMode::normal;
        QCOMPARE(layers[0].blend, additive);
        std::vector<RecordingPaintContext::Operation> inside, rest;
        for (const auto &op : context.strokes())
            (op.depth > 0 ? inside : rest).push_back(op);
        QCOMPARE(inside.size(), std::size_t(2 * (4 + 3)));
        QCOMPARE(rest.size(), std::size_t(2 * outside));
        for (const auto &op : context.strokes())
            QCOMPARE(op.blend, additive);

        // The first glow pass: width 0.7 r, opacity k · intensity · halo / n · 0.045.
        const double k = dark ? 1 : 0.2;
        QCOMPARE(inside[0].style.width, 0.7 * 20);
        QVERIFY(qFuzzyCompare(inside[0].opacity, k * 0.8 * 0.5 / 2 * 0.045));
        QCOMPARE(inside[0].shading.kind, Shading::Kind::conic);
        QCOMPARE(inside[0].shading.stops.size(), std::size_t(37));
        // The first bloom of the stroke without `a` counts it fully opaque.
        QCOMPARE(inside[8].style.width, 16 * 1.5);
        QVERIFY(qFuzzyCompare(inside[8].opacity, (dark ? 1 : 0.6) * 0.8 * 0.05));
        QVERIFY(qFuzzyCompare(inside[9].opacity, (dark ? 1 : 0.6) * 0.8 * 0.05 * 0.5));
        // The main strokes: (0.75 + 0.25 intensity) · 0.7 · mean opacity, at the stroke's width.
        const std::size_t main = dark && fringe > 0 ? 4 : 0;
        QVERIFY(qFuzzyCompare(rest[main].opacity, (0.75 + 0.25 * 0.8) * 0.7));
        QCOMPARE(rest[main].style.width, 1.5);
        QCOMPARE(rest[main].shading.kind, Shading::Kind::conic);
        if (dark) {
            const auto &highlight = rest.back();
            QCOMPARE(highlight.shading.kind, Shading::Kind::radial);
            QCOMPARE(highlight.style.width, 2.2 * 1.5);
        }
        if (dark && fringe > 0) {
            QCOMPARE(rest[0].shading.color, QColor(120, 232, 214));
            QVERIFY(qFuzzyCompare(rest[0].style.width, 1.4 * 1.5 / 1.02));
            QCOMPARE(rest[2].shading.color, QColor(64, 72, 255));
        }
    }

    void smoothSpectrumOfTheRingStops()
    {
        const std::vector<FrameLight::Stop> ring{{0, 255, 150, 90},    {0.12, 255, 110, 120}, {0.24, 255, 80, 170},
                                                 {0.4, 190, 80, 255},  {0.58, 90, 92, 255},   {0.74, 60, 132, 255},
                                                 {0.84, 170, 90, 255}, {0.93, 240, 104, 165}, {1, 255, 150, 90}};
        const auto smooth = LightPainting::smoothSpectrum(ring, 36);
        QCOMPARE(smooth.size(), std::size_t(37));
        for (std::size_t i = 0; i < smooth.size(); ++i)
            QCOMPARE(smooth[i].offset, double(i) / 36);
        // Periodic: the wheel closes on the colour it starts with, which is
        // the first stop's.
        QVERIFY(std::abs(smooth.front().r - smooth.back().r) < 1e-6);
        QVERIFY(std::abs(smooth.front().g - smooth.back().g) < 1e-6);
        QVERIFY(std::abs(smooth.front().b - smooth.back().b) < 1e-6);
        QVERIFY(std::abs(smooth.front().r - 255) < 1e-4 && std::abs(smooth.front().g - 150) < 1e-4
                && std::abs(smooth.front().b - 90) < 1e-4);
    }

    void smoothSpectrumKeepsWhatItCannotSmooth()
    {
        const std::vector<FrameLight::Stop> two{{0, 255, 0, 0}, {1, 0, 0, 255}};
        const auto same = LightPainting::smoothSpectrum(two, 36);
        QCOMPARE(same.size(), std::size_t(2));
        QCOMPARE(same[1].b, 255.0);

        // A stop that repeats the offset before it is left out, rather than
        // making a segment of no length.
        const std::vector<FrameLight::Stop> repeated{{0, 255, 0, 0}, {0.5, 0, 255, 0}, {0.5, 0, 0, 255},
                                                     {0.75, 255, 255, 255}, {1, 255, 0, 0}};
        const std::vector<FrameLight::Stop> without{{0, 255, 0, 0}, {0.5, 0, 255, 0}, {0.75, 255, 255, 255},
                                                    {1, 255, 0, 0}};
        const auto a = LightPainting::smoothSpectrum(repeated, 36), b = LightPainting::smoothSpectrum(without, 36);
        QCOMPARE(a.size(), std::size_t(37));
        for (std::size_t i = 0; i < a.size(); ++i) {
            QVERIFY(std::isfinite(a[i].r) && std::isfinite(a[i].g) && std::isfinite(a[i].b));
            QCOMPARE(a[i].r, b[i].r);
            QCOMPARE(a[i].g, b[i].g);
        }
    }

    void paletteDimsOnLightBackgroundsAndFollowsTheGlow()
    {
        const std::vector<FrameLight::Stop> stops{{0, 200, 100, 50}, {0.3, 50, 200, 100}, {0.6, 100, 50, 200},
                                                  {1, 200, 100, 50}};
        const auto light = LightPainting::palette(stops, false, std::nullopt);
        QVERIFY(std::abs(light.front().r - 0.82 * 200) < 1e-4 && std::abs(light.front().b - 0.82 * 50) < 1e-4);
        const auto dark = LightPainting::palette(stops, true, std::nullopt);
        QVERIFY(std::abs(dark.front().r - 200) < 1e-4);
        // A glow of 0.005 or less changes nothing; a strong one recolours.
        const auto faint = LightPainting::palette(stops, true, Glow{RGB(92, 224, 150), 0.005});
        QCOMPARE(faint.front().r, dark.front().r);
        const auto green = LightPainting::palette(stops, true, Glow{RGB(92, 224, 150), 1});
        QVERIFY(green.front().g > green.front().r);
    }

    void hslConversions_data()
    {
        QTest::addColumn<RGB>("rgb");
        QTest::addColumn<double>("h");
        QTest::addColumn<double>("s");
        QTest::addColumn<double>("l");
        QTest::newRow("red") << RGB(255, 0, 0) << 0.0 << 1.0 << 0.5;
        QTest::newRow("green") << RGB(0, 255, 0) << 1.0 / 3 << 1.0 << 0.5;
        QTest::newRow("violet below red") << RGB(255, 0, 128) << 1 - 128.0 / 255 / 6 << 1.0 << 0.5;
        QTest::newRow("grey") << RGB(51, 51, 51) << 0.0 << 0.0 << 0.2;
        QTest::newRow("pale blue") << RGB(191, 191, 255) << 2.0 / 3 << 1.0 << (255 + 191) / 510.0;
    }
    void hslConversions()
    {
        QFETCH(RGB, rgb);
        QFETCH(double, h);
        QFETCH(double, s);
        QFETCH(double, l);
        const LightPainting::Hsl hsl = LightPainting::toHsl(rgb);
        QVERIFY2(std::abs(hsl.h - h) < 1e-12 && std::abs(hsl.s - s) < 1e-12 && std::abs(hsl.l - l) < 1e-12,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(hsl.h).arg(hsl.s).arg(hsl.l)));
        const RGB back = LightPainting::fromHsl(hsl);
        QVERIFY(std::abs(back.r - rgb.r) < 1e-9 && std::abs(back.g - rgb.g) < 1e-9 && std::abs(back.b - rgb.b) < 1e-9);
    }

    void tubeRuns_data()
    {
        QTest::addColumn<int>("points");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<Spans>("runs");
        QTest::newRow("closed of 6") << 6 << true << Spans{{-1, 6}};
        QTest::newRow("open of 7") << 7 << false << Spans{{0, 6}};
        QTest::newRow("open of 2") << 2 << false << Spans{{0, 1}};
        QTest::newRow("open of 14") << 14 << false << Spans{{0, 6}, {5, 12}, {11, 13}};
        QTest::newRow("closed of 13") << 13 << true << Spans{{-1, 6}, {5, 12}, {11, 13}};
        QTest::newRow("one point") << 1 << true << Spans{};
    }
    void tubeRuns()
    {
        QFETCH(int, points);
        QFETCH(bool, closed);
        QFETCH(Spans, runs);
        const auto made = TubePainting::runs({strokeOf(circlePoints(points), {}, closed)});
        QCOMPARE(qsizetype(made.size()), runs.size());
        for (qsizetype i = 0; i < runs.size(); ++i) {
            QCOMPARE(made[std::size_t(i)].from, std::int64_t(runs[i].first));
            QCOMPARE(made[std::size_t(i)].to, std::int64_t(runs[i].second));
        }
        // 180 points closed: 30 runs.
        QCOMPARE(TubePainting::runs({strokeOf(circlePoints(180), {}, true)}).size(), std::size_t(30));
    }

    void tubeRunsGoFarToNearKeepingTies()
    {
        Stroke near = strokeOf(circlePoints(6), {}, true);
        near.z = std::vector<double>(6, 0.5);
        Stroke far = strokeOf(circlePoints(6), {}, true);
        far.z = std::vector<double>(6, -0.5);
        const Stroke flat1 = strokeOf(circlePoints(6), {}, true), flat2 = strokeOf(circlePoints(6), {}, true);
        const auto order = TubePainting::runs({near, flat1, far, flat2});
        QCOMPARE(order.size(), std::size_t(4));
        QCOMPARE(order[0].s, std::size_t(2));
        QCOMPARE(order[1].s, std::size_t(1));
        QCOMPARE(order[2].s, std::size_t(3));
        QCOMPARE(order[3].s, std::size_t(0));
        QCOMPARE(order[3].z, 0.5);
    }

    void emotionBrightnessOfThePositiveColour()
    {
        const double b = TubePainting::emotionBrightness(defaultTube(), RGB(92, 224, 150));
        // Weights 1, about 0.0008 and about 0.082.
        const double wn = std::exp(-(163.0 * 163 + 120 * 120 + 46 * 46) / 6000);
        const double wc = std::exp(-(12.0 * 12 + 62 * 62 + 105 * 105) / 6000);
        QVERIFY(std::abs(wn - 0.0008) < 0.0002 && std::abs(wc - 0.082) < 0.001);
        QVERIFY(std::abs(b - (0.93 + wn + wc) / (1 + wn + wc)) < 1e-12);
        QVERIFY(std::abs(b - 0.935) < 0.001);
    }

    void tubesOfTheDefaultMonoLook()
    {
        Stroke loop = strokeOf(circlePoints(12), std::vector<double>(12, 0.9), true, 1.7);
        loop.z = std::vector<double>(12, 0.3);
        RecordingPaintContext context;
        paintTube(context, {loop}, defaultTube(), true, std::nullopt);
        QVERIFY(context.balanced());
        const auto strokes = context.strokes();
        QCOMPARE(strokes.size(), std::size_t(2 * 3));
        // Cut, body, highlight per run.
        QCOMPARE(strokes[0].blend, BlendMode::destinationOut);
        QVERIFY(qFuzzyCompare(strokes[0].style.width, 1.35 * 1.7));
        QCOMPARE(strokes[0].style.cap, LineCap::butt);
        const QColor body = strokes[1].shading.kind == Shading::Kind::linear ? strokes[1].shading.stops[0].color
                                                                              : strokes[1].shading.color;
        QVERIFY(std::abs(body.redF() * 255 - 147.9) < 0.01);
        QVERIFY(near(body.redF(), body.blueF()));
        QCOMPARE(strokes[1].style.width, 1.7);
        QCOMPARE(strokes[1].blend, BlendMode::normal);
        QVERIFY(qFuzzyCompare(strokes[2].opacity, 0.15));
        QVERIFY(qFuzzyCompare(strokes[2].style.width, 0.32 * 1.7));
        QVERIFY(qFuzzyCompare(strokes[2].transform.dx(), -0.17 * 1.7));

        // A glow of 0.005 paints exactly as none.
        RecordingPaintContext faint;
        paintTube(faint, {loop}, defaultTube(), true, Glow{RGB(255, 104, 104), 0.005});
        QVERIFY(sameOperations(context, faint));
        RecordingPaintContext glowing;
        paintTube(glowing, {loop}, defaultTube(), true, Glow{RGB(255, 104, 104), 1});
        QVERIFY(!sameOperations(context, glowing));
    }

    void aShortRunIsOneColour()
    {
        RecordingPaintContext context;
        paintTube(context, {strokeOf({{10, 10}, {10.2, 10.2}}, {}, false)}, defaultTube(), true,
                  Glow{RGB(92, 224, 150), 1});
        QCOMPARE(context.strokes()[1].shading.kind, Shading::Kind::solid);
        RecordingPaintContext longer;
        paintTube(longer, {strokeOf({{10, 10}, {20, 10}}, {}, false)}, defaultTube(), true, Glow{RGB(92, 224, 150), 1});
        QCOMPARE(longer.strokes()[1].shading.kind, Shading::Kind::linear);
    }

    void recordsThatBreakTheFrameModelAreSkipped_data()
    {
        QTest::addColumn<int>("look"); // 0 ink, 1 light, 2 tube
        QTest::newRow("ink") << 0;
        QTest::newRow("light") << 1;
        QTest::newRow("tube") << 2;
    }
    void recordsThatBreakTheFrameModelAreSkipped()
    {
        QFETCH(int, look);
        Stroke odd = strokeOf(circlePoints(4), {}, true);
        odd.pts.push_back(3);
        const Stroke shortAlpha = strokeOf(circlePoints(4), {1, 1}, true);
        Stroke longDepth = strokeOf(circlePoints(4), {}, true);
        longDepth.z = std::vector<double>(9, 0);
        const Stroke good = strokeOf(circlePoints(4), {}, true);
        OrbFrame broken = frameOf({odd, shortAlpha, longDepth});
        OrbFrame fine = frameOf({good});
        for (OrbFrame *frame : {&broken, &fine}) {
            if (look == 1)
                frame->light = lightOf(0.02, {});
            if (look == 2)
                frame->tube = defaultTube();
        }
        RecordingPaintContext a, b;
        paintFrame(a, broken, PaintStyle{true, std::nullopt, std::nullopt});
        paintFrame(b, fine, PaintStyle{true, std::nullopt, std::nullopt});
        int drawnBroken = 0, drawnFine = 0;
        for (const auto &op : a.strokes())
            drawnBroken += op.path.isEmpty() ? 0 : 1;
        for (const auto &op : b.strokes())
            drawnFine += op.path.isEmpty() ? 0 : 1;
        QCOMPARE(drawnBroken, 0);
        QVERIFY(drawnFine > 0);
    }

    void aLensDrawsTheFrameThroughTheRefraction()
    {
        OrbFrame frame = frameOf({strokeOf(circlePoints(8), {}, true)});
        frame.contact = OrbContact{1, 90, 30, 70, 0, 0.5, std::nullopt};
        RecordingPaintContext noLens;
        paintFrame(noLens, frame, PaintStyle{});
        QVERIFY(noLens.ofKind(Kind::beginLayer).empty());

        frame.contact->lens = OrbLens{0.5, 3, 0.4, 2, 1, 50};
        RecordingPaintContext lens;
        paintFrame(lens, frame, PaintStyle{});
        QVERIFY(lens.balanced());
        const auto layers = lens.ofKind(Kind::beginLayer);
        QCOMPARE(layers.size(), std::size_t(1));
        const RefractionFilter &f = layers[0].filter.refraction;
        QCOMPARE(layers[0].filter.kind, LayerFilter::Kind::refraction);
        QCOMPARE(f.zone, 1.0f); // raised to 1 for the lens
        QCOMPARE(f.x, 90.0f);
        QCOMPARE(f.side, 1.0f);
        QCOMPARE(f.cy, 50.0f);
        // …while the reach is worked out from the zone itself.
        QVERIFY(qFuzzyCompare(f.maxOffset.width(), 3 + 2 + 2 * 1 + 2.0));
        QVERIFY(qFuzzyCompare(f.maxOffset.height(), 0.5 * 1.6 * 0.4 / 1.4 + 2 + 1 + 2));
        QCOMPARE(lens.strokes().front().depth, 1);
    }

    // The QPainter context gathers strokes of one gradient and colours them
    // once: the picture is the one stroke by stroke gives, in the order
    // drawn, added or laid over alike.
    void gatheredGradientStrokesDrawAsOneByOne_data()
    {
        QTest::addColumn<bool>("additive");
        QTest::newRow("laid over") << false;
        QTest::newRow("added") << true;
    }
    void gatheredGradientStrokesDrawAsOneByOne()
    {
        QFETCH(bool, additive);
        const std::vector<ColorStop> stops{{0, QColor(255, 40, 0)}, {0.5, QColor(0, 200, 80)}, {1, QColor(20, 60, 255)}};
        QLinearGradient gradient(QPointF(10, 0), QPointF(90, 0));
        for (const ColorStop &stop : stops)
            gradient.setColorAt(stop.offset, stop.color);
        const auto pathOf = [](double r) {
            QPainterPath path;
            path.addEllipse(QPointF(50, 50), r, r * 0.7);
            return path;
        };
        QImage gathered = transparentImage(100), direct = transparentImage(100);
        gathered.fill(QColor(30, 30, 30));
        direct.fill(QColor(30, 30, 30));
        {
            QPainter painter(&gathered);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPaintContext context(painter);
            context.setBlendMode(additive ? BlendMode::plusLighter : BlendMode::normal);
            const Shading shading = Shading::linear(QPointF(10, 0), QPointF(90, 0), stops);
            for (const double r : {20.0, 24.0, 28.0}) {
                context.setOpacity(r / 100);
                context.stroke(pathOf(r), shading, StrokeStyle{6});
            }
            // Drawn between them, and over the first three.
            context.setOpacity(1);
            context.stroke(pathOf(22), Shading::solid(QColor(0, 0, 0)), StrokeStyle{2});
            context.setOpacity(0.5);
            context.stroke(pathOf(30), shading, StrokeStyle{10});
        }
        {
            QPainter painter(&direct);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setCompositionMode(additive ? QPainter::CompositionMode_Plus : QPainter::CompositionMode_SourceOver);
            for (const double r : {20.0, 24.0, 28.0}) {
                painter.setOpacity(r / 100);
                painter.strokePath(pathOf(r), QPen(QBrush(gradient), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            }
            painter.setOpacity(1);
            painter.strokePath(pathOf(22), QPen(QBrush(Qt::black), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setOpacity(0.5);
            painter.strokePath(pathOf(30), QPen(QBrush(gradient), 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        }
        int largest = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                const QRgb a = gathered.pixel(x, y), b = direct.pixel(x, y);
                largest = std::max({largest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b))});
            }
        QVERIFY2(largest <= 3, qPrintable(QString::number(largest)));
        if (!additive)
            QVERIFY(qGreen(gathered.pixel(50, int(50 - 22 * 0.7))) < 30); // the black ring lies over the first three
    }

    void refractionMovesNoSampleBeyondItsReach()
    {
        // Bright columns on both sides of a contact at x = 60.
        QImage image = transparentImage(100);
        for (int y = 0; y < 100; ++y)
            for (const int x : {40, 55, 58})
                image.setPixel(x, y, qRgba(255, 255, 255, 255));
        const QImage before = image;
        RefractionFilter filter;
        filter.x = 60;
        filter.side = 1;
        filter.zone = 30;
        filter.gap = 4;
        filter.flare = 1;
        filter.split = 2;
        filter.blur = 1;
        filter.cy = 50;
        filter.maxOffset = QSizeF(4 + 2 + 2 + 2, 30 * 1.6 * 0.5 + 2 + 1 + 2);
        refractImage(image, filter, QTransform());
        QVERIFY(image != before);
        const int reachX = int(std::ceil(filter.maxOffset.width())) + 1;
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 100; ++x) {
                if (qAlpha(image.pixel(x, y)) == 0)
                    continue;
                bool source = false;
                for (int dx = -reachX; dx <= reachX && !source; ++dx)
                    source = x + dx >= 0 && x + dx < 100 && qAlpha(before.pixel(x + dx, y)) > 0;
                QVERIFY2(source, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            }
        }
        // Outside the band (beyond the zone inside the figure) nothing moves.
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 29; ++x)
                QCOMPARE(image.pixel(x, y), before.pixel(x, y));
    }
};

QTEST_MAIN(TidemarkPaintTest)
#include "TidemarkPaintTest.moc"
