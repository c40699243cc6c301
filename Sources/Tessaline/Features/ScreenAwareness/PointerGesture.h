#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>

#include <optional>

namespace Tessaline {

// One reading of the pointer: where it was (global logical pixels) and when
// (seconds on the continuous clock).
struct PointerSample
{
    QPointF point;
    double time = 0;
    friend bool operator==(const PointerSample &, const PointerSample &) = default;
};

// What the pointer did while the assistant key was held: the point it
// meant, the rectangle it circled, and whether it moved at all.
struct PointerGesture
{
    QPointF focus;
    std::optional<QRectF> circled;
    bool moved = false;

    // The samples in time order read as a gesture: it moved when its path is
    // at least 40 long; a rest is a run of at least 0.25 s within 16 of its
    // first sample (the last rest wins, and its centroid is the focus, else
    // the last sample); a loop is the two seconds before the rest (or before
    // the end) turning through at least 288 degrees over a box of at least
    // 30 by 30. Nothing for no samples.
    [[nodiscard]] static std::optional<PointerGesture> analyze(const QList<PointerSample> &samples);
};

} // namespace Tessaline
