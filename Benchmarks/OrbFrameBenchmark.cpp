// Time to make and paint one frame of a thinking orb, for each of the nine
// figures at both sizes, against painting the same number of plain dots.
//
//   build/benchmarks/OrbFrameBenchmark        (runs under QT_QPA_PLATFORM=offscreen)
//
// Each case alternates the two in every iteration, so they share the same
// machine state. The reported time is the orb's frame; the "vs_plain_dots"
// counter is that time as a multiple of painting as many plain dots (one
// colour, the frame's mean radius) into the same image, measured in the same
// run. Images are drawn at two pixels a point.
#include "Mistglobe/OrbPainter.h"
#include "Mistglobe/OrbSpec.h"
#include "Mistglobe/Presets.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <string>

using namespace Mistglobe;

namespace {

constexpr double pixelsPerPoint = 2;
// A wall-clock time of the display timeline, and one display frame.
constexpr double startSeconds = 820000000.0;
constexpr double frameSeconds = 1.0 / 60;

void paintPlainDots(QImage &image, std::size_t count, double radius, double side)
{
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(pixelsPerPoint, pixelsPerPoint);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(200, 200, 200));
    for (std::size_t i = 0; i < count; ++i) {
        // Spread over the box on a fixed scatter, like a figure's dots.
        const double x = side * (0.1 + 0.8 * double((i * 37) % 101) / 100);
        const double y = side * (0.1 + 0.8 * double((i * 59) % 97) / 96);
        painter.drawEllipse(QRectF(x - radius, y - radius, 2 * radius, 2 * radius));
    }
}

void orbFrameCase(benchmark::State &state, OrbState orb, OrbSize size)
{
    const double side = rawValue(size);
    const ResolvedPreset &preset = resolvePreset(orb, size);
    QImage image(int(side * pixelsPerPoint), int(side * pixelsPerPoint), QImage::Format_ARGB32_Premultiplied);

    const OrbFrame sample = orbFrame(preset, side, preset.speed * startSeconds);
    const std::size_t items = sample.dots.size() + sample.lines.size();
    double radius = 0;
    for (const Dot &dot : sample.dots)
        radius += dot.r / double(sample.dots.size());

    using Clock = std::chrono::steady_clock;
    std::chrono::duration<double> orbTotal{0}, plainTotal{0};
    double seconds = startSeconds;
    for (auto _ : state) {
        const auto start = Clock::now();
        const OrbFrame frame = orbFrame(preset, side, preset.speed * seconds);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.scale(pixelsPerPoint, pixelsPerPoint);
            paintOrbFrame(painter, frame, OrbTheme::dark, true);
        }
        const auto painted = Clock::now();
        benchmark::DoNotOptimize(image.constBits());
        paintPlainDots(image, items, radius, side);
        benchmark::DoNotOptimize(image.constBits());
        const auto plain = Clock::now();

        orbTotal += painted - start;
        plainTotal += plain - painted;
        state.SetIterationTime(std::chrono::duration<double>(painted - start).count());
        seconds += frameSeconds;
    }
    state.counters["items"] = double(items);
    if (plainTotal.count() > 0)
        state.counters["vs_plain_dots"] = orbTotal.count() / plainTotal.count();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    for (OrbState orb : allOrbStates) {
        for (OrbSize size : allOrbSizes) {
            const std::string name = "BM_OrbFrame/" + std::string(rawValue(mode(orb))) + "/" + std::to_string(rawValue(size));
            benchmark::RegisterBenchmark(name.c_str(), orbFrameCase, orb, size)
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
