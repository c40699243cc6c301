// GLib's headers use "signals" as a field name; keep Qt's macro away from them.
#pragma push_macro("signals")
#undef signals
#include <atspi/atspi.h>
#pragma pop_macro("signals")

#include "Platform/Linux/AtspiAccessibility.h"

#include "Platform/Linux/X11Coordinates.h"
#include "Tessaline/Core/Logging.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

TESSALINE_LOGGING_CATEGORY(lcAccessibility, "Accessibility")

namespace Tessaline::Platform {

namespace {

// A search of a window for its focused element, or of a menu bar for its
// Paste item, looks at no more than this many elements, so a window with a
// huge list costs a bounded time.
constexpr int searchBudget = 600;
constexpr int searchDepth = 32;

// A reference to a libatspi object that lets it go when it goes.
template<typename T>
class Ref
{
public:
    Ref() = default;
    // Takes over a reference the caller owns (a libatspi "transfer full").
    explicit Ref(T *object) : m_object(object) {}
    Ref(const Ref &other) : m_object(other.m_object)
    {
        if (m_object)
            g_object_ref(m_object);
    }
    Ref &operator=(const Ref &other)
    {
        Ref copy(other);
        std::swap(m_object, copy.m_object);
        return *this;
    }
    ~Ref()
    {
        if (m_object)
            g_object_unref(m_object);
    }
    [[nodiscard]] static Ref shared(T *object)
    {
        if (object)
            g_object_ref(object);
        return Ref(object);
    }
    [[nodiscard]] T *get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T *m_object = nullptr;
};

// A libatspi error, freed and logged once read.
class Failure
{
public:
    ~Failure()
    {
        if (m_error)
            g_error_free(m_error);
    }
    GError **out() { return &m_error; }
    [[nodiscard]] bool failed() const { return m_error != nullptr; }

private:
    GError *m_error = nullptr;
};

class AtspiElement final : public AccessibleElement
{
public:
    explicit AtspiElement(Ref<AtspiAccessible> object) : object(std::move(object)) {}
    Ref<AtspiAccessible> object;
};

AccessibleElementRef wrap(Ref<AtspiAccessible> object)
{
    if (!object)
        return nullptr;
    return std::make_shared<AtspiElement>(std::move(object));
}

AtspiAccessible *unwrap(const AccessibleElementRef &element)
{
    const auto *atspi = dynamic_cast<const AtspiElement *>(element.get());
    return atspi ? atspi->object.get() : nullptr;
}

bool hasState(AtspiAccessible *object, AtspiStateType state)
{
    AtspiStateSet *states = atspi_accessible_get_state_set(object);
    if (!states)
        return false;
    const bool contains = atspi_state_set_contains(states, state);
    g_object_unref(states);
    return contains;
}

std::vector<Ref<AtspiAccessible>> childrenOf(AtspiAccessible *object)
{
    std::vector<Ref<AtspiAccessible>> children;
    Failure failure;
    const gint count = atspi_accessible_get_child_count(object, failure.out());
    if (failure.failed())
        return children;
    for (gint i = 0; i < count; ++i) {
        Failure childFailure;
        Ref<AtspiAccessible> child(atspi_accessible_get_child_at_index(object, i, childFailure.out()));
        if (child)
            children.push_back(std::move(child));
    }
    return children;
}

std::optional<AtspiRole> roleOf(AtspiAccessible *object)
{
    Failure failure;
    const AtspiRole role = atspi_accessible_get_role(object, failure.out());
    if (failure.failed())
        return std::nullopt;
    return role;
}

// The element's text and its length in code points; nothing without a text
// interface.
struct TextContent
{
    Ref<AtspiText> text;
    QString value;
    gint characters = 0;
};

// The element's text (its first `limit` code points, all of it for -1) and
// its whole length in code points; nothing without a text interface.
std::optional<TextContent> textOf(AtspiAccessible *object, gint limit = -1)
{
    if (!object)
        return std::nullopt;
    Ref<AtspiText> text(atspi_accessible_get_text_iface(object));
    if (!text)
        return std::nullopt;
    Failure countFailure;
    const gint characters = atspi_text_get_character_count(text.get(), countFailure.out());
    if (countFailure.failed() || characters < 0)
        return std::nullopt;
    const gint end = limit < 0 ? characters : std::min(limit, characters);
    Failure textFailure;
    gchar *utf8 = atspi_text_get_text(text.get(), 0, end, textFailure.out());
    if (textFailure.failed()) {
        g_free(utf8);
        return std::nullopt;
    }
    TextContent content{text, QString::fromUtf8(utf8 ? utf8 : ""), characters};
    g_free(utf8);
    return content;
}

std::optional<QRectF> logical(AtspiRect *rect)
{
    if (!rect)
        return std::nullopt;
    const QRectF native(rect->x, rect->y, rect->width, rect->height);
    g_free(rect);
    return X11Coordinates::logicalFromNative(native, X11Coordinates::currentScreens());
}

Ref<AtspiAccessible> firstDepthFirst(AtspiAccessible *root, const std::function<bool(AtspiAccessible *)> &wanted)
{
    int visited = 0;
    std::vector<std::pair<Ref<AtspiAccessible>, int>> pending{{Ref<AtspiAccessible>::shared(root), 0}};
    while (!pending.empty() && visited < searchBudget) {
        auto [node, depth] = std::move(pending.back());
        pending.pop_back();
        ++visited;
        if (depth > 0 && wanted(node.get()))
            return node;
        if (depth >= searchDepth)
            continue;
        std::vector<Ref<AtspiAccessible>> children = childrenOf(node.get());
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            pending.emplace_back(std::move(*child), depth + 1);
    }
    return {};
}

// The name an application's objects have on the accessibility bus, read from
// the object itself: no call.
std::string busNameOf(AtspiAccessible *object)
{
    const AtspiApplication *application = object ? object->parent.app : nullptr;
    return application && application->bus_name ? std::string(application->bus_name) : std::string();
}

// The bus daemon's question for the process behind a bus name.
DBusMessage *processQuestion(const std::string &busName)
{
    DBusMessage *message = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                        "org.freedesktop.DBus", "GetConnectionUnixProcessID");
    const char *name = busName.c_str();
    if (message && !dbus_message_append_args(message, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
        dbus_message_unref(message);
        return nullptr;
    }
    return message;
}

// The process the daemon's answer names; 0 for an error or no answer.
qint64 processFromReply(DBusMessage *reply)
{
    if (!reply || dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN)
        return 0;
    dbus_uint32_t pid = 0;
    DBusError error;
    dbus_error_init(&error);
    if (!dbus_message_get_args(reply, &error, DBUS_TYPE_UINT32, &pid, DBUS_TYPE_INVALID)) {
        dbus_error_free(&error);
        return 0;
    }
    return qint64(pid);
}

} // namespace

struct AtspiAccessibility::State
{
    bool started = false;
    bool ready = false;
    // Runs the connection from the event loop, after start-up.
    QObject context;
    AtspiEventListener *focusListener = nullptr;
    // The application roots of the processes asked about.
    std::map<qint64, Ref<AtspiAccessible>> applications;
    // The process behind each bus name met, as the bus daemon said; names
    // are never reused while the bus runs. A name the daemon did not tell
    // is asked again next time.
    std::map<std::string, qint64> processes;
    // A question to the daemon under way for a bus name, with the element
    // of that application that took the focus last meanwhile.
    struct Lookup
    {
        DBusPendingCall *call = nullptr;
        Ref<AtspiAccessible> latest;
    };
    std::map<std::string, Lookup> lookups;
    // The element each application's focus events last gave the focus, by
    // the application's bus name; kept when it loses the focus again.
    std::map<std::string, Ref<AtspiAccessible>> focused;

