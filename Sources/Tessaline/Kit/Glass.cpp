#include "Tessaline/Kit/Glass.h"

#include "Tessaline/Kit/Palette.h"
#include "Tessaline/Motion/NotchAnim.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace Tessaline {

namespace {

QColor white(double opacity)
{
    return QColor::fromRgbF(1, 1, 1, float(std::clamp(opacity, 0.0, 1.0)));
}

// Strokes `shape` inside its own edge: a stroke of `width` centred on the
// edge, clipped to the shape, shows `width` / 2 … the inner half is doubled.
void innerStroke(QPainter &painter, const QPainterPath &shape, double width, const QBrush &brush)
{
    painter.save();
    painter.setClipPath(shape, Qt::IntersectClip);
    painter.strokePath(shape, QPen(brush, 2 * width));
    painter.restore();
}

} // namespace

GlassStyle::GlassStyle(QObject *parent) : QObject(parent) {}

QColor GlassStyle::lightMaterial()
{
    static const QColor color = QColor::fromRgbF(0.97f, 0.98f, 0.99f, 0.9f);
    return color;
}

QGradientStops GlassStyle::lightRimStops()
{
    return {{0, QColor::fromRgbF(0.04f, 0.06f, 0.11f, 0.16f)}, {1, QColor::fromRgbF(0.04f, 0.06f, 0.11f, 0.10f)}};
}

QColor GlassStyle::ultraThinMaterial()
{
    static const QColor color = QColor::fromRgbF(0.11f, 0.11f, 0.12f, 0.78f);
    return color;
}

bool GlassStyle::circleContains(double size, const QPointF &point)
{
    const double radius = size / 2;
    return std::hypot(point.x() - radius, point.y() - radius) <= radius;
}

QPainterPath GlassStyle::continuousRoundedRect(const QRectF &rect, double radius)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    if (!(rect.width() > 0) || !(rect.height() > 0))
        return path;
    radius = std::max(radius, 0.0);
    const double halfSide = std::min(rect.width(), rect.height()) / 2;
    // A continuous corner reaches 1.28 r along each edge with its Bézier
    // handles close to the corner; where that does not fit the corner falls
    // back to the circular one (a capsule's ends).
    double reach = 1.28 * radius;
    double handle = 0.277;
    if (reach > halfSide) {
        reach = std::min(radius, halfSide);
        handle = 0.4477;
    }
    if (reach <= 0) {
        path.addRect(rect);
        return path;
    }
    const double l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
    const double c = reach * handle;
    path.moveTo(l + reach, t);
    path.lineTo(r - reach, t);
    path.cubicTo(r - c, t, r, t + c, r, t + reach);
    path.lineTo(r, b - reach);
    path.cubicTo(r, b - c, r - c, b, r - reach, b);
    path.lineTo(l + reach, b);
    path.cubicTo(l + c, b, l, b - c, l, b - reach);
    path.lineTo(l, t + reach);
    path.cubicTo(l, t + c, l + c, t, l + reach, t);
    path.closeSubpath();
    return path;
}

QString GlassStyle::svgPath(const QPainterPath &path)
{
    const auto number = [](double value) { return QString::number(value, 'g', 10); };
    QStringList parts;
    bool open = false;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        switch (element.type) {
        case QPainterPath::MoveToElement:
            if (open)
                parts << QStringLiteral("Z");
            parts << QStringLiteral("M %1 %2").arg(number(element.x), number(element.y));
            open = true;
            break;
        case QPainterPath::LineToElement:
            parts << QStringLiteral("L %1 %2").arg(number(element.x), number(element.y));
            break;
        case QPainterPath::CurveToElement: {
            const QPainterPath::Element second = path.elementAt(i + 1);
            const QPainterPath::Element end = path.elementAt(i + 2);
            parts << QStringLiteral("C %1 %2 %3 %4 %5 %6")
                         .arg(number(element.x), number(element.y), number(second.x), number(second.y),
                              number(end.x), number(end.y));
            i += 2;
            break;
        }
        case QPainterPath::CurveToDataElement: break;
        }
    }
    if (open)
        parts << QStringLiteral("Z");
    return parts.join(QLatin1Char(' '));
}

