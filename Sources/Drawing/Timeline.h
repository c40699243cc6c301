#pragma once

#include <QAbstractAnimation>
#include <QDateTime>

#include <functional>

namespace Tessaline {

// The display timelines of the notch count seconds since the reference date,
// 1 January 2001 00:00:00 UTC, so that every glow drawn from the clock is in
// step with every other, and one created anew continues where the clock is.
inline constexpr qint64 referenceDateUnixSeconds = 978307200;

[[nodiscard]] double referenceSeconds(const QDateTime &date);

// Whether a timeline that redraws at most every `minimumInterval` seconds
// draws a frame at `now`, having drawn the last one at `lastDrawn`. A frame
// that arrives a little early (display timing jitters by a millisecond or
// two) still counts, so a 1/60 s timeline on a 60 Hz display draws every
// frame rather than every other.
[[nodiscard]] bool timelineFrameDue(double now, double lastDrawn, double minimumInterval);

// Calls `onFrame` once per display frame while running. It is driven by Qt's
// animation timer, which Qt Quick ties to the frames of the window, so it
// ticks in step with QML animations and stops with them.
class FrameTicker final : public QAbstractAnimation
{
    Q_OBJECT
public:
    explicit FrameTicker(std::function<void()> onFrame, QObject *parent = nullptr);

    [[nodiscard]] int duration() const override { return -1; }

protected:
    void updateCurrentTime(int) override;

private:
    std::function<void()> m_onFrame;
};

} // namespace Tessaline