    // An element that took the focus is filed without a single call: asking
    // anything of it (even its application) from here would ask our own
    // bridge when the element is one of ours, and the bridge cannot answer
    // while this thread waits. An element of a process not yet known waits
    // for the daemon's answer; our own are dropped. Losing the focus changes
    // nothing: the element stays the last one that had it.
    static void onFocus(AtspiEvent *event, void *data)
    {
        auto *state = static_cast<State *>(data);
        if (event->source && event->detail1) {
            const std::string busName = busNameOf(event->source);
            if (!busName.empty())
                state->noteFocus(busName, Ref<AtspiAccessible>::shared(event->source));
        }
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }

    void noteFocus(const std::string &busName, Ref<AtspiAccessible> element)
    {
        if (const auto known = processes.find(busName); known != processes.end()) {
            if (known->second != QCoreApplication::applicationPid())
                focused[busName] = std::move(element);
            return;
        }
        auto [lookup, added] = lookups.try_emplace(busName);
        lookup->second.latest = std::move(element);
        if (added)
            askProcess(busName);
    }

    // The element process `pid`'s focus events last gave the focus, while it
    // is there; forgotten once it has gone.
    Ref<AtspiAccessible> lastFocused(qint64 pid)
    {
        const Ref<AtspiAccessible> root = application(pid);
        if (!root)
            return {};
        const std::string busName = busNameOf(root.get());
        // Every call to another application may deliver focus events, which
        // change the map: hold the element, not a place in the map.
        Ref<AtspiAccessible> tracked;
        if (const auto entry = focused.find(busName); entry != focused.end())
            tracked = entry->second;
        if (!tracked || !hasState(tracked.get(), ATSPI_STATE_DEFUNCT))
            return tracked;
        if (const auto entry = focused.find(busName); entry != focused.end() && entry->second.get() == tracked.get())
            focused.erase(entry);
        return {};
    }

