#pragma once

#include <QString>

#include <array>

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

inline constexpr std::array allProductOnboardingAccess{
    ProductOnboardingAccess::microphone,    ProductOnboardingAccess::speech,
    ProductOnboardingAccess::inputMonitoring, ProductOnboardingAccess::accessibility,
    ProductOnboardingAccess::screenRecording, ProductOnboardingAccess::calendar,
    ProductOnboardingAccess::files,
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

// The permission's place among the privacy settings, the anchor of its
// privacy address (Platform::PrivacyPanes).
[[nodiscard]] inline QString privacyAnchor(ProductOnboardingAccess access)
{
    switch (access) {
    case ProductOnboardingAccess::microphone:
        return QStringLiteral("Privacy_Microphone");
    case ProductOnboardingAccess::speech:
        return QStringLiteral("Privacy_SpeechRecognition");
    case ProductOnboardingAccess::inputMonitoring:
        return QStringLiteral("Privacy_ListenEvent");
    case ProductOnboardingAccess::accessibility:
        return QStringLiteral("Privacy_Accessibility");
    case ProductOnboardingAccess::screenRecording:
        return QStringLiteral("Privacy_ScreenCapture");
    case ProductOnboardingAccess::calendar:
        return QStringLiteral("Privacy_Calendars");
    case ProductOnboardingAccess::files:
        return QStringLiteral("Privacy_FilesAndFolders");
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
