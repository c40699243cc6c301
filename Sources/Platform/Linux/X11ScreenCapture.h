#pragma once

#include "Platform/ScreenCapture.h"

#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace Tessaline::Platform {

// The root window's pixels through GetImage on Qt's X connection: into a
// MIT-SHM segment where the server offers the extension, else as a plain
// reply. The pointer is never in the root window's pixels.
//
// This application's floating windows (every visible one that bypasses the
// window manager: the notch panel, the overlays) are left out of the picture
// without being taken off the screen. Where a compositor runs, every other
// top-level window keeps its own picture (Composite); wherever one of ours
// draws anything, the grab is painted anew from the pictures of all the
// other windows, bottom to top, over the desktop's background, and the
// rest stays as the screen shows it. Without a compositor the server keeps
// no picture of what our windows cover: only then each of them gets an
// empty bounding shape for the grab (it stays mapped, so Qt sees no change),
// the grab waits for the server to repaint without them, and the shapes
// come back afterwards.
class X11ScreenCapture final : public ScreenCapture
{
public:
    enum class Transfer { sharedMemoryWhereOffered, plainGetImage };

    // How long a grab that hides our windows waits for a compositor to
    // repaint without them (a compositor that keeps no picture of some
    // window, one drawn straight to the screen).
    static constexpr std::chrono::milliseconds compositorRepaint{120};

    explicit X11ScreenCapture(Transfer transfer = Transfer::sharedMemoryWhereOffered);
    ~X11ScreenCapture() override;

    [[nodiscard]] QCoro::Task<std::optional<QImage>> grab(QRect rect) override;

    // The pixels of `deviceRect` (root-window device pixels) as they are
    // now, with nothing hidden; nothing when the server refuses.
    [[nodiscard]] std::optional<QImage> grabDevicePixels(QRect deviceRect) const;
    // Whether the last grab went through shared memory.
    [[nodiscard]] bool usedSharedMemory() const { return m_usedSharedMemory; }

private:
    struct Segment;

    // The pixels of `area` of a drawable (a window, a window's picture, a
    // pixmap), inside its own coordinates: premultiplied ARGB for a 32-bit
    // drawable, opaque RGB for a 24-bit one. Nothing when the server refuses.
    [[nodiscard]] std::optional<QImage> readDrawable(uint32_t drawable, QRect area, bool *sharedMemory = nullptr) const;
    // The picture of `deviceRect` with every window in `ours` left out and
    // the others as they show; nothing when the server refuses, and
    // `possible` false when some window keeps no picture of its own.
    [[nodiscard]] std::optional<QImage> grabWithout(const std::vector<uint32_t> &ours, QRect deviceRect,
                                                    bool &possible) const;

    mutable Transfer m_transfer;
    mutable bool m_usedSharedMemory = false;
    // Kept from grab to grab while the display's size stays: a new segment
    // costs more than the copy through it.
    mutable std::unique_ptr<Segment> m_segment;
    // Gone with this object: a grab that waits past its end reads nothing.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>();
    // The grabs waiting for the compositor's repaint, which end early when
    // this object goes.
    std::shared_ptr<std::vector<QPointer<QTimer>>> m_waits = std::make_shared<std::vector<QPointer<QTimer>>>();
};

} // namespace Tessaline::Platform
