#include "Drawing/Raster.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace Tessaline::Raster {

namespace {

// Box widths whose three passes approximate a Gaussian of `sigma` pixels.
std::array<int, 3> boxesForGauss(double sigma)
{
    constexpr int n = 3;
    const double ideal = std::sqrt(12 * sigma * sigma / n + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const double mIdeal = (12 * sigma * sigma - n * lower * lower - 4 * n * lower - 3 * n) / (-4.0 * lower - 4);
    const int m = int(std::lround(mIdeal));
    std::array<int, 3> sizes{};
    for (int i = 0; i < n; ++i)
        sizes[i] = i < m ? lower : upper;
    return sizes;
}

inline quint32 averaged(int a, int r, int g, int b, int window)
{
    const int half = window / 2;
    return (quint32((a + half) / window) << 24) | (quint32((r + half) / window) << 16)
           | (quint32((g + half) / window) << 8) | quint32((b + half) / window);
}

// One box pass along each row, window 2 radius + 1, zero padding.
void boxRows(const quint32 *source, quint32 *target, int w, int h, int stride, int radius)
{
    const int window = 2 * radius + 1;
    for (int y = 0; y < h; ++y) {
        const quint32 *in = source + qsizetype(y) * stride;
        quint32 *out = target + qsizetype(y) * stride;
        int a = 0, r = 0, g = 0, b = 0;
        const auto add = [&](int x, int sign) {
            if (x < 0 || x >= w)
                return;
            const quint32 p = in[x];
            a += sign * int(p >> 24);
            r += sign * int((p >> 16) & 0xff);
            g += sign * int((p >> 8) & 0xff);
            b += sign * int(p & 0xff);
        };
        for (int x = 0; x < radius; ++x)
            add(x, 1);
        for (int x = 0; x < w; ++x) {
            add(x + radius, 1);
            out[x] = averaged(a, r, g, b, window);
            add(x - radius, -1);
        }
    }
}

// One box pass down each column, sweeping the rows in order with a running
// sum per column, so memory is read and written line by line.
void boxColumns(const quint32 *source, quint32 *target, int w, int h, int stride, int radius)
{
    const int window = 2 * radius + 1;
    std::vector<int> sums(size_t(w) * 4, 0);
    const auto addRow = [&](int y, int sign) {
        if (y < 0 || y >= h)
            return;
        const quint32 *in = source + qsizetype(y) * stride;
        int *s = sums.data();
        for (int x = 0; x < w; ++x, s += 4) {
            const quint32 p = in[x];
            s[0] += sign * int(p >> 24);
            s[1] += sign * int((p >> 16) & 0xff);
            s[2] += sign * int((p >> 8) & 0xff);
            s[3] += sign * int(p & 0xff);
        }
    };
    for (int y = 0; y < radius; ++y)
        addRow(y, 1);
    for (int y = 0; y < h; ++y) {
        addRow(y + radius, 1);
        quint32 *out = target + qsizetype(y) * stride;
        const int *s = sums.data();
        for (int x = 0; x < w; ++x, s += 4)
            out[x] = averaged(s[0], s[1], s[2], s[3], window);
        addRow(y - radius, -1);
    }
}

void blurPixels(QImage &image, double sigma)
{
    const int w = image.width();
    const int h = image.height();
    auto *pixels = reinterpret_cast<quint32 *>(image.bits());
    const int stride = int(image.bytesPerLine() / 4);
    std::vector<quint32> scratch(size_t(stride) * size_t(h));
    for (int box : boxesForGauss(sigma)) {
        const int radius = (box - 1) / 2;
        if (radius <= 0)
            continue;
        boxRows(pixels, scratch.data(), w, h, stride, radius);
        boxColumns(scratch.data(), pixels, w, h, stride, radius);
    }
}

} // namespace

QImage layer(QSizeF size, qreal devicePixelRatio)
{
    const QSize pixels(std::max(1, int(std::ceil(size.width() * devicePixelRatio))),
                       std::max(1, int(std::ceil(size.height() * devicePixelRatio))));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    return image;
}

void blur(QImage &image, double radius)
{
    if (image.isNull() || !(radius > 0))
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const qreal ratio = image.devicePixelRatio();
    const double sigma = radius * ratio;
    if (sigma < 0.5)
        return;
    // Above a few pixels of spread, blur a reduced copy: the result is soft
    // either way and the work shrinks with the square of the factor.
    const int factor = std::clamp(int(sigma / 4), 1, 8);
    if (factor == 1 || image.width() < 4 * factor || image.height() < 4 * factor) {
        blurPixels(image, sigma);
        return;
    }
    const QSize full = image.size();
    QImage reduced = image.scaled((full.width() + factor - 1) / factor, (full.height() + factor - 1) / factor,
                                  Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    blurPixels(reduced, sigma / factor);
    image = reduced.scaled(full, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
}

QImage softLayer(QSizeF size, qreal devicePixelRatio, double radius, const std::function<void(QPainter &)> &paint)
{
    const double sigma = std::max(radius, 0.0) * devicePixelRatio;
    const int factor = std::clamp(int(sigma / 4), 1, 8);
    const qreal scale = devicePixelRatio / factor;
    // QPainter cannot paint on images of less than one pixel a point, so the
    // scale is the painter's, and the ratio is set once the painting is done.
    QImage image(QSize(std::max(1, int(std::ceil(size.width() * scale))), std::max(1, int(std::ceil(size.height() * scale)))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        paint(painter);
    }
    if (sigma / factor >= 0.5)
        blurPixels(image, sigma / factor);
    image.setDevicePixelRatio(scale);
    return image;
}

void alphaThreshold(QImage &image, double minimum, double maximum, const QColor &color)
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const quint32 fill = qPremultiply(color.rgba());
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const double alpha = qAlpha(line[x]) / 255.0;
            line[x] = (alpha >= minimum && alpha <= maximum && alpha > 0) ? fill : 0u;
        }
    }
}

void scaleSaturation(QImage &image, double saturation)
{
    if (saturation == 1 || !std::isfinite(saturation))
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Luminance weights of sRGB (Rec. 709), in 1/1024ths; premultiplied
    // values scale alike. The saturation is applied in 1/1024ths too.
    constexpr int wr = 218, wg = 732, wb = 74;
    const int s = int(std::lround(saturation * 1024));
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const quint32 p = line[x];
            const int a = int(p >> 24);
            if (a == 0)
                continue;
            const int r = int((p >> 16) & 0xff), g = int((p >> 8) & 0xff), b = int(p & 0xff);
            const int luma = (wr * r + wg * g + wb * b) >> 10;
            const auto channel = [&](int c) { return std::clamp(luma + (((c - luma) * s) >> 10), 0, a); };
            line[x] = (quint32(a) << 24) | (quint32(channel(r)) << 16) | (quint32(channel(g)) << 8) | quint32(channel(b));
        }
    }
}

QImage shadow(const QImage &source, const QColor &color, double radius)
{
    QImage result(source.size(), QImage::Format_ARGB32_Premultiplied);
    result.setDevicePixelRatio(source.devicePixelRatio());
    result.fill(Qt::transparent);
    {
        QPainter painter(&result);
        painter.drawImage(QPointF(0, 0), source);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRectF(QPointF(0, 0), QSizeF(source.size()) / source.devicePixelRatio()), color);
    }
    blur(result, shadowSigma(radius));
    return result;
}

} // namespace Tessaline::Raster
