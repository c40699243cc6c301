#include "Tessaline/Features/Proactive/ProactiveCardStyle.h"

#include "Tessaline/Kit/NotchSurface.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace Tessaline {

ProactiveCardStyle::Shades ProactiveCardStyle::shades(ProactiveAccent accent)
{
    if (accent == ProactiveAccent::yellow)
        return {QColor::fromRgbF(0.12f, 0.085f, 0.0f), QColor::fromRgbF(0.55f, 0.40f, 0.02f),
                QColor::fromRgbF(0.90f, 0.70f, 0.10f), QColor::fromRgbF(1.00f, 0.86f, 0.30f)};
    return {QColor::fromRgbF(0.01f, 0.08f, 0.13f), QColor::fromRgbF(0.04f, 0.30f, 0.48f),
            QColor::fromRgbF(0.16f, 0.60f, 0.88f), QColor::fromRgbF(0.42f, 0.80f, 1.00f)};
}

QColor ProactiveCardStyle::glowColor(ProactiveAccent accent)
{
    return NotchSurface::glowColor(accent);
}

QColor ProactiveCardStyle::closeFill(bool hovered)
{
    return QColor::fromRgbF(1, 1, 1, hovered ? 0.2f : 0.12f);
}

double ProactiveCardStyle::closeScale(bool pressed, bool reduceMotion)
{
    return pressed && !reduceMotion ? 0.9 : 1.0;
}

ProactiveCardBackdropPainter::ProactiveCardBackdropPainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    connect(this, &ProactiveCardBackdropPainter::changed, this, [this] { update(); });
}

void ProactiveCardBackdropPainter::setAccent(ProactiveAccent accent)
{
    if (m_accent == accent)
        return;
    // The fade to the new accent starts from what is on screen.
    m_from = shownShades();
    m_accent = accent;
    m_blend = 0;
    Q_EMIT changed();
}

void ProactiveCardBackdropPainter::setAccentBlend(double blend)
{
    blend = std::clamp(blend, 0.0, 1.0);
    if (m_blend == blend)
        return;
    m_blend = blend;
    Q_EMIT changed();
}

namespace {

QColor mix(const QColor &from, const QColor &to, double t)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t),
                            float(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
}

} // namespace

ProactiveCardStyle::Shades ProactiveCardBackdropPainter::shownShades() const
{
    const ProactiveCardStyle::Shades to = ProactiveCardStyle::shades(m_accent);
    if (m_blend >= 1)
        return to;
    return {mix(m_from.deep, to.deep, m_blend), mix(m_from.mid, to.mid, m_blend), mix(m_from.bright, to.bright, m_blend),
            mix(m_from.glow, to.glow, m_blend)};
}

void ProactiveCardBackdropPainter::setRise(double rise)
{
    if (m_rise == rise)
        return;
    m_rise = rise;
    Q_EMIT changed();
}

void ProactiveCardBackdropPainter::setTime(double time)
{
    if (m_time == time)
        return;
    m_time = time;
    Q_EMIT changed();
}

double ProactiveCardBackdropPainter::pulse(double t)
{
    return (std::sin(0.65 * t) + 1) / 2;
}

double ProactiveCardBackdropPainter::sway(double t)
{
    return std::sin(0.42 * t);
}

double ProactiveCardBackdropPainter::drift(double t)
{
    return std::sin(0.27 * t + 1.3);
}

