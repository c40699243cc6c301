#include "Tessaline/Notch/OutsideClickMonitor.h"

#include "Platform/GlobalInput.h"

namespace Tessaline {

OutsideClickMonitor::OutsideClickMonitor(Platform::GlobalInput &input, QObject *parent)
    : QObject(parent), m_input(input)
{
}

void OutsideClickMonitor::start()
{
    if (m_monitor)
        return;
    m_monitor =
        connect(&m_input, &Platform::GlobalInput::buttonPressed, this, [this](const Platform::ButtonEvent &event) {
            // Presses on our own windows are this application's, not outside.
            if (event.onOwnWindow)
                return;
            // Judged by where the pointer is now, not where the press was.
            if (shouldIgnore && shouldIgnore(event.currentPosition))
                return;
            if (onClickOutside)
                onClickOutside();
        });
}

} // namespace Tessaline
