#pragma once

#include <QString>

#include <array>

namespace Tessaline {

// The stages of the onboarding, in this order; the raw value is the case name.
enum class ProductOnboardingStage {
    welcome,
    name,
    occupation,
    musicPreference,
    sportsPreference,
    language,
    access,
    assistantHotkey,
    email,
    calendar,
    assistantDemo,
    screenAccess,
    pointAndAsk,
    appConnections,
    brackwelIntro,
    brackwelHotkey,
    brackwelPractice,
    speed,
    selectionRewrite,
    screenGuide,
};

inline constexpr std::array allProductOnboardingStages{
    ProductOnboardingStage::welcome,          ProductOnboardingStage::name,
    ProductOnboardingStage::occupation,       ProductOnboardingStage::musicPreference,
    ProductOnboardingStage::sportsPreference, ProductOnboardingStage::language,
    ProductOnboardingStage::access,           ProductOnboardingStage::assistantHotkey,
    ProductOnboardingStage::email,            ProductOnboardingStage::calendar,
    ProductOnboardingStage::assistantDemo,    ProductOnboardingStage::screenAccess,
    ProductOnboardingStage::pointAndAsk,      ProductOnboardingStage::appConnections,
    ProductOnboardingStage::brackwelIntro,    ProductOnboardingStage::brackwelHotkey,
    ProductOnboardingStage::brackwelPractice, ProductOnboardingStage::speed,
    ProductOnboardingStage::selectionRewrite, ProductOnboardingStage::screenGuide,
};

[[nodiscard]] inline QString rawValue(ProductOnboardingStage stage)
{
    switch (stage) {
    case ProductOnboardingStage::welcome: return QStringLiteral("welcome");
    case ProductOnboardingStage::name: return QStringLiteral("name");
    case ProductOnboardingStage::occupation: return QStringLiteral("occupation");
    case ProductOnboardingStage::musicPreference: return QStringLiteral("musicPreference");
    case ProductOnboardingStage::sportsPreference: return QStringLiteral("sportsPreference");
    case ProductOnboardingStage::language: return QStringLiteral("language");
    case ProductOnboardingStage::access: return QStringLiteral("access");
    case ProductOnboardingStage::assistantHotkey: return QStringLiteral("assistantHotkey");
    case ProductOnboardingStage::email: return QStringLiteral("email");
    case ProductOnboardingStage::calendar: return QStringLiteral("calendar");
    case ProductOnboardingStage::assistantDemo: return QStringLiteral("assistantDemo");
    case ProductOnboardingStage::screenAccess: return QStringLiteral("screenAccess");
    case ProductOnboardingStage::pointAndAsk: return QStringLiteral("pointAndAsk");
    case ProductOnboardingStage::appConnections: return QStringLiteral("appConnections");
    case ProductOnboardingStage::brackwelIntro: return QStringLiteral("brackwelIntro");
    case ProductOnboardingStage::brackwelHotkey: return QStringLiteral("brackwelHotkey");
    case ProductOnboardingStage::brackwelPractice: return QStringLiteral("brackwelPractice");
    case ProductOnboardingStage::speed: return QStringLiteral("speed");
    case ProductOnboardingStage::selectionRewrite: return QStringLiteral("selectionRewrite");
    case ProductOnboardingStage::screenGuide: return QStringLiteral("screenGuide");
    }
    return {};
}

// The two presentations of the onboarding: the windowed wizard and the
// narrated full-screen presentation.
enum class ProductOnboardingPreset {
    presetOne,
    presetTwo,
};

inline constexpr std::array allProductOnboardingPresets{ProductOnboardingPreset::presetOne,
                                                        ProductOnboardingPreset::presetTwo};

[[nodiscard]] inline QString rawValue(ProductOnboardingPreset preset)
{
    switch (preset) {
    case ProductOnboardingPreset::presetOne: return QStringLiteral("preset-1");
    case ProductOnboardingPreset::presetTwo: return QStringLiteral("preset-2");
    }
    return {};
}

} // namespace Tessaline