    // Asks the bus daemon, not the application, which process a bus name
    // is, without waiting for the answer.
    void askProcess(const std::string &busName)
    {
        DBusConnection *bus = atspi_get_a11y_bus();
        DBusMessage *question = processQuestion(busName);
        DBusPendingCall *call = nullptr;
        const bool sent = bus && question && dbus_connection_send_with_reply(bus, question, &call, callTimeoutMs) && call;
        if (question)
            dbus_message_unref(question);
        if (!sent) {
            answered(busName, 0);
            return;
        }
        lookups[busName].call = call;
        dbus_pending_call_set_notify(call, &State::onProcessAnswer, new Question{this, busName},
                                     [](void *asked) { delete static_cast<Question *>(asked); });
        // An answer that came before the notification was set is read now.
        if (dbus_pending_call_get_completed(call)) {
            Question asked{this, busName};
            onProcessAnswer(call, &asked);
        }
    }

    // What an answer of the daemon belongs to.
    struct Question
    {
        State *state;
        std::string busName;
    };

    static void onProcessAnswer(DBusPendingCall *call, void *data)
    {
        const Question question = *static_cast<const Question *>(data);
        const auto lookup = question.state->lookups.find(question.busName);
        if (lookup == question.state->lookups.end() || lookup->second.call != call)
            return;
        DBusMessage *reply = dbus_pending_call_steal_reply(call);
        const qint64 pid = processFromReply(reply);
        if (reply)
            dbus_message_unref(reply);
        question.state->answered(question.busName, pid);
    }

    // Files the answer and the element that waited for it.
    void answered(const std::string &busName, qint64 pid)
    {
        if (pid > 0)
            processes[busName] = pid;
        const auto lookup = lookups.find(busName);
        if (lookup == lookups.end())
            return;
        Lookup waiting = std::move(lookup->second);
        lookups.erase(lookup);
        if (waiting.call)
            dbus_pending_call_unref(waiting.call);
        if (pid == QCoreApplication::applicationPid())
            return;
        if (waiting.latest)
            focused[busName] = waiting.latest;
    }

