#include "Tidemark/PaintContext.h"

#include "Drawing/Raster.h"

#include <QConicalGradient>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Tidemark {

Shading Shading::solid(const QColor &color)
{
    Shading s;
    s.kind = Kind::solid;
    s.color = color;
    return s;
}

Shading Shading::linear(QPointF from, QPointF to, std::vector<ColorStop> stops)
{
    Shading s;
    s.kind = Kind::linear;
    s.from = from;
    s.to = to;
    s.stops = std::move(stops);
    return s;
}

Shading Shading::radial(QPointF centre, double startRadius, double endRadius, std::vector<ColorStop> stops)
{
    Shading s;
    s.kind = Kind::radial;
    s.from = centre;
    s.startRadius = startRadius;
    s.endRadius = endRadius;
    s.stops = std::move(stops);
    return s;
}

Shading Shading::conic(QPointF centre, double angle, std::vector<ColorStop> stops)
{
    Shading s;
    s.kind = Kind::conic;
    s.from = centre;
    s.angle = angle;
    s.stops = std::move(stops);
    return s;
}

LayerFilter LayerFilter::blur(double radius)
{
    LayerFilter f;
    f.kind = Kind::blur;
    f.radius = radius;
    return f;
}

LayerFilter LayerFilter::refract(const RefractionFilter &filter)
{
    LayerFilter f;
    f.kind = Kind::refraction;
    f.refraction = filter;
    return f;
}

namespace {

double unitOffset(double offset)
{
    return std::isnan(offset) ? 0.0 : std::clamp(offset, 0.0, 1.0);
}

// Qt wants its stops sorted by position, each within 0 to 1.
QGradientStops gradientStops(const std::vector<ColorStop> &stops, bool reversed)
{
    QGradientStops result;
    result.reserve(qsizetype(stops.size()));
    for (const ColorStop &stop : stops) {
        const double at = unitOffset(stop.offset);
        result.append({reversed ? 1 - at : at, stop.color});
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const QGradientStop &a, const QGradientStop &b) { return a.first < b.first; });
    return result;
}

QBrush brushOf(const Shading &shading)
{
    switch (shading.kind) {
    case Shading::Kind::solid:
        return QBrush(shading.color);
    case Shading::Kind::linear: {
        QLinearGradient gradient(shading.from, shading.to);
        gradient.setStops(gradientStops(shading.stops, false));
        return QBrush(gradient);
    }
    case Shading::Kind::radial: {
        QRadialGradient gradient(shading.from, std::max(shading.endRadius, 0.0), shading.from,
                                 std::max(shading.startRadius, 0.0));
        gradient.setStops(gradientStops(shading.stops, false));
        return QBrush(gradient);
    }
    case Shading::Kind::conic: {
        // Qt's wheel starts at its angle in degrees and turns counter-clockwise
        // on screen; ours turns clockwise from `angle` radians. Offset o lies
        // at -angle - o turns, which Qt reaches at position 1 - o.
        QConicalGradient gradient(shading.from, -shading.angle * 180 / std::numbers::pi);
        gradient.setStops(gradientStops(shading.stops, true));
        return QBrush(gradient);
    }
    }
    return {};
}

QPainter::CompositionMode compositionOf(BlendMode mode)
{
    switch (mode) {
    case BlendMode::plusLighter:
        return QPainter::CompositionMode_Plus;
    case BlendMode::destinationOut:
        return QPainter::CompositionMode_DestinationOut;
    case BlendMode::normal:
        break;
    }
    return QPainter::CompositionMode_SourceOver;
}

} // namespace

