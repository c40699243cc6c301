#pragma once

#include "Tessaline/Core/Coroutines.h"

#include <QImage>
#include <QRect>

#include <optional>

namespace Tessaline::Platform {

// Still pictures of the screen. Main thread only.
class ScreenCapture
{
public:
    virtual ~ScreenCapture() = default;

    // The screen's pixels inside `rect` (global logical pixels) at the
    // display's own resolution, without the pointer and without this
    // application's floating windows (the notch panel, the overlays: every
    // window that bypasses the window manager); its ordinary windows stay in
    // the picture. Nothing when the picture cannot be taken.
    [[nodiscard]] virtual QCoro::Task<std::optional<QImage>> grab(QRect rect) = 0;
};

} // namespace Tessaline::Platform
