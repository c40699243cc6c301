#pragma once

#include "Platform/KeyGrab.h"

#include <cstdint>
#include <vector>

namespace Tessaline::Platform {

// A passive grab of every keycode the Menu keysym is on, with any
// modifiers, on the root window through Qt's own X connection: the server
// then sends those presses (and the keys pressed while one is down) to
// Tessaline's root window, which nothing handles, instead of the focused
// window. The input hub's XInput 2 raw events still see them. A key another
// client has grabbed is left to it.
class X11KeyGrab final : public KeyGrab
{
public:
    X11KeyGrab() = default;
    ~X11KeyGrab() override;
    X11KeyGrab(const X11KeyGrab &) = delete;
    X11KeyGrab &operator=(const X11KeyGrab &) = delete;

    void setHeld(ModifierKeys keys) override;
    [[nodiscard]] ModifierKeys held() const override { return m_held; }

private:
    ModifierKeys m_held;
    std::vector<std::uint8_t> m_grabbed;
};

} // namespace Tessaline::Platform
