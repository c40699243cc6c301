#pragma once

#include "Drawing/RasterItem.h"

#include <QColor>
#include <QPainterPath>

namespace Tessaline {

// The notch silhouette hanging from the top edge of its frame: the top edge
// spans the whole width, the two top corners bend down and inwards through
// concave quarter circles (the flares) into the side walls, and the bottom
// corners are convex quarter circles. Every notch-shaped layer takes its
// shape from it. As an item it fills (or, with a strokeWidth, strokes) the
// outline in `color`; `flare` and `base` animate like any number.
class NotchOutline : public RasterItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double flare READ flare WRITE setFlare NOTIFY shapeChanged)
    Q_PROPERTY(double base READ base WRITE setBase NOTIFY shapeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY shapeChanged)
    Q_PROPERTY(double strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY shapeChanged)
public:
    // `flare`: the radius of the concave top curves, and how far each side
    // wall stands in from the side of the frame; `base`: the radius of the
    // bottom corners.
    struct Corners
    {
        double flare = 0;
        double base = 0;
        friend bool operator==(const Corners &, const Corners &) = default;
    };
    // Resting and hinting: flare 6, base 14. Open: flare 19, base 24.
    static constexpr Corners closedCorners{6, 14};
    static constexpr Corners openCorners{19, 24};
    [[nodiscard]] static constexpr Corners corners(bool isOpen) { return isOpen ? openCorners : closedCorners; }

    // The outline of `rect`: empty for a frame without area; negative radii
    // count as 0 and radii that do not fit are reduced.
    [[nodiscard]] static QPainterPath path(const QRectF &rect, Corners corners);
    // The radii the path actually uses in `rect`.
    [[nodiscard]] static Corners fittedCorners(const QRectF &rect, Corners corners);

    explicit NotchOutline(QQuickItem *parent = nullptr);

    [[nodiscard]] double flare() const { return m_corners.flare; }
    void setFlare(double flare);
    [[nodiscard]] double base() const { return m_corners.base; }
    void setBase(double base);
    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor &color);
    [[nodiscard]] double strokeWidth() const { return m_strokeWidth; }
    void setStrokeWidth(double width);

Q_SIGNALS:
    void shapeChanged();

protected:
    void paint(QPainter &painter) const override;
    [[nodiscard]] double bleed() const override { return m_strokeWidth / 2 + 1; }

private:
    Corners m_corners = closedCorners;
    QColor m_color = Qt::black;
    double m_strokeWidth = 0;
};

// A band at most one point high along the top edge between the flares, laid
// over everything the notch draws so no seam shows where it meets the
// screen's edge.
class NotchEdgeSeal : public RasterItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double flare READ flare WRITE setFlare NOTIFY flareChanged)
public:
    // Left edge rect.left + flare (unclamped), width max(width − 2 flare, 0),
    // height min(height, 1).
    [[nodiscard]] static QRectF rect(const QRectF &frame, double flare);

    explicit NotchEdgeSeal(QQuickItem *parent = nullptr);

    [[nodiscard]] double flare() const { return m_flare; }
    void setFlare(double flare);

Q_SIGNALS:
    void flareChanged();

protected:
    void paint(QPainter &painter) const override;

private:
    double m_flare = NotchOutline::closedCorners.flare;
};

// The corner values by stance, for QML: `flare: NotchCorners.flare(isOpen)`.
class NotchCorners : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit NotchCorners(QObject *parent = nullptr) : QObject(parent) {}
    Q_INVOKABLE [[nodiscard]] static double flare(bool isOpen) { return NotchOutline::corners(isOpen).flare; }
    Q_INVOKABLE [[nodiscard]] static double base(bool isOpen) { return NotchOutline::corners(isOpen).base; }
};

} // namespace Tessaline
