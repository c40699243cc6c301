#pragma once

#include "Platform/DesktopWindows.h"

#include <QSet>
#include <QWindow>

namespace Tessaline {

// Keeps its member windows above every application window, full-screen ones
// included, for as long as they are members. Active or inactive for good from
// its creation: on a desktop that cannot keep windows above, adding and
// removing do nothing and each window keeps the place its own flags give it.
class OverlaySpace
{
public:
    explicit OverlaySpace(Platform::DesktopWindows &desktop);

    [[nodiscard]] bool isActive() const { return m_active; }

    // Adds a window that has been shown (a window not created yet has no
    // number and is not added); adding a member again does nothing.
    void add(QWindow &window);
    void remove(QWindow &window);
    [[nodiscard]] const QSet<WId> &members() const { return m_members; }

private:
    Platform::DesktopWindows &m_desktop;
    bool m_active;
    QSet<WId> m_members;
};

// Whether a full-screen window is what the user sees on the current desktop.
namespace FullScreenSpaces {

[[nodiscard]] bool isShowingOne(const Platform::DesktopWindows &desktop);

// The test itself: the topmost shown window of the current desktop (or of all
// desktops) is full screen. False for an empty stack.
[[nodiscard]] bool isShowingOne(const Platform::WindowStackSnapshot &stack);

} // namespace FullScreenSpaces

} // namespace Tessaline
