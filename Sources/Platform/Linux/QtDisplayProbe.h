#pragma once

#include "Platform/DisplayProbe.h"
#include "Tessaline/Core/Clock.h"

#include <QHash>

#include <optional>

class QScreen;

namespace Tessaline::Platform {

// The screens as Qt sees them on an X11 desktop, with one virtual camera
// housing: on the laptop's own panel (an eDP, LVDS or DSI output) or, without
// one, on the primary screen. It is as tall as the desktop's top panel there,
// or 32 pixels without a top panel. TESSALINE_FORCE_NO_NOTCH=1 takes the
// housing away, so the machine looks like one without a notch.
//
// Qt reports a screen change as a burst of separate signals (screens added and
// removed one by one, geometries and work areas moving); displaysChanged() is
// emitted once, after the burst has been quiet for `settleDelay`.
class QtDisplayProbe final : public DisplayProbe
{
    Q_OBJECT
public:
    static constexpr Duration settleDelay = std::chrono::milliseconds(500);
    static constexpr qreal defaultHousingHeight = 32;

    // `powerSupplyFolder` is the kernel's power-supply class folder.
    explicit QtDisplayProbe(Clock &clock, QString powerSupplyFolder = QStringLiteral("/sys/class/power_supply"),
                            QObject *parent = nullptr);
    ~QtDisplayProbe() override;

    [[nodiscard]] std::vector<DisplayInfo> displays() const override;
    [[nodiscard]] bool hasInternalBattery() const override;

    // What Qt says of one screen.
    struct ScreenFacts
    {
        QString name;
        QRect geometry;
        QRect availableGeometry;
        qreal devicePixelRatio = 1.0;
        bool isPrimary = false;
    };
    // The displays for these screens (primary first), with the housing placed.
    [[nodiscard]] static std::vector<DisplayInfo> describe(const std::vector<ScreenFacts> &screens, bool forceNoNotch);
    // A laptop's own panel, by the kernel's connector names.
    [[nodiscard]] static bool isBuiltInOutput(const QString &name);
    // A battery that powers the machine (not a mouse's or a headset's).
    [[nodiscard]] static bool hasBatteryIn(const QString &powerSupplyFolder);

private:
    void watch(QScreen *screen);
    void screensMoved();

    Clock &m_clock;
    QString m_powerSupplyFolder;
    ScheduledWork m_settle;
    // The outputs' RandR ids by name, read once per screen configuration.
    mutable std::optional<QHash<QString, quint32>> m_outputIDs;
};

} // namespace Tessaline::Platform
