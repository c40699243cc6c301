#include "Tessaline/Features/Media/ArtworkColor.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace Tessaline::ArtworkColor {

std::optional<QColor> accentNow(const QByteArray &artwork)
{
    QBuffer buffer;
    buffer.setData(artwork);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(allocationLimitMegabytes);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    image = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    // The area average over every pixel, as premultiplied channels.
    double sums[3] = {0, 0, 0};
    for (int y = 0; y < image.height(); ++y) {
        const uchar *row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            for (int c = 0; c < 3; ++c)
                sums[c] += row[x * 4 + c];
    }
    const double count = double(image.width()) * image.height();
    const QColor average = QColor::fromRgbF(float(sums[0] / count / 255.0), float(sums[1] / count / 255.0),
                                            float(sums[2] / count / 255.0));
    const float hue = std::max(0.0f, average.hsvHueF());
    const float saturation = std::min(average.hsvSaturationF() * 1.4f, 1.0f);
    const float brightness = std::min(std::max(average.valueF() * 1.1f, 0.6f), 0.9f);
    return QColor::fromHsvF(hue, saturation, brightness);
}

QFuture<std::optional<QColor>> accent(std::optional<QByteArray> artwork)
{
    if (!artwork)
        return QtFuture::makeReadyFuture(std::optional<QColor>());
    return QtConcurrent::run([bytes = std::move(*artwork)] { return accentNow(bytes); });
}

} // namespace Tessaline::ArtworkColor
