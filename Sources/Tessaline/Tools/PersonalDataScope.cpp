#include "Tessaline/Tools/PersonalDataScope.h"

namespace Tessaline::PersonalDataScope {

std::optional<PersonalDataSources> requestedSources(const QString &request)
{
    Q_UNUSED(request);
    return std::nullopt;
}

bool isContextualFollowUp(const QString &request)
{
    Q_UNUSED(request);
    return false;
}

} // namespace Tessaline::PersonalDataScope
