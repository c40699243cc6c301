#include "Platform/Linux/XTestSyntheticKeys.h"

#include "Tessaline/Core/Logging.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

TESSALINE_LOGGING_CATEGORY(lcSyntheticKeys, "SyntheticKeys")

namespace Tessaline::Platform {

namespace {

constexpr xcb_keysym_t controlLeft = 0xffe3;
constexpr xcb_keysym_t shiftLeft = 0xffe1;
constexpr xcb_keysym_t letterV = 0x0076;

// The key whose first symbol is `symbol`, else any key that has it.
std::optional<xcb_keycode_t> keyFor(xcb_connection_t *connection, xcb_keysym_t symbol)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const xcb_keycode_t first = setup->min_keycode;
    const int count = int(setup->max_keycode) - int(first) + 1;
    xcb_get_keyboard_mapping_reply_t *mapping = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, first, uint8_t(count)), nullptr);
    if (!mapping)
        return std::nullopt;
    const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(mapping);
    const int perKey = mapping->keysyms_per_keycode;
    std::optional<xcb_keycode_t> found;
    for (int pass = 0; pass < 2 && !found; ++pass) {
        for (int key = 0; key < count && !found; ++key) {
            const int columns = pass == 0 ? std::min(perKey, 1) : perKey;
            for (int column = 0; column < columns; ++column) {
                if (symbols[key * perKey + column] == symbol) {
                    found = xcb_keycode_t(first + key);
                    break;
                }
            }
        }
    }
    std::free(mapping);
    return found;
}

} // namespace

struct XTestSyntheticKeys::Connection
{
    xcb_connection_t *connection = nullptr;
    ~Connection()
    {
        if (connection)
            xcb_disconnect(connection);
    }
};

XTestSyntheticKeys::XTestSyntheticKeys() = default;
XTestSyntheticKeys::~XTestSyntheticKeys() = default;

bool XTestSyntheticKeys::post(Chord chord)
{
    if (!m_connection || xcb_connection_has_error(m_connection->connection)) {
        m_connection = std::make_unique<Connection>();
        m_connection->connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection->connection)) {
            TESSALINE_LOG_ERROR(lcSyntheticKeys, "no X server to type into");
            m_connection.reset();
            return false;
        }
    }
    xcb_connection_t *connection = m_connection->connection;
    const xcb_query_extension_reply_t *xtest = xcb_get_extension_data(connection, &xcb_test_id);
    if (!xtest || !xtest->present) {
        TESSALINE_LOG_ERROR(lcSyntheticKeys, "the X server has no XTEST");
        return false;
    }
    std::vector<xcb_keysym_t> symbols{controlLeft};
    if (chord == Chord::terminalPaste)
        symbols.push_back(shiftLeft);
    symbols.push_back(letterV);
    std::vector<xcb_keycode_t> keys;
    for (xcb_keysym_t symbol : symbols) {
        const std::optional<xcb_keycode_t> key = keyFor(connection, symbol);
        if (!key) {
            TESSALINE_LOG_ERROR(lcSyntheticKeys, "the keyboard has no key for 0x%1", QString::number(symbol, 16));
            return false;
        }
        keys.push_back(*key);
    }
    for (xcb_keycode_t key : keys)
        xcb_test_fake_input(connection, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    for (auto key = keys.rbegin(); key != keys.rend(); ++key)
        xcb_test_fake_input(connection, XCB_KEY_RELEASE, *key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    // A round trip: the keys are in the server's queue once it answers.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    return !xcb_connection_has_error(connection);
}

} // namespace Tessaline::Platform
