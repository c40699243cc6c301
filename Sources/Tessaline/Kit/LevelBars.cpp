#include "Tessaline/Kit/LevelBars.h"

#include "Tessaline/Kit/Glass.h"
#include "Tessaline/Kit/Palette.h"
#include "Drawing/Raster.h"
#include "Tessaline/Motion/AudioLevelMonitor.h"
#include "Tessaline/Motion/NotchAnim.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace Tessaline {

LevelBarsItem::LevelBarsItem(QQuickItem *parent) : RasterItem(parent) {}

void LevelBarsItem::setLevels(AudioLevelMonitor *levels)
{
    if (m_levels == levels)
        return;
    if (m_levels)
        disconnect(m_levels, nullptr, this, nullptr);
    m_levels = levels;
    if (m_levels)
        connect(m_levels, &AudioLevelMonitor::historyChanged, this, &LevelBarsItem::retarget);
    Q_EMIT levelsChanged();
    retarget();
}

QList<double> LevelBarsItem::shownHeights() const
{
    const double progress = std::clamp((time() - m_start) / heightDuration(), 0.0, 1.0);
    QList<double> heights = m_to;
    for (qsizetype i = 0; i < heights.size() && i < m_from.size(); ++i)
        heights[i] = m_from[i] + (m_to[i] - m_from[i]) * progress;
    return heights;
}

void LevelBarsItem::retarget()
{
    const QList<double> target = targetHeights(m_levels ? m_levels->history() : QList<double>());
    if (reduceMotion() || !hasAppeared() || m_from.size() != target.size()) {
        m_from = target;
        m_start = -1e300;
    } else {
        m_from = shownHeights();
        m_start = now();
    }
    m_to = target;
    updateTimeline();
    repaint();
}

bool LevelBarsItem::wantsFrames() const
{
    return time() - m_start < heightDuration();
}

void LevelBarsItem::appeared()
{
    retarget();
}

LiveMiniBars::LiveMiniBars(QQuickItem *parent) : LevelBarsItem(parent)
{
    setImplicitSize(barCount * barWidth + (barCount - 1) * spacing, frameHeight);
}

QList<double> LiveMiniBars::barHeights(const QList<double> &history)
{
    QList<double> newest = history.mid(std::max<qsizetype>(0, history.size() - barCount));
    while (newest.size() < barCount)
        newest.prepend(0);
    QList<double> heights;
    for (double level : newest)
        heights << std::max(0.0, 3 + 10 * level);
    return heights;
}

void LiveMiniBars::paint(QPainter &painter) const
{
    const QList<double> heights = shownHeights();
    const double row = heights.size() * barWidth + (heights.size() - 1) * spacing;
    double x = (width() - row) / 2;
    for (double h : heights) {
        const QRectF bar(x, (height() - h) / 2, barWidth, h);
        if (h > 0)
            painter.fillPath(GlassStyle::capsule(bar), WaveStyle::linear(bar));
        x += barWidth + spacing;
    }
}

ListeningBars::ListeningBars(QQuickItem *parent) : LevelBarsItem(parent)
{
    setImplicitSize(rowWidth(AudioLevelMonitor::historyLength), minimumHeight + levelHeight);
}

double ListeningBars::barHeight(double level, double gain)
{
    return minimumHeight + levelHeight * std::min(level * gain, 1.0);
}

double ListeningBars::rowWidth(int bars)
{
    return bars <= 0 ? 0 : bars * barWidth + (bars - 1) * spacing;
}

void ListeningBars::styleDidChange()
{
    Q_EMIT styleChanged();
    retarget();
}

void ListeningBars::setGain(double gain)
{
    if (m_gain != gain) {
        m_gain = gain;
        styleDidChange();
    }
}

void ListeningBars::setColor(const QColor &color)
{
    if (m_color != color) {
        m_color = color;
        styleDidChange();
    }
}

void ListeningBars::setSecondaryColor(const QColor &color)
{
    if (m_secondaryColor != color) {
        m_secondaryColor = color;
        styleDidChange();
    }
}

void ListeningBars::resetSecondaryColor()
{
    setSecondaryColor(QColor());
}

void ListeningBars::setGlowColor(const QColor &color)
{
    if (m_glowColor != color) {
        m_glowColor = color;
        styleDidChange();
    }
}

void ListeningBars::setGlowRadius(double radius)
{
    if (m_glowRadius != radius) {
        m_glowRadius = radius;
        styleDidChange();
    }
}

double ListeningBars::bleed() const
{
    // Three standard deviations of the wider shadow.
    return 3 * Raster::shadowSigma(outerGlowScale * std::max(m_glowRadius, 0.0)) + 1;
}

QList<double> ListeningBars::targetHeights(const QList<double> &history) const
{
    QList<double> heights;
    for (double level : history)
        heights << std::max(0.0, barHeight(level, m_gain));
    return heights;
}

