#pragma once

#include "Platform/ScreenCapture.h"

#include <QPointer>
#include <QTimer>

#include <chrono>
#include <memory>
#include <vector>

namespace Tessaline::Platform {

// The root window's pixels through GetImage on Qt's X connection: into a
// MIT-SHM segment where the server offers the extension, else as a plain
// reply. The pointer is never in the root window's pixels. For the grab each
// of this application's floating windows gets an empty bounding shape (it
// stays mapped, so Qt sees no change) and the grab waits for a compositor to
// draw the screen without them; the shapes come back afterwards.
class X11ScreenCapture final : public ScreenCapture
{
public:
    enum class Transfer { sharedMemoryWhereOffered, plainGetImage };

    // How long the grab waits for a compositor to repaint without the hidden
    // windows.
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
