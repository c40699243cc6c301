#include "Tessaline/Motion/ReduceMotionType.h"

#include <QQmlEngine>

namespace Tessaline {

ReduceMotion *ReduceMotionType::create(QQmlEngine *, QJSEngine *)
{
    ReduceMotion *instance = ReduceMotion::shared();
    QQmlEngine::setObjectOwnership(instance, QQmlEngine::CppOwnership);
    return instance;
}

} // namespace Tessaline
