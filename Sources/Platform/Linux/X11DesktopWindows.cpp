#include "Platform/Linux/X11DesktopWindows.h"

#include "FileAccess/BoundedFile.h"

#include "Platform/Linux/X11Coordinates.h"

#include <QFile>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <xcb/res.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace Tessaline::Platform {

namespace {

xcb_connection_t *qtConnection()
{
    if (!qGuiApp)
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The desktops' settings tools, by the instance or class of their WM_CLASS.
constexpr std::array settingsToolClasses{"gnome-control-center", "systemsettings"};
// Smaller windows of the tool are its dialogs, not its main window.
constexpr qreal settingsToolMinimumWidth = 400;
constexpr qreal settingsToolMinimumHeight = 300;

bool namesSettingsTool(const xcb_get_property_reply_t *wmClass)
{
    if (!wmClass || wmClass->format != 8)
        return false;
    const char *value = static_cast<const char *>(xcb_get_property_value(wmClass));
    const int length = xcb_get_property_value_length(wmClass);
    // "instance\0class\0"
    for (int start = 0; start < length;) {
        const void *end = std::memchr(value + start, 0, std::size_t(length - start));
        const int size = end ? int(static_cast<const char *>(end) - (value + start)) : length - start;
        const QByteArray name = QByteArray(value + start, size).toLower();
        for (const char *tool : settingsToolClasses)
            if (name == tool)
                return true;
        start += size + 1;
    }
    return false;
}

// The two names of WM_CLASS, "instance\0class\0".
std::pair<QString, QString> classNames(const xcb_get_property_reply_t *wmClass)
{
    if (!wmClass || wmClass->format != 8)
        return {};
    const QByteArray value(static_cast<const char *>(xcb_get_property_value(wmClass)),
                           xcb_get_property_value_length(wmClass));
    const QList<QByteArray> names = value.split('\0');
    return {QString::fromUtf8(names.value(0)), QString::fromUtf8(names.value(1))};
}

QString textOf(const xcb_get_property_reply_t *reply)
{
    if (!reply || reply->format != 8)
        return {};
    return QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(reply)),
                             xcb_get_property_value_length(reply));
}

// The process of the X client that made `window`, as the server knows it
// (the X-Resource extension); for programs that do not set _NET_WM_PID.
std::optional<qint64> clientProcess(xcb_connection_t *connection, xcb_window_t window)
{
    xcb_res_client_id_spec_t asked{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    auto *reply = xcb_res_query_client_ids_reply(connection, xcb_res_query_client_ids(connection, 1, &asked), nullptr);
    if (!reply)
        return std::nullopt;
    std::optional<qint64> pid;
    for (auto ids = xcb_res_query_client_ids_ids_iterator(reply); ids.rem; xcb_res_client_id_value_next(&ids)) {
        // The server answers only the kind of id asked for: the process id.
        if (ids.data->length < 4)
            continue;
        const uint32_t value = *xcb_res_client_id_value_value(ids.data);
        if (value > 0)
            pid = qint64(value);
        break;
    }
    std::free(reply);
    return pid;
}

bool hasShape(xcb_connection_t *connection)
{
    const xcb_query_extension_reply_t *shape = xcb_get_extension_data(connection, &xcb_shape_id);
    return shape && shape->present;
}

} // namespace

// Our own connection for watching the root window, and the EWMH atoms.
struct X11DesktopWindows::Watch
{
    xcb_connection_t *connection = nullptr;
    int screenNumber = 0;
    xcb_window_t root = 0;
    xcb_ewmh_connection_t ewmh{};
    bool hasEwmh = false;
    xcb_atom_t gtkApplicationId = XCB_ATOM_NONE;

    ~Watch()
    {
        if (hasEwmh)
            xcb_ewmh_connection_wipe(&ewmh);
        if (connection)
            xcb_disconnect(connection);
    }
};

