#include "Platform/Linux/X11KeyGrab.h"

#include "Tessaline/Core/Logging.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>

TESSALINE_LOGGING_CATEGORY(lcKeyGrab, "KeyGrab")

namespace Tessaline::Platform {

namespace {

constexpr xcb_keysym_t menuSymbol = 0xff67;

xcb_connection_t *connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootOf(xcb_connection_t *c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// Every keycode whose map holds the symbol, in any column.
std::vector<std::uint8_t> codesOf(xcb_connection_t *c, xcb_keysym_t symbol)
{
    std::vector<std::uint8_t> codes;
    const xcb_setup_t *setup = xcb_get_setup(c);
    const int first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t *mapping = xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, xcb_keycode_t(first), std::uint8_t(count)), nullptr);
    if (!mapping)
        return codes;
    const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(mapping);
    const int perCode = mapping->keysyms_per_keycode;
    for (int index = 0; index < count; ++index)
        for (int column = 0; column < perCode; ++column)
            if (symbols[index * perCode + column] == symbol) {
                codes.push_back(std::uint8_t(first + index));
                break;
            }
    std::free(mapping);
    return codes;
}

} // namespace

X11KeyGrab::~X11KeyGrab()
{
    setHeld({});
}

void X11KeyGrab::setHeld(ModifierKeys keys)
{
    const bool wanted = keys.testFlag(ModifierKey::menu);
    if (wanted == m_held.testFlag(ModifierKey::menu))
        return;
    xcb_connection_t *c = connection();
    if (!c || xcb_connection_has_error(c)) {
        m_grabbed.clear();
        m_held = {};
        return;
    }
    const xcb_window_t root = rootOf(c);
    if (!wanted) {
        for (const std::uint8_t code : m_grabbed)
            xcb_ungrab_key(c, code, root, XCB_MOD_MASK_ANY);
        xcb_flush(c);
        m_grabbed.clear();
        m_held = {};
        qCInfo(lcKeyGrab) << "the Menu key reaches the applications again";
        return;
    }
    for (const std::uint8_t code : codesOf(c, menuSymbol)) {
        // Not the applications' own: reported relative to the root window,
        // the keyboard never frozen.
        xcb_generic_error_t *error = xcb_request_check(
            c, xcb_grab_key_checked(c, 0, root, XCB_MOD_MASK_ANY, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        if (error) {
            std::free(error);
            continue;
        }
        m_grabbed.push_back(code);
    }
    if (m_grabbed.empty()) {
        qCWarning(lcKeyGrab) << "the Menu key could not be taken: another program holds it";
        return;
    }
    m_held = ModifierKey::menu;
    qCInfo(lcKeyGrab) << "the Menu key is Tessaline's while it is a hold key";
}

} // namespace Tessaline::Platform
