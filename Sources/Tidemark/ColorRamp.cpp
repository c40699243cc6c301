#include "Tidemark/ColorRamp.h"

#include "Drawing/Rounding.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Tidemark {

ColorRamp::ColorRamp(const OrbColors &colors)
    : rgb(adjustAccent(colors.accent, colors.hue, std::clamp(colors.vivid, 0.0, 1.0), colors.brightness)), mix{},
      ca(std::cos(colors.angle * std::numbers::pi / 180)), sa(std::sin(colors.angle * std::numbers::pi / 180)),
      half(0.5 * colors.size), span(0.8 * colors.size)
{
    const double s = std::clamp(colors.saturation, 0.0, 1.0);
    const double n = std::clamp(colors.neutral, 0.0, 1.0);
    const double w = std::max(colors.width, 0.05);
    for (std::size_t i = 0; i < mix.size(); ++i) {
        const double f = std::clamp((double(i) / 31 - colors.start) / w, 0.0, 1.0);
        mix[i] = s * (1 - n * (1 - f * f * (3 - 2 * f)));
    }
}

RGB adjustAccent(const RGB &color, double hue, double vivid, double brightness)
{
    const double r = color.r / 255, g = color.g / 255, b = color.b / 255;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const double L = (mx + mn) / 2;
    double H = 0, S = 0;
    if (mx != mn) {
        const double d = mx - mn;
        S = d / (1 - std::abs(2 * L - 1));
        if (r == mx)
            H = 60 * std::fmod((g - b) / d, 6);
        else if (g == mx)
            H = 60 * ((b - r) / d + 2);
        else
            H = 60 * ((r - g) / d + 4);
    }
    const double lightness = std::clamp(brightness * ((1 - 0.6 * vivid) * (L - 0.5) + 0.5), 0.0, 1.0);
    const double turned = std::fmod(std::fmod(H + hue, 360) + 360, 360);
    const double A = std::min((vivid + 1) * S, 1.0) * std::min(lightness, 1 - lightness);
    auto channel = [&](double n) {
        const double k = std::fmod(n + turned / 30, 12);
        const double value = lightness - A * std::clamp(std::min(k - 3, 9 - k), -1.0, 1.0);
        return Tessaline::roundHalfAway(value * 255);
    };
    return {channel(0), channel(8), channel(4)};
}

} // namespace Tidemark