X11DesktopWindows::X11DesktopWindows(QObject *parent) : DesktopWindows(parent)
{
    if (!qtConnection())
        return; // not on X11: every operation does nothing
    auto watch = std::make_unique<Watch>();
    watch->connection = xcb_connect(nullptr, &watch->screenNumber);
    if (xcb_connection_has_error(watch->connection))
        return;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(watch->connection));
    for (int i = 0; i < watch->screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return;
    watch->root = screens.data->root;
    xcb_intern_atom_cookie_t *cookies = xcb_ewmh_init_atoms(watch->connection, &watch->ewmh);
    watch->hasEwmh = xcb_ewmh_init_atoms_replies(&watch->ewmh, cookies, nullptr);
    static constexpr char gtkApplicationIdName[] = "_GTK_APPLICATION_ID";
    if (xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            watch->connection,
            xcb_intern_atom(watch->connection, 0, sizeof gtkApplicationIdName - 1, gtkApplicationIdName), nullptr)) {
        watch->gtkApplicationId = atom->atom;
        std::free(atom);
    }
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(watch->connection, watch->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(watch->connection);
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(watch->connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11DesktopWindows::readEvents);
    m_watch = std::move(watch);
}

X11DesktopWindows::~X11DesktopWindows() = default;

void X11DesktopWindows::setInputRegion(QWindow &window, const QRectF &region)
{
    xcb_connection_t *connection = qtConnection();
    if (!connection || !window.handle() || !hasShape(connection))
        return;
    const QRect pixels = X11Coordinates::toDevicePixels(region, window.devicePixelRatio());
    const xcb_rectangle_t rectangle{int16_t(pixels.x()), int16_t(pixels.y()), uint16_t(pixels.width()),
                                    uint16_t(pixels.height())};
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                         xcb_window_t(window.winId()), 0, 0, pixels.isEmpty() ? 0 : 1, &rectangle);
    xcb_flush(connection);
}

void X11DesktopWindows::setBoundingRegion(QWindow &window, const QRegion &region)
{
    xcb_connection_t *connection = qtConnection();
    if (!connection || !window.handle() || !hasShape(connection))
        return;
    std::vector<xcb_rectangle_t> rectangles;
    for (const QRect &part : region) {
        const QRect pixels = X11Coordinates::toDevicePixels(QRectF(part), window.devicePixelRatio());
        rectangles.push_back({int16_t(pixels.x()), int16_t(pixels.y()), uint16_t(pixels.width()),
                              uint16_t(pixels.height())});
    }
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED,
                         xcb_window_t(window.winId()), 0, 0, uint32_t(rectangles.size()), rectangles.data());
    xcb_flush(connection);
}

bool X11DesktopWindows::isCompositing() const
{
    if (!m_watch)
        return false;
    xcb_connection_t *connection = m_watch->connection;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(m_watch->screenNumber);
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData()), nullptr);
    bool owned = false;
    if (atom && atom->atom != XCB_ATOM_NONE) {
        xcb_get_selection_owner_reply_t *owner =
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
        owned = owner && owner->owner != XCB_NONE;
        std::free(owner);
    }
    std::free(atom);
    readQueuedEventsSoon();
    return owned;
}

bool X11DesktopWindows::canKeepAbove() const
{
    return m_watch != nullptr;
}

void X11DesktopWindows::keepAbove(WId window)
{
    if (!m_watch || window == 0 || std::find(m_kept.begin(), m_kept.end(), window) != m_kept.end())
        return;
    m_kept.push_back(window);
    restackSoon();
}

void X11DesktopWindows::stopKeepingAbove(WId window)
{
    std::erase(m_kept, window);
}

void X11DesktopWindows::readEvents()
{
    xcb_connection_t *connection = m_watch->connection;
    while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
        switch (event->response_type & ~0x80) {
        case XCB_CONFIGURE_NOTIFY:
        case XCB_MAP_NOTIFY:
        case XCB_CIRCULATE_NOTIFY:
        case XCB_REPARENT_NOTIFY:
            restackSoon();
            break;
        case XCB_PROPERTY_NOTIFY: {
            const auto *property = reinterpret_cast<xcb_property_notify_event_t *>(event);
            if (m_watch->hasEwmh
                && (property->atom == m_watch->ewmh._NET_ACTIVE_WINDOW
                    || property->atom == m_watch->ewmh._NET_CLIENT_LIST_STACKING
                    || property->atom == m_watch->ewmh._NET_CURRENT_DESKTOP))
                announceSpaceChange();
            break;
        }
        default:
            break; // errors of our own requests included: a window may vanish at any time
        }
        std::free(event);
    }
    if (xcb_connection_has_error(connection)) {
        m_notifier->setEnabled(false);
        m_kept.clear();
    }
}

