#include "Tessaline/Features/ScreenAwareness/ScreenCaptureService.h"

#include <QBuffer>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

namespace Tessaline::ScreenCaptureService {

std::optional<TargetDisplay> resolveTargetDisplay(const std::vector<Platform::DisplayInfo> &displays,
                                                  const std::optional<QString> &displayID, QPointF pointer)
{
    if (displays.empty())
        return std::nullopt;
    const auto target = [](const Platform::DisplayInfo &display) { return TargetDisplay{display.name, display.geometry}; };
    if (displayID)
        for (const Platform::DisplayInfo &display : displays)
            if (display.name == *displayID)
                return target(display);
    for (const Platform::DisplayInfo &display : displays)
        if (QRectF(display.geometry).contains(pointer))
            return target(display);
    return target(displays.front());
}

QCoro::Task<std::optional<ScreenCapture>> capture(int maxLongEdge, std::optional<QString> displayID)
{
    std::vector<Platform::DisplayInfo> displays;
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        Platform::DisplayInfo display;
        display.name = screen->name();
        display.geometry = screen->geometry();
        displays.push_back(display);
    }
    const auto target = resolveTargetDisplay(displays, displayID, QCursor::pos());
    if (!target)
        co_return std::nullopt;
    QScreen *screen = nullptr;
    for (QScreen *candidate : screens)
        if (candidate->name() == target->displayID)
            screen = candidate;
    if (!screen)
        co_return std::nullopt;
    // The whole display, in the screen's own coordinates.
    const QRect frame = screen->geometry();
    QImage image = screen->grabWindow(0, 0, 0, frame.width(), frame.height()).toImage();
    if (image.isNull())
        co_return std::nullopt;
    if (std::max(image.width(), image.height()) > maxLongEdge)
        image = image.scaled(maxLongEdge, maxLongEdge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        co_return std::nullopt;
    co_return ScreenCapture{png, QRectF(frame), QRectF(frame), target->displayID};
}

} // namespace Tessaline::ScreenCaptureService
