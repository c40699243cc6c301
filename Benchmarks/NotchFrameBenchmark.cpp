// Time to draw one frame of the open notch with every glow on, against the
// bare outline drawn alone: the pictures the kit paints on the CPU, laid
// into the notch panel's 1160 × 680 canvas as the scene graph shows them.
//
//   build/bin/NotchFrameBenchmark            (runs under QT_QPA_PLATFORM=offscreen)
//
// The "vs_bare_outline" counter of the full frame is its time as a multiple
// of the bare outline's, measured in the same run.
#include "ManualClock.h"
#include "Drawing/RasterItem.h"
#include "Tessaline/Motion/AudioLevelMonitor.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtQml/qqmlextensionplugin.h>

#include <chrono>
#include <memory>

Q_IMPORT_QML_PLUGIN(Tessaline_KitPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_MotionPlugin)

using namespace Tessaline;

namespace {

// The panel is 1160 × 680; the open notch hangs from its top centre at the
// width of a proactive reply draft and a tall answer.
constexpr int panelWidth = 1160;
constexpr int panelHeight = 680;
constexpr int notchWidth = 620;
constexpr int notchHeight = 420;
constexpr int closedHeight = 32;

const char *const everyGlow = R"(
import QtQuick
import Tessaline.Kit
Item {
    width: 1160; height: 680
    Item {
        x: (1160 - 620) / 2; width: 620; height: 420
        BreathingGlow { anchors.fill: parent; live: false; time: 100; intensity: 0.34; animated: false
                        flare: 19; base: 24; tint: KitPalette.azure }
        NotchSurface { anchors.fill: parent; live: false; flare: 19; base: 24; stripHeight: 32
                       isOpen: true; fill: 'composer'; accent: 'blue' }
        VoiceGlowBackdrop { y: 32; width: 620; height: 388; live: false; time: 100
                            mode: 'listening'; input: monitor; output: monitor; intensity: 1.55; saturation: 1.1 }
        WelcomeNotchSweepGlow { anchors.fill: parent; live: false; time: 101.736; flare: 19; base: 24 }
        NotchEdgeSeal { anchors.fill: parent; flare: 19 }
    }
}
)";

const char *const bareOutline = R"(
import QtQuick
import Tessaline.Kit
Item {
    width: 1160; height: 680
    NotchOutline { x: (1160 - 620) / 2; width: 620; height: 420; flare: 19; base: 24 }
}
)";

struct Scene
{
    std::unique_ptr<QObject> root;
    QList<RasterItem *> items;
};

Scene build(QQmlEngine &engine, const char *qml)
{
    QQmlComponent component(&engine);
    component.setData(QByteArray(qml), QUrl(QStringLiteral("benchmark.qml")));
    Scene scene;
    scene.root.reset(component.create());
    if (!scene.root)
        qFatal("%s", qPrintable(component.errorString()));
    scene.items = scene.root->findChildren<RasterItem *>();
    return scene;
}

// One frame: every item paints its picture, and the pictures are laid into
// the panel's canvas where the scene graph would place them.
void drawFrame(const Scene &scene, QImage &canvas)
{
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    for (RasterItem *item : scene.items) {
        if (!item->isVisible() || item->opacity() <= 0)
            continue;
        const QImage picture = item->renderImage(1);
        if (picture.isNull())
            continue;
        const QPointF origin = item->mapToItem(nullptr, item->paintRect().topLeft());
        painter.drawImage(origin, picture);
    }
}

double bareSecondsPerFrame = 0;

double runFrames(benchmark::State &state, const Scene &scene)
{
    QImage canvas(panelWidth, panelHeight, QImage::Format_ARGB32_Premultiplied);
    std::chrono::duration<double> total{0};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        drawFrame(scene, canvas);
        total += std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(canvas.constBits());
    }
    return total.count() / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

struct Fixture
{
    QQmlEngine engine;
    Testing::ManualClock clock;
    AudioLevelMonitor monitor{clock};
    Scene glow;
    Scene bare;

    Fixture()
    {
        for (double level : {0.2, 0.5, 0.8, 0.6, 0.9, 0.4, 0.7, 0.5, 0.3, 0.6})
            monitor.push(level);
        engine.rootContext()->setContextProperty(QStringLiteral("monitor"), &monitor);
        glow = build(engine, everyGlow);
        bare = build(engine, bareOutline);
    }
};

Fixture *fixture = nullptr;

void BM_BareOutline(benchmark::State &state)
{
    bareSecondsPerFrame = runFrames(state, fixture->bare);
}

void BM_OpenNotchEveryGlow(benchmark::State &state)
{
    const double seconds = runFrames(state, fixture->glow);
    if (bareSecondsPerFrame > 0)
        state.counters["vs_bare_outline"] = seconds / bareSecondsPerFrame;
}

} // namespace

BENCHMARK(BM_BareOutline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenNotchEveryGlow)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    Fixture shared;
    fixture = &shared;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fixture = nullptr;
    return 0;
}