QString GlassStyle::continuousRectPath(double width, double height, double radius, double inset)
{
    const QRectF frame = QRectF(0, 0, width, height).adjusted(inset, inset, -inset, -inset);
    if (frame.isEmpty())
        return {};
    return svgPath(continuousRoundedRect(frame, std::max(radius - inset, 0.0)));
}

QPainterPath GlassStyle::capsule(const QRectF &rect)
{
    return continuousRoundedRect(rect, std::min(rect.width(), rect.height()) / 2);
}

ContinuousRectangle::ContinuousRectangle(QQuickItem *parent) : RasterItem(parent) {}

void ContinuousRectangle::setRadius(double radius)
{
    if (m_radius == radius)
        return;
    m_radius = radius;
    Q_EMIT shapeChanged();
    repaint();
}

void ContinuousRectangle::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    Q_EMIT shapeChanged();
    repaint();
}

void ContinuousRectangle::paint(QPainter &painter) const
{
    painter.fillPath(GlassStyle::continuousRoundedRect(QRectF(0, 0, width(), height()), m_radius), m_color);
}

GlassPlate::GlassPlate(QQuickItem *parent) : RasterItem(parent) {}

void GlassPlate::setCornerRadius(double radius)
{
    if (m_cornerRadius == radius)
        return;
    m_cornerRadius = radius;
    Q_EMIT plateChanged();
    repaint();
}

void GlassPlate::setTint(double tint)
{
    if (m_tint == tint)
        return;
    m_tint = tint;
    Q_EMIT plateChanged();
    repaint();
}

void GlassPlate::setPart(Part part)
{
    if (m_part == part)
        return;
    m_part = part;
    Q_EMIT plateChanged();
    repaint();
}

void GlassPlate::setMaterial(Material material)
{
    if (m_material == material)
        return;
    m_material = material;
    Q_EMIT plateChanged();
    repaint();
}

void GlassPlate::paint(QPainter &painter) const
{
    const QRectF bounds(0, 0, width(), height());
    const QPainterPath shape = GlassStyle::continuousRoundedRect(bounds, m_cornerRadius);
    const bool light = m_material == Material::light;
    if (m_part == Part::background) {
        painter.fillPath(shape, light ? GlassStyle::lightMaterial() : GlassStyle::ultraThinMaterial());
        if (m_tint > 0)
            painter.fillPath(shape, white(m_tint));
        return;
    }
    QLinearGradient edge(bounds.topLeft(), bounds.bottomLeft());
    if (light)
        edge.setStops(GlassStyle::lightRimStops());
    else
        edge.setStops({{0, white(0.5)}, {1, white(0.08)}});
    innerStroke(painter, shape, 1, edge);
}

NotchGlassPlate::Glow NotchGlassPlate::glow(double width, double height, double drift)
{
    const double wg = std::max(width, 60.0);
    const double x = wg * (-0.43 + (0.48 + 0.43) * drift);
    return {QRectF(x, height * -0.57, wg * 0.92, std::max(height * 2.2, 56.0)), wg * 0.54};
}

QGradientStops NotchGlassPlate::glowStops(bool prominent, const QColor &tint)
{
    return {{0, Palette::withOpacity(tint, prominent ? 0.19 : 0.10)},
            {0.5, white(prominent ? 0.06 : 0.035)},
            {1, Qt::transparent}};
}

QGradientStops NotchGlassPlate::rimStops(bool prominent)
{
    return {{0, white(prominent ? 0.34 : 0.25)}, {0.5, white(0.05)}, {1, white(0.12)}};
}

