#include "Tessaline/Features/ScreenAwareness/PointerGesture.h"

#include <QLineF>

#include <cmath>
#include <numbers>

namespace Tessaline {

namespace {

constexpr double movedDistance = 40;
constexpr double dwellRadius = 16;
constexpr double dwellDuration = 0.25;
constexpr double loopWindow = 2;
constexpr double thinningStep = 3;
constexpr int fewestLoopPoints = 6;
constexpr double loopTurning = 1.6 * std::numbers::pi;
constexpr double smallestLoopSide = 30;

double distance(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

struct Dwell
{
    QPointF centroid;
    double start = 0;
};

std::optional<Dwell> lastDwell(const QList<PointerSample> &samples)
{
    std::optional<Dwell> found;
    qsizetype i = 0;
    while (i < samples.size()) {
        const PointerSample &anchor = samples[i];
        qsizetype j = i;
        while (j + 1 < samples.size() && distance(samples[j + 1].point, anchor.point) <= dwellRadius)
            ++j;
        if (samples[j].time - anchor.time >= dwellDuration) {
            QPointF sum;
            for (qsizetype k = i; k <= j; ++k)
                sum += samples[k].point;
            found = Dwell{sum / double(j - i + 1), anchor.time};
            i = j + 1;
        } else {
            ++i;
        }
    }
    return found;
}

std::optional<QRectF> loop(const QList<QPointF> &points)
{
    QList<QPointF> kept;
    for (const QPointF &point : points)
        if (kept.isEmpty() || distance(point, kept.last()) >= thinningStep)
            kept << point;
    if (kept.size() < fewestLoopPoints)
        return std::nullopt;
    double turning = 0;
    for (qsizetype i = 1; i + 1 < kept.size(); ++i) {
        const double in = std::atan2(kept[i].y() - kept[i - 1].y(), kept[i].x() - kept[i - 1].x());
        const double out = std::atan2(kept[i + 1].y() - kept[i].y(), kept[i + 1].x() - kept[i].x());
        double change = out - in;
        while (change > std::numbers::pi)
            change -= 2 * std::numbers::pi;
        while (change < -std::numbers::pi)
            change += 2 * std::numbers::pi;
        turning += change;
    }
    if (std::abs(turning) < loopTurning)
        return std::nullopt;
    double minX = kept.first().x();
    double maxX = minX;
    double minY = kept.first().y();
    double maxY = minY;
    for (const QPointF &point : kept) {
        minX = std::min(minX, point.x());
        maxX = std::max(maxX, point.x());
        minY = std::min(minY, point.y());
        maxY = std::max(maxY, point.y());
    }
    if (maxX - minX < smallestLoopSide || maxY - minY < smallestLoopSide)
        return std::nullopt;
    return QRectF(QPointF(minX, minY), QPointF(maxX, maxY));
}

} // namespace

std::optional<PointerGesture> PointerGesture::analyze(const QList<PointerSample> &samples)
{
    if (samples.isEmpty())
        return std::nullopt;
    double path = 0;
    for (qsizetype i = 1; i < samples.size(); ++i)
        path += distance(samples[i - 1].point, samples[i].point);

    const std::optional<Dwell> dwell = lastDwell(samples);
    const double end = dwell ? dwell->start : samples.last().time;
    QList<QPointF> window;
    for (const PointerSample &sample : samples)
        if (sample.time >= end - loopWindow && sample.time <= end)
            window << sample.point;

    PointerGesture gesture;
    gesture.moved = path >= movedDistance;
    gesture.circled = loop(window);
    gesture.focus = dwell ? dwell->centroid : samples.last().point;
    return gesture;
}

} // namespace Tessaline
