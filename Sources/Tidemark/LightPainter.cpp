#include "Tidemark/LightPainter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Tidemark {

namespace LightPainting {

Hsl toHsl(const RGB &color)
{
    const double r = color.r / 255, g = color.g / 255, b = color.b / 255;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const double l = (mx + mn) / 2;
    if (mx == mn)
        return {0, 0, l};
    const double d = mx - mn;
    const double s = l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
    double h = 0;
    if (r == mx)
        h = ((g - b) / d + (g < b ? 6 : 0)) / 6;
    else if (g == mx)
        h = ((b - r) / d + 2) / 6;
    else
        h = ((r - g) / d + 4) / 6;
    return {h, s, l};
}

RGB fromHsl(const Hsl &hsl)
{
    const double a = hsl.s * std::min(hsl.l, 1 - hsl.l);
    const auto channel = [&](double n) {
        const double k = std::fmod(n + 12 * hsl.h, 12);
        return (hsl.l - a * std::clamp(std::min(k - 3, 9 - k), -1.0, 1.0)) * 255;
    };
    return {channel(0), channel(8), channel(4)};
}

std::vector<FrameLight::Stop> smoothSpectrum(const std::vector<FrameLight::Stop> &stops, int samples)
{
    std::vector<FrameLight::Stop> kept;
    kept.reserve(stops.size());
    for (const FrameLight::Stop &stop : stops) {
        if (!(stop.offset < 1) || !(stop.offset >= 0))
            continue;
        // Equal offsets would make a segment of no length.
        if (!kept.empty() && !(stop.offset > kept.back().offset))
            continue;
        kept.push_back(stop);
    }
    const std::ptrdiff_t m = std::ptrdiff_t(kept.size());
    if (m < 3 || samples < 1)
        return stops;

    std::vector<OKLab> L;
    L.reserve(kept.size());
    for (const FrameLight::Stop &stop : kept)
        L.push_back(OKLab::from(RGB(stop.r, stop.g, stop.b)));
    const auto wrap = [m](std::ptrdiff_t j) { return std::size_t(((j % m) + m) % m); };
    const auto pos = [&](std::ptrdiff_t j) {
        const std::ptrdiff_t turns = j >= 0 ? j / m : -((-j + m - 1) / m);
        return double(turns) + kept[wrap(j)].offset;
    };
    std::vector<OKLab> T(kept.size());
    for (std::ptrdiff_t j = 0; j < m; ++j) {
        const OKLab &next = L[wrap(j + 1)], &prev = L[wrap(j - 1)];
        const double span = pos(j + 1) - pos(j - 1);
        T[std::size_t(j)] = {(next.L - prev.L) / span, (next.a - prev.a) / span, (next.b - prev.b) / span};
    }

    std::vector<FrameLight::Stop> result;
    result.reserve(std::size_t(samples) + 1);
    for (int i = 0; i <= samples; ++i) {
        const double x = double(i) / samples;
        std::ptrdiff_t j = -1;
        for (std::ptrdiff_t q = 0; q < m; ++q)
            if (pos(q) <= x)
                j = q;
        const double d = pos(j + 1) - pos(j);
        const double f = (x - pos(j)) / d;
        const double h00 = 2 * f * f * f - 3 * f * f + 1, h10 = f * f * f - 2 * f * f + f;
        const double h01 = -2 * f * f * f + 3 * f * f, h11 = f * f * f - f * f;
        const OKLab &p0 = L[wrap(j)], &p1 = L[wrap(j + 1)];
        const OKLab &t0 = T[wrap(j)], &t1 = T[wrap(j + 1)];
        const auto curve = [&](double a0, double m0, double a1, double m1) {
            return h00 * a0 + h10 * d * m0 + h01 * a1 + h11 * d * m1;
        };
        const OKLab lab{curve(p0.L, t0.L, p1.L, t1.L), curve(p0.a, t0.a, p1.a, t1.a), curve(p0.b, t0.b, p1.b, t1.b)};
        const RGB c = lab.rgb();
        result.push_back({x, c.r, c.g, c.b});
    }
    return result;
}

std::vector<FrameLight::Stop> palette(const std::vector<FrameLight::Stop> &stops, bool dark,
                                      const std::optional<Glow> &glow)
{
    const double dim = dark ? 1 : 0.82;
    std::vector<FrameLight::Stop> result;
    result.reserve(stops.size());
    const bool recolour = glow && glow->amount > 0.005;
    const Hsl glowHsl = recolour ? toHsl(glow->color) : Hsl{0, 0, 0};
    for (const FrameLight::Stop &stop : stops) {
        RGB c(stop.r, stop.g, stop.b);
        if (recolour) {
            const Hsl own = toHsl(c);
            const double hg = glowHsl.h;
            const double G = std::max(
                0.0, 1 - std::abs(std::fmod(hg - 146.0 / 360 + 1.5, 1.0) - 0.5) / (40.0 / 360));
            const double hue = std::fmod(hg + (108.5 / 360 - hg) * G
                                             + std::sin(2 * std::numbers::pi * stop.offset) * (0.1 - G * 8.5 / 360) + 1,
                                         1.0);
            const RGB turned = fromHsl({hue, own.s, own.l});
            c = OKLab::lerp(OKLab::from(c), OKLab::from(turned), glow->amount).rgb();
        }
        result.push_back({stop.offset, dim * c.r, dim * c.g, dim * c.b});
    }
    return smoothSpectrum(result, 36);
}

} // namespace LightPainting