QGradientStops NotchGlassPlate::washStops(const QColor &tint)
{
    return {{0, Palette::withOpacity(tint, 0.46)}, {0.5, Palette::withOpacity(tint, 0.83)}, {1, white(0.18)}};
}

NotchGlassPlate::NotchGlassPlate(QQuickItem *parent) : RasterItem(parent) {}

void NotchGlassPlate::setProminent(bool prominent)
{
    if (m_prominent == prominent)
        return;
    m_prominent = prominent;
    Q_EMIT plateChanged();
    repaint();
}

void NotchGlassPlate::setTint(const QColor &tint)
{
    if (m_tint == tint)
        return;
    m_tint = tint;
    Q_EMIT plateChanged();
    repaint();
}

void NotchGlassPlate::setPart(Part part)
{
    if (m_part == part)
        return;
    m_part = part;
    Q_EMIT plateChanged();
    updateTimeline();
    repaint();
}

void NotchGlassPlate::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hoverFrom = hoverWash();
    m_hoverStart = reduceMotion() ? -1e300 : now();
    m_hovered = hovered;
    Q_EMIT hoveredChanged();
    Q_EMIT plateChanged();
    updateTimeline();
    repaint();
}

double NotchGlassPlate::drift() const
{
    return m_glowDrifted ? Ease::repeating(time() - m_driftStart, driftPeriod, true) : 0.0;
}

double NotchGlassPlate::hoverWash() const
{
    const double target = m_hovered ? 1.0 : 0.0;
    const double progress = std::clamp((time() - m_hoverStart) / (GlassStyle::hoverDuration() / 1000.0), 0.0, 1.0);
    return m_hoverFrom + (target - m_hoverFrom) * Ease::inOut(progress);
}

bool NotchGlassPlate::wantsFrames() const
{
    if (m_part != Part::front)
        return false;
    return m_glowDrifted || (time() - m_hoverStart) < GlassStyle::hoverDuration() / 1000.0;
}

void NotchGlassPlate::restartDrift()
{
    // Shown, or reduce motion changed: drift unless motion is reduced; at
    // rest (x = −0.43 Wg) at once otherwise.
    m_glowDrifted = !reduceMotion();
    m_driftStart = now();
    setTime(m_driftStart);
    updateTimeline();
    repaint();
}

void NotchGlassPlate::appeared()
{
    restartDrift();
}

void NotchGlassPlate::reduceMotionDidChange()
{
    if (hasAppeared())
        restartDrift();
}

void NotchGlassPlate::timeAdvanced()
{
    repaint();
}

void NotchGlassPlate::paint(QPainter &painter) const
{
    const QRectF bounds(0, 0, width(), height());
    const QPainterPath shape = GlassStyle::capsule(bounds);
    if (m_part == Part::back) {
        painter.fillPath(shape, GlassStyle::ultraThinMaterial());
        if (const double opacity = washOpacity(m_prominent); opacity > 0) {
            QLinearGradient wash(bounds.topLeft(), bounds.bottomRight());
            wash.setStops(washStops(m_tint));
            painter.setOpacity(opacity);
            painter.fillPath(shape, wash);
            painter.setOpacity(1);
        }
        return;
    }
    // Drifting glow, clipped to the capsule.
    const Glow g = glow(width(), height(), drift());
    painter.save();
    painter.setClipPath(shape);
    QRadialGradient light(g.frame.center(), g.endRadius);
    light.setStops(glowStops(m_prominent, m_tint));
    QPainterPath ellipse;
    ellipse.addEllipse(g.frame);
    painter.fillPath(ellipse, light);
    painter.restore();
    // Rim.
    QLinearGradient rim(bounds.topLeft(), bounds.bottomRight());
    rim.setStops(rimStops(m_prominent));
    innerStroke(painter, shape, 0.7, rim);
    // Hover wash.
    if (const double wash = hoverWash(); wash > 0)
        painter.fillPath(shape, white(hoverWashOpacity * wash));
}

} // namespace Tessaline
