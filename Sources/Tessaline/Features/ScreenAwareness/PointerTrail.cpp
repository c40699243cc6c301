#include "Tessaline/Features/ScreenAwareness/PointerTrail.h"

namespace Tessaline {

PointerTrail::PointerTrail(QObject *parent) : QObject(parent) {}

PointerTrail::~PointerTrail() = default;

} // namespace Tessaline
