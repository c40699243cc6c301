// Time to render one frame of the voice ring on the software path (the
// engine's whole pipeline: follower, frame generator, lean and painter, into
// a QImage through QPainter): the mono look at the notch's size (28 points)
// and the ring look at 200 points, against the bare paint of that frame's
// strokes.
//
//   build/benchmarks/VoiceRingBenchmark       (runs under QT_QPA_PLATFORM=offscreen)
//
// Each iteration renders a frame and then strokes the same frame's strokes
// as plain polylines (one opaque pen at the stroke's width, no light, glow
// or tubes) into an image of the same size, so the two share the machine's
// state. The reported time is the render; the "vs_bare_strokes" counter is
// that time as a multiple of the bare paint, measured in the same run.
// Images are drawn at two pixels a point, with the canvas's overhang.
#include "Halcyon/VoiceRing.h"
#include "Tidemark/PaintContext.h"
#include "Tidemark/VoiceCanvas.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cmath>
#include <limits>

using namespace Tidemark;
using Halcyon::VoiceRing;
using Halcyon::VoiceRingType;

namespace {

constexpr double pixelsPerPoint = 2;
constexpr double startSeconds = 820000000.0;
constexpr double frameSeconds = 1.0 / 60;

void paintBare(QImage &image, const OrbFrame &frame, QPointF origin)
{
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(origin);
    for (const Stroke &stroke : frame.strokes) {
        QPolygonF line;
        for (std::size_t i = 0; i + 1 < stroke.pts.size(); i += 2)
            line << QPointF(stroke.pts[i], stroke.pts[i + 1]);
        if (stroke.closed && !line.isEmpty())
            line << line.front();
        painter.setPen(QPen(QColor(200, 200, 200), stroke.w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(line);
    }
}

void voiceRingCase(benchmark::State &state, VoiceRingType type, double size)
{
    OrbEngine engine;
    OrbEngine::Input input;
    input.resolve = [type](double side) { return VoiceRing::preset(type, side, 1, 1); };
    input.state = VoiceState::speaking;
    double level = 0.5;
    input.source = VoiceSource::level([&level] { return level; });
    input.size = size;
    input.dark = true;
    input.bounds = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    const ResolvedPreset preset = input.resolve(size);
    const VoiceCanvas::Overhang pads = VoiceCanvas::overhang(preset, input.style, size, input.bounds);
    const QPointF origin(pads.padLeft, 0);
    const QSize pixels(int(std::ceil((size + pads.padLeft + pads.padRight) * pixelsPerPoint)),
                       int(std::ceil(size * pixelsPerPoint)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    QImage bare(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelsPerPoint);
    bare.setDevicePixelRatio(pixelsPerPoint);

    using Clock = std::chrono::steady_clock;
    std::chrono::duration<double> renderTotal{0}, bareTotal{0};
    double seconds = startSeconds;
    for (auto _ : state) {
        level = 0.5 + 0.4 * std::sin(seconds * 7);
        const auto start = Clock::now();
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.translate(origin);
            QPainterPaintContext context(painter);
            engine.render(context, seconds, input);
        }
        benchmark::DoNotOptimize(image.constBits());
        const auto rendered = Clock::now();

        // The same frame, made outside the timing, painted bare.
        const OrbFrame frame = preset.frame(size, engine.follower().t(), engine.lastVoice(), preset.opts);
        const auto bareStart = Clock::now();
        paintBare(bare, frame, origin);
        benchmark::DoNotOptimize(bare.constBits());
        const auto bareEnd = Clock::now();

        renderTotal += rendered - start;
        bareTotal += bareEnd - bareStart;
        state.SetIterationTime(std::chrono::duration<double>(rendered - start).count());
        seconds += frameSeconds;
    }
    if (bareTotal.count() > 0)
        state.counters["vs_bare_strokes"] = renderTotal.count() / bareTotal.count();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::RegisterBenchmark("BM_VoiceRing/mono/28", voiceRingCase, VoiceRingType::mono, 28.0)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_VoiceRing/ring/200", voiceRingCase, VoiceRingType::ring, 200.0)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
