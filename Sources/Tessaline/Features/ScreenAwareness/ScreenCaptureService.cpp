#include "Tessaline/Features/ScreenAwareness/ScreenCaptureService.h"

#include "Platform/PrivacyAccess.h"
#include "Platform/ScreenCapture.h"
#include "Tessaline/Features/ScreenAwareness/ScreenCoordinateSpace.h"

#include <QBuffer>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QImageWriter>

#include <algorithm>
#include <cmath>

namespace Tessaline {

ScreenCaptureService::ScreenCaptureService(Services services) : m_services(std::move(services)) {}

std::optional<ScreenCaptureService::TargetDisplay>
ScreenCaptureService::resolveTargetDisplay(const std::vector<Platform::DisplayInfo> &displays,
                                           std::optional<quint32> displayID, QPointF pointer)
{
    const auto target = [](const Platform::DisplayInfo &display) {
        return TargetDisplay{display.displayID, QRectF(display.geometry)};
    };
    if (displayID) {
        for (const Platform::DisplayInfo &display : displays)
            if (display.displayID == *displayID)
                return target(display);
        return std::nullopt;
    }
    for (const Platform::DisplayInfo &display : displays)
        if (QRectF(display.geometry).contains(pointer))
            return target(display);
    for (const Platform::DisplayInfo &display : displays)
        if (display.isPrimary)
            return target(display);
    if (displays.empty())
        return std::nullopt;
    return target(displays.front());
}

std::optional<ScreenCaptureService::TargetDisplay>
ScreenCaptureService::resolveTargetDisplay(std::optional<quint32> displayID) const
{
    return resolveTargetDisplay(m_services.displays.displays(), displayID,
                                m_services.pointer ? m_services.pointer() : QPointF());
}

QSize ScreenCaptureService::scaledSize(int width, int height, int maxLongEdge)
{
    const int longest = std::max(width, height);
    if (maxLongEdge >= longest || longest <= 0)
        return {width, height};
    const double scale = double(maxLongEdge) / longest;
    const auto side = [scale](int length) { return std::max(1, int(std::round(scale * length))); };
    return {side(width), side(height)};
}

std::optional<QByteArray> ScreenCaptureService::pngData(const QImage &image, double quality)
{
    const auto encode = [&image](const char *format, int level) -> std::optional<QByteArray> {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        if (!buffer.open(QIODevice::WriteOnly))
            return std::nullopt;
        QImageWriter writer(&buffer, format);
        if (level >= 0)
            writer.setQuality(level);
        if (!writer.write(image) || bytes.isEmpty())
            return std::nullopt;
        return bytes;
    };
    if (image.isNull())
        return std::nullopt;
    if (std::optional<QByteArray> jpeg = encode("jpeg", int(std::round(std::clamp(quality, 0.0, 1.0) * 100))))
        return jpeg;
    return encode("png", -1);
}

std::optional<QByteArray> ScreenCaptureService::scaledAndEncoded(QImage grabbed, int maxLongEdge, QRectF bounds)
{
    const QSize size = scaledSize(grabbed.width(), grabbed.height(), maxLongEdge);
    const QImage picture =
        size == grabbed.size() ? grabbed : grabbed.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const ScreenCoordinateSpace space{bounds};
    if (!space.matchesCaptureAspect(QSizeF(picture.size()), 0.01))
        return std::nullopt;
    return pngData(picture, quality(maxLongEdge));
}

QCoro::Task<std::optional<ScreenCapture>> ScreenCaptureService::capture(int maxLongEdge,
                                                                        std::optional<quint32> displayID)
{
    using Kind = Platform::PrivacyAccess::Kind;
    const std::weak_ptr<int> alive = m_lifetime;
    if (m_services.privacy.status(Kind::screenRecording) != Platform::PrivacyAccess::Status::granted) {
        const bool granted = co_await m_services.privacy.request(Kind::screenRecording);
        if (!granted && !alive.expired() && m_services.offerScreenRecordingSetup)
            m_services.offerScreenRecordingSetup();
        co_return std::nullopt;
    }
    const std::optional<TargetDisplay> target = resolveTargetDisplay(displayID);
    if (!target)
        co_return std::nullopt;
    const std::optional<QImage> grabbed = co_await m_services.screen.grab(target->frame.toAlignedRect());
    if (alive.expired() || !grabbed || grabbed->isNull())
        co_return std::nullopt;
    // Scaling and encoding a whole display takes a while: off the main thread.
    QFuture<std::optional<QByteArray>> encoding = QtConcurrent::run(scaledAndEncoded, *grabbed, maxLongEdge,
                                                                    target->frame);
    std::optional<QByteArray> bytes = co_await encoding;
    if (!bytes)
        co_return std::nullopt;
    co_return ScreenCapture{std::move(*bytes), target->frame, target->frame, target->displayID};
}

} // namespace Tessaline