    // The process behind an application's objects: the daemon's answer,
    // waited for at most callTimeoutMs the first time a bus name is met.
    qint64 processOf(AtspiAccessible *object)
    {
        const std::string busName = busNameOf(object);
        if (busName.empty())
            return 0;
        if (const auto known = processes.find(busName); known != processes.end())
            return known->second;
        DBusConnection *bus = atspi_get_a11y_bus();
        DBusMessage *question = processQuestion(busName);
        if (!bus || !question) {
            if (question)
                dbus_message_unref(question);
            return 0;
        }
        DBusError error;
        dbus_error_init(&error);
        DBusMessage *reply = dbus_connection_send_with_reply_and_block(bus, question, callTimeoutMs, &error);
        dbus_message_unref(question);
        if (dbus_error_is_set(&error))
            dbus_error_free(&error);
        const qint64 pid = processFromReply(reply);
        if (reply)
            dbus_message_unref(reply);
        // An element waiting for the same answer need not wait longer.
        if (const auto pending = lookups.find(busName); pending != lookups.end() && pending->second.call)
            dbus_pending_call_cancel(pending->second.call);
        answered(busName, pid);
        return pid;
    }

    ~State()
    {
        for (auto &[name, lookup] : lookups)
            if (lookup.call) {
                dbus_pending_call_cancel(lookup.call);
                dbus_pending_call_unref(lookup.call);
            }
    }

    // Connects to the accessibility bus and starts following focus changes;
    // once.
    void start()
    {
        if (started)
            return;
        started = true;
        const int status = atspi_init();
        // 0: started now, 1: started before (by another user in this process).
        ready = status == 0 || status == 1;
        if (!ready) {
            TESSALINE_LOG_ERROR(lcAccessibility, "the accessibility bus is not reachable: %1", status);
            return;
        }
        atspi_set_timeout(callTimeoutMs, callTimeoutMs);
        focusListener = atspi_event_listener_new(&State::onFocus, this, nullptr);
        Failure failure;
        if (!atspi_event_listener_register(focusListener, "object:state-changed:focused", failure.out()))
            TESSALINE_LOG_ERROR(lcAccessibility, "focus changes cannot be followed");
    }

    // The application root of process `pid`; never our own.
    Ref<AtspiAccessible> application(qint64 pid)
    {
        start();
        if (!ready || pid <= 0 || pid == QCoreApplication::applicationPid())
            return {};
        const auto belongsTo = [this, pid](AtspiAccessible *candidate) { return processOf(candidate) == pid; };
        // One question for a process asked about before, rather than one for
        // every application on the bus.
        Ref<AtspiAccessible> known;
        if (const auto entry = applications.find(pid); entry != applications.end())
            known = entry->second;
        if (known) {
            if (belongsTo(known.get()))
                return known;
            applications.erase(pid);
        }
        Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
        if (!desktop)
            return {};
        for (Ref<AtspiAccessible> &candidate : childrenOf(desktop.get())) {
            if (belongsTo(candidate.get())) {
                applications[pid] = candidate;
                return candidate;
            }
        }
        return {};
    }

