#include "Platform/Linux/X11ScreenCapture.h"

#include "Platform/Linux/X11Coordinates.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <QCoro/QCoroTimer>

#include <xcb/composite.h>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Tessaline::Platform {

namespace {

xcb_connection_t *connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_screen_t *rootScreen(xcb_connection_t *c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data;
}

bool compositing(xcb_connection_t *c)
{
    const QByteArray name = "_NET_WM_CM_S0";
    auto atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, quint16(name.size()), name.constData()), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;
    auto owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_NONE;
    std::free(owner);
    return owned;
}

// Tells a compositor that the window's shape changed: some (xcompmgr) take
// a window's extent anew only when it is configured, and the server reports
// no configuration that changes nothing, so the window is moved by a pixel
// and back.
void announceShape(xcb_connection_t *c, xcb_window_t window)
{
    auto geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (!geometry)
        return;
    const auto x = int32_t(geometry->x);
    const auto y = int32_t(geometry->y);
    std::free(geometry);
    const uint32_t nudged[] = {uint32_t(x + 1), uint32_t(y)};
    const uint32_t back[] = {uint32_t(x), uint32_t(y)};
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, nudged);
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, back);
}

// The 32-bit little-endian pixels of a 24- or 32-bit ZPixmap as an image
// that owns them: a 32-bit drawable's are premultiplied ARGB (as Qt and the
// compositors draw them), a 24-bit one's opaque.
std::optional<QImage> imageFromPixels(const uint8_t *data, size_t length, int width, int height, int depth)
{
    if (depth != 24 && depth != 32)
        return std::nullopt;
    const size_t stride = size_t(width) * 4;
    if (length < stride * size_t(height))
        return std::nullopt;
    QImage image(width, height, depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;
    for (int y = 0; y < height; ++y) {
        std::memcpy(image.scanLine(y), data + size_t(y) * stride, stride);
        if (depth == 24) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < width; ++x)
                line[x] |= 0xff000000u;
        }
    }
    return image;
}

template<typename Reply>
struct Freed
{
    Reply *reply = nullptr;
    explicit Freed(Reply *r) : reply(r) {}
    ~Freed() { std::free(reply); }
    Freed(const Freed &) = delete;
    Freed &operator=(const Freed &) = delete;
    Reply *operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    Freed reply(xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The first 32-bit value of a window's property, if it has one.
std::optional<uint32_t> cardinal(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    if (property == XCB_ATOM_NONE)
        return std::nullopt;
    Freed reply(xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1), nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.reply) < 4)
        return std::nullopt;
    return *static_cast<const uint32_t *>(xcb_get_property_value(reply.reply));
}

// A top-level window as the server stacks it: where its outside edges lie
// (border included) on the root, and the part of that the window covers
// (its bounding shape).
struct TopLevel
{
    xcb_window_t window = 0;
    bool overrideRedirect = false;
    QRect outer;
    QRegion covers;
};

