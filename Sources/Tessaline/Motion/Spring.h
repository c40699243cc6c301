#pragma once

namespace Tessaline {

// Where a value driven by a spring stands and how fast it moves.
struct SpringState
{
    double position = 0;
    double velocity = 0;
};

// A damped spring of unit mass, given as designers give it: the response (the
// period of the undamped oscillation, seconds) and the damping fraction (1 is
// critical damping, below 1 it overshoots). This one solver carries every
// spring of the notch.
class Spring
{
public:
    [[nodiscard]] static Spring fromResponse(double response, double dampingFraction);

    [[nodiscard]] double response() const { return m_response; }
    [[nodiscard]] double dampingFraction() const { return m_dampingFraction; }
    // Hooke constant k = (2π / response)² and damping coefficient
    // c = 4π × dampingFraction / response, for x'' = −k (x − target) − c x'.
    [[nodiscard]] double stiffness() const { return m_stiffness; }
    [[nodiscard]] double damping() const { return m_damping; }

    // Moves `state` towards `target` by `dt` seconds. The motion is solved in
    // closed form, so the result is exact for any step length.
    [[nodiscard]] SpringState step(SpringState state, double target, double dt) const;

    // Position after `t` seconds of a spring released at rest at 0 towards 1.
    [[nodiscard]] double unitResponse(double t) const;

    // Time after which a spring released at rest stays within `tolerance`
    // (a fraction of the distance it travels) of its target.
    [[nodiscard]] double settlingDuration(double tolerance = defaultTolerance) const;

    // Within a thousandth of the distance the eye sees no further motion.
    static constexpr double defaultTolerance = 0.001;

private:
    Spring(double response, double dampingFraction);

    double m_response;
    double m_dampingFraction;
    double m_stiffness;
    double m_damping;
};

} // namespace Tessaline
