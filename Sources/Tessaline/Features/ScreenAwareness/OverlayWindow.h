#pragma once

#include <QQuickView>
#include <QRect>
#include <QRegion>

#include <optional>

namespace Tessaline {

namespace Platform {
class DesktopWindows;
} // namespace Platform

// The window of a screen-awareness overlay (the spotlight, the screen glow,
// the pointer trail): transparent, frameless and override-redirect over a
// display's frame, taking no input at all (an empty input region: every
// click goes to the windows below) and never the keyboard, kept above the
// desktop's managed windows. Whoever shows the notch panel raises it
// afterwards, so the panel stays above the overlays. Main thread only.
class OverlayWindow : public QQuickView
{
    Q_OBJECT
public:
    OverlayWindow(Platform::DesktopWindows &desktop, const QRect &frame);
    ~OverlayWindow() override;

    // Only this part is drawn at all where no compositor gives
    // transparency (the rest would show black); nothing: the whole window.
    void setOpaqueFallbackRegion(std::optional<QRegion> region);

    // Shows the window above the managed windows.
    void present();

protected:
    bool event(QEvent *event) override;

private:
    void applyShape();

    Platform::DesktopWindows &m_desktop;
    std::optional<QRegion> m_fallbackRegion;
    bool m_keptAbove = false;
};

} // namespace Tessaline
