#include "Tessaline/Features/Media/MediaVisuals.h"

#include "Tessaline/Features/Media/ArtworkColor.h"
#include "Tessaline/Kit/Fonts.h"
#include "Tessaline/Kit/Glass.h"
#include "Tessaline/Kit/Symbols.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Tessaline {

namespace {

// The note of the placeholders: white at 60 %, at the default symbol size.
constexpr double noteSize = 13;

void drawNote(QPainter &painter, const QRectF &area)
{
    painter.setPen(QColor::fromRgbF(1, 1, 1, 0.6f));
    painter.setFont(Fonts::font(Symbols::family(), noteSize));
    painter.drawText(area, Qt::AlignCenter, Symbols::glyph(QStringLiteral("music.note")));
}

// `image` scaled to fill `area`, keeping its aspect ratio (the overflow
// cropped by the caller's clip).
void drawFilling(QPainter &painter, const QImage &image, const QRectF &area)
{
    const QSizeF scaled = QSizeF(image.size()).scaled(area.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(area.center().x() - scaled.width() / 2, area.center().y() - scaled.height() / 2,
                        scaled.width(), scaled.height());
    painter.drawImage(target, image);
}

// A ring drawn on the inside of the circle in `area`.
void drawInnerBorder(QPainter &painter, const QRectF &area, double width, const QColor &colour)
{
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour, width));
    painter.drawEllipse(area.adjusted(width / 2, width / 2, -width / 2, -width / 2));
}

} // namespace

