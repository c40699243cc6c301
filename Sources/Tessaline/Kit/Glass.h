#pragma once

#include "Drawing/RasterItem.h"

#include <QBrush>
#include <QColor>
#include <QPainterPath>

namespace Tessaline {

// The numbers of the glass surfaces, for C++ and for QML (`GlassStyle`).
//
// Qt Quick on X11 cannot blur what lies behind its window, so the platform's
// ultra-thin material is a dense, slightly translucent dark grey; everything
// the surfaces draw over it (washes, strokes, glows) is as designed. On a
// light page (the windowed onboarding) the same blur would show the page's
// white through it: there the light material stands in, a near-white pane
// edged by a faint ink line instead of the white rim.
class GlassStyle : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor ultraThinMaterial READ ultraThinMaterial CONSTANT)
    Q_PROPERTY(QColor lightMaterial READ lightMaterial CONSTANT)
    Q_PROPERTY(double pressedOpacity READ pressedOpacity CONSTANT)
    Q_PROPERTY(double trayTint READ trayTint CONSTANT)
    Q_PROPERTY(double iconButtonSize READ iconButtonSize CONSTANT)
    Q_PROPERTY(int hoverDuration READ hoverDuration CONSTANT)
public:
    explicit GlassStyle(QObject *parent = nullptr);

    [[nodiscard]] static QColor ultraThinMaterial();
    // The light page's material: (0.97, 0.98, 0.99) at 0.9, under a rim of
    // ink (0.04, 0.06, 0.11) from 0.16 at the top to 0.10 at the bottom.
    [[nodiscard]] static QColor lightMaterial();
    [[nodiscard]] static QGradientStops lightRimStops();
    // A pressed glass button dims, glass included, to 0.76.
    [[nodiscard]] static double pressedOpacity() { return 0.76; }
    // The white wash of a tray card's glass ring.
    [[nodiscard]] static double trayTint() { return 0.06; }
    // The icon button's label frame: 30 × 30.
    [[nodiscard]] static double iconButtonSize() { return 30; }
    // The hover wash eases in and out over 0.16 s (milliseconds here).
    [[nodiscard]] static int hoverDuration() { return 160; }
    Q_INVOKABLE [[nodiscard]] static double buttonOpacity(bool pressed) { return pressed ? pressedOpacity() : 1.0; }
    // Whether `point` lies in the circle inscribed in a `size` square: the
    // hit area of the round icon button.
    Q_INVOKABLE [[nodiscard]] static bool circleContains(double size, const QPointF &point);

    // A rounded rectangle with continuous (squircle-like) corners: the
    // curvature starts gently on the straight edge and peaks in the corner.
    [[nodiscard]] static QPainterPath continuousRoundedRect(const QRectF &rect, double radius);
    // The continuous capsule: radius half the shorter side.
    [[nodiscard]] static QPainterPath capsule(const QRectF &rect);

    // A path in the SVG path syntax (M, L, C, Z), for a QML Shape's PathSvg.
    [[nodiscard]] static QString svgPath(const QPainterPath &path);
    // The continuous rounded rectangle of a `width` × `height` frame, inset
    // by `inset` on every side (half a line width draws the line inside).
    Q_INVOKABLE [[nodiscard]] static QString continuousRectPath(double width, double height, double radius,
                                                                double inset = 0);
};

// A rounded rectangle with continuous corners, filled in `color`: the sheet of
// a tray card and the clip masks of the glass surfaces.
class ContinuousRectangle : public RasterItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY shapeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY shapeChanged)
public:
    explicit ContinuousRectangle(QQuickItem *parent = nullptr);

    [[nodiscard]] double radius() const { return m_radius; }
    void setRadius(double radius);
    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor &color);

Q_SIGNALS:
    void shapeChanged();

protected:
    void paint(QPainter &painter) const override;

private:
    double m_radius = 0;
    QColor m_color = Qt::white;
};

// The drawn parts of a GlassSurface: behind the content the material with a
// white wash of opacity `tint`; over it an inner stroke of width 1 shading
// from white 0.5 at the top to white 0.08 at the bottom. With the `light`
// material the pane is the light material and the stroke its ink rim.
class GlassPlate : public RasterItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY plateChanged)
    Q_PROPERTY(double tint READ tint WRITE setTint NOTIFY plateChanged)
    Q_PROPERTY(Part part READ part WRITE setPart NOTIFY plateChanged)
    Q_PROPERTY(Material material READ material WRITE setMaterial NOTIFY plateChanged)
