#pragma once

#include <QColor>
#include <QImage>
#include <QSizeF>

#include <functional>

class QPainter;

// Pixel operations of the notch's glows, on premultiplied ARGB images whose
// device pixel ratio says how many pixels a point has. Lengths are points.
//
// Blur and shadow radii follow the usual design-tool meaning: a blur of
// radius r is a Gaussian of standard deviation r; a shadow of radius r
// spreads like a Gaussian of standard deviation r / 2.
namespace Tessaline::Raster {

// A transparent image `size` points large at `devicePixelRatio`.
[[nodiscard]] QImage layer(QSizeF size, qreal devicePixelRatio);

// Gaussian blur (three box passes) of standard deviation `radius` points.
// Pixels outside the image count as transparent. Large radii blur a reduced
// copy, which looks the same for soft glows and costs a fraction.
void blur(QImage &image, double radius);

// A layer `size` points large whose content `paint` draws (in points) and
// which is then blurred by `radius`. Where the blur is wide the layer is
// painted and blurred at a reduced resolution, which a wide blur makes
// indistinguishable, and returned so (its device pixel ratio says how many
// pixels a point has): QPainter::drawImage scales it back.
[[nodiscard]] QImage softLayer(QSizeF size, qreal devicePixelRatio, double radius,
                               const std::function<void(QPainter &)> &paint);

// Every pixel whose alpha lies in [minimum, maximum] becomes `color`; every
// other pixel becomes transparent.
void alphaThreshold(QImage &image, double minimum, double maximum, const QColor &color);

// Scales the colour saturation (1 leaves it, 0 gives grey), keeping luminance.
void scaleSaturation(QImage &image, double saturation);

// The shadow `source` casts: its alpha, in `color`, spread by `radius`.
[[nodiscard]] QImage shadow(const QImage &source, const QColor &color, double radius);

// The Gaussian standard deviation, in points, of a shadow of `radius`.
[[nodiscard]] constexpr double shadowSigma(double radius)
{
    return radius / 2;
}

} // namespace Tessaline::Raster
