#include "Platform/Linux/X11MediaKeys.h"

#include "Platform/GlobalInput.h"

#include <QPointer>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace Tessaline::Platform {

namespace {

constexpr std::uint32_t raiseVolume = 0x1008FF13;
constexpr std::uint32_t lowerVolume = 0x1008FF11;
constexpr std::uint32_t muteVolume = 0x1008FF12;
constexpr std::uint32_t brightnessUp = 0x1008FF02;
constexpr std::uint32_t brightnessDown = 0x1008FF03;

} // namespace

int X11MediaKeys::codeFor(std::uint32_t symbol)
{
    switch (symbol) {
    case raiseVolume:
        return 0;
    case lowerVolume:
        return 1;
    case brightnessUp:
        return 2;
    case brightnessDown:
        return 3;
    case muteVolume:
        return 7;
    default:
        return -1;
    }
}

// The grab and its reader thread.
class X11MediaKeys::Grab
{
public:
    Grab(X11MediaKeys *owner, Decide decide) : m_owner(owner), m_decide(std::move(decide)) {}

    ~Grab()
    {
        if (m_thread.joinable()) {
            m_stop = true;
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(m_wake, &one, sizeof one);
            m_thread.join();
        }
        if (m_connection) {
            for (const xcb_keycode_t code : m_grabbed)
                xcb_ungrab_key(m_connection, code, m_root, XCB_MOD_MASK_ANY);
            xcb_flush(m_connection);
            xcb_disconnect(m_connection);
        }
        if (m_wake >= 0)
            ::close(m_wake);
    }

    // Grabs every keycode of the five symbols; false when the server
    // refuses any of them (then none stays grabbed).
    bool install()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            return false;
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        m_root = xcb_setup_roots_iterator(setup).data->root;
        const int first = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t *mapping = xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, xcb_keycode_t(first), std::uint8_t(count)), nullptr);
        if (!mapping)
            return false;
        const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(mapping);
        const int perCode = mapping->keysyms_per_keycode;
        for (int index = 0; index < count; ++index) {
            for (int column = 0; column < perCode; ++column) {
                const int code = codeFor(symbols[index * perCode + column]);
                if (code < 0)
                    continue;
                m_codes[std::size_t(first + index)] = code;
                m_grabbed.push_back(xcb_keycode_t(first + index));
                break;
            }
        }
        std::free(mapping);
        bool refused = m_grabbed.empty();
        for (const xcb_keycode_t code : m_grabbed) {
            xcb_generic_error_t *error = xcb_request_check(
                m_connection, xcb_grab_key_checked(m_connection, 1, m_root, XCB_MOD_MASK_ANY, code,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC));
            if (error) {
                refused = true;
                std::free(error);
            }
        }
        if (refused)
            return false;
        m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        m_thread = std::thread([this] { run(); });
        return true;
    }

private:
    void run()
    {
        const int xfd = xcb_get_file_descriptor(m_connection);
        while (!m_stop) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                handle(event);
                std::free(event);
            }
            if (xcb_connection_has_error(m_connection))
                return;
            pollfd fds[2] = {{xfd, POLLIN, 0}, {m_wake, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                return;
        }
    }

    void handle(xcb_generic_event_t *event)
    {
        const std::uint8_t type = event->response_type & ~0x80;
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
            return;
        const auto *key = reinterpret_cast<xcb_key_press_event_t *>(event);
        const bool down = type == XCB_KEY_PRESS;
        const int code = m_codes[key->detail];
        const bool fine = (key->state & XCB_MOD_MASK_SHIFT) && (key->state & XCB_MOD_MASK_1);
        const bool swallow = code >= 0 && ask(SystemMediaKey{code, down, fine});
        if (down) {
            // Thaws the keyboard: the press is ours, or goes on as if never grabbed.
            xcb_allow_events(m_connection, swallow ? XCB_ALLOW_ASYNC_KEYBOARD : XCB_ALLOW_REPLAY_KEYBOARD, key->time);
            xcb_flush(m_connection);
        }
    }

    // The main thread's answer, or false when it does not come in time.
    bool ask(SystemMediaKey key)
    {
        struct Answer
        {
            std::mutex lock;
            std::condition_variable ready;
            std::optional<bool> value;
        };
        auto answer = std::make_shared<Answer>();
        QMetaObject::invokeMethod(
            m_owner, [decide = m_decide, answer, key] {
                const bool swallow = decide && decide(key);
                const std::lock_guard lock(answer->lock);
                answer->value = swallow;
                answer->ready.notify_all();
            },
            Qt::QueuedConnection);
        std::unique_lock lock(answer->lock);
        answer->ready.wait_for(lock, std::chrono::milliseconds(decisionLimitMilliseconds), [&] { return answer->value.has_value(); });
        return answer->value.value_or(false);
    }

    X11MediaKeys *m_owner;
    Decide m_decide;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    std::vector<xcb_keycode_t> m_grabbed;
    std::array<int, 256> m_codes = [] {
        std::array<int, 256> codes{};
        codes.fill(-1);
        return codes;
    }();
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    int m_wake = -1;
};

X11MediaKeys::X11MediaKeys(GlobalInput *hub, QObject *parent) : MediaKeys(parent), m_hub(hub) {}

X11MediaKeys::~X11MediaKeys()
{
    release();
    stopWatching();
}

bool X11MediaKeys::take(Decide decide)
{
    if (m_grab)
        return true;
    auto grab = std::make_unique<Grab>(this, std::move(decide));
    if (!grab->install())
        return false;
    m_grab = std::move(grab);
    return true;
}

void X11MediaKeys::release()
{
    m_grab.reset();
}

void X11MediaKeys::watch()
{
    if (!m_hub || m_pressed)
        return;
    const auto report = [this](const KeyEvent &event, bool down) {
        const int code = codeFor(event.nativeSymbol);
        if (code < 0)
            return;
        const bool fine = (event.modifiers & (ModifierKey::leftShift | ModifierKey::rightShift))
                          && (event.modifiers & (ModifierKey::leftAlt | ModifierKey::rightAlt));
        Q_EMIT observed(SystemMediaKey{code, down, fine});
    };
    m_pressed = connect(m_hub, &GlobalInput::keyPressed, this, [report](const KeyEvent &event) { report(event, true); });
    m_released = connect(m_hub, &GlobalInput::keyReleased, this, [report](const KeyEvent &event) { report(event, false); });
}

void X11MediaKeys::stopWatching()
{
    disconnect(m_pressed);
    disconnect(m_released);
    m_pressed = {};
    m_released = {};
}

} // namespace Tessaline::Platform
