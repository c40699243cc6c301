#pragma once

#include <QObject>
#include <QRect>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace Tessaline::Platform {

// One screen as the notch sees it. Geometry is in logical pixels (Qt's
// device-independent pixels), in global desktop coordinates with the origin
// at the top-left corner and y growing downward.
struct DisplayInfo
{
    // The output's name ("eDP-1", "HDMI-1"); matches QScreen::name().
    QString name;
    // The RandR output id of that output (what the screen tools call the
    // display id); 0 when the server has no RandR.
    quint32 displayID = 0;
    QRect geometry;
    // The geometry without the desktop's panels (the work area).
    QRect availableGeometry;
    qreal devicePixelRatio = 1.0;
    bool isPrimary = false;
    // The screen that stands where a laptop's own display would: the
    // laptop's panel (an eDP, LVDS or DSI output) or, without one, the
    // primary screen.
    bool isBuiltIn = false;
    // Height of the camera housing at the top of the screen: above zero only
    // on the screen that carries the notch.
    qreal topInset = 0;
    // The menu-bar regions left and right of the camera housing, where the
    // desktop reports them; Linux desktops have none.
    std::optional<QRectF> auxiliaryTopLeftArea;
    std::optional<QRectF> auxiliaryTopRightArea;

    friend bool operator==(const DisplayInfo &, const DisplayInfo &) = default;
};

// The screens attached right now and whether the machine runs on a battery.
// displaysChanged() is the desktop's screen-configuration notification,
// delivered on the main thread once a burst of changes has settled.
class DisplayProbe : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~DisplayProbe() override = default;

    // In the platform's order: the primary screen first.
    [[nodiscard]] virtual std::vector<DisplayInfo> displays() const = 0;
    [[nodiscard]] virtual bool hasInternalBattery() const = 0;

Q_SIGNALS:
    void displaysChanged();
};

} // namespace Tessaline::Platform
