#include "Tessaline/Features/ScreenAwareness/SpotlightOverlayController.h"

namespace Tessaline {

SpotlightOverlayController::SpotlightOverlayController(Clock &clock, QObject *parent) : QObject(parent), m_clock(clock)
{
}

SpotlightOverlayController::~SpotlightOverlayController()
{
    m_removal.cancel();
}

void SpotlightOverlayController::show(const ScreenHighlight &highlight, Duration duration)
{
    m_removal.cancel();
    m_highlight = highlight;
    Q_EMIT highlightChanged();
    m_removal = m_clock.schedule(duration, this, [this] { remove(); });
}

void SpotlightOverlayController::fadeOut(Duration duration)
{
    if (!m_highlight)
        return;
    m_removal.cancel();
    m_removal = m_clock.schedule(duration, this, [this] { remove(); });
}

void SpotlightOverlayController::remove()
{
    if (!m_highlight)
        return;
    m_highlight.reset();
    Q_EMIT highlightChanged();
}

} // namespace Tessaline