    Ref<AtspiAccessible> activeWindow(qint64 pid)
    {
        const Ref<AtspiAccessible> root = application(pid);
        if (!root)
            return {};
        for (Ref<AtspiAccessible> &window : childrenOf(root.get()))
            if (hasState(window.get(), ATSPI_STATE_ACTIVE))
                return window;
        return {};
    }
};

AtspiAccessibility::AtspiAccessibility() : m(std::make_unique<State>())
{
    // Connecting waits for the bus; it is done from the event loop once the
    // program has started (or by the first call, whichever comes first).
    QTimer::singleShot(0, &m->context, [state = m.get()] { state->start(); });
}

AtspiAccessibility::~AtspiAccessibility()
{
    if (m->focusListener) {
        Failure failure;
        atspi_event_listener_deregister(m->focusListener, "object:state-changed:focused", failure.out());
        g_object_unref(m->focusListener);
    }
}

AccessibleElementRef AtspiAccessibility::focusedElement(qint64 pid)
{
    if (const Ref<AtspiAccessible> tracked = m->lastFocused(pid);
        tracked && hasState(tracked.get(), ATSPI_STATE_FOCUSED))
        return wrap(tracked);
    const Ref<AtspiAccessible> window = m->activeWindow(pid);
    if (!window)
        return nullptr;
    Ref<AtspiAccessible> found = firstDepthFirst(window.get(), [](AtspiAccessible *node) {
        return hasState(node, ATSPI_STATE_FOCUSED);
    });
    // Found without a focus event (it took the focus before we listened):
    // the last one that had the focus from now on.
    if (found)
        m->focused[busNameOf(found.get())] = found;
    return wrap(found);
}

AccessibleElementRef AtspiAccessibility::activeWindow(qint64 pid)
{
    return wrap(m->activeWindow(pid));
}

AccessibleElementRef AtspiAccessibility::lastFocusedElement(qint64 pid)
{
    return wrap(m->lastFocused(pid));
}

std::optional<Accessibility::Role> AtspiAccessibility::role(const AccessibleElementRef &element)
{
    AtspiAccessible *object = unwrap(element);
    if (!object)
        return std::nullopt;
    const std::optional<AtspiRole> role = roleOf(object);
    if (!role)
        return std::nullopt;
    switch (*role) {
    case ATSPI_ROLE_PASSWORD_TEXT: return Role::passwordText;
    case ATSPI_ROLE_ENTRY: return Role::entry;
    case ATSPI_ROLE_TEXT: return Role::text;
    case ATSPI_ROLE_COMBO_BOX: return Role::comboBox;
    case ATSPI_ROLE_SLIDER: return Role::slider;
    case ATSPI_ROLE_PUSH_BUTTON: return Role::pushButton;
    default: return Role::other;
    }
}

std::optional<bool> AtspiAccessibility::isEditable(const AccessibleElementRef &element)
{
    AtspiAccessible *object = unwrap(element);
    if (!object || hasState(object, ATSPI_STATE_DEFUNCT))
        return std::nullopt;
    return hasState(object, ATSPI_STATE_EDITABLE);
}

std::optional<QString> AtspiAccessibility::selectedText(const AccessibleElementRef &element)
{
    AtspiAccessible *object = unwrap(element);
    if (!object)
        return std::nullopt;
    Ref<AtspiText> text(atspi_accessible_get_text_iface(object));
    if (!text)
        return std::nullopt;
    Failure countFailure;
    const gint selections = atspi_text_get_n_selections(text.get(), countFailure.out());
    if (countFailure.failed())
        return std::nullopt;
    if (selections <= 0)
        return QString();
    Failure failure;
    AtspiRange *range = atspi_text_get_selection(text.get(), 0, failure.out());
    if (!range)
        return QString();
    const gint start = std::min(range->start_offset, range->end_offset);
    const gint end = std::max(range->start_offset, range->end_offset);
    g_free(range);
    // The application's own text between its own positions, so the text is
    // right whichever unit its positions count in.
    Failure textFailure;
    gchar *utf8 = atspi_text_get_text(text.get(), start, end, textFailure.out());
    const QString selected = QString::fromUtf8(utf8 ? utf8 : "");
    g_free(utf8);
    if (textFailure.failed())
        return std::nullopt;
    return selected;
}

std::optional<Accessibility::TextRange> AtspiAccessibility::selectedRange(const AccessibleElementRef &element)
{
    AtspiAccessible *object = unwrap(element);
    if (!object)
        return std::nullopt;
    Ref<AtspiText> text(atspi_accessible_get_text_iface(object));
    if (!text)
        return std::nullopt;
    gint start = -1;
    gint end = -1;
    Failure countFailure;
    const gint selections = atspi_text_get_n_selections(text.get(), countFailure.out());
    if (!countFailure.failed() && selections > 0) {
        Failure failure;
        if (AtspiRange *range = atspi_text_get_selection(text.get(), 0, failure.out())) {
            start = std::min(range->start_offset, range->end_offset);
            end = std::max(range->start_offset, range->end_offset);
            g_free(range);
        }
    }
    if (start < 0) {
        Failure caretFailure;
        const gint caret = atspi_text_get_caret_offset(text.get(), caretFailure.out());
        if (caretFailure.failed() || caret < 0)
            return std::nullopt;
        start = end = caret;
    }
    // Only the text before the selection's end is needed to count its units.
    const std::optional<TextContent> content = textOf(object, end);
    if (!content)
        return std::nullopt;
    const qsizetype from = utf16Offset(content->value, start);
    return TextRange{from, utf16Offset(content->value, end) - from};
}

std::optional<QString> AtspiAccessibility::valueText(const AccessibleElementRef &element)
{
    const std::optional<TextContent> content = textOf(unwrap(element));
    if (!content)
        return std::nullopt;
    return content->value;
}

bool AtspiAccessibility::setSelectedRange(const AccessibleElementRef &element, TextRange range)
{
    const std::optional<TextContent> content = textOf(unwrap(element));
    if (!content || range.location < 0 || range.length < 0)
        return false;
    const gint start = gint(codePointOffset(content->value, range.location));
    const gint end = gint(codePointOffset(content->value, range.location + range.length));
    Failure countFailure;
    const gint selections = atspi_text_get_n_selections(content->text.get(), countFailure.out());
    Failure failure;
    const bool set = selections > 0 ? atspi_text_set_selection(content->text.get(), 0, start, end, failure.out())
                                    : atspi_text_add_selection(content->text.get(), start, end, failure.out());
    return set && !failure.failed();
}

bool AtspiAccessibility::grabFocus(const AccessibleElementRef &element)
{
    AtspiAccessible *object = unwrap(element);
    if (!object)
        return false;
    Ref<AtspiComponent> component(atspi_accessible_get_component_iface(object));
    if (!component)
        return false;
    Failure failure;
    return atspi_component_grab_focus(component.get(), failure.out()) && !failure.failed();
}

std::optional<QRectF> AtspiAccessibility::frame(const AccessibleElementRef &element)
{
    AtspiAccessible *object = unwrap(element);
    if (!object)
        return std::nullopt;
    Ref<AtspiComponent> component(atspi_accessible_get_component_iface(object));
    if (!component)
        return std::nullopt;
    Failure failure;
    AtspiRect *rect = atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, failure.out());
    if (failure.failed()) {
        g_free(rect);
        return std::nullopt;
    }
    return logical(rect);
}

