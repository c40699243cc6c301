#include "Tessaline/Motion/Spring.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Tessaline {

Spring::Spring(double response, double dampingFraction)
    : m_response(std::max(response, 1e-6)),
      m_dampingFraction(std::max(dampingFraction, 0.0)),
      m_stiffness(std::pow(2 * std::numbers::pi / m_response, 2)),
      m_damping(4 * std::numbers::pi * m_dampingFraction / m_response)
{
}

Spring Spring::fromResponse(double response, double dampingFraction)
{
    return Spring(response, dampingFraction);
}

SpringState Spring::step(SpringState state, double target, double dt) const
{
    if (dt <= 0)
        return state;
    // Solve y'' + c y' + k y = 0 for the displacement y = x − target.
    const double omega = std::sqrt(m_stiffness);
    const double zeta = m_dampingFraction;
    const double y0 = state.position - target;
    const double v0 = state.velocity;
    double y = 0;
    double v = 0;
    if (zeta < 1 - 1e-9) {
        const double alpha = zeta * omega;
        const double omegaD = omega * std::sqrt(1 - zeta * zeta);
        const double a = y0;
        const double b = (v0 + alpha * y0) / omegaD;
        const double decay = std::exp(-alpha * dt);
        const double cosine = std::cos(omegaD * dt);
        const double sine = std::sin(omegaD * dt);
        y = decay * (a * cosine + b * sine);
        v = decay * ((b * omegaD - alpha * a) * cosine - (a * omegaD + alpha * b) * sine);
    } else if (zeta <= 1 + 1e-9) {
        const double a = y0;
        const double b = v0 + omega * y0;
        const double decay = std::exp(-omega * dt);
        y = (a + b * dt) * decay;
        v = (b - omega * (a + b * dt)) * decay;
    } else {
        const double root = std::sqrt(zeta * zeta - 1);
        const double r1 = -omega * (zeta - root);
        const double r2 = -omega * (zeta + root);
        const double c2 = (v0 - r1 * y0) / (r2 - r1);
        const double c1 = y0 - c2;
        y = c1 * std::exp(r1 * dt) + c2 * std::exp(r2 * dt);
        v = c1 * r1 * std::exp(r1 * dt) + c2 * r2 * std::exp(r2 * dt);
    }
    return {target + y, v};
}

double Spring::unitResponse(double t) const
{
    return step({0, 0}, 1, t).position;
}

double Spring::settlingDuration(double tolerance) const
{
    tolerance = std::clamp(tolerance, 1e-9, 0.5);
    const double omega = std::sqrt(m_stiffness);
    const double zeta = m_dampingFraction;
    if (zeta < 1 - 1e-9) {
        // The displacement stays inside the envelope e^(−ζωt) / √(1 − ζ²).
        if (zeta <= 0)
            return INFINITY;
        const double alpha = zeta * omega;
        const double amplitude = 1 / std::sqrt(1 - zeta * zeta);
        return std::max(0.0, std::log(amplitude / tolerance) / alpha);
    }
    // Critically and over-damped springs approach monotonically: bisect.
    double low = 0;
    double high = 1 / omega;
    while (1 - unitResponse(high) > tolerance)
        high *= 2;
    for (int i = 0; i < 60; ++i) {
        const double mid = (low + high) / 2;
        (1 - unitResponse(mid) > tolerance ? low : high) = mid;
    }
    return high;
}

} // namespace Tessaline