void X11DesktopWindows::restackSoon()
{
    if (m_kept.empty() || m_restackQueued)
        return;
    m_restackQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        m_restackQueued = false;
        restack();
    }, Qt::QueuedConnection);
}

void X11DesktopWindows::restack()
{
    xcb_connection_t *qt = qtConnection();
    if (!m_watch || !qt)
        return;
    xcb_connection_t *connection = m_watch->connection;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, m_watch->root), nullptr);
    if (!tree)
        return;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    for (WId kept : m_kept) {
        const auto *position = std::find(children, children + count, xcb_window_t(kept));
        if (position == children + count)
            continue;
        const int index = int(position - children);
        // The attributes of the kept window and of every window above it.
        std::vector<xcb_get_window_attributes_cookie_t> cookies;
        for (int i = index; i < count; ++i)
            cookies.push_back(xcb_get_window_attributes(connection, children[i]));
        xcb_window_t topmostManaged = 0;
        bool keptIsShown = false;
        for (int i = index; i < count; ++i) {
            xcb_get_window_attributes_reply_t *attributes =
                xcb_get_window_attributes_reply(connection, cookies[std::size_t(i - index)], nullptr);
            if (!attributes)
                continue;
            const bool viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            if (i == index)
                keptIsShown = viewable;
            else if (viewable && !attributes->override_redirect)
                topmostManaged = children[i];
            std::free(attributes);
        }
        if (keptIsShown && topmostManaged) {
            const uint32_t values[] = {topmostManaged, XCB_STACK_MODE_ABOVE};
            xcb_configure_window(qt, xcb_window_t(kept), XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                                 values);
            xcb_flush(qt);
        }
    }
    std::free(tree);
    readQueuedEventsSoon();
}

void X11DesktopWindows::readQueuedEventsSoon() const
{
    // Waiting for a reply reads whatever events arrived before it into xcb's
    // queue, where the socket notifier cannot see them.
    if (m_readQueued || !m_watch)
        return;
    m_readQueued = true;
    QMetaObject::invokeMethod(const_cast<X11DesktopWindows *>(this), [this] {
        m_readQueued = false;
        const_cast<X11DesktopWindows *>(this)->readEvents();
    }, Qt::QueuedConnection);
}

void X11DesktopWindows::announceSpaceChange()
{
    if (m_spaceChangeQueued)
        return;
    m_spaceChangeQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        m_spaceChangeQueued = false;
        Q_EMIT activeSpaceChanged();
    }, Qt::QueuedConnection);
}