QImage decodeArtwork(const QByteArray &data)
{
    if (data.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(ArtworkColor::allocationLimitMegabytes);
    return reader.read();
}

bool DecodedArtwork::set(const QByteArray &data)
{
    if (m_data == data)
        return false;
    m_data = data;
    m_image = decodeArtwork(data);
    return true;
}

// The tile

AlbumArtView::AlbumArtView(QQuickItem *parent) : RasterItem(parent) {}

void AlbumArtView::setArtwork(const QByteArray &data)
{
    if (!m_artwork.set(data))
        return;
    Q_EMIT artworkChanged();
    repaint();
}

void AlbumArtView::setCorner(double corner)
{
    if (m_corner == corner)
        return;
    m_corner = corner;
    Q_EMIT cornerChanged();
    repaint();
}

void AlbumArtView::paint(QPainter &painter) const
{
    const QRectF area(0, 0, width(), height());
    const QPainterPath tile = GlassStyle::continuousRoundedRect(area, m_corner);
    painter.setClipPath(tile);
    if (!m_artwork.image().isNull()) {
        drawFilling(painter, m_artwork.image(), area);
        return;
    }
    painter.fillPath(tile, QColor::fromRgbF(1, 1, 1, 0.12f));
    drawNote(painter, area);
}

// The disc

SpinningDiscArt::SpinningDiscArt(QQuickItem *parent) : RasterItem(parent)
{
    setImplicitWidth(m_size);
    setImplicitHeight(m_size);
}

void SpinningDiscArt::setArtwork(const QByteArray &data)
{
    if (!m_artwork.set(data))
        return;
    Q_EMIT artworkChanged();
    repaint();
}

void SpinningDiscArt::setPlaying(bool playing)
{
    if (m_playing == playing)
        return;
    m_playing = playing;
    Q_EMIT isPlayingChanged();
    restartSpin();
}

void SpinningDiscArt::setDiameter(double size)
{
    if (m_size == size)
        return;
    m_size = size;
    setImplicitWidth(size);
    setImplicitHeight(size);
    Q_EMIT sizeChanged();
    repaint();
}

double SpinningDiscArt::turned(double angle, double dt)
{
    if (!std::isfinite(dt) || dt < 0)
        dt = 0;
    return std::fmod(angle + dt * 360 / turnDuration, 360.0);
}

void SpinningDiscArt::setClock(QObject *clock)
{
    Clock *given = qobject_cast<Clock *>(clock);
    if (m_clock == given)
        return;
    m_clock = given;
    Q_EMIT clockChanged();
    restartSpin();
}

bool SpinningDiscArt::shouldTurn() const
{
    return m_playing && !reduceMotion() && m_clock && isVisible();
}

double SpinningDiscArt::clockSeconds() const
{
    return m_clock ? toSeconds(m_clock->monotonicNow()) : 0;
}

void SpinningDiscArt::restartSpin()
{
    m_tick.cancel();
    if (!shouldTurn())
        return;
    // A new run starts from now: the time stood still does not count.
    m_lastTick = clockSeconds();
    scheduleStep();
}

void SpinningDiscArt::scheduleStep()
{
    m_tick = m_clock->schedule(seconds(stepInterval), this, [this] {
        if (!m_clock)
            return;
        const double now = clockSeconds();
        m_angle = turned(m_angle, now - m_lastTick);
        m_lastTick = now;
        Q_EMIT angleChanged();
        repaint();
        scheduleStep();
    });
}

void SpinningDiscArt::reduceMotionDidChange()
{
    restartSpin();
}

void SpinningDiscArt::itemChange(ItemChange change, const ItemChangeData &value)
{
    RasterItem::itemChange(change, value);
    if (change == ItemVisibleHasChanged)
        restartSpin();
}

void SpinningDiscArt::paint(QPainter &painter) const
{
    const QRectF disc(0, 0, m_size, m_size);
    const QPointF centre = disc.center();

    // The artwork, turned about the centre; only it moves.
    painter.save();
    painter.translate(centre);
    painter.rotate(m_angle);
    painter.translate(-centre);
    QPainterPath circle;
    circle.addEllipse(disc);
    painter.setClipPath(circle);
    if (!m_artwork.image().isNull()) {
        drawFilling(painter, m_artwork.image(), disc);
    } else {
        painter.fillPath(circle, QColor::fromRgbF(1, 1, 1, 0.12f));
        drawNote(painter, disc);
    }
    painter.restore();

    const double hole = m_size * holeShare;
    const QRectF holeArea(centre.x() - hole / 2, centre.y() - hole / 2, hole, hole);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(holeArea);
    drawInnerBorder(painter, holeArea, 0.5, QColor::fromRgbF(1, 1, 1, 0.18f));
    drawInnerBorder(painter, disc, 1, QColor::fromRgbF(1, 1, 1, 0.14f));
}

// The spectrum

MediaSpectrum::MediaSpectrum(QQuickItem *parent) : RasterItem(parent) {}

void MediaSpectrum::setPlaying(bool playing)
{
    if (m_playing == playing)
        return;
    m_playing = playing;
    Q_EMIT spectrumChanged();
    updateTimeline();
    repaint();
}

void MediaSpectrum::setBarCount(int count)
{
    if (m_barCount == count)
        return;
    m_barCount = count;
    Q_EMIT spectrumChanged();
    repaint();
}

void MediaSpectrum::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    Q_EMIT spectrumChanged();
    repaint();
}

void MediaSpectrum::reduceMotionDidChange() {}

double MediaSpectrum::barWidth(double width, int barCount)
{
    if (barCount <= 0)
        return 0;
    return std::max((width - spacing * (barCount - 1)) / barCount, minimumBarWidth);
}

QList<double> MediaSpectrum::barHeights(double height, int barCount, bool moving, double t)
{
    QList<double> heights;
    for (int i = 0; i < barCount; ++i) {
        if (!moving) {
            heights << height * restShare;
            continue;
        }
        const double swing = (std::sin(1.7 * i + t * (0.6 * i + 4)) + 1) / 2;
        heights << height * (restShare + (1 - restShare) * swing);
    }
    return heights;
}

QList<double> MediaSpectrum::heights() const
{
    return barHeights(height(), m_barCount, moving(), now());
}

void MediaSpectrum::paint(QPainter &painter) const
{
    const QList<double> bars = heights();
    if (bars.isEmpty())
        return;
    const double w = barWidth(width(), m_barCount);
    const double row = w * m_barCount + spacing * (m_barCount - 1);
    // The row is centred in the frame; at the narrowest bars it may overflow.
    double x = (width() - row) / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    for (double h : bars) {
        const QRectF bar(x, (height() - h) / 2, w, h);
        painter.drawPath(GlassStyle::capsule(bar));
        x += w + spacing;
    }
}

} // namespace Tessaline