std::optional<QRectF> AtspiAccessibility::caretBounds(const AccessibleElementRef &element, qsizetype offset)
{
    // The first `offset` code points hold at least `offset` UTF-16 units.
    const std::optional<TextContent> content = offset >= 0 ? textOf(unwrap(element), gint(offset)) : std::nullopt;
    if (!content || content->characters == 0)
        return std::nullopt;
    const gint position = gint(codePointOffset(content->value, offset));
    const bool atEnd = position >= content->characters;
    Failure failure;
    AtspiRect *rect = atspi_text_get_character_extents(content->text.get(), atEnd ? content->characters - 1 : position,
                                                       ATSPI_COORD_TYPE_SCREEN, failure.out());
    if (failure.failed()) {
        g_free(rect);
        return std::nullopt;
    }
    const std::optional<QRectF> character = logical(rect);
    if (!character)
        return std::nullopt;
    // The caret is an edge of the character: before it, or after the last.
    const double x = atEnd ? character->right() : character->left();
    return QRectF(x, character->top(), 0, character->height());
}

std::optional<bool> AtspiAccessibility::pasteMenuItemEnabled(qint64 pid)
{
    const Ref<AtspiAccessible> root = m->application(pid);
    if (!root)
        return std::nullopt;
    const Ref<AtspiAccessible> window = m->activeWindow(pid);
    const Ref<AtspiAccessible> menuBar = firstDepthFirst(window ? window.get() : root.get(), [](AtspiAccessible *node) {
        return roleOf(node) == ATSPI_ROLE_MENU_BAR;
    });
    if (!menuBar)
        return std::nullopt;
    const Ref<AtspiAccessible> paste = firstDepthFirst(menuBar.get(), [](AtspiAccessible *node) {
        const std::optional<AtspiRole> role = roleOf(node);
        if (role != ATSPI_ROLE_MENU_ITEM && role != ATSPI_ROLE_CHECK_MENU_ITEM)
            return false;
        Ref<AtspiAction> action(atspi_accessible_get_action_iface(node));
        if (!action)
            return false;
        Failure countFailure;
        const gint actions = atspi_action_get_n_actions(action.get(), countFailure.out());
        for (gint i = 0; i < actions; ++i) {
            Failure failure;
            gchar *binding = atspi_action_get_key_binding(action.get(), i, failure.out());
            const bool matches = binding && isControlV(QString::fromUtf8(binding));
            g_free(binding);
            if (matches)
                return true;
        }
        return false;
    });
    if (!paste)
        return std::nullopt;
    return hasState(paste.get(), ATSPI_STATE_ENABLED) || hasState(paste.get(), ATSPI_STATE_SENSITIVE);
}

