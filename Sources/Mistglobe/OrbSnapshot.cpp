#include "Mistglobe/OrbSnapshot.h"

#include "Drawing/Rounding.h"
#include "Mistglobe/OrbPainter.h"
#include "Mistglobe/Presets.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <climits>
#include <cmath>

namespace Mistglobe::OrbSnapshot {

std::optional<QByteArray> png(OrbState state, OrbSize size, bool dark, double t, double scale)
{
    const double side = rawValue(size);
    // The bitmap is side × scale pixels square (a fraction rounds up, as the
    // orb's own picture does); the scale is clamped before it becomes a
    // pixel count.
    const std::int64_t pixels = Tessaline::saturatingInt64(std::ceil(side * scale));
    if (!(scale > 0) || pixels < 1 || pixels > INT_MAX)
        return std::nullopt;
    QImage image{int(pixels), int(pixels), QImage::Format_ARGB32_Premultiplied};
    if (image.isNull())
        return std::nullopt;
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.scale(scale, scale);
        paintOrbFrame(painter, orbFrame(state, size, t), dark ? OrbTheme::dark : OrbTheme::light, dark);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image.convertToFormat(QImage::Format_ARGB32)))
        return std::nullopt;
    return bytes;
}

} // namespace Mistglobe::OrbSnapshot