namespace {

QPen penOf(const QBrush &brush, const StrokeStyle &style)
{
    QPen pen(brush, style.width, Qt::SolidLine, style.cap == LineCap::round ? Qt::RoundCap : Qt::FlatCap,
             style.join == LineJoin::round ? Qt::RoundJoin : Qt::MiterJoin);
    pen.setMiterLimit(style.miterLimit);
    return pen;
}

bool drawable(const StrokeStyle &style)
{
    return style.width > 0 && std::isfinite(style.width);
}

// The device pixels a painter's user-space rectangle covers (all of them
// for one that is not finite).
QRect devicePixels(const QPainter &painter, const QRectF &bounds)
{
    const QPaintDevice *device = painter.device();
    const qreal ratio = device ? device->devicePixelRatioF() : 1.0;
    const QRectF mapped = (painter.combinedTransform() * QTransform::fromScale(ratio, ratio)).mapRect(bounds);
    constexpr int everywhere = 1 << 24;
    if (!std::isfinite(mapped.left()) || !std::isfinite(mapped.right()) || !std::isfinite(mapped.top())
        || !std::isfinite(mapped.bottom()) || std::abs(mapped.left()) > everywhere || std::abs(mapped.right()) > everywhere
        || std::abs(mapped.top()) > everywhere || std::abs(mapped.bottom()) > everywhere)
        return QRect(-everywhere, -everywhere, 2 * everywhere, 2 * everywhere);
    return mapped.toAlignedRect().adjusted(-1, -1, 1, 1);
}

const QImage *imageOf(const QPainter &painter)
{
    QPaintDevice *device = painter.device();
    return device && device->devType() == QInternal::Image ? static_cast<const QImage *>(device) : nullptr;
}

} // namespace

struct QPainterPaintContext::Layer
{
    QImage image;
    QPainter painter;
    LayerFilter filter;
    // Pixels of the layer's image against the points drawn in it at the start.
    QTransform toPixels;
    // What was drawn in it, in its pixels.
    QRect drawn;
    // Whether it draws into an image of its own (false: straight through).
    bool own = false;
};

// Strokes of one gradient gathered as coverage in a mask of the target's
// size, each at its own opacity, combined as the blend mode combines them
// (added, or laid over), and then coloured by the gradient once.
struct QPainterPaintContext::Batch
{
    QImage mask;
    QPainter painter;
    QPainter *target = nullptr;
    Shading shading;
    BlendMode mode = BlendMode::normal;
    QTransform transform;
    QRect drawn;
    bool open = false;
};

QPainterPaintContext::QPainterPaintContext(QPainter &painter) : m_base(painter), m_batch(std::make_unique<Batch>()) {}

QPainterPaintContext::~QPainterPaintContext()
{
    while (!m_layers.empty())
        endLayer();
    flush();
}

QPainter &QPainterPaintContext::current()
{
    for (auto layer = m_layers.rbegin(); layer != m_layers.rend(); ++layer)
        if ((*layer)->own)
            return (*layer)->painter;
    return m_base;
}

void QPainterPaintContext::touched(const QRectF &bounds)
{
    for (auto layer = m_layers.rbegin(); layer != m_layers.rend(); ++layer) {
        if ((*layer)->own) {
            (*layer)->drawn |= devicePixels((*layer)->painter, bounds) & (*layer)->image.rect();
            return;
        }
    }
}

void QPainterPaintContext::save()
{
    current().save();
}

void QPainterPaintContext::restore()
{
    current().restore();
}

void QPainterPaintContext::setOpacity(double opacity)
{
    current().setOpacity(std::isnan(opacity) ? 0.0 : std::clamp(opacity, 0.0, 1.0));
}

void QPainterPaintContext::setBlendMode(BlendMode mode)
{
    current().setCompositionMode(compositionOf(mode));
}

void QPainterPaintContext::translate(double dx, double dy)
{
    current().translate(dx, dy);
}

void QPainterPaintContext::scale(double sx, double sy)
{
    current().scale(sx, sy);
}

