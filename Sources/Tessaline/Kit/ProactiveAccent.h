#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace Tessaline {

namespace Accents {
Q_NAMESPACE
QML_NAMED_ELEMENT(ProactiveAccents)

// The accent of a proactive card. The notch surface carries one in its card
// and composer fills and turns it into its glow colour, so it lives with the
// kit, below the features that choose it.
enum class ProactiveAccent { blue, yellow };
Q_ENUM_NS(ProactiveAccent)

} // namespace Accents

using Accents::ProactiveAccent;

} // namespace Tessaline
