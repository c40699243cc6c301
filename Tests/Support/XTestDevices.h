#pragma once

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdlib>

namespace Tessaline::Testing {

// Presses and moves through XTest on a connection of the test's own, by key
// code, as a keyboard or a mouse would (xdotool adds keys of its own to reach
// some symbols, and moves the pointer by warping it, which no device
// reports). A key may be delayed: the server holds it (and everything the
// test sends after it) that many milliseconds before it happens, so events
// come at set gaps of the server's own clock. Header only: a test using it
// links xcb and xcb-xtest.
class XTestDevices
{
public:
    XTestDevices() : m_connection(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~XTestDevices() { xcb_disconnect(m_connection); }
    XTestDevices(const XTestDevices &) = delete;
    XTestDevices &operator=(const XTestDevices &) = delete;

    xcb_keycode_t codeFor(xcb_keysym_t symbol)
    {
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto *mapping = xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, uint8_t(count)), nullptr);
        const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(mapping);
        xcb_keycode_t code = 0;
        for (int i = 0; i < count * mapping->keysyms_per_keycode && !code; ++i)
            if (symbols[i] == symbol)
                code = xcb_keycode_t(setup->min_keycode + i / mapping->keysyms_per_keycode);
        std::free(mapping);
        return code;
    }
    // The key of `symbol` goes down or up `delayMs` after the previous input.
    void key(xcb_keysym_t symbol, bool down, std::uint32_t delayMs = 0)
    {
        xcb_test_fake_input(m_connection, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, codeFor(symbol), delayMs,
                            XCB_NONE, 0, 0, 0);
        sync();
    }
    void moveTo(int x, int y)
    {
        xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, int16_t(x), int16_t(y), 0);
        sync();
    }
    void button(int number, bool down)
    {
        xcb_test_fake_input(m_connection, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, uint8_t(number),
                            XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }
    // While the server is grabbed, no other client gets an answer from it.
    void grabServer(bool grab)
    {
        if (grab)
            xcb_grab_server(m_connection);
        else
            xcb_ungrab_server(m_connection);
        sync();
    }

private:
    void sync() { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    xcb_connection_t *m_connection;
    xcb_window_t m_root;
};

} // namespace Tessaline::Testing
