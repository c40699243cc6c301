#pragma once

#include <QString>

namespace Tessaline {

// The privacy permissions the onboarding checks, in this order; the raw
// value is the case name.
enum class ProductOnboardingAccess {
    microphone,
    speech,
    inputMonitoring,
    accessibility,
    screenRecording,
    calendar,
    files,
};

// The state of one permission.
enum class ProductAccessState {
    unknown,
    granted,
    denied,
};

[[nodiscard]] inline QString rawValue(ProductOnboardingAccess access)
{
    switch (access) {
    case ProductOnboardingAccess::microphone:
        return QStringLiteral("microphone");
    case ProductOnboardingAccess::speech:
        return QStringLiteral("speech");
    case ProductOnboardingAccess::inputMonitoring:
        return QStringLiteral("inputMonitoring");
    case ProductOnboardingAccess::accessibility:
        return QStringLiteral("accessibility");
    case ProductOnboardingAccess::screenRecording:
        return QStringLiteral("screenRecording");
    case ProductOnboardingAccess::calendar:
        return QStringLiteral("calendar");
    case ProductOnboardingAccess::files:
        return QStringLiteral("files");
    }
    return {};
}

[[nodiscard]] inline QString caseName(ProductAccessState state)
{
    switch (state) {
    case ProductAccessState::unknown:
        return QStringLiteral("unknown");
    case ProductAccessState::granted:
        return QStringLiteral("granted");
    case ProductAccessState::denied:
        return QStringLiteral("denied");
    }
    return {};
}

} // namespace Tessaline
