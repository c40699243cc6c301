#include "Tessaline/Conversation/EntranceDelay.h"

#include "Tessaline/Conversation/ConversationViewState.h"

namespace Tessaline {

EntranceDelay::EntranceDelay(QObject *parent) : QObject(parent) {}

EntranceDelay::~EntranceDelay()
{
    m_wait.cancel();
}

void EntranceDelay::setViewState(ConversationViewState *state)
{
    if (m_viewState == state)
        return;
    m_viewState = state;
    Q_EMIT viewStateChanged();
}

void EntranceDelay::setDelay(double delay)
{
    if (m_delay == delay)
        return;
    m_delay = delay;
    Q_EMIT delayChanged();
}

void EntranceDelay::componentComplete()
{
    if (!m_viewState)
        return;
    m_wait = m_viewState->clock().schedule(seconds(m_delay), this, [this] {
        m_elapsed = true;
        Q_EMIT elapsedChanged();
    });
}

} // namespace Tessaline
