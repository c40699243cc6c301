#include "Tidemark/Painter.h"

#include "Drawing/Rounding.h"
#include "Tidemark/LightPainter.h"
#include "Tidemark/TubePainter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Tidemark {

bool isPaintable(const Stroke &stroke)
{
    if (stroke.pts.size() % 2 != 0)
        return false;
    const std::size_t n = stroke.pts.size() / 2;
    if (!stroke.a.empty() && stroke.a.size() != n)
        return false;
    if (stroke.z && !stroke.z->empty() && stroke.z->size() != n)
        return false;
    return true;
}

std::int64_t inkLevel(double value)
{
    return Tessaline::saturatingInt64(Tessaline::roundHalfAway(value));
}

namespace {

struct InkKey
{
    std::int64_t q;
    std::int64_t white;
    std::int64_t width;
    std::int64_t ci;

    friend bool operator==(const InkKey &, const InkKey &) = default;
};

struct InkKeyHash
{
    std::size_t operator()(const InkKey &key) const noexcept
    {
        std::size_t h = 1469598103934665603ull;
        for (const std::int64_t field : {key.q, key.white, key.width, key.ci})
            h = (h ^ std::hash<std::int64_t>{}(field)) * 1099511628211ull;
        return h;
    }
};

// The paths of one call, one per ink, in the order their inks first came.
class Inks
{
public:
    struct Entry
    {
        InkKey key;
        QPainterPath path;
    };