void QPainterPaintContext::stroke(const QPainterPath &path, const Shading &shading, const StrokeStyle &style)
{
    if (!drawable(style))
        return;
    QPainter &painter = current();
    const double reach = style.width * std::max(1.0, style.join == LineJoin::miter ? style.miterLimit : 1.0);
    const QRectF bounds = path.controlPointRect().adjusted(-reach, -reach, reach, reach);
    const QPainter::CompositionMode composition = painter.compositionMode();
    const bool batchable = shading.kind != Shading::Kind::solid && imageOf(painter)
                           && (composition == QPainter::CompositionMode_Plus
                               || composition == QPainter::CompositionMode_SourceOver);
    if (!batchable) {
        flush();
        if (shading.kind == Shading::Kind::solid && painter.opacity() < 1) {
            // One primitive: its opacity is its colour's, which QPainter
            // draws faster than a painter opacity.
            QColor colour = shading.color;
            colour.setAlphaF(colour.alphaF() * float(painter.opacity()));
            const qreal opacity = painter.opacity();
            painter.setOpacity(1);
            painter.strokePath(path, penOf(QBrush(colour), style));
            painter.setOpacity(opacity);
        } else {
            painter.strokePath(path, penOf(brushOf(shading), style));
        }
        touched(bounds);
        return;
    }
    const BlendMode mode = composition == QPainter::CompositionMode_Plus ? BlendMode::plusLighter : BlendMode::normal;
    Batch &batch = *m_batch;
    if (batch.open
        && (batch.target != &painter || batch.mode != mode || batch.transform != painter.transform()
            || !(batch.shading == shading)))
        flush();
    if (!batch.open) {
        const QImage &target = *imageOf(painter);
        if (batch.mask.size() != target.size() || batch.mask.devicePixelRatio() != target.devicePixelRatio()) {
            batch.mask = QImage(target.size(), QImage::Format_ARGB32_Premultiplied);
            batch.mask.setDevicePixelRatio(target.devicePixelRatio());
            batch.mask.fill(Qt::transparent);
        }
        batch.painter.begin(&batch.mask);
        batch.painter.setRenderHint(QPainter::Antialiasing, painter.testRenderHint(QPainter::Antialiasing));
        batch.painter.setCompositionMode(composition);
        batch.painter.setTransform(painter.transform());
        batch.target = &painter;
        batch.mode = mode;
        batch.transform = painter.transform();
        batch.shading = shading;
        batch.drawn = QRect();
        batch.open = true;
    }
    QColor coverage(Qt::white);
    coverage.setAlphaF(float(painter.opacity()));
    batch.painter.strokePath(path, penOf(QBrush(coverage), style));
    batch.drawn |= devicePixels(batch.painter, bounds) & batch.mask.rect();
    touched(bounds);
}

void QPainterPaintContext::flush()
{
    Batch &batch = *m_batch;
    if (!batch.open)
        return;
    batch.open = false;
    batch.painter.end();
    if (batch.drawn.isEmpty())
        return;
    const qreal ratio = batch.mask.devicePixelRatio();
    const QRectF area(QPointF(batch.drawn.topLeft()) / ratio, QSizeF(batch.drawn.size()) / ratio);
    {
        // The gradient where the strokes are, as much as they cover.
        QPainter colour(&batch.mask);
        colour.setClipRect(area);
        colour.setCompositionMode(QPainter::CompositionMode_SourceIn);
        colour.setTransform(batch.transform);
        bool invertible = false;
        const QTransform back = batch.transform.inverted(&invertible);
        if (invertible)
            colour.fillRect(back.mapRect(area), brushOf(batch.shading));
    }
    QPainter &target = *batch.target;
    target.save();
    target.resetTransform();
    target.setOpacity(1);
    target.setCompositionMode(compositionOf(batch.mode));
    target.drawImage(area, batch.mask, QRectF(batch.drawn));
    target.restore();
    {
        QPainter clear(&batch.mask);
        clear.setCompositionMode(QPainter::CompositionMode_Source);
        clear.fillRect(area, Qt::transparent);
    }
}

void QPainterPaintContext::fill(const QPainterPath &path, const Shading &shading)
{
    flush();
    current().fillPath(path, brushOf(shading));
    touched(path.controlPointRect());
}