// The root's children, bottom to top, that are mapped and drawn.
std::vector<TopLevel> stackedWindows(xcb_connection_t *c, xcb_window_t root)
{
    std::vector<TopLevel> stack;
    Freed tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree)
        return stack;
    const xcb_window_t *children = xcb_query_tree_children(tree.reply);
    const int count = xcb_query_tree_children_length(tree.reply);
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_geometry_cookie_t> geometries;
    std::vector<xcb_shape_query_extents_cookie_t> extents;
    for (int i = 0; i < count; ++i) {
        attributes.push_back(xcb_get_window_attributes(c, children[i]));
        geometries.push_back(xcb_get_geometry(c, children[i]));
        extents.push_back(xcb_shape_query_extents(c, children[i]));
    }
    for (int i = 0; i < count; ++i) {
        Freed attribute(xcb_get_window_attributes_reply(c, attributes[size_t(i)], nullptr));
        Freed geometry(xcb_get_geometry_reply(c, geometries[size_t(i)], nullptr));
        Freed extent(xcb_shape_query_extents_reply(c, extents[size_t(i)], nullptr));
        if (!attribute || !geometry || attribute->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT
            || attribute->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        TopLevel entry;
        entry.window = children[i];
        entry.overrideRedirect = attribute->override_redirect;
        const int border = geometry->border_width;
        entry.outer = QRect(geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border);
        entry.covers = QRegion(entry.outer);
        if (extent && extent->bounding_shaped) {
            Freed shape(xcb_shape_get_rectangles_reply(
                c, xcb_shape_get_rectangles(c, entry.window, XCB_SHAPE_SK_BOUNDING), nullptr));
            QRegion shaped;
            if (shape) {
                const xcb_rectangle_t *list = xcb_shape_get_rectangles_rectangles(shape.reply);
                for (int r = 0; r < xcb_shape_get_rectangles_rectangles_length(shape.reply); ++r)
                    shaped += QRect(geometry->x + border + list[r].x, geometry->y + border + list[r].y, list[r].width,
                                    list[r].height);
            }
            entry.covers = shaped.intersected(entry.outer);
        }
        stack.push_back(std::move(entry));
    }
    return stack;
}

// A window's own picture, kept by the compositor that redirected it; none
// for a window drawn straight to the screen.
struct WindowPicture
{
    xcb_connection_t *connection = nullptr;
    xcb_pixmap_t pixmap = 0;

    WindowPicture(xcb_connection_t *c, xcb_window_t window) : connection(c)
    {
        const xcb_pixmap_t named = xcb_generate_id(c);
        if (xcb_generic_error_t *error =
                xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, window, named))) {
            std::free(error);
            return;
        }
        pixmap = named;
    }
    ~WindowPicture()
    {
        if (pixmap)
            xcb_free_pixmap(connection, pixmap);
    }
    WindowPicture(const WindowPicture &) = delete;
    WindowPicture &operator=(const WindowPicture &) = delete;
};

bool hasComposite(xcb_connection_t *c)
{
    Freed version(xcb_composite_query_version_reply(
        c, xcb_composite_query_version(c, XCB_COMPOSITE_MAJOR_VERSION, XCB_COMPOSITE_MINOR_VERSION), nullptr));
    return version && (version->major_version > 0 || version->minor_version >= 2);
}

// The visible top-level windows of ours that bypass the window manager.
std::vector<xcb_window_t> ourFloatingWindows()
{
    std::vector<xcb_window_t> windows;
    for (QWindow *window : QGuiApplication::topLevelWindows())
        if (window->isVisible() && window->handle() && (window->flags() & Qt::X11BypassWindowManagerHint))
            windows.push_back(xcb_window_t(window->winId()));
    return windows;
}

// A floating window made invisible for the grab, and how to give its
// bounding shape back.
struct HiddenWindow
{
    xcb_window_t window = 0;
    bool wasShaped = false;
    std::vector<xcb_rectangle_t> rectangles;
};

std::vector<HiddenWindow> hideFloatingWindows(xcb_connection_t *c, const std::vector<xcb_window_t> &windows)
{
    std::vector<HiddenWindow> hidden;
    for (const xcb_window_t window : windows) {
        HiddenWindow entry;
        entry.window = window;
        auto extents = xcb_shape_query_extents_reply(c, xcb_shape_query_extents(c, entry.window), nullptr);
        entry.wasShaped = extents && extents->bounding_shaped;
        std::free(extents);
        if (entry.wasShaped) {
            auto shape = xcb_shape_get_rectangles_reply(
                c, xcb_shape_get_rectangles(c, entry.window, XCB_SHAPE_SK_BOUNDING), nullptr);
            if (shape) {
                const xcb_rectangle_t *list = xcb_shape_get_rectangles_rectangles(shape);
                entry.rectangles.assign(list, list + xcb_shape_get_rectangles_rectangles_length(shape));
                std::free(shape);
            }
        }
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, entry.window, 0, 0,
                             0, nullptr);
        announceShape(c, entry.window);
        hidden.push_back(std::move(entry));
    }
    xcb_flush(c);
    return hidden;
}