WindowStackSnapshot X11DesktopWindows::windowStack() const
{
    WindowStackSnapshot snapshot;
    if (!m_watch || !m_watch->hasEwmh)
        return snapshot;
    auto *ewmh = const_cast<xcb_ewmh_connection_t *>(&m_watch->ewmh);
    const int screen = m_watch->screenNumber;
    const xcb_get_property_cookie_t desktopCookie = xcb_ewmh_get_current_desktop(ewmh, screen);
    const xcb_get_property_cookie_t stackCookie = xcb_ewmh_get_client_list_stacking(ewmh, screen);
    uint32_t current = 0;
    if (xcb_ewmh_get_current_desktop_reply(ewmh, desktopCookie, &current, nullptr))
        snapshot.currentDesktop = current;
    xcb_ewmh_get_windows_reply_t stack{};
    if (!xcb_ewmh_get_client_list_stacking_reply(ewmh, stackCookie, &stack, nullptr)) {
        readQueuedEventsSoon();
        return snapshot;
    }
    // Ask for everything about every window at once, then read the answers.
    xcb_connection_t *connection = m_watch->connection;
    struct Cookies
    {
        xcb_window_t window;
        xcb_get_property_cookie_t desktop, state, pid, wmClass, name, legacyName, extents;
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
    };
    std::vector<Cookies> cookies;
    for (uint32_t i = 0; i < stack.windows_len; ++i) {
        const xcb_window_t window = stack.windows[i];
        cookies.push_back({window, xcb_ewmh_get_wm_desktop(ewmh, window), xcb_ewmh_get_wm_state(ewmh, window),
                           xcb_ewmh_get_wm_pid(ewmh, window),
                           xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
                           xcb_get_property(connection, 0, window, ewmh->_NET_WM_NAME, ewmh->UTF8_STRING, 0, 1024),
                           xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 1024),
                           xcb_ewmh_get_frame_extents(ewmh, window), xcb_get_window_attributes(connection, window),
                           xcb_get_geometry(connection, window),
                           xcb_translate_coordinates(connection, window, m_watch->root, 0, 0)});
    }
    const std::vector<X11Coordinates::ScreenScale> screens = X11Coordinates::currentScreens();
    for (const Cookies &asked : cookies) {
        WindowStackSnapshot::Client client;
        client.window = WId(asked.window);
        uint32_t desktop = 0;
        if (xcb_ewmh_get_wm_desktop_reply(ewmh, asked.desktop, &desktop, nullptr) && desktop != 0xFFFFFFFFu)
            client.desktop = desktop;
        xcb_ewmh_get_atoms_reply_t state{};
        if (xcb_ewmh_get_wm_state_reply(ewmh, asked.state, &state, nullptr)) {
            for (uint32_t a = 0; a < state.atoms_len; ++a) {
                client.isFullScreen |= state.atoms[a] == ewmh->_NET_WM_STATE_FULLSCREEN;
                client.isHidden |= state.atoms[a] == ewmh->_NET_WM_STATE_HIDDEN;
            }
            xcb_ewmh_get_atoms_reply_wipe(&state);
        }
        uint32_t pid = 0;
        if (xcb_ewmh_get_wm_pid_reply(ewmh, asked.pid, &pid, nullptr) && pid > 0)
            client.pid = qint64(pid);
        else
            client.pid = clientProcess(connection, asked.window);
        xcb_get_property_reply_t *wmClass = xcb_get_property_reply(connection, asked.wmClass, nullptr);
        client.windowClass = classNames(wmClass).second;
        std::free(wmClass);
        xcb_get_property_reply_t *name = xcb_get_property_reply(connection, asked.name, nullptr);
        xcb_get_property_reply_t *legacyName = xcb_get_property_reply(connection, asked.legacyName, nullptr);
        client.title = textOf(name);
        if (client.title.isEmpty())
            client.title = textOf(legacyName);
        std::free(name);
        std::free(legacyName);
        xcb_ewmh_get_extents_reply_t extents{};
        if (!xcb_ewmh_get_frame_extents_reply(ewmh, asked.extents, &extents, nullptr))
            extents = {};
        xcb_get_window_attributes_reply_t *attributes =
            xcb_get_window_attributes_reply(connection, asked.attributes, nullptr);
        xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(connection, asked.geometry, nullptr);
        xcb_translate_coordinates_reply_t *origin = xcb_translate_coordinates_reply(connection, asked.origin, nullptr);
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && geometry && origin) {
            const QRectF native(qreal(origin->dst_x) - extents.left, qreal(origin->dst_y) - extents.top,
                                qreal(geometry->width) + extents.left + extents.right,
                                qreal(geometry->height) + extents.top + extents.bottom);
            client.frame = X11Coordinates::logicalFromNative(native, screens);
        }
        std::free(attributes);
        std::free(geometry);
        std::free(origin);
        snapshot.bottomToTop.push_back(client);
    }
    xcb_ewmh_get_windows_reply_wipe(&stack);
    readQueuedEventsSoon();
    return snapshot;
}

