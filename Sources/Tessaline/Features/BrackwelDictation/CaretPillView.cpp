#include "Tessaline/Features/BrackwelDictation/CaretPillView.h"

#include "Drawing/Raster.h"
#include "Tessaline/Kit/Fonts.h"
#include "Tessaline/Kit/Glass.h"

#include <QLinearGradient>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <cmath>

namespace Tessaline {

namespace {

constexpr double textWidthLimit = CaretPillView::maximumWidth - 2 * CaretPillView::horizontalPadding;

std::vector<CaretPillView::Line> wrapped(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    std::vector<CaretPillView::Line> lines;
    double y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(textWidthLimit);
        line.setPosition(QPointF(0, y));
        lines.push_back(
            {text.mid(line.textStart(), line.textLength()), y, y + line.ascent(), line.naturalTextWidth(), line.height()});
        y += line.height();
    }
    layout.endLayout();
    return lines;
}

QColor white(double opacity)
{
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}

} // namespace

CaretPillView::CaretPillView(QQuickItem *parent) : RasterItem(parent)
{
    m_layout = layout(m_text);
    setImplicitSize(m_layout.pillSize.width(), m_layout.pillSize.height());
}

QFont CaretPillView::font()
{
    return Fonts::font(Fonts::roundedFamily(), fontPixels, QFont::Medium);
}

CaretPillView::Layout CaretPillView::layout(const QString &text)
{
    Layout result;
    result.placeholder = text.trimmed().isEmpty();
    result.shown = result.placeholder ? placeholder : text;
    const QFont pillFont = font();
    result.lines = wrapped(result.shown, pillFont);
    if (result.lines.size() > std::size_t(lineLimit)) {
        // Cut the head, a character at a time, until the rest after an
        // ellipsis fits: the newest words stay in view.
        std::vector<qsizetype> starts;
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, result.shown);
        for (qsizetype at = 0; at >= 0; at = characters.toNextBoundary())
            starts.push_back(at);
        std::size_t low = 0;
        std::size_t high = starts.size() - 1;
        while (low < high) {
            const std::size_t middle = (low + high) / 2;
            if (wrapped(QStringLiteral("…") + result.shown.sliced(starts[middle]), pillFont).size()
                <= std::size_t(lineLimit))
                high = middle;
            else
                low = middle + 1;
        }
        result.shown = QStringLiteral("…") + result.shown.sliced(starts[low]);
        result.lines = wrapped(result.shown, pillFont);
    }
    double textWidth = 0;
    for (const Line &line : result.lines)
        textWidth = std::max(textWidth, line.width);
    const double textHeight = result.lines.empty() ? QFontMetricsF(pillFont).height()
                                                   : result.lines.back().top + result.lines.back().height;
    result.pillSize = QSizeF(std::min(maximumWidth, std::ceil(textWidth) + 2 * horizontalPadding),
                             std::ceil(textHeight) + 2 * verticalPadding);
    return result;
}

double CaretPillView::bandWidth(double width)
{
    return std::max(bandShare * width, minimumBandWidth);
}

double CaretPillView::bandOffset(double width, double elapsed, bool reduceMotion)
{
    const double band = bandWidth(width);
    if (reduceMotion || !std::isfinite(elapsed))
        return -band;
    const double phase = std::fmod(std::max(elapsed, 0.0), shimmerPeriod) / shimmerPeriod;
    return -band + phase * (width + band);
}

double CaretPillView::windowMargin()
{
    // Three standard deviations of the shadow, and its offset.
    return std::ceil(3 * Raster::shadowSigma(shadowRadius) + shadowOffsetY);
}

void CaretPillView::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    m_layout = layout(text);
    setImplicitSize(m_layout.pillSize.width(), m_layout.pillSize.height());
    Q_EMIT textChanged();
    repaint();
}

void CaretPillView::setWorking(bool working)
{
    if (m_working == working)
        return;
    m_working = working;
    m_sweepStart = now();
    Q_EMIT workingChanged();
    updateTimeline();
    repaint();
}

void CaretPillView::reduceMotionDidChange()
{
    m_sweepStart = now();
    updateTimeline();
    repaint();
}

void CaretPillView::paint(QPainter &painter) const
{
    const QRectF bounds(0, 0, width(), height());
    const QPainterPath capsule = GlassStyle::capsule(bounds);

    // The shadow, below the pill.
    const qreal ratio = painter.device()->devicePixelRatioF();
    const QRectF area = paintRect();
    QImage shape = Raster::layer(area.size(), ratio);
    {
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-area.topLeft() + QPointF(0, shadowOffsetY));
        p.fillPath(capsule, Qt::black);
    }
    painter.drawImage(area.topLeft(), Raster::shadow(shape, QColor::fromRgbF(0, 0, 0, float(shadowOpacity)), shadowRadius));

    // The material, darkened.
    painter.fillPath(capsule, GlassStyle::ultraThinMaterial());
    painter.fillPath(capsule, QColor::fromRgbF(0, 0, 0, float(fillOpacity)));

    painter.save();
    painter.setClipPath(capsule, Qt::IntersectClip);
    painter.setFont(font());
    painter.setPen(white(m_layout.placeholder ? placeholderOpacity : 1.0));
    for (const Line &line : m_layout.lines)
        painter.drawText(QPointF(horizontalPadding, verticalPadding + line.baseline), line.text);

    // The rim: one point inside the edge, bright at the top.
    QLinearGradient rim(bounds.topLeft(), bounds.bottomLeft());
    rim.setStops({{0, white(rimTopOpacity)}, {1, white(rimBottomOpacity)}});
    painter.strokePath(capsule, QPen(QBrush(rim), 2));

    // The shimmer, added to the light of what lies under it.
    if (m_working && !reduceMotion()) {
        const double band = bandWidth(width());
        const double x = bandOffset(width(), now() - m_sweepStart, false);
        QLinearGradient light(QPointF(x, 0), QPointF(x + band, 0));
        light.setStops({{0, white(0)}, {0.5, white(bandOpacity)}, {1, white(0)}});
        painter.setCompositionMode(QPainter::CompositionMode_Plus);
        painter.fillRect(QRectF(x, 0, band, height()), light);
    }
    painter.restore();
}

} // namespace Tessaline
