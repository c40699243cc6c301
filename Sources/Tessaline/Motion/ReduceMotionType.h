#pragma once

#include "Drawing/ReduceMotion.h"

#include <QtQml/qqml.h>

class QQmlEngine;
class QJSEngine;

namespace Tessaline {

// QML's `ReduceMotion` singleton: the process's one ReduceMotion switch
// (ReduceMotion::shared()), which lives in the drawing base so that the drawn
// items below the application follow it too.
struct ReduceMotionType
{
    Q_GADGET
    QML_FOREIGN(Tessaline::ReduceMotion)
    QML_NAMED_ELEMENT(ReduceMotion)
    QML_SINGLETON
public:
    static ReduceMotion *create(QQmlEngine *, QJSEngine *);
};

} // namespace Tessaline