namespace {

// A logical point of the desktop in the X server's device pixels.
QPoint native(QPointF point)
{
    for (const X11Coordinates::ScreenScale &screen : X11Coordinates::currentScreens())
        if (QRectF(screen.logicalGeometry).contains(point)) {
            const QPointF origin = screen.logicalGeometry.topLeft();
            return (origin + (point - origin) * screen.devicePixelRatio).toPoint();
        }
    return point.toPoint();
}

Ref<AtspiAccessible> childAt(AtspiAccessible *object, QPoint point)
{
    Ref<AtspiComponent> component(atspi_accessible_get_component_iface(object));
    if (!component)
        return {};
    Failure failure;
    Ref<AtspiAccessible> child(atspi_component_get_accessible_at_point(component.get(), point.x(), point.y(),
                                                                       ATSPI_COORD_TYPE_SCREEN, failure.out()));
    return failure.failed() ? Ref<AtspiAccessible>() : child;
}

bool contains(AtspiAccessible *object, QPoint point)
{
    Ref<AtspiComponent> component(atspi_accessible_get_component_iface(object));
    if (!component)
        return false;
    Failure failure;
    const bool inside = atspi_component_contains(component.get(), point.x(), point.y(), ATSPI_COORD_TYPE_SCREEN,
                                                failure.out());
    return inside && !failure.failed();
}

std::optional<QString> nonEmpty(gchar *text)
{
    if (!text)
        return std::nullopt;
    QString value = QString::fromUtf8(text);
    g_free(text);
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

// One of an element's own texts as libatspi reads it (its name, description
// or role name): none without an element, where the read fails, or empty.
std::optional<QString> ownText(AtspiAccessible *object, gchar *(*read)(AtspiAccessible *, GError **))
{
    if (!object)
        return std::nullopt;
    Failure failure;
    gchar *text = read(object, failure.out());
    return failure.failed() ? std::nullopt : nonEmpty(text);
}

} // namespace

AccessibleElementRef AtspiAccessibility::elementAtPoint(qint64 pid, QPointF point)
{
    const Ref<AtspiAccessible> root = m->application(pid);
    if (!root)
        return nullptr;
    const QPoint at = native(point);
    Ref<AtspiAccessible> current;
    for (Ref<AtspiAccessible> &window : childrenOf(root.get()))
        if (hasState(window.get(), ATSPI_STATE_SHOWING) && contains(window.get(), at)) {
            current = window;
            break;
        }
    // Down to the deepest element there, within the search's bounds.
    for (int depth = 0; current && depth < searchDepth; ++depth) {
        Ref<AtspiAccessible> child = childAt(current.get(), at);
        if (!child || child.get() == current.get())
            break;
        current = child;
    }
    return wrap(current);
}

AccessibleElementRef AtspiAccessibility::parent(const AccessibleElementRef &element)
{
    AtspiAccessible *object = unwrap(element);
    if (!object)
        return nullptr;
    Failure failure;
    Ref<AtspiAccessible> up(atspi_accessible_get_parent(object, failure.out()));
    if (failure.failed() || !up)
        return nullptr;
    // The application's root is no element of the interface.
    if (roleOf(up.get()) == ATSPI_ROLE_APPLICATION || roleOf(up.get()) == ATSPI_ROLE_DESKTOP_FRAME)
        return nullptr;
    return wrap(up);
}

std::optional<QString> AtspiAccessibility::roleName(const AccessibleElementRef &element)
{
    return ownText(unwrap(element), atspi_accessible_get_localized_role_name);
}

std::optional<QString> AtspiAccessibility::name(const AccessibleElementRef &element)
{
    return ownText(unwrap(element), atspi_accessible_get_name);
}

std::optional<QString> AtspiAccessibility::description(const AccessibleElementRef &element)
{
    return ownText(unwrap(element), atspi_accessible_get_description);
}

std::optional<QString> AtspiAccessibility::link(const AccessibleElementRef &element)
{
    AtspiAccessible *object = unwrap(element);
    if (!object)
        return std::nullopt;
    Ref<AtspiHyperlink> hyperlink(atspi_accessible_get_hyperlink(object));
    if (!hyperlink)
        return std::nullopt;
    Failure failure;
    gchar *uri = atspi_hyperlink_get_uri(hyperlink.get(), 0, failure.out());
    return failure.failed() ? std::nullopt : nonEmpty(uri);
}

QStringList AtspiAccessibility::actionNames(const AccessibleElementRef &element)
{
    AtspiAccessible *object = unwrap(element);
    if (!object)
        return {};
    Ref<AtspiAction> action(atspi_accessible_get_action_iface(object));
    if (!action)
        return {};
    Failure countFailure;
    const gint count = atspi_action_get_n_actions(action.get(), countFailure.out());
    if (countFailure.failed())
        return {};
    QStringList names;
    for (gint i = 0; i < std::min(count, 32); ++i) {
        Failure failure;
        gchar *name = atspi_action_get_action_name(action.get(), i, failure.out());
        if (!failure.failed())
            if (std::optional<QString> text = nonEmpty(name))
                names << *text;
    }
    return names;
}

std::optional<QString> AtspiAccessibility::attribute(const AccessibleElementRef &element, const QString &name)
{
    AtspiAccessible *object = unwrap(element);
    if (!object)
        return std::nullopt;
    Failure failure;
    GHashTable *attributes = atspi_accessible_get_attributes(object, failure.out());
    if (failure.failed() || !attributes)
        return std::nullopt;
    std::optional<QString> value;
    if (const auto *found = static_cast<const gchar *>(g_hash_table_lookup(attributes, name.toUtf8().constData())))
        if (*found)
            value = QString::fromUtf8(found);
    g_hash_table_unref(attributes);
    return value;
}

bool AtspiAccessibility::hasEditableText(const AccessibleElementRef &element)
{
    AtspiAccessible *object = unwrap(element);
    if (!object)
        return false;
    Ref<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(object));
    return static_cast<bool>(editable);
}

