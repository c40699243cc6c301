#include "Platform/Linux/X11Coordinates.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace Tessaline::Platform::X11Coordinates {

namespace {

const ScreenScale *holderOf(QPointF native, const std::vector<ScreenScale> &screens)
{
    const ScreenScale *holder = &screens.front();
    for (const ScreenScale &screen : screens) {
        const QPointF origin = screen.logicalGeometry.topLeft();
        const QRectF nativeRect(origin, QSizeF(screen.logicalGeometry.size()) * screen.devicePixelRatio);
        if (native.x() >= nativeRect.left() && native.x() < nativeRect.right() && native.y() >= nativeRect.top()
            && native.y() < nativeRect.bottom()) {
            holder = &screen;
            break;
        }
    }
    return holder;
}

} // namespace

QPointF logicalFromNative(QPointF native, const std::vector<ScreenScale> &screens)
{
    if (screens.empty())
        return native;
    const ScreenScale *holder = holderOf(native, screens);
    const QPointF origin = holder->logicalGeometry.topLeft();
    const qreal ratio = holder->devicePixelRatio > 0 ? holder->devicePixelRatio : 1.0;
    return origin + (native - origin) / ratio;
}

QRectF logicalFromNative(const QRectF &native, const std::vector<ScreenScale> &screens)
{
    if (screens.empty())
        return native;
    const ScreenScale *holder = holderOf(native.topLeft(), screens);
    const QPointF origin = holder->logicalGeometry.topLeft();
    const qreal ratio = holder->devicePixelRatio > 0 ? holder->devicePixelRatio : 1.0;
    return QRectF(origin + (native.topLeft() - origin) / ratio, native.size() / ratio);
}

std::vector<ScreenScale> currentScreens()
{
    std::vector<ScreenScale> screens;
    if (!qGuiApp)
        return screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens.push_back({screen->geometry(), screen->devicePixelRatio()});
    return screens;
}

QRect toDevicePixels(const QRectF &logical, qreal devicePixelRatio)
{
    if (logical.isEmpty())
        return {};
    const int left = int(std::floor(logical.left() * devicePixelRatio + 1e-6));
    const int top = int(std::floor(logical.top() * devicePixelRatio + 1e-6));
    const int right = int(std::ceil(logical.right() * devicePixelRatio - 1e-6));
    const int bottom = int(std::ceil(logical.bottom() * devicePixelRatio - 1e-6));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

} // namespace Tessaline::Platform::X11Coordinates