std::optional<QRectF> X11DesktopWindows::settingsToolWindow() const
{
    if (!m_watch || !m_watch->hasEwmh)
        return std::nullopt;
    xcb_connection_t *connection = m_watch->connection;
    auto *ewmh = const_cast<xcb_ewmh_connection_t *>(&m_watch->ewmh);
    std::optional<std::vector<xcb_window_t>> stack = stackingOrder();
    if (!stack)
        return std::nullopt;
    std::vector<xcb_window_t> frontToBack = std::move(*stack);
    std::reverse(frontToBack.begin(), frontToBack.end());

    std::vector<xcb_get_property_cookie_t> classCookies;
    for (xcb_window_t window : frontToBack)
        classCookies.push_back(xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256));
    std::optional<QRectF> found;
    std::size_t next = 0;
    for (; next < frontToBack.size() && !found; ++next) {
        xcb_get_property_reply_t *wmClass = xcb_get_property_reply(connection, classCookies[next], nullptr);
        const bool tool = namesSettingsTool(wmClass);
        std::free(wmClass);
        if (!tool)
            continue;
        const xcb_window_t window = frontToBack[next];
        const xcb_get_window_attributes_cookie_t attributesCookie = xcb_get_window_attributes(connection, window);
        const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(connection, window);
        const xcb_translate_coordinates_cookie_t originCookie =
            xcb_translate_coordinates(connection, window, m_watch->root, 0, 0);
        const xcb_get_property_cookie_t stateCookie = xcb_ewmh_get_wm_state(ewmh, window);
        const xcb_get_property_cookie_t extentsCookie = xcb_ewmh_get_frame_extents(ewmh, window);

        xcb_get_window_attributes_reply_t *attributes =
            xcb_get_window_attributes_reply(connection, attributesCookie, nullptr);
        xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(connection, geometryCookie, nullptr);
        xcb_translate_coordinates_reply_t *origin = xcb_translate_coordinates_reply(connection, originCookie, nullptr);
        bool hidden = false;
        xcb_ewmh_get_atoms_reply_t state{};
        if (xcb_ewmh_get_wm_state_reply(ewmh, stateCookie, &state, nullptr)) {
            for (uint32_t a = 0; a < state.atoms_len; ++a)
                hidden |= state.atoms[a] == ewmh->_NET_WM_STATE_HIDDEN;
            xcb_ewmh_get_atoms_reply_wipe(&state);
        }
        xcb_ewmh_get_extents_reply_t extents{};
        if (!xcb_ewmh_get_frame_extents_reply(ewmh, extentsCookie, &extents, nullptr))
            extents = {};
        const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && !hidden;
        if (shown && geometry && origin) {
            const QRectF native(qreal(origin->dst_x) - extents.left, qreal(origin->dst_y) - extents.top,
                                qreal(geometry->width) + extents.left + extents.right,
                                qreal(geometry->height) + extents.top + extents.bottom);
            const QRectF frame = X11Coordinates::logicalFromNative(native, X11Coordinates::currentScreens());
            if (frame.width() >= settingsToolMinimumWidth && frame.height() >= settingsToolMinimumHeight)
                found = frame;
        }
        std::free(attributes);
        std::free(geometry);
        std::free(origin);
    }
    // The classes asked for but no longer needed.
    for (; next < classCookies.size(); ++next)
        xcb_discard_reply(connection, classCookies[next].sequence);
    readQueuedEventsSoon();
    return found;
}

void X11DesktopWindows::setOnAllDesktops(QWindow &window)
{
    xcb_connection_t *connection = qtConnection();
    if (!connection || !m_watch || !m_watch->hasEwmh)
        return;
    const xcb_window_t id = xcb_window_t(window.winId());
    const xcb_ewmh_connection_t &ewmh = m_watch->ewmh;
    const uint32_t everyDesktop = 0xFFFFFFFFu;
    if (!window.isVisible()) {
        // Read by the window manager when it takes the window on.
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, ewmh._NET_WM_DESKTOP, XCB_ATOM_CARDINAL, 32, 1,
                            &everyDesktop);
        xcb_flush(connection);
        return;
    }
    // A shown window asks the window manager, which owns its state from then
    // on (Qt rewrites the state property itself whenever it maps a window).
    const auto ask = [&](xcb_atom_t type, std::array<uint32_t, 5> data) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id;
        message.type = type;
        std::copy(data.begin(), data.end(), message.data.data32);
        xcb_send_event(connection, 0, m_watch->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char *>(&message));
    };
    constexpr uint32_t add = 1;
    constexpr uint32_t fromApplication = 1;
    ask(ewmh._NET_WM_STATE, {add, ewmh._NET_WM_STATE_STICKY, 0, fromApplication, 0});
    ask(ewmh._NET_WM_DESKTOP, {everyDesktop, fromApplication, 0, 0, 0});
    xcb_flush(connection);
}

WId X11DesktopWindows::inputFocus() const
{
    xcb_connection_t *connection = qtConnection();
    if (!connection)
        return 0;
    xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    if (!reply)
        return 0;
    const xcb_window_t focus = reply->focus;
    std::free(reply);
    // None and PointerRoot are no window.
    return focus > XCB_INPUT_FOCUS_POINTER_ROOT ? WId(focus) : 0;
}

void X11DesktopWindows::setInputFocus(WId window)
{
    xcb_connection_t *connection = qtConnection();
    if (!connection)
        return;
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT,
                        window ? xcb_window_t(window) : xcb_window_t(XCB_INPUT_FOCUS_POINTER_ROOT), XCB_CURRENT_TIME);
    xcb_flush(connection);
}

