#pragma once

#include "Platform/DisplayProbe.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

namespace Tessaline {

class Preferences;

// Whether the machine qualifies: Tessaline lives in the camera housing at the
// top of the screen and refuses to run where there is none.
namespace NotchHardware {

// What the decision needs of one screen.
struct Display
{
    bool isBuiltIn = false;
    // The top safe-area inset: above zero only on a screen with a housing.
    qreal topInset = 0;

    friend bool operator==(const Display &, const Display &) = default;
};

enum class Support {
    supported,
    unsupported,
};

// Set once a notched screen has been seen; never cleared.
inline const QString sawNotchedDisplayKey = QStringLiteral("Tessaline.sawNotchedDisplay");

// The refusal alert's texts.
inline const QString refusalMessage = QStringLiteral("Tessaline needs a Mac with a notch");
inline const QString refusalInformativeText = QStringLiteral(
    "Tessaline lives in the camera housing at the top of the screen, and this Mac doesn't have one.\n\n"
    "It needs a MacBook Air or MacBook Pro with a notch — the Air from 2022 onwards, or the 14\" and 16\" Pro "
    "from 2021 onwards. An external display works too, as long as it is plugged into one of those.");
inline const QString refusalButton = QStringLiteral("Quit");

[[nodiscard]] Display display(const Platform::DisplayInfo &info);

// The rule itself. With a built-in screen among the displays, only a housing
// on one of them qualifies. Without one (a laptop with its lid closed on an
// external display) a battery or an earlier sighting of a notch does.
[[nodiscard]] Support decide(const std::vector<Display> &displays, bool hasBattery, bool sawNotchBefore);

// The decision for the screens attached now; remembers the sighting when a
// supported machine shows a housing.
[[nodiscard]] Support support(const Platform::DisplayProbe &probe, Preferences &defaults);

// The screen the notch is placed on and the click tests measure against: the
// first with a housing, else the primary screen, else the first; nothing
// without screens.
[[nodiscard]] std::optional<Platform::DisplayInfo> notchScreen(const std::vector<Platform::DisplayInfo> &displays);

} // namespace NotchHardware

// The size of the camera housing on a screen, which is the closed notch's size.
namespace NotchMetrics {

// A geometry snapshot of one screen (logical pixels, top-left origin).
struct Display
{
    QRectF frame;
    // Without the desktop's panels.
    QRectF visibleFrame;
    qreal safeTopInset = 0;
    // The menu-bar regions left and right of the housing, where known.
    std::optional<QRectF> auxiliaryTopLeftArea;
    std::optional<QRectF> auxiliaryTopRightArea;
};

inline constexpr qreal defaultWidth = 185;
inline constexpr qreal defaultHeight = 32;

[[nodiscard]] Display display(const Platform::DisplayInfo &info);

// Width: the gap between the two menu-bar regions plus 4, else 185. Height:
// the housing's inset, else the top panel's height, else 32.
[[nodiscard]] QSizeF closedSize(const Display &display);

} // namespace NotchMetrics

} // namespace Tessaline
