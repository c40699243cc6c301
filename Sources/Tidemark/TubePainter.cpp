#include "Tidemark/TubePainter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Tidemark {

namespace TubePainting {

std::vector<Run> runs(const std::vector<Stroke> &strokes)
{
    std::vector<Run> result;
    for (std::size_t s = 0; s < strokes.size(); ++s) {
        const Stroke &stroke = strokes[s];
        if (stroke.pts.size() < 4 || !isPaintable(stroke))
            continue;
        const auto n = std::int64_t(stroke.pts.size() / 2);
        const std::int64_t last = stroke.closed ? n : n - 1;
        const bool hasDepth = stroke.z && !stroke.z->empty();
        for (std::int64_t g = 0; g < last; g += 6) {
            const std::int64_t to = std::min(g + 6, last);
            const std::int64_t from = (g == 0 && !stroke.closed) ? 0 : g - 1;
            double z = 0;
            if (hasDepth) {
                double sum = 0;
                for (std::int64_t j = g; j <= to; ++j)
                    sum += (*stroke.z)[std::size_t(j % n)];
                z = sum / double(to - g + 1);
            }
            // A depth that is not a number would leave the order undefined.
            result.push_back({s, from, to, std::isfinite(z) ? z : 0.0});
        }
    }
    std::stable_sort(result.begin(), result.end(), [](const Run &a, const Run &b) { return a.z < b.z; });
    return result;
}

double emotionBrightness(const FrameTube &look, const RGB &color)
{
    const auto weight = [&](const RGB &ref) {
        const double dr = color.r - ref.r, dg = color.g - ref.g, db = color.b - ref.b;
        return std::exp(-(dr * dr + dg * dg + db * db) / 6000);
    };
    const double wp = weight(Tidemark::color(VoiceOrbEmotion::positive));
    const double wn = weight(Tidemark::color(VoiceOrbEmotion::negative));
    const double wc = weight(Tidemark::color(VoiceOrbEmotion::calm));
    const double sum = wp + wn + wc;
    if (!(sum > 1e-6))
        return 1;
    return (wp * look.positiveBrightness + wn * look.negativeBrightness + wc * look.calmBrightness) / sum;
}

RGB tubeColor(double tone, bool dark, const FrameTube &look, const std::optional<Glow> &glow, double share)
{
    const double q = dark ? 255 * (0.84 * tone + 0.16) : 255 * (0.6 * (1 - tone) + 0.1);
    double c[3] = {q, q, q};
    if (glow) {
        const double m = look.colorBrightness * emotionBrightness(look, glow->color);
        const double C[3] = {glow->color.r, glow->color.g, glow->color.b};
        for (int i = 0; i < 3; ++i) {
            const double tinted = dark ? std::min(C[i] * (0.9 * tone + 0.3) * m + 90 * std::pow(tone, 4), 255.0)
                                       : std::min(C[i] * (0.55 * (1 - tone) + 0.45) * m, 255.0);
            c[i] = q + (tinted - q) * share * glow->amount;
        }
        if (look.saturation != 1) {
            const double E = (c[0] + c[1] + c[2]) / 3;
            for (double &channel : c)
                channel = E + (channel - E) * look.saturation;
        }
    }
    const auto clamped = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 255.0); };
    return {clamped(c[0]), clamped(c[1]), clamped(c[2])};
}

} // namespace TubePainting

namespace {

StrokeStyle tubeStroke(double width)
{
    StrokeStyle style;
    style.width = width;
    style.cap = LineCap::butt;
    style.join = LineJoin::round;
    style.miterLimit = 10;
    return style;
}

QColor opaque(const RGB &c)
{
    return QColor::fromRgbF(float(c.r / 255), float(c.g / 255), float(c.b / 255), 1.0f);
}

} // namespace

void paintTube(PaintContext &context, const std::vector<Stroke> &strokes, const FrameTube &look, bool dark,
               const std::optional<Glow> &glow)
{
    using namespace TubePainting;
    const std::vector<Run> order = runs(strokes);
    if (order.empty())
        return;

    const std::optional<Glow> used = (glow && glow->amount > 0.005) ? glow : std::nullopt;
    double cx = 0, cy = 0;
    if (used) {
        double count = 0;
        for (const Stroke &stroke : strokes) {
            if (stroke.pts.size() < 4 || !isPaintable(stroke))
                continue;
            for (std::size_t i = 0; i + 1 < stroke.pts.size(); i += 2) {
                cx += stroke.pts[i];
                cy += stroke.pts[i + 1];
                count += 1;
            }
        }
        if (count > 0) {
            cx /= count;
            cy /= count;
        }
    }
    const double G = std::isnan(look.gradient) ? 0.0 : std::clamp(look.gradient, 0.0, 1.0);
    const double phi = (look.gradientAngle + look.gradientSpin * look.t) * std::numbers::pi / 180;
    const double H = (dark ? 0.6 : 0.45) * look.shine;

    for (const Run &run : order) {
        const Stroke &stroke = strokes[run.s];
        const auto n = std::int64_t(stroke.pts.size() / 2);
        const auto index = [n](std::int64_t k) { return std::size_t(((k % n) + n) % n); };
        const auto point = [&](std::int64_t k) {
            const std::size_t i = index(k);
            return QPointF(stroke.pts[2 * i], stroke.pts[2 * i + 1]);
        };
        const auto tone = [&](std::int64_t k) {
            const double a = stroke.a.empty() ? 1.0 : stroke.a[index(k)];
            const double value = look.contrast * (a - 0.5) + 0.5;
            return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
        };
        const auto share = [&](QPointF p) {
            if (!used)
                return 1.0;
            const double theta = std::atan2(p.y() - cy, p.x() - cx);
            const double R = std::clamp((std::sin(phi + theta) + 1) * 0.5, 0.0, 1.0);
            return 1 - G * (1 - R * R * (3 - 2 * R));
        };

        QPainterPath path;
        path.moveTo(point(run.from));
        for (std::int64_t k = run.from + 1; k <= run.to; ++k)
            path.lineTo(point(k));
        const double D = ((1 - look.depth) + look.depth * run.z) * stroke.w;
        if (!(D > 0) || !std::isfinite(D))
            continue;

        {
            const ContextCopy cut(context);
            context.setBlendMode(BlendMode::destinationOut);
            context.stroke(path, Shading::solid(QColor(0, 0, 0)), tubeStroke(1.35 * D));
        }

        const QPointF start = point(run.from), end = point(run.to);
        const QColor c1 = opaque(tubeColor(tone(run.from), dark, look, used, share(start)));
        const double dx = end.x() - start.x(), dy = end.y() - start.y();
        if (std::sqrt(dx * dx + dy * dy) > 0.5) {
            const QColor c2 = opaque(tubeColor(tone(run.to), dark, look, used, share(end)));
            context.stroke(path, Shading::linear(start, end, {{0, c1}, {1, c2}}), tubeStroke(D));
        } else {
            context.stroke(path, Shading::solid(c1), tubeStroke(D));
        }

        double sum = 0;
        for (std::int64_t k = run.from; k <= run.to; ++k)
            sum += tone(k);
        const double m = sum / double(run.to - run.from + 1);
        const double X = std::clamp(H * m * m, 0.0, 1.0);
        if (X > 0.01) {
            const ContextCopy highlight(context);
            context.translate(-0.17 * D, -0.19 * D);
            context.setOpacity(X);
            context.stroke(path, Shading::solid(QColor(255, 255, 255)), tubeStroke(0.32 * D));
        }
    }
}

} // namespace Tidemark
