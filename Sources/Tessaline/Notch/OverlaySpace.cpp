#include "Tessaline/Notch/OverlaySpace.h"

namespace Tessaline {

namespace {
WId windowNumber(const QWindow &window)
{
    return window.handle() ? window.winId() : 0;
}
} // namespace

OverlaySpace::OverlaySpace(Platform::DesktopWindows &desktop) : m_desktop(desktop), m_active(desktop.canKeepAbove()) {}

void OverlaySpace::add(QWindow &window)
{
    if (!m_active)
        return;
    const WId number = windowNumber(window);
    if (number == 0 || m_members.contains(number))
        return;
    m_members.insert(number);
    m_desktop.keepAbove(number);
}

void OverlaySpace::remove(QWindow &window)
{
    if (!m_active)
        return;
    const WId number = windowNumber(window);
    if (!m_members.remove(number))
        return;
    m_desktop.stopKeepingAbove(number);
}

namespace FullScreenSpaces {

bool isShowingOne(const Platform::DesktopWindows &desktop)
{
    return isShowingOne(desktop.windowStack());
}

bool isShowingOne(const Platform::WindowStackSnapshot &stack)
{
    for (auto it = stack.bottomToTop.rbegin(); it != stack.bottomToTop.rend(); ++it) {
        if (it->isHidden)
            continue;
        if (stack.currentDesktop && it->desktop && *it->desktop != *stack.currentDesktop)
            continue;
        return it->isFullScreen;
    }
    return false;
}

} // namespace FullScreenSpaces

} // namespace Tessaline