namespace {

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// An elliptical glow over the rectangle: centred at the unit point, its
// radius the fraction of the rectangle's width and height.
void glow(QPainter &painter, const QRectF &rect, QPointF unitCentre, double radius, const QColor &color)
{
    if (radius <= 0)
        return;
    painter.save();
    painter.translate(rect.left() + unitCentre.x() * rect.width(), rect.top() + unitCentre.y() * rect.height());
    painter.scale(rect.width(), rect.height());
    QRadialGradient gradient(QPointF(0, 0), radius);
    gradient.setColorAt(0, color);
    gradient.setColorAt(1, withAlpha(color, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    const double left = -unitCentre.x();
    const double top = -unitCentre.y();
    painter.drawRect(QRectF(left, top, 1, 1));
    painter.restore();
}

} // namespace

void ProactiveCardBackdropPainter::paint(QPainter *painter)
{
    const double H = height();
    const double t = m_time;
    const double a = pulse(t);
    const double b = sway(t);
    const double c = drift(t);
    const ProactiveCardStyle::Shades shade = shownShades();
    painter->setOpacity(0.35 + 0.65 * m_rise);
    const QRectF rect(0, (1 - m_rise) * H * 0.55, width(), H);

    QLinearGradient base(rect.topLeft(), rect.bottomLeft());
    base.setColorAt(0, Qt::black);
    base.setColorAt(0.36, Qt::black);
    base.setColorAt(0.6 - 0.05 * a, shade.deep);
    base.setColorAt(0.84 - 0.06 * a, shade.mid);
    base.setColorAt(1, shade.bright);
    painter->fillRect(rect, base);

    glow(*painter, rect, QPointF(0.5 + 0.2 * b, 1.0), 0.56 + 0.1 * a, withAlpha(shade.glow, 0.24 + 0.14 * a));
    painter->setCompositionMode(QPainter::CompositionMode_Plus);
    glow(*painter, rect, QPointF(0.5 - 0.3 * c, 1.05), 0.42, withAlpha(shade.glow, 0.16));
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

WeekAheadMotion WeekAheadStyle::transition(const QString &part, bool entering, bool forward, bool reduceMotion)
{
    WeekAheadMotion motion;
    if (reduceMotion)
        return motion;
    if (part == QLatin1String("steps")) {
        if (entering)
            motion.offset = 6;
        else {
            motion.blur = 10;
            motion.scale = 0.97;
        }
    } else if (part == QLatin1String("ready")) {
        if (entering) {
            motion.blur = 12;
            motion.offset = 10;
            motion.scale = 0.96;
        } else {
            motion.blur = 8;
        }
    } else if (part == QLatin1String("title")) {
        motion.blur = 6;
        motion.offset = entering ? 8 : -8;
    } else if (part == QLatin1String("page")) {
        motion.blur = 6;
        // Forward: in from the trailing edge, out over the leading one.
        motion.across = (entering == forward) ? 1 : -1;
    }
    return motion;
}

double WeekAheadStyle::indicatorScale(const QString &state)
{
    if (state == QLatin1String("working"))
        return 0.4;
    if (state == QLatin1String("done"))
        return 0.2;
    return 0.00001;
}

double WeekAheadStyle::labelOpacity(const QString &state)
{
    if (state == QLatin1String("working"))
        return 1.0;
    if (state == QLatin1String("done"))
        return 0.8;
    return 0.4;
}

double WeekAheadStyle::labelScale(const QString &state, bool reduceMotion)
{
    return state == QLatin1String("working") && !reduceMotion ? 1.04 : 1.0;
}

double WeekAheadStyle::rowShift(bool hovered, bool reduceMotion)
{
    return hovered && !reduceMotion ? 3 : 0;
}

double WeekAheadStyle::rowHighlight(bool hovered, bool enabled)
{
    return hovered && enabled ? 0.07 : 0;
}

double WeekAheadStyle::rowScale(bool pressed, bool reduceMotion)
{
    return pressed && !reduceMotion ? 0.98 : 1.0;
}

double WeekAheadStyle::rowOpacity(bool pressed)
{
    return pressed ? 0.8 : 1.0;
}

double WeekAheadStyle::pillScale(bool pressed, bool hovered, bool reduceMotion)
{
    if (reduceMotion)
        return 1.0;
    if (pressed)
        return 0.94;
    return hovered ? 1.04 : 1.0;
}

double WeekAheadStyle::dotX(int index, int current)
{
    double x = 0;
    for (int i = 0; i < index; ++i)
        x += dotWidth(i, current) + 6;
    return x;
}

} // namespace Tessaline
