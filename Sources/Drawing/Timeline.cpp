#include "Drawing/Timeline.h"

namespace Tessaline {

double referenceSeconds(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0 - double(referenceDateUnixSeconds);
}

bool timelineFrameDue(double now, double lastDrawn, double minimumInterval)
{
    constexpr double jitter = 0.002;
    if (!(minimumInterval > 0))
        return true;
    return now - lastDrawn >= minimumInterval - jitter || now < lastDrawn;
}

FrameTicker::FrameTicker(std::function<void()> onFrame, QObject *parent)
    : QAbstractAnimation(parent), m_onFrame(std::move(onFrame))
{
}

void FrameTicker::updateCurrentTime(int)
{
    if (m_onFrame)
        m_onFrame();
}

} // namespace Tessaline
