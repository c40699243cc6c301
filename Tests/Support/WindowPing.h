#pragma once

#include <xcb/xcb.h>

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <poll.h>

namespace Tessaline::Testing {

// How long a running program's main thread is held, seen from outside: a
// window of the program is pinged as window managers do (_NET_WM_PING, which
// Qt answers from the thread that runs its event loop), one ping at a time,
// from a thread and an X connection of the test's own. The longest wait for
// an answer is the longest the program took to get back to its events; a
// ping still unanswered counts with what it has waited so far. Header only:
// a test using it links xcb.
class WindowPing
{
public:
    using Milliseconds = std::chrono::milliseconds;

    explicit WindowPing(qint64 pid, Milliseconds interval = Milliseconds(10)) : m_pid(pid), m_interval(interval) {}
    ~WindowPing() { stop(); }
    WindowPing(const WindowPing &) = delete;
    WindowPing &operator=(const WindowPing &) = delete;

    // Finds a window of the program that answers a ping and starts pinging
    // it; false when none answers within `timeout`.
    bool start(Milliseconds timeout = Milliseconds(10000))
    {
        stop();
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            return false;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_protocols = atom("WM_PROTOCOLS");
        m_ping = atom("_NET_WM_PING");
        // Answers come to the root window for its structure's listeners.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        const std::vector<xcb_window_t> windows = windowsOfProgram();
        for (const xcb_window_t window : windows)
            send(window, 0);
        xcb_flush(m_connection);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!m_window && std::chrono::steady_clock::now() < deadline) {
            if (const auto answer = waitForAnswer(Milliseconds(100)); answer && answer->serial == 0)
                m_window = answer->window;
        }
        if (!m_window)
            return false;
        m_running = true;
        m_thread = std::thread([this] { run(); });
        return true;
    }

    void stop()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
        if (m_connection)
            xcb_disconnect(m_connection);
        m_connection = nullptr;
        m_window = 0;
    }

    // Forgets what was measured so far.
    void reset()
    {
        const std::lock_guard lock(m_mutex);
        m_longest = Milliseconds::zero();
        m_answered = 0;
    }

    // The longest wait for an answer since the start or the last reset,
    // including the wait of the ping now out.
    [[nodiscard]] Milliseconds longest() const
    {
        const std::lock_guard lock(m_mutex);
        Milliseconds longest = m_longest;
        if (m_outstanding)
            longest = std::max(longest, std::chrono::duration_cast<Milliseconds>(std::chrono::steady_clock::now() - *m_outstanding));
        return longest;
    }
    [[nodiscard]] int answered() const
    {
        const std::lock_guard lock(m_mutex);
        return m_answered;
    }

private:
    struct Answer
    {
        xcb_window_t window;
        uint32_t serial;
    };

    xcb_atom_t atom(const char *name)
    {
        auto *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }

    // The top-level windows whose _NET_WM_PID is the program's.
    std::vector<xcb_window_t> windowsOfProgram()
    {
        std::vector<xcb_window_t> found;
        const xcb_atom_t pidAtom = atom("_NET_WM_PID");
        auto *tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
        if (!tree)
            return found;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            auto *property = xcb_get_property_reply(
                m_connection, xcb_get_property(m_connection, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
            if (property && xcb_get_property_value_length(property) == 4
                && *static_cast<const uint32_t *>(xcb_get_property_value(property)) == uint32_t(m_pid))
                found.push_back(children[i]);
            std::free(property);
        }
        std::free(tree);
        return found;
    }

    void send(xcb_window_t window, uint32_t serial)
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = m_protocols;
        event.data.data32[0] = m_ping;
        event.data.data32[1] = serial;
        event.data.data32[2] = window;
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    }

    // The next answer to one of our pings, waiting at most `timeout`.
    std::optional<Answer> waitForAnswer(Milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                std::optional<Answer> answer;
                if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
                    if (message->type == m_protocols && message->data.data32[0] == m_ping && message->window == m_root)
                        answer = Answer{message->data.data32[2], message->data.data32[1]};
                }
                std::free(event);
                if (answer)
                    return answer;
            }
            const auto left = std::chrono::duration_cast<Milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= Milliseconds::zero() || xcb_connection_has_error(m_connection))
                return std::nullopt;
            pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            ::poll(&descriptor, 1, int(std::min<long long>(left.count(), 50)));
        }
    }

    void run()
    {
        uint32_t serial = 0;
        while (m_running) {
            ++serial;
            const auto sent = std::chrono::steady_clock::now();
            {
                const std::lock_guard lock(m_mutex);
                m_outstanding = sent;
            }
            send(m_window, serial);
            xcb_flush(m_connection);
            bool answered = false;
            while (m_running && !answered) {
                const std::optional<Answer> answer = waitForAnswer(Milliseconds(50));
                answered = answer && answer->serial == serial;
            }
            if (!answered)
                break;
            const auto waited = std::chrono::duration_cast<Milliseconds>(std::chrono::steady_clock::now() - sent);
            {
                const std::lock_guard lock(m_mutex);
                m_outstanding.reset();
                m_longest = std::max(m_longest, waited);
                ++m_answered;
            }
            std::this_thread::sleep_for(m_interval);
        }
    }

    qint64 m_pid;
    Milliseconds m_interval;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_window_t m_window = 0;
    xcb_atom_t m_protocols = 0;
    xcb_atom_t m_ping = 0;
    std::thread m_thread;
    std::atomic<bool> m_running = false;
    mutable std::mutex m_mutex;
    Milliseconds m_longest = Milliseconds::zero();
    std::optional<std::chrono::steady_clock::time_point> m_outstanding;
    int m_answered = 0;
};

} // namespace Tessaline::Testing