    QPainterPath &pathFor(const InkKey &key)
    {
        const auto [found, added] = m_index.try_emplace(key, m_entries.size());
        if (added)
            m_entries.push_back({key, QPainterPath()});
        return m_entries[found->second].path;
    }
    [[nodiscard]] std::vector<Entry> &entries() { return m_entries; }

private:
    std::unordered_map<InkKey, std::size_t, InkKeyHash> m_index;
    std::vector<Entry> m_entries;
};

std::int64_t colorIndex(const ColorRamp &ramp, double x, double y)
{
    const double along = ((ramp.ca * (x - ramp.half) + ramp.sa * (y - ramp.half)) / ramp.span + 0.5) * 31;
    return std::clamp<std::int64_t>(inkLevel(along), 0, 31);
}

QColor inkColor(double v, std::int64_t ci, bool dark, const std::optional<ColorRamp> &ramp, double opacity)
{
    const double g = dark ? 255 * (1 - v) : 255 * v;
    double r = g, gr = g, b = g;
    if (ramp) {
        const double m = ramp->mix[std::size_t(std::clamp<std::int64_t>(ci, 0, 31))];
        if (m > 0) {
            const auto tint = [&](double c) { return dark ? c * (1 - v) : c + (255 - c) * v; };
            r = g + (tint(ramp->rgb.r) - g) * m;
            gr = g + (tint(ramp->rgb.g) - g) * m;
            b = g + (tint(ramp->rgb.b) - g) * m;
        }
    }
    const auto unit = [](double c) { return std::clamp(c / 255, 0.0, 1.0); };
    return QColor::fromRgbF(float(unit(r)), float(unit(gr)), float(unit(b)), float(std::clamp(opacity, 0.0, 1.0)));
}

// The opacity level of a value on a scale of `levels`: 0 below 0, and at
// most `levels`.
std::int64_t opacityLevel(double a, double levels)
{
    if (a < 0)
        return 0;
    return inkLevel(std::min(a, 1.0) * levels);
}

void paintStrokes(PaintContext &context, const std::vector<Stroke> &strokes, bool dark,
                  const std::optional<ColorRamp> &ramp)
{
    Inks inks;
    for (const Stroke &stroke : strokes) {
        if (stroke.pts.size() < 4 || !isPaintable(stroke))
            continue;
        const std::int64_t wl = inkLevel(stroke.white * 20);
        const std::int64_t wd = inkLevel(stroke.w * 20);
        const std::size_t n = stroke.pts.size() / 2;
        const auto alpha = [&](std::size_t k) { return stroke.a.empty() ? 1.0 : stroke.a[k]; };
        const std::size_t segments = stroke.closed ? n : n - 1;
        bool penDown = false;
        InkKey previous{};
        for (std::size_t s = 1; s <= segments; ++s) {
            const std::size_t from = s - 1, to = s % n;
            const double mean = (alpha(from) + alpha(to)) / 2;
            const std::int64_t qa = opacityLevel(mean, 24);
            if (qa == 0) {
                penDown = false;
                continue;
            }
            const double x0 = stroke.pts[2 * from], y0 = stroke.pts[2 * from + 1];
            const double x1 = stroke.pts[2 * to], y1 = stroke.pts[2 * to + 1];
            const std::int64_t ci = ramp ? colorIndex(*ramp, (x0 + x1) / 2, (y0 + y1) / 2) : 0;
            const InkKey key{qa, wl, wd, ci};
            QPainterPath &path = inks.pathFor(key);
            if (!penDown || !(previous == key))
                path.moveTo(x0, y0);
            path.lineTo(x1, y1);
            penDown = true;
            previous = key;
        }
    }
    for (Inks::Entry &entry : inks.entries()) {
        const double v = std::clamp(double(entry.key.white) / 20, 0.0, 1.0);
        const double opacity = std::clamp(double(entry.key.q) / 24, 0.0, 1.0);
        StrokeStyle style;
        style.width = double(entry.key.width) / 20;
        style.cap = LineCap::round;
        style.join = LineJoin::round;
        context.stroke(entry.path, Shading::solid(inkColor(v, entry.key.ci, dark, ramp, opacity)), style);
    }
}

void paintDots(PaintContext &context, const std::vector<Dot> &dots, bool dark, const std::optional<ColorRamp> &ramp,
               bool square)
{
    Inks inks;
    for (const Dot &dot : dots) {
        if (!std::isfinite(dot.x) || !std::isfinite(dot.y) || !std::isfinite(dot.r))
            continue;
        const std::int64_t ci = ramp ? colorIndex(*ramp, dot.x, dot.y) : 0;
        const std::int64_t qa = opacityLevel(dot.a, 32);
        const std::int64_t wl = dot.white < 0 ? 0 : inkLevel(std::min(dot.white, 1.0) * 48);
        QPainterPath &path = inks.pathFor(InkKey{qa, wl, 0, ci});
        const QRectF box(dot.x - dot.r, dot.y - dot.r, 2 * dot.r, 2 * dot.r);
        if (square)
            path.addRect(box);
        else
            path.addEllipse(box);
    }
    for (Inks::Entry &entry : inks.entries()) {
        const double v = std::clamp(double(entry.key.white) / 48, 0.0, 1.0);
        const double opacity = std::clamp(double(entry.key.q) / 32, 0.0, 1.0);
        entry.path.setFillRule(Qt::WindingFill);
        context.fill(entry.path, Shading::solid(inkColor(v, entry.key.ci, dark, ramp, opacity)));
    }
}

void paintContent(PaintContext &context, const OrbFrame &frame, const PaintStyle &style)
{
    if (frame.light) {
        paintLight(context, frame, *frame.light, style.dark, style.glow);
        return;
    }
    if (frame.tube) {
        paintTube(context, frame.strokes, *frame.tube, style.dark, style.glow);
        return;
    }
    std::optional<ColorRamp> ramp;
    if (style.colors && style.colors->saturation > 0)
        ramp.emplace(*style.colors);
    paintStrokes(context, frame.strokes, style.dark, ramp);
    paintDots(context, frame.dots, style.dark, ramp, frame.square);
}

} // namespace

void paintFrame(PaintContext &context, const OrbFrame &frame, const PaintStyle &style)
{
    if (frame.contact && frame.contact->lens) {
        const ContextCopy copy(context);
        context.beginLayer(LayerFilter::refract(refraction(frame.contact->side, frame.contact->x, *frame.contact->lens)));
        paintContent(context, frame, style);
        context.endLayer();
        return;
    }
    paintContent(context, frame, style);
}

} // namespace Tidemark