namespace {

struct LitPath
{
    QPainterPath path;
    double opacity;  // the mean of the stroke's `a`
    double width;
};

StrokeStyle roundStroke(double width)
{
    StrokeStyle style;
    style.width = width;
    style.cap = LineCap::round;
    style.join = LineJoin::round;
    style.miterLimit = 10;
    return style;
}

double unit(double v)
{
    return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
}

QColor opaque(double r, double g, double b)
{
    return QColor::fromRgbF(float(unit(r / 255)), float(unit(g / 255)), float(unit(b / 255)), 1.0f);
}

} // namespace

void paintLight(PaintContext &context, const OrbFrame &frame, const FrameLight &light, bool dark,
                const std::optional<Glow> &glow)
{
    using namespace LightPainting;
    std::vector<LitPath> paths;
    paths.reserve(frame.strokes.size());
    for (const Stroke &stroke : frame.strokes) {
        if (!isPaintable(stroke))
            continue;
        LitPath lit{QPainterPath(), 1, stroke.w};
        for (std::size_t i = 0; i + 1 < stroke.pts.size(); i += 2) {
            if (i == 0)
                lit.path.moveTo(stroke.pts[i], stroke.pts[i + 1]);
            else
                lit.path.lineTo(stroke.pts[i], stroke.pts[i + 1]);
        }
        if (stroke.closed && !stroke.pts.empty())
            lit.path.closeSubpath();
        if (!stroke.a.empty()) {
            double sum = 0;
            for (const double a : stroke.a)
                sum += a;
            lit.opacity = sum / double(stroke.a.size());
        }
        paths.push_back(std::move(lit));
    }
    const double n = double(std::max<std::size_t>(paths.size(), 1));

    std::vector<ColorStop> wheel;
    for (const FrameLight::Stop &stop : palette(light.stops, dark, glow))
        wheel.push_back({stop.offset, opaque(stop.r, stop.g, stop.b)});
    const Shading S = Shading::conic(QPointF(light.cx, light.cy), light.angle, std::move(wheel));
    const BlendMode mode = dark ? BlendMode::plusLighter : BlendMode::normal;

    const ContextCopy C(context);
    context.setBlendMode(mode);

    {
        // The glow: wide soft passes around the light and narrower blooms
        // along each stroke, blurred together.
        const ContextCopy glowCopy(context);
        context.beginLayer(LayerFilter::blur(1.5));
        context.setBlendMode(mode);
        const double k = dark ? 1 : 0.2;
        for (const Pass &pass : glowPasses) {
            context.setOpacity(unit(k * light.intensity * light.halo / n * pass.factor));
            for (const LitPath &lit : paths)
                context.stroke(lit.path, S, roundStroke(pass.width * light.r));
        }
        const double kb = dark ? 1 : 0.6;
        for (const Pass &pass : bloomPasses) {
            for (const LitPath &lit : paths) {
                context.setOpacity(unit(kb * light.intensity * pass.factor * lit.opacity));
                context.stroke(lit.path, S, roundStroke(pass.width * lit.width));
            }
        }
        context.endLayer();
    }

    if (dark && light.fringe > 0) {
        struct Fringe
        {
            double scale;
            QColor color;
            double factor;
        };
        const Fringe fringes[] = {{1 + light.fringe, opaque(120, 232, 214), 0.16},
                                  {1 - light.fringe, opaque(64, 72, 255), 0.22}};
        for (const Fringe &fringe : fringes) {
            if (!(fringe.scale > 0))
                continue;
            const ContextCopy copy(context);
            context.translate(light.cx, light.cy);
            context.scale(fringe.scale, fringe.scale);
            context.translate(-light.cx, -light.cy);
            for (const LitPath &lit : paths) {
                context.setOpacity(unit(light.intensity * fringe.factor * lit.opacity));
                context.stroke(lit.path, Shading::solid(fringe.color), roundStroke(1.4 * lit.width / fringe.scale));
            }
        }
    }

    for (const LitPath &lit : paths) {
        const ContextCopy copy(context);
        context.setOpacity(unit((0.75 + 0.25 * light.intensity) * 0.7 * lit.opacity));
        context.stroke(lit.path, S, roundStroke(lit.width));
    }

    if (dark) {
        for (const FrameLight::Glint &spot : light.glints) {
            if (!(spot.r > 0))
                continue;
            const Shading highlight = Shading::radial(
                QPointF(spot.x, spot.y), 0, spot.r,
                {{0, QColor::fromRgbF(1, 1, 1, 1)}, {0.35, QColor::fromRgbF(1, 1, 1, 0.45f)},
                 {1, QColor::fromRgbF(1, 1, 1, 0)}});
            for (const LitPath &lit : paths) {
                context.setOpacity(unit(spot.a * lit.opacity));
                context.stroke(lit.path, highlight, roundStroke(2.2 * lit.width));
            }
        }
    }
}

RefractionFilter refraction(double side, double x, const OrbLens &lens)
{
    RefractionFilter filter;
    filter.x = float(x);
    filter.side = float(side);
    filter.zone = float(std::max(lens.zone, 1.0));
    filter.gap = float(lens.gap);
    filter.flare = float(lens.flare);
    filter.split = float(lens.split);
    filter.blur = float(lens.blur);
    filter.cy = float(lens.cy);
    filter.maxOffset = QSizeF(lens.gap + lens.split + 2 * lens.blur + 2,
                              lens.zone * 1.6 * lens.flare / (lens.flare + 1) + lens.split + lens.blur + 2);
    return filter;
}

} // namespace Tidemark