void restore(xcb_connection_t *c, const std::vector<HiddenWindow> &hidden)
{
    for (const HiddenWindow &entry : hidden) {
        if (entry.wasShaped)
            xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, entry.window,
                                 0, 0, uint32_t(entry.rectangles.size()), entry.rectangles.data());
        else
            xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, entry.window, 0, 0, XCB_NONE);
        announceShape(c, entry.window);
    }
    xcb_flush(c);
}

} // namespace

// A shared memory segment attached to the server, for as long as it lives.
struct X11ScreenCapture::Segment
{
    xcb_connection_t *connection = nullptr;
    xcb_shm_seg_t segment = 0;
    void *address = nullptr;
    size_t size = 0;

    static std::unique_ptr<Segment> make(xcb_connection_t *c, size_t size)
    {
        auto version = xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr);
        if (!version)
            return nullptr;
        std::free(version);
        const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id < 0)
            return nullptr;
        void *address = shmat(id, nullptr, 0);
        // Marked for removal now: it goes once both sides have let go.
        shmctl(id, IPC_RMID, nullptr);
        if (address == reinterpret_cast<void *>(-1))
            return nullptr;
        auto made = std::make_unique<Segment>();
        made->connection = c;
        made->address = address;
        made->size = size;
        made->segment = xcb_generate_id(c);
        // Writable: the server writes the picture into it.
        xcb_void_cookie_t attached = xcb_shm_attach_checked(c, made->segment, uint32_t(id), 0);
        if (xcb_generic_error_t *error = xcb_request_check(c, attached)) {
            std::free(error);
            shmdt(address);
            return nullptr;
        }
        return made;
    }

    ~Segment()
    {
        // Only while the connection it was attached on is still Qt's.
        if (connection == Tessaline::Platform::connection())
            xcb_shm_detach(connection, segment);
        shmdt(address);
    }
};

X11ScreenCapture::X11ScreenCapture(Transfer transfer) : m_transfer(transfer) {}

X11ScreenCapture::~X11ScreenCapture()
{
    // A grab waiting for the compositor goes on at the next turn of the
    // event loop, finds this object gone and gives nothing, rather than wait
    // for a repaint nobody will take.
    for (const QPointer<QTimer> &wait : std::as_const(*m_waits))
        if (wait)
            wait->start(0);
}

std::optional<QImage> X11ScreenCapture::readDrawable(uint32_t drawable, QRect area, bool *sharedMemory) const
{
    xcb_connection_t *c = connection();
    if (sharedMemory)
        *sharedMemory = false;
    if (!c || area.isEmpty())
        return std::nullopt;
    const auto w = quint16(area.width());
    const auto h = quint16(area.height());
    const auto x = qint16(area.x());
    const auto y = qint16(area.y());

    if (m_transfer == Transfer::sharedMemoryWhereOffered) {
        const size_t size = size_t(w) * h * 4;
        if (!m_segment || m_segment->connection != c || m_segment->size < size)
            m_segment = Segment::make(c, size);
        if (m_segment) {
            auto reply = xcb_shm_get_image_reply(
                c, xcb_shm_get_image(c, drawable, x, y, w, h, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, m_segment->segment, 0),
                nullptr);
            if (reply) {
                std::optional<QImage> image =
                    imageFromPixels(static_cast<const uint8_t *>(m_segment->address), size, w, h, reply->depth);
                std::free(reply);
                if (image) {
                    if (sharedMemory)
                        *sharedMemory = true;
                    return image;
                }
            } else if (drawable == rootScreen(c)->root) {
                // The server refused it for the screen itself: plain replies
                // from now on.
                m_segment.reset();
                m_transfer = Transfer::plainGetImage;
            }
        }
    }
    auto reply = xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, x, y, w, h, ~0u), nullptr);
    if (!reply)
        return std::nullopt;
    std::optional<QImage> image = imageFromPixels(xcb_get_image_data(reply), size_t(xcb_get_image_data_length(reply)),
                                                  w, h, reply->depth);
    std::free(reply);
    return image;
}

