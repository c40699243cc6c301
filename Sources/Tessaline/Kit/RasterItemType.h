#pragma once

#include "Drawing/RasterItem.h"

#include <QtQml/qqml.h>

namespace Tessaline {

// The drawing base's RasterItem made known to QML as the (anonymous) base of
// the kit's drawn items, so their shared properties (`time`, `live`,
// `reduceMotion`, `animating`) are typed in the kit's module.
struct RasterItemType
{
    Q_GADGET
    QML_FOREIGN(Tessaline::RasterItem)
    QML_ANONYMOUS
};

} // namespace Tessaline
