#include "Tidemark/FrameMath.h"

#include <algorithm>
#include <cmath>

namespace Tidemark {

namespace {

// The wave numbers of the skin field's four terms, computed once.
struct WaveNumbers
{
    double lobe1 = std::hypot(2.1, 1.3);
    double lobe2 = std::hypot(1.9, 1.7);
    double fineDiff = std::sqrt(1.4 * 1.4 + 3.7 * 3.7 + 3.1 * 3.1);
    double fineSum = std::sqrt(7.2 * 7.2 + 3.7 * 3.7 + 3.1 * 3.1);
};

const WaveNumbers &waveNumbers()
{
    static const WaveNumbers numbers;
    return numbers;
}

} // namespace

double clamp01(double x)
{
    if (x < 0)
        return 0;
    if (x > 1)
        return 1;
    return x;
}

double lerp(double a, double b, double t)
{
    return a + (b - a) * t;
}

double smoothstep(double e0, double e1, double x)
{
    const double s = clamp01((x - e0) / (e1 - e0));
    return s * s * (3 - 2 * s);
}

double frac(double x)
{
    return x - std::floor(x);
}

double hashD(double a, double b)
{
    return frac(std::sin(12.9898 * a + 78.233 * b) * 43758.5453);
}

double hash3(double a, double b, double c)
{
    return frac(std::sin(127.1 * a + 311.7 * b + 74.7 * c) * 43758.5453);
}

double vnoise3(double x, double y, double z)
{
    const double i = std::floor(x), j = std::floor(y), k = std::floor(z);
    const double fx = x - i, fy = y - j, fz = z - k;
    const double u = fx * fx * (3 - 2 * fx);
    const double v = fy * fy * (3 - 2 * fy);
    const double w = fz * fz * (3 - 2 * fz);
    const double c000 = hash3(i, j, k), c100 = hash3(i + 1, j, k);
    const double c010 = hash3(i, j + 1, k), c110 = hash3(i + 1, j + 1, k);
    const double c001 = hash3(i, j, k + 1), c101 = hash3(i + 1, j, k + 1);
    const double c011 = hash3(i, j + 1, k + 1), c111 = hash3(i + 1, j + 1, k + 1);
    return lerp(lerp(lerp(c000, c100, u), lerp(c010, c110, u), v), lerp(lerp(c001, c101, u), lerp(c011, c111, u), v),
                w);
}

std::array<double, 3> fibDir(std::int64_t i, std::int64_t n)
{
    const double y = 1 - 2 * (double(i) + 0.5) / double(n);
    const double rho = std::sqrt(std::max(1 - y * y, 0.0));
    const double theta = double(i) * 2.399963229728653;
    return {std::cos(theta) * rho, y, std::sin(theta) * rho};
}

double radiusScale(double r, double p)
{
    return std::pow(r / 200, p);
}

double sinc(double x)
{
    return x < 0.000001 ? 1 : std::sin(x) / x;
}

Projector::Projector(double yaw, double tilt, double cx, double cy, double scale)
    : st(std::sin(tilt)), ct(std::cos(tilt)), sy(std::sin(yaw)), cyw(std::cos(yaw)), cx(cx), cy(cy), scale(scale)
{
}

std::array<double, 3> Projector::operator()(double x, double y, double z) const
{
    const double x1 = x * cyw + z * sy;
    const double z1 = z * cyw - x * sy;
    const double y2 = y * ct - z1 * st;
    const double d = y * st + z1 * ct;
    return {cx + x1 * scale, cy - y2 * scale, d};
}

SkinField::SkinField(double a1, double a2, double phase, double radius)
    : m_k(1 / (std::isnan(radius) ? 0.05 : std::max(radius, 0.05))), m_a1(a1), m_a2(a2), m_lobe1Phase(0.9 * phase),
      m_lobe2Phase(1.3 - 0.7 * phase), m_fine1Phase(2.1 * phase), m_fine2Phase(-1.6 * phase)
{
    const WaveNumbers &k = waveNumbers();
    // Over the sphere, sin(q · p + c) averages sin(c) sinc(|q|); the product
    // of the two fine sines is half the difference of two cosines.
    m_mean = a1 * (0.55 * std::sin(m_lobe1Phase) * sinc(k.lobe1 * m_k)
                   + 0.45 * std::sin(m_lobe2Phase) * sinc(k.lobe2 * m_k))
             + 0.5 * a2 * (std::cos(3.7 * phase) * sinc(k.fineDiff * m_k) - std::cos(0.5 * phase) * sinc(k.fineSum * m_k));
}

double SkinField::operator()(double x, double y, double z) const
{
    const double X = m_k * x, Y = m_k * y, Z = m_k * z;
    const double raw = m_a1 * (0.55 * std::sin(2.1 * X + 1.3 * Y + m_lobe1Phase)
                               + 0.45 * std::sin(1.7 * Z - 1.9 * Y + m_lobe2Phase))
                       + m_a2 * std::sin(4.3 * X - 3.1 * Z + m_fine1Phase) * std::sin(2.9 * X + 3.7 * Y + m_fine2Phase);
    return raw - m_mean;
}

SkinField skinField(double a1, double a2, double phase, double radius)
{
    return SkinField(a1, a2, phase, radius);
}

OrbFrame finalizeFrame(std::vector<Dot> dots, std::vector<Stroke> strokes, double rMin)
{
    std::vector<Dot> kept;
    kept.reserve(dots.size());
    for (const Dot &dot : dots) {
        if (!(dot.a >= 0.02))
            continue;
        Dot copy = dot;
        if (std::isnan(copy.r) || copy.r < rMin)
            copy.r = rMin;
        kept.push_back(copy);
    }
    // A depth that is not a number sorts before every other, so the order
    // stays a strict weak one.
    std::stable_sort(kept.begin(), kept.end(), [](const Dot &a, const Dot &b) {
        return std::isnan(a.z) ? !std::isnan(b.z) : a.z < b.z;
    });
    return OrbFrame(std::move(kept), std::move(strokes), std::nullopt, std::nullopt, false);
}

} // namespace Tidemark
