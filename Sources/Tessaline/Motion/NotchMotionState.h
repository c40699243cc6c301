#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace Tessaline {

namespace Motion {
Q_NAMESPACE
QML_NAMED_ELEMENT(NotchMotion)

// What the assistant is doing, as the notch's glows show it. The conversation
// model derives it: listening, else thinking, else speaking, else idle.
// QML names a case by its name: `motionState: "thinking"`.
enum class NotchMotionState { idle, listening, thinking, speaking };
Q_ENUM_NS(NotchMotionState)

} // namespace Motion

using Motion::NotchMotionState;

} // namespace Tessaline
