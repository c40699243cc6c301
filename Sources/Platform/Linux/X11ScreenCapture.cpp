#include "Platform/Linux/X11ScreenCapture.h"

#include "Platform/Linux/X11Coordinates.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <QCoro/QCoroTimer>

#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>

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
// that owns them.
std::optional<QImage> imageFromPixels(const uint8_t *data, size_t length, int width, int height, int depth)
{
    if (depth != 24 && depth != 32)
        return std::nullopt;
    const size_t stride = size_t(width) * 4;
    if (length < stride * size_t(height))
        return std::nullopt;
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), data + size_t(y) * stride, stride);
    return image;
}

// A floating window made invisible for the grab, and how to give its
// bounding shape back.
struct HiddenWindow
{
    xcb_window_t window = 0;
    bool wasShaped = false;
    std::vector<xcb_rectangle_t> rectangles;
};

std::vector<HiddenWindow> hideFloatingWindows(xcb_connection_t *c)
{
    std::vector<HiddenWindow> hidden;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible() || !window->handle() || !(window->flags() & Qt::X11BypassWindowManagerHint))
            continue;
        HiddenWindow entry;
        entry.window = xcb_window_t(window->winId());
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

std::optional<QImage> X11ScreenCapture::grabDevicePixels(QRect deviceRect) const
{
    xcb_connection_t *c = connection();
    if (!c || deviceRect.isEmpty())
        return std::nullopt;
    xcb_screen_t *screen = rootScreen(c);
    const QRect root(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    const QRect area = deviceRect.intersected(root);
    if (area.isEmpty())
        return std::nullopt;
    const auto w = quint16(area.width());
    const auto h = quint16(area.height());
    const auto x = qint16(area.x());
    const auto y = qint16(area.y());

    m_usedSharedMemory = false;
    if (m_transfer == Transfer::sharedMemoryWhereOffered) {
        const size_t size = size_t(w) * h * 4;
        if (!m_segment || m_segment->connection != c || m_segment->size < size)
            m_segment = Segment::make(c, size);
        if (m_segment) {
            auto reply = xcb_shm_get_image_reply(c,
                                                 xcb_shm_get_image(c, screen->root, x, y, w, h, ~0u,
                                                                   XCB_IMAGE_FORMAT_Z_PIXMAP, m_segment->segment, 0),
                                                 nullptr);
            if (reply) {
                std::optional<QImage> image =
                    imageFromPixels(static_cast<const uint8_t *>(m_segment->address), size, w, h, reply->depth);
                std::free(reply);
                if (image) {
                    m_usedSharedMemory = true;
                    return image;
                }
            } else {
                // The server refused it: plain replies from now on.
                m_segment.reset();
                m_transfer = Transfer::plainGetImage;
            }
        }
    }
    auto reply = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, x, y, w, h, ~0u), nullptr);
    if (!reply)
        return std::nullopt;
    std::optional<QImage> image = imageFromPixels(xcb_get_image_data(reply), size_t(xcb_get_image_data_length(reply)),
                                                  w, h, reply->depth);
    std::free(reply);
    return image;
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

    const std::vector<HiddenWindow> hidden = hideFloatingWindows(c);
    const std::weak_ptr<int> alive = m_lifetime;
    if (!hidden.empty()) {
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
