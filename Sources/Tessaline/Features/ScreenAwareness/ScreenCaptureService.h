#pragma once

#include "Platform/DisplayProbe.h"
#include "Tessaline/Core/Coroutines.h"

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Tessaline {

namespace Platform {
class PrivacyAccess;
class ScreenCapture;
} // namespace Platform

// One still picture of one display, with the geometry that turns the
// model's normalised rectangles back into screen points. Frame and bounds are
// both the display's rectangle in global logical pixels (one space here).
struct ScreenCapture
{
    // JPEG; PNG only where JPEG encoding gave nothing.
    QByteArray pngData;
    QRectF displayFrame;
    QRectF displayBounds;
    quint32 displayID = 0;
};

// Still pictures of a display for the screen tools (at most 1200 pixels on
// the long edge for reading, 2400 for guided tasks), without this
// application's floating windows and without the pointer, and the choice of
// display the screen glow shares. Main thread only.
class ScreenCaptureService
{
public:
    struct TargetDisplay
    {
        quint32 displayID = 0;
        QRectF frame;
        friend bool operator==(const TargetDisplay &, const TargetDisplay &) = default;
    };

    struct Services
    {
        Platform::ScreenCapture &screen;
        Platform::DisplayProbe &displays;
        Platform::PrivacyAccess &privacy;
        // The pointer's global position.
        std::function<QPointF()> pointer;
        // Offers the guide panel for screen recording; not awaited.
        std::function<void()> offerScreenRecordingSetup;
    };

    explicit ScreenCaptureService(Services services);

    // The display `displayID` (nothing when it is not attached), or without
    // one the display under the pointer, else the primary, else the first.
    [[nodiscard]] std::optional<TargetDisplay> resolveTargetDisplay(std::optional<quint32> displayID) const;
    [[nodiscard]] static std::optional<TargetDisplay>
    resolveTargetDisplay(const std::vector<Platform::DisplayInfo> &displays, std::optional<quint32> displayID,
                         QPointF pointer);

    // A picture of the display at most `maxLongEdge` pixels on its long
    // edge, JPEG at 0.82 below 2000 and 0.92 from there. Nothing without
    // screen recording (the system is asked, and the guide panel offered
    // when it says no), without the display, when the grab fails or its
    // shape is not the display's, or when nothing encodes it.
    [[nodiscard]] QCoro::Task<std::optional<ScreenCapture>> capture(int maxLongEdge,
                                                                    std::optional<quint32> displayID = std::nullopt);

    // Both sides scaled so the longer is `maxLongEdge` (rounded, at least
    // 1), unless it is not longer already.
    [[nodiscard]] static QSize scaledSize(int width, int height, int maxLongEdge);
    // The image as JPEG at `quality` (0 to 1), else PNG; nothing when
    // neither encodes.
    [[nodiscard]] static std::optional<QByteArray> pngData(const QImage &image, double quality);
    [[nodiscard]] static double quality(int maxLongEdge) { return maxLongEdge < 2000 ? 0.82 : 0.92; }

    // The grabbed picture scaled for `maxLongEdge`, checked against the
    // display's shape and encoded; nothing when it fails either.
    [[nodiscard]] static std::optional<QByteArray> scaledAndEncoded(QImage grabbed, int maxLongEdge, QRectF bounds);

private:
    Services m_services;
    // Gone with this object: a capture that waits past its end gives
    // nothing.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>();
};

} // namespace Tessaline
