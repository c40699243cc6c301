#include "Platform/Linux/XScreenSaverInputIdle.h"

#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace Tessaline::Platform {

namespace {

Display *applicationDisplay()
{
    const auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

} // namespace

XScreenSaverInputIdle::XScreenSaverInputIdle()
{
    Display *display = applicationDisplay();
    int event = 0;
    int error = 0;
    m_available = display && XScreenSaverQueryExtension(display, &event, &error);
}

std::optional<double> XScreenSaverInputIdle::secondsSinceLastInput() const
{
    Display *display = m_available ? applicationDisplay() : nullptr;
    if (!display)
        return std::nullopt;
    XScreenSaverInfo *info = XScreenSaverAllocInfo();
    if (!info)
        return std::nullopt;
    std::optional<double> seconds;
    if (XScreenSaverQueryInfo(display, DefaultRootWindow(display), info))
        seconds = double(info->idle) / 1000.0;
    XFree(info);
    return seconds;
}

} // namespace Tessaline::Platform