std::optional<QImage> X11ScreenCapture::grabDevicePixels(QRect deviceRect) const
{
    xcb_connection_t *c = connection();
    if (!c || deviceRect.isEmpty())
        return std::nullopt;
    xcb_screen_t *screen = rootScreen(c);
    const QRect area = deviceRect.intersected(QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels));
    bool shared = false;
    std::optional<QImage> image = readDrawable(screen->root, area, &shared);
    m_usedSharedMemory = shared;
    if (image && image->format() != QImage::Format_RGB32)
        *image = image->convertToFormat(QImage::Format_RGB32);
    return image;
}

std::optional<QImage> X11ScreenCapture::grabWithout(const std::vector<uint32_t> &ours, QRect deviceRect,
                                                    bool &possible) const
{
    possible = true;
    xcb_connection_t *c = connection();
    if (!c)
        return std::nullopt;
    xcb_screen_t *screen = rootScreen(c);
    const QRect rootRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    const QRect area = deviceRect.intersected(rootRect);
    std::optional<QImage> picture = grabDevicePixels(area);
    if (!picture)
        return std::nullopt;
    if (!hasComposite(c)) {
        possible = false;
        return std::nullopt;
    }
    const std::vector<TopLevel> stack = stackedWindows(c, screen->root);
    const auto isOurs = [&ours](xcb_window_t window) { return std::ranges::find(ours, window) != ours.end(); };

    // Where ours draw anything: any pixel of theirs that is not fully
    // transparent changed what the screen shows.
    QImage drawn(area.size(), QImage::Format_Alpha8);
    drawn.fill(0);
    int left = area.right() + 1, right = area.left() - 1, top = area.bottom() + 1, bottom = area.top() - 1;
    std::size_t topmostOurs = 0;
    for (std::size_t i = 0; i < stack.size(); ++i) {
        const TopLevel &window = stack[i];
        if (!isOurs(window.window))
            continue;
        topmostOurs = i;
        const QRect part = window.outer.intersected(area);
        if (part.isEmpty())
            continue;
        const WindowPicture own(c, window.window);
        if (!own.pixmap) {
            possible = false;
            return std::nullopt;
        }
        const std::optional<QImage> pixels = readDrawable(own.pixmap, part.translated(-window.outer.topLeft()));
        if (!pixels) {
            possible = false;
            return std::nullopt;
        }
        for (const QRect &shown : window.covers.intersected(part)) {
            for (int y = shown.top(); y <= shown.bottom(); ++y) {
                const auto *source = reinterpret_cast<const QRgb *>(pixels->constScanLine(y - part.top()));
                uchar *mask = drawn.scanLine(y - area.top());
                for (int x = shown.left(); x <= shown.right(); ++x) {
                    if (qAlpha(source[x - part.left()]) == 0)
                        continue;
                    mask[x - area.left()] = 0xff;
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
    }
    if (left > right)
        return picture;
    const QRect touched(QPoint(left, top), QPoint(right, bottom));

    // The desktop's background: its root pixmap where one is set (as
    // compositors and desktop programs share it), else black.
    QImage beneath(touched.size(), QImage::Format_ARGB32_Premultiplied);
    beneath.fill(Qt::black);
    for (const char *name : {"_XROOTPMAP_ID", "_XSETROOT_ID"}) {
        const std::optional<uint32_t> background = cardinal(c, screen->root, atom(c, name), XCB_ATOM_PIXMAP);
        if (!background || !*background)
            continue;
        Freed size(xcb_get_geometry_reply(c, xcb_get_geometry(c, *background), nullptr));
        if (!size || size->width < rootRect.width() || size->height < rootRect.height())
            continue;
        if (const std::optional<QImage> tile = readDrawable(*background, touched)) {
            QPainter(&beneath).drawImage(0, 0, *tile);
            break;
        }
    }

    // Every other window, bottom to top, as the compositor draws it: its
    // picture within its shape, at its opacity.
    const xcb_atom_t opacityAtom = atom(c, "_NET_WM_WINDOW_OPACITY");
    QPainter painter(&beneath);
    painter.translate(-touched.topLeft());
    for (std::size_t i = 0; i < stack.size(); ++i) {
        const TopLevel &window = stack[i];
        if (isOurs(window.window))
            continue;
        const QRegion shown = window.covers.intersected(touched);
        if (shown.isEmpty())
            continue;
        const WindowPicture own(c, window.window);
        if (!own.pixmap) {
            // A compositor's own output window over the whole screen, above
            // ours, keeps no picture and is the screen itself; any other
            // window drawn straight to the screen cannot be seen beneath ours.
            if (window.overrideRedirect && i > topmostOurs && window.outer.contains(rootRect))
                continue;
            possible = false;
            return std::nullopt;
        }
        const QRect part = shown.boundingRect();
        const std::optional<QImage> pixels = readDrawable(own.pixmap, part.translated(-window.outer.topLeft()));
        if (!pixels) {
            possible = false;
            return std::nullopt;
        }
        const std::optional<uint32_t> opacity = cardinal(c, window.window, opacityAtom, XCB_ATOM_CARDINAL);
        painter.save();
        painter.setClipRegion(shown);
        painter.setOpacity(opacity ? double(*opacity) / 0xffffffffu : 1.0);
        painter.drawImage(part.topLeft(), *pixels);
        painter.restore();
    }
    painter.end();

    for (int y = touched.top(); y <= touched.bottom(); ++y) {
        const uchar *mask = drawn.constScanLine(y - area.top());
        const auto *source = reinterpret_cast<const QRgb *>(beneath.constScanLine(y - touched.top()));
        auto *target = reinterpret_cast<QRgb *>(picture->scanLine(y - area.top()));
        for (int x = touched.left(); x <= touched.right(); ++x)
            if (mask[x - area.left()])
                target[x - area.left()] = source[x - touched.left()] | 0xff000000u;
    }
    return picture;
}

QCoro::Task<std::optional<QImage>> X11ScreenCapture::grab(QRect rect)
{
    xcb_connection_t *c = connection();
    if (!c || rect.isEmpty())
        co_return std::nullopt;
    // The display's scale: a screen's top-left corner is the same point in
    // logical and device pixels.
    qreal ratio = 1;
    for (QScreen *screen : QGuiApplication::screens())
        if (screen->geometry().contains(rect.topLeft()))
            ratio = screen->devicePixelRatio();
    const QRect device(rect.topLeft(), (QSizeF(rect.size()) * ratio).toSize());

    const std::vector<xcb_window_t> ours = ourFloatingWindows();
    if (ours.empty())
        co_return grabDevicePixels(device);
    if (compositing(c)) {
        bool possible = false;
        std::optional<QImage> image = grabWithout(ours, device, possible);
        if (possible)
            co_return image;
    }

    // No picture of what our windows cover is kept: they go for a moment.
    const std::vector<HiddenWindow> hidden = hideFloatingWindows(c, ours);
    const std::weak_ptr<int> alive = m_lifetime;
    {
        // Without a compositor the server repaints what they covered at
        // once; with one, its next frame leaves them out.
        QTimer wait;
        wait.setSingleShot(true);
        wait.start(compositing(c) ? compositorRepaint : std::chrono::milliseconds(20));
        const auto waits = m_waits;
        waits->emplace_back(&wait);
        co_await wait;
        std::erase_if(*waits, [&wait](const QPointer<QTimer> &w) { return !w || w.data() == &wait; });
    }
    // The application may have closed its X connection meanwhile, and this
    // object may be gone; the windows may have gone too (the server ignores
    // requests for stale ids).
    if (connection() != c)
        co_return std::nullopt;
    std::optional<QImage> image = alive.expired() ? std::nullopt : grabDevicePixels(device);
    restore(c, hidden);
    co_return image;
}

} // namespace Tessaline::Platform
