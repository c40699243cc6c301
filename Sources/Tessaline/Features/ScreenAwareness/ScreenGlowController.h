#pragma once

#include "Drawing/RasterItem.h"

#include <QColor>
#include <QObject>
#include <QPainterPath>
#include <QPointF>
#include <QPointer>
#include <QRegion>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>

class QPropertyAnimation;
class QWindow;

namespace Tessaline {

namespace Platform {
class DesktopWindows;
class DisplayProbe;
} // namespace Platform

class OverlayWindow;

// One stroked outline of the glow, with an optional shadow cast by the
// stroke's band alone. Drawn once per size: the glow's pulse is the layer's
// opacity, which the scene graph animates without drawing again.
class ScreenGlowLayer : public RasterItem
{
    Q_OBJECT
public:
    struct Style
    {
        QColor stroke;
        double lineWidth = 0;
        std::optional<QColor> shadowColor;
        double shadowRadius = 0;
    };

    ScreenGlowLayer(Style style, QQuickItem *parent);

    // The outline for a view of `size`: its bounds inset by 2 with corners
    // of 20.
    [[nodiscard]] static QPainterPath outline(QSizeF size);

protected:
    void paint(QPainter &painter) const override;
    [[nodiscard]] double bleed() const override;

private:
    Style m_style;
};

// The glowing frame along the edges of a display while the screen is being
// read: a cyan halo (width 5, cyan shadow of radius 9 at 0.85) under a
// system-blue line (width 2.5), both on the bounds inset by 2 with corners
// of 20. The halo's opacity pulses between 0.45 and 0.9 over 1.8 s each way,
// unless reduce motion was on when the view was made.
class ScreenGlowBorderView : public QQuickItem
{
    Q_OBJECT
public:
    static inline const QColor cyan = QColor(0, 255, 255);
    static inline const QColor systemBlue = QColor(0, 122, 255);
    static constexpr double borderWidth = 2.5;
    static constexpr double haloWidth = 5;
    static constexpr double haloShadowRadius = 9;
    static constexpr double haloShadowOpacity = 0.85;
    static constexpr double pulseLow = 0.45;
    static constexpr double pulseHigh = 0.9;
    static constexpr int pulseMilliseconds = 1800;

    ScreenGlowBorderView(bool reduceMotion, QQuickItem *parent);
    ~ScreenGlowBorderView() override;

    [[nodiscard]] ScreenGlowLayer *halo() const { return m_halo; }
    [[nodiscard]] ScreenGlowLayer *border() const { return m_border; }
    [[nodiscard]] bool isPulsing() const;

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    ScreenGlowLayer *m_halo;
    ScreenGlowLayer *m_border;
    QPropertyAnimation *m_pulse = nullptr;
};

// The glowing frame's window while the screen is being read, over the
// display under the pointer; the owner raises the notch panel after showing
// it. Main thread only.
class ScreenGlowController : public QObject
{
    Q_OBJECT
public:
    // The band along the edges that is drawn at all where no compositor
    // gives transparency.
    static constexpr int fallbackBand = 24;

    ScreenGlowController(Platform::DisplayProbe &displays, Platform::DesktopWindows &desktop,
                         std::function<QPointF()> pointer, QObject *parent = nullptr);
    ~ScreenGlowController() override;

    // The glow window; none while no glow shows.
    [[nodiscard]] QWindow *window() const;
    [[nodiscard]] ScreenGlowBorderView *view() const { return m_view; }

    // Shows the glow around the display under the pointer, once: nothing
    // while it shows already or without a display.
    void show();
    // Removes the glow window.
    void hide();

private:
    Platform::DisplayProbe &m_displays;
    Platform::DesktopWindows &m_desktop;
    std::function<QPointF()> m_pointer;
    std::unique_ptr<OverlayWindow> m_window;
    QPointer<ScreenGlowBorderView> m_view;
};

} // namespace Tessaline
