// A full-screen grab of the X server and its JPEG at the reading tool's size
// and quality, through a MIT-SHM segment against a plain GetImage reply.
// Needs an X server (xvfb-run -s "-screen 0 1920x1080x24").
#include "Platform/Linux/X11ScreenCapture.h"
#include "Tessaline/Features/ScreenAwareness/ScreenCaptureService.h"

#include <QGuiApplication>
#include <QScreen>

#include <benchmark/benchmark.h>

using namespace Tessaline;

namespace {

void grabAndEncode(benchmark::State &state, Platform::X11ScreenCapture::Transfer transfer)
{
    Platform::X11ScreenCapture capture(transfer);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    for (auto _ : state) {
        const std::optional<QImage> image = capture.grabDevicePixels(screen);
        if (!image) {
            state.SkipWithError("the X server gave no picture");
            return;
        }
        benchmark::DoNotOptimize(ScreenCaptureService::scaledAndEncoded(*image, 1200, QRectF(screen)));
    }
    state.SetLabel(capture.usedSharedMemory() ? "MIT-SHM" : "GetImage");
}

void BM_GrabAndJpegThroughSharedMemory(benchmark::State &state)
{
    grabAndEncode(state, Platform::X11ScreenCapture::Transfer::sharedMemoryWhereOffered);
}
BENCHMARK(BM_GrabAndJpegThroughSharedMemory)->Unit(benchmark::kMillisecond);

void BM_GrabAndJpegThroughPlainGetImage(benchmark::State &state)
{
    grabAndEncode(state, Platform::X11ScreenCapture::Transfer::plainGetImage);
}
BENCHMARK(BM_GrabAndJpegThroughPlainGetImage)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
