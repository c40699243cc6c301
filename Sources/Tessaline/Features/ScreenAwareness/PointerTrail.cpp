#include "Tessaline/Features/ScreenAwareness/PointerTrail.h"

namespace Tessaline {

PointerTrail::PointerTrail(QObject *parent) : QObject(parent) {}

PointerTrail::~PointerTrail() = default;

void PointerTrail::begin()
{
    m_recording = true;
}

std::optional<PointerGesture> PointerTrail::finish()
{
    m_recording = false;
    // Nothing is sampled yet, so there is no gesture to read.
    return std::nullopt;
}

void PointerTrail::cancel()
{
    m_recording = false;
}

} // namespace Tessaline
