#include "Tessaline/Features/ScreenAwareness/PointerTrail.h"

#include "Drawing/Raster.h"
#include "Platform/DisplayProbe.h"
#include "Tessaline/Features/ScreenAwareness/OverlayWindow.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace Tessaline {

namespace {

double distance(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}


constexpr double lineWidth = 3;
constexpr double headDiameter = 3;

} // namespace

PointerTrailView::PointerTrailView(QRectF screenFrame, QQuickItem *parent)
    : RasterItem(parent), m_screenFrame(screenFrame)
{
    setLive(false);
}

QList<QPointF> PointerTrailView::trailPoints(const QList<PointerSample> &samples, double now, QPointF origin)
{
    QList<QPointF> points;
    for (const PointerSample &sample : samples) {
        if (now - sample.time > visibleAge)
            continue;
        const QPointF point = sample.point - origin;
        if (!points.isEmpty() && distance(point, points.last()) < mergeDistance)
            points.last() = point;
        else
            points << point;
    }
    return points;
}

QList<PointerTrailView::CurvePoint> PointerTrailView::smoothed(const QList<QPointF> &points)
{
    QList<QPointF> curve;
    if (points.isEmpty())
        return {};
    curve << points.first();
    for (qsizetype i = 0; i + 1 < points.size(); ++i) {
        const QPointF p1 = points[i];
        const QPointF p2 = points[i + 1];
        const QPointF p0 = i > 0 ? points[i - 1] : p1;
        const QPointF p3 = i + 2 < points.size() ? points[i + 2] : p2;
        const QPointF c1 = p1 + (p2 - p0) / 6;
        const QPointF c2 = p2 - (p3 - p1) / 6;
        const int steps = std::max(2, int(std::floor(distance(p1, p2) / 2)));
        for (int k = 1; k <= steps; ++k) {
            const double s = double(k) / steps;
            const double u = 1 - s;
            curve << u * u * u * p1 + 3 * u * u * s * c1 + 3 * u * s * s * c2 + s * s * s * p2;
        }
    }
    QList<double> along{0};
    for (qsizetype i = 1; i < curve.size(); ++i)
        along << along.last() + distance(curve[i - 1], curve[i]);
    const double total = std::max(along.last(), 0.001);
    QList<CurvePoint> result;
    for (qsizetype i = 0; i < curve.size(); ++i)
        result << CurvePoint{curve[i], along[i] / total};
    return result;
}

QColor PointerTrailView::segmentColor(double t, double a)
{
    const double green = t <= 0.5 ? 0.525 + (0.682 - 0.525) * (t / 0.5) : 0.682 + (1.0 - 0.682) * ((t - 0.5) / 0.5);
    const double alpha = a * t * t * (3 - 2 * t);
    return QColor::fromRgbF(0, float(green), 1, float(std::clamp(alpha, 0.0, 1.0)));
}

void PointerTrailView::update(const QList<PointerSample> &samples, double now, double fade)
{
    m_fade = std::clamp(fade, 0.0, 1.0);
    m_points = trailPoints(samples, now, m_screenFrame.topLeft());
    QRectF bounds;
    for (const QPointF &point : std::as_const(m_points))
        bounds = bounds.isNull() ? QRectF(point, QSizeF(0.0001, 0.0001)) : bounds.united(QRectF(point, QSizeF(0.0001, 0.0001)));
    if (!m_points.isEmpty())
        bounds.adjust(-glowMargin, -glowMargin, glowMargin, glowMargin);
    m_drawnBounds = bounds;
    // The item covers what is drawn now; what it covered before is cleared
    // with it.
    if (bounds.isNull()) {
        setSize(QSizeF(0, 0));
    } else {
        setPosition(bounds.topLeft());
        setSize(bounds.size());
    }
    repaint();
}