std::optional<DesktopApplication> X11DesktopWindows::frontmostApplication() const
{
    if (!m_watch || !m_watch->hasEwmh)
        return std::nullopt;
    xcb_connection_t *connection = m_watch->connection;
    auto *ewmh = const_cast<xcb_ewmh_connection_t *>(&m_watch->ewmh);
    xcb_window_t active = 0;
    if (!xcb_ewmh_get_active_window_reply(ewmh, xcb_ewmh_get_active_window(ewmh, m_watch->screenNumber), &active,
                                          nullptr)
        || active == 0) {
        readQueuedEventsSoon();
        return std::nullopt;
    }
    const xcb_get_property_cookie_t pidCookie = xcb_ewmh_get_wm_pid(ewmh, active);
    const xcb_get_property_cookie_t classCookie =
        xcb_get_property(connection, 0, active, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
    const xcb_get_property_cookie_t idCookie =
        xcb_get_property(connection, 0, active, m_watch->gtkApplicationId, ewmh->UTF8_STRING, 0, 256);
    uint32_t pid = 0;
    const bool hasPid = xcb_ewmh_get_wm_pid_reply(ewmh, pidCookie, &pid, nullptr);
    xcb_get_property_reply_t *wmClass = xcb_get_property_reply(connection, classCookie, nullptr);
    xcb_get_property_reply_t *applicationId = xcb_get_property_reply(connection, idCookie, nullptr);
    const auto [instance, windowClass] = classNames(wmClass);
    const QString gtkId = textOf(applicationId);
    std::free(wmClass);
    std::free(applicationId);
    readQueuedEventsSoon();
    if (!hasPid || pid == 0)
        return std::nullopt;

    DesktopApplication application;
    application.pid = qint64(pid);
    application.window = WId(active);
    application.windowClass = windowClass.toLower();
    application.identity = (gtkId.isEmpty() ? windowClass : gtkId).toLower();
    std::optional<QString> name;
    for (const QString &id : {gtkId, windowClass, application.windowClass, instance}) {
        if (!id.isEmpty() && (name = desktopEntryName(id)))
            break;
    }
    application.name = name.value_or(windowClass);
    return application;
}

std::optional<std::vector<xcb_window_t>> X11DesktopWindows::stackingOrder() const
{
    auto *ewmh = const_cast<xcb_ewmh_connection_t *>(&m_watch->ewmh);
    xcb_ewmh_get_windows_reply_t stack{};
    if (!xcb_ewmh_get_client_list_stacking_reply(ewmh, xcb_ewmh_get_client_list_stacking(ewmh, m_watch->screenNumber),
                                                 &stack, nullptr)) {
        readQueuedEventsSoon();
        return std::nullopt;
    }
    std::vector<xcb_window_t> bottomToTop(stack.windows, stack.windows + stack.windows_len);
    xcb_ewmh_get_windows_reply_wipe(&stack);
    return bottomToTop;
}

bool X11DesktopWindows::activateFound(xcb_window_t window)
{
    readQueuedEventsSoon();
    if (!window)
        return false;
    constexpr xcb_ewmh_client_source_type_t fromPager = XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER;
    xcb_ewmh_request_change_active_window(&m_watch->ewmh, m_watch->screenNumber, window, fromPager, XCB_CURRENT_TIME, 0);
    xcb_flush(m_watch->connection);
    return true;
}

bool X11DesktopWindows::activateApplication(qint64 pid)
{
    if (!m_watch || !m_watch->hasEwmh || pid <= 0)
        return false;
    auto *ewmh = &m_watch->ewmh;
    const std::optional<std::vector<xcb_window_t>> stack = stackingOrder();
    if (!stack)
        return false;
    const std::vector<xcb_window_t> &bottomToTop = *stack;
    std::vector<xcb_get_property_cookie_t> pidCookies;
    for (xcb_window_t window : bottomToTop)
        pidCookies.push_back(xcb_ewmh_get_wm_pid(ewmh, window));
    xcb_window_t found = 0;
    for (std::size_t i = 0; i < bottomToTop.size(); ++i) {
        uint32_t windowPid = 0;
        if (xcb_ewmh_get_wm_pid_reply(ewmh, pidCookies[i], &windowPid, nullptr) && qint64(windowPid) == pid)
            found = bottomToTop[i]; // the last one found is the front-most
    }
    return activateFound(found);
}

bool X11DesktopWindows::activateApplicationWindow(const QString &desktopId, const QString &title)
{
    if (!m_watch || !m_watch->hasEwmh || desktopId.isEmpty())
        return false;
    xcb_connection_t *connection = m_watch->connection;
    auto *ewmh = &m_watch->ewmh;
    const std::optional<std::vector<xcb_window_t>> stack = stackingOrder();
    if (!stack)
        return false;
    const std::vector<xcb_window_t> &bottomToTop = *stack;

    const QString id = desktopId.toLower();
    const QString lastPart = id.section(u'.', -1);
    auto names = [&](const QString &name) {
        const QString lower = name.toLower();
        return !lower.isEmpty() && (lower == id || lower == lastPart);
    };
    struct Cookies
    {
        xcb_get_property_cookie_t wmClass, applicationId, name, legacyName, state;
    };
    std::vector<Cookies> cookies;
    cookies.reserve(bottomToTop.size());
    for (xcb_window_t window : bottomToTop)
        cookies.push_back({xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
                           xcb_get_property(connection, 0, window, m_watch->gtkApplicationId, ewmh->UTF8_STRING, 0, 256),
                           xcb_ewmh_get_wm_name(ewmh, window),
                           xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                           xcb_ewmh_get_wm_state(ewmh, window)});
    xcb_window_t found = 0;
    for (std::size_t i = 0; i < bottomToTop.size(); ++i) {
        xcb_get_property_reply_t *wmClass = xcb_get_property_reply(connection, cookies[i].wmClass, nullptr);
        xcb_get_property_reply_t *applicationId = xcb_get_property_reply(connection, cookies[i].applicationId, nullptr);
        const auto [instance, windowClass] = classNames(wmClass);
        const QString gtkId = textOf(applicationId);
        std::free(wmClass);
        std::free(applicationId);
        QString windowTitle;
        xcb_ewmh_get_utf8_strings_reply_t name{};
        if (xcb_ewmh_get_wm_name_reply(ewmh, cookies[i].name, &name, nullptr)) {
            windowTitle = QString::fromUtf8(name.strings, int(name.strings_len));
            xcb_ewmh_get_utf8_strings_reply_wipe(&name);
        }
        // Older toolkits set only the ICCCM name.
        xcb_get_property_reply_t *legacyName = xcb_get_property_reply(connection, cookies[i].legacyName, nullptr);
        if (windowTitle.isEmpty())
            windowTitle = textOf(legacyName);
        std::free(legacyName);
        bool hidden = false;
        xcb_ewmh_get_atoms_reply_t state{};
        if (xcb_ewmh_get_wm_state_reply(ewmh, cookies[i].state, &state, nullptr)) {
            for (uint32_t k = 0; k < state.atoms_len; ++k)
                hidden = hidden || state.atoms[k] == ewmh->_NET_WM_STATE_HIDDEN;
            xcb_ewmh_get_atoms_reply_wipe(&state);
        }
        if (!(names(gtkId) || names(instance) || names(windowClass)))
            continue;
        if (!title.isEmpty() && !windowTitle.contains(title))
            continue;
        // The last one found is the front-most; a minimised window only
        // when nothing shown fits.
        if (!hidden || !found)
            found = bottomToTop[i];
    }
    return activateFound(found);
}

std::optional<QString> X11DesktopWindows::desktopEntryName(const QString &id)
{
    if (id.isEmpty() || id.contains(u'/') || id.contains(QChar(0)) || id == u"." || id == u"..")
        return std::nullopt;
    const QString path = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                QStringLiteral("applications/") + id + QStringLiteral(".desktop"));
    if (path.isEmpty())
        return std::nullopt;
    const auto bytes = readBoundedFile(path, FileBounds{maximumEntrySize, FileLinks::followed, {}});
    if (!bytes)
        return std::nullopt;
    bool inEntry = false;
    for (const QByteArray &raw : bytes->split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'[')) {
            inEntry = line == u"[Desktop Entry]";
            continue;
        }
        if (inEntry && line.startsWith(u"Name=")) {
            const QString name = line.sliced(5).trimmed();
            if (!name.isEmpty())
                return name;
        }
    }
    return std::nullopt;
}

} // namespace Tessaline::Platform