void QPainterPaintContext::beginLayer(const LayerFilter &filter)
{
    flush();
    QPainter &outer = current();
    auto layer = std::make_unique<Layer>();
    layer->filter = filter;
    if (const QImage *target = imageOf(outer)) {
        // A blurred layer needs no more than a pixel a point.
        const qreal ratio = target->devicePixelRatio();
        const qreal scale = filter.kind == LayerFilter::Kind::blur && filter.radius >= 1 ? std::min<qreal>(ratio, 1) : ratio;
        const QSize pixels(int(std::ceil(target->width() / ratio * scale)), int(std::ceil(target->height() / ratio * scale)));
        layer->image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        layer->image.setDevicePixelRatio(scale);
        layer->image.fill(Qt::transparent);
        layer->painter.begin(&layer->image);
        layer->painter.setRenderHints(outer.renderHints());
        layer->painter.setTransform(outer.transform());
        layer->toPixels = outer.combinedTransform() * QTransform::fromScale(scale, scale);
        layer->own = true;
    }
    m_layers.push_back(std::move(layer));
}

void QPainterPaintContext::endLayer()
{
    if (m_layers.empty())
        return;
    flush();
    std::unique_ptr<Layer> layer = std::move(m_layers.back());
    m_layers.pop_back();
    if (!layer->own)
        return;
    layer->painter.end();
    if (layer->drawn.isEmpty())
        return;
    const qreal scale = layer->image.devicePixelRatio();
    // What the filter can reach beyond what was drawn.
    int reach = 0;
    if (layer->filter.kind == LayerFilter::Kind::blur)
        reach = int(std::ceil(3 * std::max(layer->filter.radius, 0.0) * scale)) + 2;
    else if (layer->filter.kind == LayerFilter::Kind::refraction)
        reach = int(std::ceil(std::max(layer->filter.refraction.maxOffset.width(), layer->filter.refraction.maxOffset.height())
                              * scale)) + 2;
    const QRect area = layer->drawn.adjusted(-reach, -reach, reach, reach) & layer->image.rect();
    QImage part = layer->image.copy(area);
    switch (layer->filter.kind) {
    case LayerFilter::Kind::blur: {
        // The radius is in the points drawn, whatever the transform made of them.
        const double pixelsPerPoint = std::sqrt(std::abs(layer->toPixels.determinant()));
        part.setDevicePixelRatio(pixelsPerPoint > 0 && std::isfinite(pixelsPerPoint) ? pixelsPerPoint : scale);
        Tessaline::Raster::blur(part, layer->filter.radius);
        break;
    }
    case LayerFilter::Kind::refraction:
        refractImage(part, layer->filter.refraction, layer->toPixels * QTransform::fromTranslate(-area.left(), -area.top()));
        break;
    case LayerFilter::Kind::none:
        break;
    }
    part.setDevicePixelRatio(scale);
    QPainter &outer = current();
    outer.save();
    outer.resetTransform();
    outer.setRenderHint(QPainter::SmoothPixmapTransform);
    outer.drawImage(QRectF(QPointF(area.topLeft()) / scale, QSizeF(area.size()) / scale), part);
    outer.restore();
    // The outer layer (if any) now holds what this one drew.
    for (auto outerLayer = m_layers.rbegin(); outerLayer != m_layers.rend(); ++outerLayer) {
        if ((*outerLayer)->own) {
            const qreal outerScale = (*outerLayer)->image.devicePixelRatio();
            const QRectF logical(QPointF(area.topLeft()) / scale, QSizeF(area.size()) / scale);
            (*outerLayer)->drawn |= QRectF(logical.topLeft() * outerScale, logical.size() * outerScale).toAlignedRect()
                                    & (*outerLayer)->image.rect();
            break;
        }
    }
}

namespace {

struct Sample
{
    double a = 0, r = 0, g = 0, b = 0;
};

// Bilinear sample of a premultiplied image, edges held.
Sample sampleAt(const QImage &image, double x, double y)
{
    const int w = image.width(), h = image.height();
    x = std::clamp(x, 0.0, double(w - 1));
    y = std::clamp(y, 0.0, double(h - 1));
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
    const double fx = x - x0, fy = y - y0;
    const auto *row0 = reinterpret_cast<const quint32 *>(image.constScanLine(y0));
    const auto *row1 = reinterpret_cast<const quint32 *>(image.constScanLine(y1));
    Sample s;
    const auto add = [&s](quint32 p, double weight) {
        s.a += weight * double(p >> 24);
        s.r += weight * double((p >> 16) & 0xff);
        s.g += weight * double((p >> 8) & 0xff);
        s.b += weight * double(p & 0xff);
    };
    add(row0[x0], (1 - fx) * (1 - fy));
    add(row0[x1], fx * (1 - fy));
    add(row1[x0], (1 - fx) * fy);
    add(row1[x1], fx * fy);
    return s;
}

} // namespace