QPainterPath ListeningBars::barsPath(const QList<double> &heights) const
{
    QPainterPath bars;
    bars.setFillRule(Qt::WindingFill);
    double x = (width() - rowWidth(int(heights.size()))) / 2;
    for (double h : heights) {
        if (h > 0)
            bars.addPath(GlassStyle::capsule(QRectF(x, (height() - h) / 2, barWidth, h)));
        x += barWidth + spacing;
    }
    return bars;
}

void ListeningBars::paintBar(QPainter &painter, const QRectF &bar) const
{
    QLinearGradient fill(bar.topLeft(), bar.bottomLeft());
    fill.setStops({{0, m_color}, {1, m_secondaryColor.isValid() ? m_secondaryColor : m_color}});
    painter.fillPath(GlassStyle::capsule(bar), fill);
}

QImage ListeningBars::withGlow(const QImage &picture) const
{
    if (!(m_glowRadius > 0))
        return picture;
    // Two shadows without offset, the second cast by the first's result.
    QImage inner = Raster::shadow(picture, Palette::withOpacity(m_glowColor, innerGlowOpacity), m_glowRadius);
    {
        QPainter p(&inner);
        p.drawImage(QPointF(0, 0), picture);
    }
    QImage outer = Raster::shadow(inner, Palette::withOpacity(m_glowColor, outerGlowOpacity), outerGlowScale * m_glowRadius);
    {
        QPainter p(&outer);
        p.drawImage(QPointF(0, 0), inner);
    }
    return outer;
}

void ListeningBars::paint(QPainter &painter) const
{
    const qreal ratio = painter.device()->devicePixelRatioF();
    const double margin = bleed();
    const QList<double> heights = shownHeights();
    double x = (width() - rowWidth(int(heights.size()))) / 2;
    // Each bar carries its own glow, drawn in order along the row.
    for (double h : heights) {
        if (h > 0) {
            const QRectF bar(x, (height() - h) / 2, barWidth, h);
            const QRectF area = bar.adjusted(-margin, -margin, margin, margin);
            QImage picture = Raster::layer(area.size(), ratio);
            {
                QPainter p(&picture);
                p.setRenderHint(QPainter::Antialiasing);
                p.translate(-area.topLeft());
                paintBar(p, bar);
            }
            painter.drawImage(area.topLeft(), withGlow(picture));
        }
        x += barWidth + spacing;
    }
}

ProcessingBars::ProcessingBars(QQuickItem *parent) : ListeningBars(parent) {}

double ProcessingBars::lightWidth(double rowWidth)
{
    return std::max(0.45 * rowWidth, 30.0);
}

double ProcessingBars::lightOffset(double progress, double rowWidth)
{
    const double w = lightWidth(rowWidth);
    return -w + progress * (rowWidth + w);
}

double ProcessingBars::sweep() const
{
    return m_sweeping ? Ease::repeating(time() - m_sweepStart, sweepPeriod, false) : 0.0;
}

bool ProcessingBars::wantsFrames() const
{
    return (m_sweeping && !reduceMotion()) || ListeningBars::wantsFrames();
}

void ProcessingBars::appeared()
{
    ListeningBars::appeared();
    // Started once, when first shown, and only with motion allowed.
    if (!reduceMotion()) {
        m_sweeping = true;
        m_sweepStart = now();
        setTime(m_sweepStart);
    }
}

void ProcessingBars::paint(QPainter &painter) const
{
    const qreal ratio = painter.device()->devicePixelRatioF();
    const QRectF area = paintRect();
    const QList<double> heights = shownHeights();
    const QPainterPath bars = barsPath(heights);

    QImage row = Raster::layer(area.size(), ratio);
    {
        QPainter p(&row);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-area.topLeft());
        double x = (width() - rowWidth(int(heights.size()))) / 2;
        for (double h : heights) {
            if (h > 0)
                paintBar(p, QRectF(x, (height() - h) / 2, barWidth, h));
            x += barWidth + spacing;
        }
    }
    QImage picture = withGlow(row);

    // The travelling light, only inside the bars, added to them.
    if (m_sweeping && !reduceMotion()) {
        const double rowW = rowWidth(int(heights.size()));
        const double left = (width() - rowW) / 2 + lightOffset(sweep(), rowW);
        const QRectF band(left, 0, lightWidth(rowW), height());
        QImage light = Raster::layer(area.size(), ratio);
        {
            QPainter p(&light);
            p.setRenderHint(QPainter::Antialiasing);
            p.translate(-area.topLeft());
            QLinearGradient gradient(band.topLeft(), band.topRight());
            gradient.setStops({{0, Qt::transparent}, {0.25, glowColor()}, {0.5, color()}, {0.75, glowColor()}, {1, Qt::transparent}});
            p.setClipPath(bars);
            p.fillRect(band, gradient);
        }
        QPainter p(&picture);
        p.setCompositionMode(QPainter::CompositionMode_Plus);
        p.drawImage(QPointF(0, 0), light);
    }
    painter.drawImage(area.topLeft(), picture);
}

} // namespace Tessaline
