#pragma once

#include "Tessaline/Core/Clock.h"

#include <QObject>

#include <array>
#include <optional>

namespace Tessaline {

namespace Platform {
class OutputVolume;
}

// Lowers the output volume to a quarter while the user speaks and brings it
// back afterwards, on the output's main volume (the balance between channels
// stays). Main thread only.
//
// Without an output device whose volume can be read nothing is ducked.
class VolumeDucker : public QObject
{
    Q_OBJECT
public:
    // A ramp is this many steps this far apart.
    static constexpr int fadeSteps = 6;
    static constexpr Duration fadeStepInterval = std::chrono::milliseconds(18);
    // The ducked volume, as a share of the volume before ducking.
    static constexpr double duckedShare = 0.25;

    // `output` may be absent: then no volume can be read.
    VolumeDucker(Clock &clock, Platform::OutputVolume *output, QObject *parent = nullptr);
    ~VolumeDucker() override;

    // The volume to return to; none while nothing is ducked.
    [[nodiscard]] const std::optional<double> &restoreTo() const { return m_restoreTo; }
    [[nodiscard]] bool isFading() const;

    // Cancels a running ramp and ramps the output from one level to the
    // other: fadeSteps steps fadeStepInterval apart, the first at once,
    // then, one interval after the last, exactly `to`.
    void fade(double from, double to);
    // The default output device's volume; none when it cannot be read.
    [[nodiscard]] std::optional<double> outputVolume() const;

    // Remembers the volume and ramps it down to a quarter; nothing while
    // already ducked or when the volume cannot be read.
    void duck();
    // Forgets the remembered volume and ramps back to it, from the current
    // volume (a quarter of it when the current one cannot be read);
    // nothing while nothing is ducked.
    void restore();
    // Puts the remembered volume back at once, without a ramp (for the
    // application's end, which a ramp would not live to finish); nothing
    // while nothing is ducked.
    void restoreNow();

private:
    void cancelFade();

    Clock &m_clock;
    Platform::OutputVolume *m_output;
    std::optional<double> m_restoreTo;
    std::array<ScheduledWork, fadeSteps + 1> m_fadeTask;
};

} // namespace Tessaline