public:
    enum class Part { background, rim };
    Q_ENUM(Part)
    enum class Material { ultraThin, light };
    Q_ENUM(Material)

    explicit GlassPlate(QQuickItem *parent = nullptr);

    [[nodiscard]] double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    [[nodiscard]] double tint() const { return m_tint; }
    void setTint(double tint);
    [[nodiscard]] Part part() const { return m_part; }
    void setPart(Part part);
    [[nodiscard]] Material material() const { return m_material; }
    void setMaterial(Material material);

Q_SIGNALS:
    void plateChanged();

protected:
    void paint(QPainter &painter) const override;

private:
    double m_cornerRadius = 0;
    double m_tint = 0;
    Part m_part = Part::background;
    Material m_material = Material::ultraThin;
};

// The drawn parts of the pill-shaped notch glass of the glass buttons.
//
// Behind the content (`back`): the material capsule under the accent wash
// (a gradient of tint 0.46, tint 0.83, white 0.18 from top-leading to
// bottom-trailing, at 0.76 when prominent, else 0).
// Over the content (`front`): the drifting glow, the rim and the hover wash.
//
// The front part animates itself: the hover wash eases over 0.16 s, and the
// glow drifts from x = −0.43 Wg to 0.48 Wg and back, 5.2 s each way, for as
// long as it is shown; under reduce motion both are still.
class NotchGlassPlate : public RasterItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool prominent READ prominent WRITE setProminent NOTIFY plateChanged)
    Q_PROPERTY(QColor tint READ tint WRITE setTint NOTIFY plateChanged)
    Q_PROPERTY(Part part READ part WRITE setPart NOTIFY plateChanged)
    Q_PROPERTY(bool hovered READ hovered WRITE setHovered NOTIFY hoveredChanged)
    Q_PROPERTY(double drift READ drift NOTIFY plateChanged)
    Q_PROPERTY(double hoverWash READ hoverWash NOTIFY plateChanged)
public:
    enum class Part { back, front };
    Q_ENUM(Part)

    // The glow's ellipse for a W × H surface drifted by `drift` (0 = at its
    // left rest, 1 = at its right end).
    struct Glow
    {
        QRectF frame;     // the ellipse's frame
        double endRadius; // of its radial gradient, Wg × 0.54
    };
    [[nodiscard]] static Glow glow(double width, double height, double drift);
    [[nodiscard]] static QGradientStops glowStops(bool prominent, const QColor &tint);
    [[nodiscard]] static QGradientStops rimStops(bool prominent);
    [[nodiscard]] static QGradientStops washStops(const QColor &tint);
    [[nodiscard]] static double washOpacity(bool prominent) { return prominent ? 0.76 : 0.0; }
    static constexpr double driftPeriod = 5.2;
    static constexpr double hoverWashOpacity = 0.05;

    explicit NotchGlassPlate(QQuickItem *parent = nullptr);

    [[nodiscard]] bool prominent() const { return m_prominent; }
    void setProminent(bool prominent);
    [[nodiscard]] QColor tint() const { return m_tint; }
    void setTint(const QColor &tint);
    [[nodiscard]] Part part() const { return m_part; }
    void setPart(Part part);
    [[nodiscard]] bool hovered() const { return m_hovered; }
    void setHovered(bool hovered);
    // Where the glow is now, 0…1, and the hover wash's share, 0…1.
    [[nodiscard]] double drift() const;
    [[nodiscard]] double hoverWash() const;

Q_SIGNALS:
    void plateChanged();
    void hoveredChanged();

protected:
    void paint(QPainter &painter) const override;
    [[nodiscard]] bool wantsFrames() const override;
    void appeared() override;
    void reduceMotionDidChange() override;
    void timeAdvanced() override;

private:
    void restartDrift();

    bool m_prominent = false;
    QColor m_tint = Qt::white;
    Part m_part = Part::back;
    bool m_hovered = false;
    // The drift runs from m_driftStart while m_glowDrifted holds.
    bool m_glowDrifted = false;
    double m_driftStart = 0;
    // The hover wash eases from m_hoverFrom to the hovered state from m_hoverStart.
    double m_hoverFrom = 0;
    double m_hoverStart = -1e300;
};

} // namespace Tessaline
