#include "Tessaline/Features/Media/MediaCommand.h"

#include <cmath>

namespace Tessaline {

namespace {

// About 292,000 years: every whole-microsecond count below fits a signed
// 64-bit integer, so a huge seek is held there instead of overflowing.
constexpr double longestSeekMicros = 9.2e18;

} // namespace

QStringList MediaCommand::arguments() const
{
    struct Visitor
    {
        QStringList operator()(const Seek &seek) const
        {
            if (!std::isfinite(seek.seconds))
                return {};
            const double micros = std::min(std::max(seek.seconds, 0.0) * 1'000'000.0, longestSeekMicros);
            return {QStringLiteral("seek"), QString::number(std::llround(micros))};
        }
        QStringList operator()(const Shuffle &shuffle) const
        {
            return {QStringLiteral("shuffle"), shuffle.on ? QStringLiteral("3") : QStringLiteral("1")};
        }
        QStringList operator()(const Repeating &repeating) const
        {
            return {QStringLiteral("repeat"), QString::number(int(repeating.mode))};
        }
        QStringList operator()(Send send) const { return {QStringLiteral("send"), QString::number(int(send))}; }
    };
    return std::visit(Visitor{}, value);
}

} // namespace Tessaline
