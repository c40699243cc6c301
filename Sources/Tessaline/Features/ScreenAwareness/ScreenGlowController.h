#pragma once

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QRegion>
#include <QSize>

#include <functional>
#include <memory>

class QPainter;
class QWindow;

namespace Tessaline {

namespace Platform {
class DesktopWindows;
class DisplayProbe;
} // namespace Platform

// The glowing border drawn around the display while the screen is being
// read: a bright line along the display's edges that fades inward.
class ScreenGlowBorderView
{
public:
    // How far the glow reaches in from the edges, and the bright line at
    // the very edge, in logical pixels.
    static constexpr int ringWidth = 18;
    static constexpr int lineWidth = 4;
    static inline const QColor color = QColor::fromRgbF(0.42f, 0.58f, 1.0f);

    explicit ScreenGlowBorderView(QSize size) : m_size(size) {}

    [[nodiscard]] QSize size() const { return m_size; }
    // Draws the border over a transparent background.
    void paint(QPainter &painter) const;
    // The ring the border occupies, in the view's coordinates.
    [[nodiscard]] QRegion ringRegion() const;

private:
    QSize m_size;
};

// The glowing border window while the screen is being read: a frameless
// window over the display under the pointer that takes no input, kept above
// other applications' windows (the notch panel is raised over it by its
// owner). Without a compositor only the border ring is drawn at all. Main
// thread only.
class ScreenGlowController : public QObject
{
    Q_OBJECT
public:
    ScreenGlowController(Platform::DisplayProbe &displays, Platform::DesktopWindows &desktop,
                         std::function<QPointF()> pointer, QObject *parent = nullptr);
    ~ScreenGlowController() override;

    // The glow window; none while no glow shows.
    [[nodiscard]] QWindow *window() const;

    // Shows the glow around the display under the pointer, once: nothing
    // while it shows already or without a display.
    void show();
    // Removes the glow window.
    void hide();

private:
    class Window;

    Platform::DisplayProbe &m_displays;
    Platform::DesktopWindows &m_desktop;
    std::function<QPointF()> m_pointer;
    std::unique_ptr<Window> m_window;
};

} // namespace Tessaline
