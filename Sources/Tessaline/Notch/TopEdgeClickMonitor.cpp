#include "Tessaline/Notch/TopEdgeClickMonitor.h"

#include "Platform/GlobalInput.h"

namespace Tessaline {

TopEdgeClickMonitor::TopEdgeClickMonitor(Platform::GlobalInput &input, QObject *parent)
    : QObject(parent), m_input(input)
{
}

TopEdgeClickMonitor::~TopEdgeClickMonitor()
{
    stop();
}

void TopEdgeClickMonitor::start()
{
    if (m_tap || !m_input.isAvailable())
        return;
    m_tap = connect(&m_input, &Platform::GlobalInput::buttonPressed, this, [this](const Platform::ButtonEvent &event) {
        if (event.button != Platform::MouseButton::left)
            return;
        if (shouldHandle && shouldHandle(event.position) && onTopEdgeClick)
            onTopEdgeClick();
    });
}

void TopEdgeClickMonitor::stop()
{
    disconnect(m_tap);
    m_tap = {};
}

} // namespace Tessaline
