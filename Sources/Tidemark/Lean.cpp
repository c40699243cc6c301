#include "Tidemark/Lean.h"

#include "Tidemark/FrameMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tidemark {

double leanReach(const LeanAmounts &amounts, double size)
{
    const double A = std::abs(amounts.move) + std::abs(amounts.pull) + 2 * std::abs(amounts.deform);
    if (A == 0)
        return 0;
    return std::ceil(0.36 * size * A) + 2;
}

double EdgeBounce::step(double press, double dt)
{
    constexpr double longestStep = 0.05;
    if (!(dt > 0) || !std::isfinite(dt))
        dt = 0;
    dt = std::min(dt, longestStep);
    const int n = std::max(1, int(std::ceil(240 * dt)));
    const double h = dt / n;
    for (int i = 0; i < n; ++i) {
        v += h * (225 * (press - x) - 9 * v);
        x += h * v;
    }
    const double o = x - press;
    if (press <= 0)
        landed = false;
    else if (o >= 0)
        landed = true;
    if (o >= 0)
        return o;
    return landed ? o : 0;
}

namespace {

struct Lean
{
    double pan, R, c, s;
    const LeanAmounts &amounts;

    struct Weight
    {
        double w;  // share of the full displacement
        double f;  // front weight, 0 at the trailing side to 1 at the leading one
    };
    [[nodiscard]] Weight weight(double x, double y) const
    {
        const double u = s * (x - c) / R;
        const double f = std::clamp((u + 1) / 2, 0.0, 1.0);
        const double q = (y - c) / R;
        const double ahead = std::max(u, 0.0);
        return {amounts.move + amounts.pull * f * f + amounts.deform * ahead * ahead * std::exp(-1.5 * q * q), f};
    }
};

// Calls `point(x, y)` with references to every stroke point: consecutive
// pairs of `pts`, an unpaired last number left out.
template<typename Point>
void forEachStrokePoint(std::vector<Stroke> &strokes, Point &&point)
{
    for (Stroke &stroke : strokes)
        for (std::size_t i = 0; i + 1 < stroke.pts.size(); i += 2)
            point(stroke.pts[i], stroke.pts[i + 1]);
}

} // namespace

void leanFrame(OrbFrame &frame, double pan, double size, const LeanAmounts &amounts, LeanBounds bounds,
               double bounce)
{
    if (!(std::abs(pan) >= 0.002) || (amounts.move == 0 && amounts.pull == 0 && amounts.deform == 0))
        return;
    const double R = 0.36 * size;
    const double c = size / 2;
    const double s = pan < 0 ? -1 : 1;
    const double L = std::isnan(amounts.lens) ? 2 : std::clamp(amounts.lens, 0.0, 2.0);
    const Lean lean{pan, R, c, s, amounts};

    // The edge on the leading side, and the gap kept before it.
    const double e = s > 0 ? bounds.right : bounds.left;
    const bool limited = std::isfinite(e);
    const double X = limited ? (s > 0 ? size + e : -e) : std::numeric_limits<double>::infinity();
    const double G = limited ? std::min(0.3 * R * L * std::max(amounts.stretch, 0.0), 0.405 * R) : 0;

    // How much of the wanted lean fits before the first point meets the edge.
    double T = 1;
    double maxR = 1;
    if (limited) {
        auto fit = [&](double x, double y, double r) {
            const double d = std::abs(pan) * R * lean.weight(x, y).w;
            if (d > 0.000000001) {
                const double t = (s * (X - x) - r - G) / d;
                T = std::min(T, std::isnan(t) ? 0.0 : std::max(t, 0.0));
            }
        };
        for (const Dot &dot : frame.dots) {
            maxR = std::max(maxR, dot.r);
            fit(dot.x, dot.y, dot.r);
        }
        forEachStrokePoint(frame.strokes, [&](double &x, double &y) { fit(x, y, 1); });
    }
    const bool touched = T < 1;
    double S = 0, P = 0, U = 0;
    if (touched) {
        S = std::min((1 - T) / 0.35, 1.0);
        const double b = amounts.bounce * bounce;
        P = std::min(S + std::max(b, 0.0), 1.4);
        U = std::max(-b, 0.0);
    }

    const double E1 = X - s * maxR;
    const double E2 = E1 - s * G;
    const double K = 0.55 * R * P * amounts.squash;
    const double E3 = E2 - s * K;
    const double shift = s * (0.5 * K - 0.12 * R * U);
    const double V = 0.15 * amounts.deform * std::abs(pan) * T;
    const double B = 0.18 * P * amounts.squash;
    const double Z = std::max(K, 0.27 * R);

    double y0 = std::numeric_limits<double>::infinity();
    double y1 = -std::numeric_limits<double>::infinity();
    auto move = [&](double &x, double &y, bool onFigure) {
        const Lean::Weight weight = lean.weight(x, y);
        double nx = x + T * pan * R * weight.w + shift;
        double ny = c + (y - c) * (1 - V * weight.f);
        if (K > 0) {
            const double o = s * (nx - E3) / K;
            if (o > 0) {
                const double g = o / std::sqrt(1 + o * o);
                nx = E3 + s * K * g;
                ny = c + (ny - c) * (1 + B * g);
            }
        }
        x = nx;
        y = ny;
        if (onFigure && s * (E2 - nx) < Z) {
            y0 = std::min(y0, ny);
            y1 = std::max(y1, ny);
        }
    };
    for (Dot &dot : frame.dots)
        move(dot.x, dot.y, true);
    forEachStrokePoint(frame.strokes, [&](double &x, double &y) { move(x, y, true); });

    if (touched && y0 < y1) {
        OrbContact contact;
        contact.side = s;
        contact.x = E1;
        contact.y0 = y0;
        contact.y1 = y1;
        contact.depth = K;
        contact.press = S;
        const double LA = L * P;
        if (LA > 0.02) {
            contact.lens = OrbLens{0.9 * R,
                                   G * std::min(P, 1.0),
                                   0.22 * LA * std::max(amounts.stretch, 0.0),
                                   0.09 * R * LA * std::max(amounts.split, 0.0),
                                   0.0675 * R * LA * std::max(amounts.blur, 0.0),
                                   c};
        }
        frame.contact = contact;
    }

    if (frame.light) {
        move(frame.light->cx, frame.light->cy, false);
        for (FrameLight::Glint &spot : frame.light->glints)
            move(spot.x, spot.y, false);
    }
}

} // namespace Tidemark