void refractImage(QImage &image, const RefractionFilter &filter, const QTransform &toPixels)
{
    if (image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const double k = std::sqrt(std::abs(toPixels.determinant()));
    const auto finite = [](double v) { return std::isfinite(v) ? v : 0.0; };
    if (!(k > 0) || !std::isfinite(k))
        return;
    const QPointF contact = toPixels.map(QPointF(finite(filter.x), finite(filter.cy)));
    const double s = filter.side < 0 ? -1 : 1;
    const double maxW = std::max(finite(filter.maxOffset.width()), 0.0) * k;
    const double maxH = std::max(finite(filter.maxOffset.height()), 0.0) * k;
    const double zone = std::max(finite(filter.zone), 1.0) * k;
    const double gap = std::max(finite(filter.gap), 0.0) * k;
    const double split = std::max(finite(filter.split), 0.0) * k;
    const double blur = std::max(finite(filter.blur), 0.0) * k;
    const double flare = std::max(finite(filter.flare), 0.0);
    // The flare's share of the vertical reach; the rest is split and blur.
    const double flareReach = std::max(maxH - split - blur - 2 * k, 0.0);
    const double pull = std::min(gap + 2 * k, std::max(maxW - split - 2 * blur, 0.0));
    const double spread = std::min(split, std::max(maxW - pull, 0.0));
    const double taps = std::min(blur, std::max(maxH - flareReach, 0.0));
    const double magnify = 0.3 * flare / (flare + 1);

    // The band: `zone` into the figure from the contact, and as far beyond
    // it (toward the edge) as a sample may move.
    const double inner = contact.x() - s * zone, outer = contact.x() + s * maxW;
    const int first = std::max(0, int(std::floor(std::min(inner, outer))));
    const int last = std::min(image.width() - 1, int(std::ceil(std::max(inner, outer))));
    if (first > last)
        return;
    const QImage source = image.copy();
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = first; x <= last; ++x) {
            const double u = s * (contact.x() - x);  // > 0 inside the figure
            double w = u >= 0 ? 1 - u / zone : (maxW > 0 ? 1 + u / maxW : 0);
            w = std::clamp(w, 0.0, 1.0);
            w = w * w * (3 - 2 * w);
            if (w <= 0)
                continue;
            // Content is drawn out toward the edge, swollen about the lens's
            // centre, split into its colours and softened.
            const double dx = std::clamp(s * pull * w, -maxW, maxW);
            const double dy = std::clamp((y - contact.y()) * magnify * w, -flareReach, flareReach);
            const double sx = x - dx, sy = y - dy;
            const double tap = taps * w;
            Sample centre, red, blue;
            for (const double oy : {-tap, 0.0, tap}) {
                const Sample c = sampleAt(source, sx, sy + oy);
                const Sample rs = sampleAt(source, sx - s * spread * w, sy + oy);
                const Sample bs = sampleAt(source, sx + s * spread * w, sy + oy);
                centre.a += c.a / 3;
                centre.g += c.g / 3;
                red.a += rs.a / 3;
                red.r += rs.r / 3;
                blue.a += bs.a / 3;
                blue.b += bs.b / 3;
            }
            const double a = std::max({centre.a, red.a, blue.a});
            const auto channel = [a](double v) { return quint32(std::lround(std::clamp(v, 0.0, a))); };
            row[x] = (quint32(std::lround(std::clamp(a, 0.0, 255.0))) << 24) | (channel(red.r) << 16)
                     | (channel(centre.g) << 8) | channel(blue.b);
        }
    }
}

} // namespace Tidemark
