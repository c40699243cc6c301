#pragma once

#include "Tessaline/Core/Clock.h"
#include "Tessaline/Turn/AgentTypes.h"

#include <QObject>

#include <optional>

namespace Tessaline {

// The dimming overlay that points at regions of the screen: which highlight
// it shows right now, for how long. Main thread only.
//
// The overlay's window draws `highlight()`; until it is in place the
// controller keeps the state alone.
class SpotlightOverlayController : public QObject
{
    Q_OBJECT
public:
    explicit SpotlightOverlayController(Clock &clock, QObject *parent = nullptr);
    ~SpotlightOverlayController() override;

    // The highlight on screen; none while the overlay is away.
    [[nodiscard]] const std::optional<ScreenHighlight> &highlight() const { return m_highlight; }

    // Shows the overlay for the highlight, in place of any shown one, for
    // `duration`.
    void show(const ScreenHighlight &highlight, Duration duration);
    // Fades the overlay out over `duration` and removes it.
    void fadeOut(Duration duration);

Q_SIGNALS:
    void highlightChanged();

private:
    void remove();

    Clock &m_clock;
    std::optional<ScreenHighlight> m_highlight;
    ScheduledWork m_removal;
};

} // namespace Tessaline