void AtspiAccessibility::exposeFullTree(qint64)
{
    // Applications on the accessibility bus expose their whole tree.
}

qsizetype AtspiAccessibility::utf16Offset(const QString &text, qsizetype codePoints)
{
    qsizetype units = 0;
    for (qsizetype counted = 0; counted < codePoints && units < text.size(); ++counted)
        units += (text.at(units).isHighSurrogate() && units + 1 < text.size() && text.at(units + 1).isLowSurrogate()) ? 2 : 1;
    return units;
}

qsizetype AtspiAccessibility::codePointOffset(const QString &text, qsizetype utf16)
{
    const qsizetype limit = std::clamp<qsizetype>(utf16, 0, text.size());
    qsizetype codePoints = 0;
    for (qsizetype units = 0; units < limit;) {
        const qsizetype step =
            (text.at(units).isHighSurrogate() && units + 1 < text.size() && text.at(units + 1).isLowSurrogate()) ? 2 : 1;
        if (units + step > limit)
            break; // inside a pair: the pair's start
        units += step;
        ++codePoints;
    }
    return codePoints;
}

bool AtspiAccessibility::isControlV(const QString &keyBinding)
{
    for (QString binding : keyBinding.split(u';')) {
        binding = binding.remove(u' ').toLower();
        if (binding == u"ctrl+v" || binding == u"<control>v" || binding == u"<primary>v" || binding == u"<ctrl>v"
            || binding == u"control+v")
            return true;
    }
    return false;
}

} // namespace Tessaline::Platform
