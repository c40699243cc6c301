#include "Tessaline/Features/Proactive/ProactiveCardStyle.h"

#include "Tessaline/Kit/NotchSurface.h"

namespace Tessaline {

QColor ProactiveCardStyle::glowColor(ProactiveAccent accent)
{
    return NotchSurface::glowColor(accent);
}

} // namespace Tessaline
