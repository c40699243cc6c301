#include "Tessaline/Features/ScreenAwareness/ScreenAccessIntent.h"

namespace Tessaline::ScreenAccessIntents {

ScreenAccessIntent resolve(const QString &question, bool hasAttachments)
{
    Q_UNUSED(question);
    Q_UNUSED(hasAttachments);
    return ScreenAccessIntent::none;
}

} // namespace Tessaline::ScreenAccessIntents
