#pragma once

#include "Platform/ProductOnboardingAccess.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <array>
#include <optional>

namespace Tessaline {

namespace Platform {
class PrivacyAccess;
class PrivacyPanes;
} // namespace Platform

// One privacy row of the settings page: which permission it shows, how its
// state is worded, what switching it leads to and which privacy place it
// opens. The raw value is the case name.
class SettingsPrivacyPermission
{
public:
    enum class Case {
        microphone,
        speech,
        inputMonitoring,
        accessibility,
        screenRecording,
        calendar,
        documents,
        downloads,
        desktop,
    };

    // What switching a row leads to: asking for the access of the same
    // name, or the row's privacy place.
    struct ToggleAction
    {
        enum class Kind { request, openSettings };
        Kind kind = Kind::openSettings;
        std::optional<ProductOnboardingAccess> access;
        friend bool operator==(const ToggleAction &, const ToggleAction &) = default;
        [[nodiscard]] static ToggleAction request(ProductOnboardingAccess access) { return {Kind::request, access}; }
        [[nodiscard]] static ToggleAction openSettings() { return {Kind::openSettings, std::nullopt}; }
    };

    // The state sentences.
    static inline const QString allowed = QStringLiteral("Allowed");
    static inline const QString notAllowed = QStringLiteral("Not allowed");
    static inline const QString notRequested = QStringLiteral("Not requested");
    static inline const QString restricted = QStringLiteral("Restricted");
    static inline const QString addEventsOnly = QStringLiteral("Add events only");
    // The folders are never read: the user sees them in the file manager.
    static inline const QString checkInFileManager = QStringLiteral("Check in your file manager");

    constexpr SettingsPrivacyPermission(Case value) : m_case(value) {}

    [[nodiscard]] static const std::array<SettingsPrivacyPermission, 9> &allCases();
    [[nodiscard]] static std::optional<SettingsPrivacyPermission> fromRawValue(const QString &rawValue);

    [[nodiscard]] Case value() const { return m_case; }
    [[nodiscard]] QString rawValue() const;
    // The anchor of the row's privacy place.
    [[nodiscard]] QString anchor() const;
    // The folder a folder row stands for; empty for the other rows.
    [[nodiscard]] QString folder() const;

    // The state sentence, read afresh; reading never asks the user.
    [[nodiscard]] QString status(const Platform::PrivacyAccess &privacy) const;
    // Switching the row to `enabled` while it reads `status`.
    [[nodiscard]] ToggleAction toggleAction(bool enabled, const QString &status) const;
    // Raw value → state sentence of every row.
    [[nodiscard]] static QJsonObject snapshot(const Platform::PrivacyAccess &privacy);
    // Opens the row's privacy place (a folder row at its folder).
    void manage(Platform::PrivacyPanes &panes) const;

    friend bool operator==(SettingsPrivacyPermission, SettingsPrivacyPermission) = default;

private:
    Case m_case;
};

} // namespace Tessaline
