#pragma once

#include "Platform/DisplayProbe.h"

namespace Tessaline::Testing {

// Screens as the test lays them out; changed() announces a new layout.
class FakeDisplayProbe final : public Platform::DisplayProbe
{
public:
    std::vector<Platform::DisplayInfo> screens;
    bool battery = false;

    // A laptop's own 1512 × 982 screen with a 32-point housing and a 24-point top panel.
    static Platform::DisplayInfo notchedLaptopScreen()
    {
        Platform::DisplayInfo info;
        info.name = QStringLiteral("eDP-1");
        info.geometry = QRect(0, 0, 1512, 982);
        info.availableGeometry = QRect(0, 24, 1512, 958);
        info.isPrimary = true;
        info.isBuiltIn = true;
        info.topInset = 32;
        return info;
    }

    [[nodiscard]] std::vector<Platform::DisplayInfo> displays() const override { return screens; }
    [[nodiscard]] bool hasInternalBattery() const override { return battery; }

    void change(std::vector<Platform::DisplayInfo> layout)
    {
        screens = std::move(layout);
        Q_EMIT displaysChanged();
    }
};

} // namespace Tessaline::Testing
