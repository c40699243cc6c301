#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// The one rounding rule of everything drawn (the orbs, the voice visuals),
// and the one way a drawing value becomes an integer. Plain C++, usable from
// any thread.
namespace Tessaline {

// To the nearest whole number, halves away from zero: 2.5 gives 3 and -2.5
// gives -3 (not the even neighbour, and not toward +infinity as
// floor(x + 0.5) would). Values that are not finite come back unchanged.
[[nodiscard]] inline double roundHalfAway(double x)
{
    return std::round(x);
}

// `x` truncated toward zero as a 64-bit integer, clamped before the
// conversion so that no input is undefined: not-a-number gives 0, and a value
// beyond the 64-bit range (infinities included) gives the nearest end of it.
[[nodiscard]] inline std::int64_t saturatingInt64(double x)
{
    constexpr double limit = 9223372036854775808.0; // 2^63, exactly representable
    if (std::isnan(x))
        return 0;
    if (x >= limit)
        return std::numeric_limits<std::int64_t>::max();
    if (x <= -limit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

} // namespace Tessaline
