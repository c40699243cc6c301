// Time to draw one frame of a chart widget while it enters, against a frame
// of the same chart standing still: a bar chart of 12 bars and a donut of 9
// parts, each shown through a WidgetHost. An entering frame is one reading
// of the entry clock (20 ms later on a manual clock: the model, its list
// rows and the view's bindings move on) and every drawn item painting its
// picture; a still frame is the finished chart painting its pictures.
//
//   build/benchmarks/WidgetFrameBenchmark      (runs under QT_QPA_PLATFORM=offscreen)
//
// The "vs_still" counter of an entering frame is its time as a multiple of
// the still frame's, measured in the same run.
#include "ManualClock.h"
#include "Tessaline/Conversation/Widgets/BarWidgets.h"
#include "Tessaline/Conversation/Widgets/PieWidgets.h"
#include "Tessaline/Conversation/Widgets/WidgetHost.h"
#include "Tessaline/Kit/Fonts.h"
#include "Drawing/RasterItem.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QLocale>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtQml/qqmlextensionplugin.h>

#include <chrono>
#include <functional>
#include <memory>

Q_IMPORT_QML_PLUGIN(Tessaline_KitPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_MotionPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_IconsPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_WidgetsPlugin)

using namespace Tessaline;
using namespace std::chrono_literals;

namespace {

constexpr int canvasWidth = 560;
constexpr int canvasHeight = 460;

const char *const hostScene = R"(
import QtQuick
import Tessaline.Widgets
Item {
    width: 560; height: 460
    WidgetHost { objectName: "host"; x: 20; y: 20; width: 520 }
}
)";

BarsPayload barsRecord(Clock &clock)
{
    BarsPayload payload;
    payload.title = QStringLiteral("Deploys per week");
    payload.subtitle = QStringLiteral("Last quarter");
    const double values[] = {12, 18, 9, 22, 31, 27, 14, 19, 25, 30, 8, 16};
    for (int i = 0; i < 12; ++i)
        payload.bars << BarsPayload::Bar{QUuid::createUuid(), QStringLiteral("W%1").arg(i + 1), values[i]};
    payload.createdAt = WidgetStamp::now(clock);
    return payload;
}

PiePayload pieRecord(Clock &clock)
{
    PiePayload payload;
    payload.title = QStringLiteral("Storage");
    payload.unit = QStringLiteral(" GB");
    const double values[] = {120, 80, 45, 30, 22, 18, 12, 8, 5};
    for (int i = 0; i < 9; ++i)
        payload.slices << PiePayload::Slice{QUuid::createUuid(), QStringLiteral("Part %1").arg(i + 1), values[i]};
    payload.createdAt = WidgetStamp::now(clock);
    return payload;
}

// One chart in a host of its own.
struct Stage
{
    Testing::ManualClock clock;
    std::unique_ptr<QObject> root;
    WidgetHost *host = nullptr;
    std::function<NotchWidget(Clock &)> make;

    Stage(QQmlEngine &engine, bool still, std::function<NotchWidget(Clock &)> maker) : make(std::move(maker))
    {
        QQmlComponent component(&engine);
        component.setData(QByteArray(hostScene), QUrl(QStringLiteral("benchmark.qml")));
        root.reset(component.create());
        if (!root)
            qFatal("%s", qPrintable(component.errorString()));
        host = root->findChild<WidgetHost *>(QStringLiteral("host"));
        host->setClock(&clock);
        host->setReduceMotion(still);
        restart();
    }

    // A fresh record: its entry starts now.
    void restart() { host->setWidget(make(clock)); }

    [[nodiscard]] bool entering() const
    {
        const auto *model = host->content() ? host->content()->property("model").value<WidgetEntryModel *>() : nullptr;
        return model && model->entry().isRunning();
    }
};

void collect(QQuickItem *item, QList<RasterItem *> &out)
{
    if (auto *raster = qobject_cast<RasterItem *>(item))
        out << raster;
    for (QQuickItem *child : item->childItems())
        collect(child, out);
}

void drawFrame(const Stage &stage, QImage &canvas)
{
    QList<RasterItem *> items;
    collect(stage.host, items);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    for (RasterItem *item : std::as_const(items)) {
        if (!item->isVisible() || item->opacity() <= 0)
            continue;
        const QImage picture = item->renderImage(1);
        if (!picture.isNull())
            painter.drawImage(item->mapToItem(nullptr, item->paintRect().topLeft()), picture);
    }
}

double runFrames(benchmark::State &state, Stage &stage, bool entering)
{
    QImage canvas(canvasWidth, canvasHeight, QImage::Format_ARGB32_Premultiplied);
    std::chrono::duration<double> total{0};
    for (auto _ : state) {
        if (entering && !stage.entering()) {
            state.PauseTiming();
            stage.restart();
            state.ResumeTiming();
        }
        const auto start = std::chrono::steady_clock::now();
        if (entering)
            stage.clock.advance(20ms);
        drawFrame(stage, canvas);
        total += std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(canvas.constBits());
    }
    return total.count() / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

struct Fixture
{
    QQmlEngine engine;
    Stage barsEntering{engine, false, [](Clock &clock) { return NotchWidget::make(barsRecord(clock)); }};
    Stage barsStill{engine, true, [](Clock &clock) { return NotchWidget::make(barsRecord(clock)); }};
    Stage pieEntering{engine, false, [](Clock &clock) { return NotchWidget::make(pieRecord(clock)); }};
    Stage pieStill{engine, true, [](Clock &clock) { return NotchWidget::make(pieRecord(clock)); }};
};

Fixture *fixture = nullptr;
double barsStillSeconds = 0;
double pieStillSeconds = 0;

void BM_BarsStill(benchmark::State &state)
{
    barsStillSeconds = runFrames(state, fixture->barsStill, false);
}

void BM_BarsEntering(benchmark::State &state)
{
    const double seconds = runFrames(state, fixture->barsEntering, true);
    if (barsStillSeconds > 0)
        state.counters["vs_still"] = seconds / barsStillSeconds;
}

void BM_DonutStill(benchmark::State &state)
{
    pieStillSeconds = runFrames(state, fixture->pieStill, false);
}

void BM_DonutEntering(benchmark::State &state)
{
    const double seconds = runFrames(state, fixture->pieEntering, true);
    if (pieStillSeconds > 0)
        state.counters["vs_still"] = seconds / pieStillSeconds;
}

} // namespace

BENCHMARK(BM_BarsStill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarsEntering)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DonutStill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DonutEntering)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    Fonts::ensureLoaded();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Fixture shared;
    fixture = &shared;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fixture = nullptr;
    return 0;
}
