#include "Tessaline/Features/Media/VolumeDucker.h"

#include "Platform/OutputVolume.h"

#include <algorithm>

namespace Tessaline {

VolumeDucker::VolumeDucker(Clock &clock, Platform::OutputVolume *output, QObject *parent)
    : QObject(parent), m_clock(clock), m_output(output)
{
}

VolumeDucker::~VolumeDucker()
{
    cancelFade();
}

bool VolumeDucker::isFading() const
{
    return std::any_of(m_fadeTask.begin(), m_fadeTask.end(), [](const ScheduledWork &step) { return step.isPending(); });
}

void VolumeDucker::cancelFade()
{
    for (ScheduledWork &step : m_fadeTask)
        step.cancel();
}

void VolumeDucker::fade(double from, double to)
{
    cancelFade();
    for (int step = 1; step <= fadeSteps; ++step) {
        const double level = step == fadeSteps ? to : from + (to - from) * step / fadeSteps;
        m_fadeTask[std::size_t(step - 1)] = m_clock.schedule(fadeStepInterval * step, this, [this, level] {
            if (m_output)
                m_output->setVolume(std::clamp(level, 0.0, 1.0));
        });
    }
}

std::optional<double> VolumeDucker::outputVolume() const
{
    return m_output ? m_output->volume() : std::nullopt;
}

void VolumeDucker::duck()
{
    if (m_restoreTo)
        return;
    const std::optional<double> volume = outputVolume();
    if (!volume)
        return;
    m_restoreTo = *volume;
    fade(*volume, *volume * duckedShare);
}

void VolumeDucker::restore()
{
    if (!m_restoreTo)
        return;
    const double level = *m_restoreTo;
    m_restoreTo.reset();
    fade(outputVolume().value_or(level * duckedShare), level);
}

} // namespace Tessaline
