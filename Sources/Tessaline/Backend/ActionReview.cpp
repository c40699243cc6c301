#include "Tessaline/Backend/ActionReview.h"

namespace Tessaline {

QString ActionReview::cancelledOutput()
{
    return QStringLiteral("User cancelled the pending app action. Do not retry it.");
}

} // namespace Tessaline
