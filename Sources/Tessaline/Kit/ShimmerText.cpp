#include "Tessaline/Kit/ShimmerText.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace Tessaline {

ShimmerText::Light ShimmerText::light(double elapsed)
{
    const double e = std::isfinite(elapsed) ? std::max(elapsed, 0.0) : 0.0;
    const double phase = std::fmod(e, cycle) / cycle;
    const double centre = 3 * phase - 1;
    const QColor half = QColor::fromRgbF(1, 1, 1, 0.5f);
    return {centre, centre - halfBand, centre + halfBand, {{0, half}, {0.5, Qt::white}, {1, half}}};
}

ShimmerText::ShimmerText(QQuickItem *parent) : RasterItem(parent)
{
    updateImplicitSize();
}

void ShimmerText::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    Q_EMIT textChanged();
    updateImplicitSize();
    repaint();
}

void ShimmerText::setFont(const QFont &font)
{
    if (m_font == font)
        return;
    m_font = font;
    Q_EMIT textChanged();
    updateImplicitSize();
    repaint();
}

void ShimmerText::updateImplicitSize()
{
    const QFontMetricsF metrics(m_font);
    setImplicitSize(std::ceil(metrics.horizontalAdvance(m_text)), std::ceil(metrics.height()));
}

void ShimmerText::appeared()
{
    // The cycle starts when the text is created; a new text keeps it.
    m_start = now();
    setTime(m_start);
}

void ShimmerText::paint(QPainter &painter) const
{
    if (m_text.isEmpty())
        return;
    const QRectF bounds(0, 0, width(), height());
    QBrush fill;
    if (reduceMotion()) {
        fill = QColor::fromRgbF(1, 1, 1, 0.9f);
    } else {
        const Light l = light(elapsed());
        QLinearGradient gradient(QPointF(bounds.left() + l.start * bounds.width(), 0),
                                 QPointF(bounds.left() + l.end * bounds.width(), 0));
        gradient.setStops(l.stops);
        gradient.setSpread(QGradient::PadSpread);
        fill = gradient;
    }
    painter.setFont(m_font);
    painter.setPen(QPen(fill, 0));
    painter.drawText(bounds, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_text);
}

} // namespace Tessaline
