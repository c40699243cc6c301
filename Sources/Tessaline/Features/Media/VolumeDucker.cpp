#include "Tessaline/Features/Media/VolumeDucker.h"

#include "Platform/OutputVolume.h"

#include <algorithm>
#include <cmath>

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
    const auto write = [this](double level) {
        if (m_output && std::isfinite(level))
            m_output->setVolume(std::clamp(level, 0.0, 1.0));
    };
    write(from + (to - from) / fadeSteps);
    for (int step = 2; step <= fadeSteps + 1; ++step) {
        const double level = step > fadeSteps ? to : from + (to - from) * step / fadeSteps;
        m_fadeTask[std::size_t(step - 1)] = m_clock.schedule(fadeStepInterval * (step - 1), this, [write, level] { write(level); });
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

void VolumeDucker::restoreNow()
{
    if (!m_restoreTo)
        return;
    const double level = *m_restoreTo;
    m_restoreTo.reset();
    cancelFade();
    if (m_output)
        m_output->setVolume(std::clamp(level, 0.0, 1.0));
}

} // namespace Tessaline