void PointerTrailView::paint(QPainter &painter) const
{
    if (m_points.size() < 2 || m_fade >= 1)
        return;
    const QList<CurvePoint> curve = smoothed(m_points);
    const double a = 1 - m_fade;
    const QPointF offset = -position();
    const qreal ratio = painter.device()->devicePixelRatioF();
    const auto drawTrail = [&](QPainter &p) {
        p.setRenderHint(QPainter::Antialiasing);
        for (qsizetype i = 1; i < curve.size(); ++i) {
            const QColor color = segmentColor(curve[i].t, a);
            if (color.alphaF() <= 0.01)
                continue;
            p.setPen(QPen(color, lineWidth, Qt::SolidLine, Qt::FlatCap));
            p.drawLine(curve[i - 1].point + offset, curve[i].point + offset);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(0, 1, 1, float(a)));
        p.drawEllipse(curve.last().point + offset, headDiameter / 2, headDiameter / 2);
    };
    struct Pass
    {
        double blur;
        QColor shadow;
    };
    const Pass passes[] = {
        {18, QColor::fromRgbF(0, 1, 1, float(0.3 * a))},
        {12, QColor::fromRgbF(0, 0.682f, 1, float(0.5 * a))},
        {5, QColor::fromRgbF(0, 0.682f, 1, float(0.85 * a))},
    };
    const QSizeF size(width(), height());
    for (const Pass &pass : passes) {
        QImage layer = Raster::layer(size, ratio);
        {
            QPainter p(&layer);
            drawTrail(p);
        }
        painter.drawImage(QPointF(), Raster::shadow(layer, pass.shadow, pass.blur));
        painter.drawImage(QPointF(), layer);
    }
}

struct PointerTrail::Overlay
{
    std::unique_ptr<OverlayWindow> window;
    QPointer<PointerTrailView> view;
};

PointerTrail::PointerTrail(Services services, QObject *parent) : QObject(parent), m_services(std::move(services)) {}

PointerTrail::~PointerTrail()
{
    cancel();
}

double PointerTrail::now() const
{
    return toSeconds(m_services.clock.continuousNow());
}

std::vector<OverlayWindow *> PointerTrail::windows() const
{
    std::vector<OverlayWindow *> list;
    for (const auto &overlay : m_overlays)
        list.push_back(overlay->window.get());
    return list;
}

std::vector<PointerTrailView *> PointerTrail::views() const
{
    std::vector<PointerTrailView *> list;
    for (const auto &overlay : m_overlays)
        list.push_back(overlay->view.data());
    return list;
}

void PointerTrail::record()
{
    m_samples << PointerSample{m_services.pointer ? m_services.pointer() : QPointF(), now()};
    if (m_samples.size() > sampleLimit)
        m_samples.remove(0, m_samples.size() - sampleLimit);
}

void PointerTrail::begin()
{
    cancel();
    record();
    for (const Platform::DisplayInfo &display : m_services.displays.displays()) {
        auto overlay = std::make_unique<Overlay>();
        overlay->window = std::make_unique<OverlayWindow>(m_services.desktop, display.geometry);
        overlay->view = new PointerTrailView(QRectF(display.geometry), overlay->window->contentItem());
        overlay->window->present();
        m_overlays.push_back(std::move(overlay));
    }
    if (!m_overlays.empty() && onWindowsShown)
        onWindowsShown();
    m_ticking = true;
    scheduleTick();
}

void PointerTrail::scheduleTick()
{
    m_tick = m_services.clock.schedule(tickInterval, this, [this] {
        tick();
        if (m_ticking)
            scheduleTick();
    });
}

void PointerTrail::tick()
{
    const double t = now();
    if (!m_fadeStarted) {
        record();
    } else if (t - *m_fadeStarted >= fadeDuration) {
        cancel();
        return;
    }
    const double fade = m_fadeStarted ? (t - *m_fadeStarted) / fadeDuration : 0;
    for (const auto &overlay : m_overlays)
        if (overlay->view)
            overlay->view->update(m_samples, t, fade);
}

std::optional<PointerGesture> PointerTrail::finish()
{
    if (!m_ticking || m_fadeStarted)
        return std::nullopt;
    record();
    std::optional<PointerGesture> gesture = PointerGesture::analyze(m_samples);
    m_fadeStarted = now();
    return gesture;
}

void PointerTrail::cancel()
{
    m_ticking = false;
    m_tick.cancel();
    for (const auto &overlay : m_overlays)
        overlay->window->hide();
    m_overlays.clear();
    m_samples.clear();
    m_fadeStarted.reset();
}

} // namespace Tessaline
