#include "Tessaline/Settings/SettingsPrivacy.h"

#include "Platform/PrivacyAccess.h"
#include "Platform/PrivacyPanes.h"

#include <QStandardPaths>

namespace Tessaline {

namespace {

using Platform::PrivacyAccess;
using Case = SettingsPrivacyPermission::Case;

// The access of the same name; none for the folder rows.
std::optional<ProductOnboardingAccess> accessOf(Case value)
{
    switch (value) {
    case Case::microphone: return ProductOnboardingAccess::microphone;
    case Case::speech: return ProductOnboardingAccess::speech;
    case Case::inputMonitoring: return ProductOnboardingAccess::inputMonitoring;
    case Case::accessibility: return ProductOnboardingAccess::accessibility;
    case Case::screenRecording: return ProductOnboardingAccess::screenRecording;
    case Case::calendar: return ProductOnboardingAccess::calendar;
    case Case::documents:
    case Case::downloads:
    case Case::desktop: return std::nullopt;
    }
    return std::nullopt;
}

PrivacyAccess::Kind kindOf(ProductOnboardingAccess access)
{
    switch (access) {
    case ProductOnboardingAccess::microphone: return PrivacyAccess::Kind::microphone;
    case ProductOnboardingAccess::speech: return PrivacyAccess::Kind::speech;
    case ProductOnboardingAccess::inputMonitoring: return PrivacyAccess::Kind::inputMonitoring;
    case ProductOnboardingAccess::accessibility: return PrivacyAccess::Kind::accessibility;
    case ProductOnboardingAccess::screenRecording: return PrivacyAccess::Kind::screenRecording;
    case ProductOnboardingAccess::calendar: return PrivacyAccess::Kind::calendar;
    case ProductOnboardingAccess::files: return PrivacyAccess::Kind::files;
    }
    return PrivacyAccess::Kind::files;
}

} // namespace

const std::array<SettingsPrivacyPermission, 9> &SettingsPrivacyPermission::allCases()
{
    static const std::array<SettingsPrivacyPermission, 9> cases{
        Case::microphone,      Case::speech,   Case::inputMonitoring, Case::accessibility, Case::screenRecording,
        Case::calendar,        Case::documents, Case::downloads,      Case::desktop,
    };
    return cases;
}

std::optional<SettingsPrivacyPermission> SettingsPrivacyPermission::fromRawValue(const QString &rawValue)
{
    for (const SettingsPrivacyPermission permission : allCases())
        if (permission.rawValue() == rawValue)
            return permission;
    return std::nullopt;
}

QString SettingsPrivacyPermission::rawValue() const
{
    switch (m_case) {
    case Case::microphone: return QStringLiteral("microphone");
    case Case::speech: return QStringLiteral("speech");
    case Case::inputMonitoring: return QStringLiteral("inputMonitoring");
    case Case::accessibility: return QStringLiteral("accessibility");
    case Case::screenRecording: return QStringLiteral("screenRecording");
    case Case::calendar: return QStringLiteral("calendar");
    case Case::documents: return QStringLiteral("documents");
    case Case::downloads: return QStringLiteral("downloads");
    case Case::desktop: return QStringLiteral("desktop");
    }
    return {};
}

QString SettingsPrivacyPermission::anchor() const
{
    return privacyAnchor(accessOf(m_case).value_or(ProductOnboardingAccess::files));
}

QString SettingsPrivacyPermission::folder() const
{
    switch (m_case) {
    case Case::documents: return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    case Case::downloads: return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    case Case::desktop: return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    default: return {};
    }
}

QString SettingsPrivacyPermission::status(const Platform::PrivacyAccess &privacy) const
{
    using Status = PrivacyAccess::Status;
    const std::optional<ProductOnboardingAccess> access = accessOf(m_case);
    if (!access)
        return checkInFileManager;
    const Status answer = privacy.status(kindOf(*access));
    switch (m_case) {
    case Case::inputMonitoring:
    case Case::accessibility:
    case Case::screenRecording:
        // The desktop gates these; it has no undecided state to show.
        return answer == Status::granted ? allowed : notAllowed;
    default:
        break;
    }
    switch (answer) {
    case Status::granted: return allowed;
    case Status::denied: return notAllowed;
    case Status::notDetermined: return notRequested;
    case Status::restricted: return restricted;
    case Status::writeOnly: return addEventsOnly;
    }
    return notRequested;
}

SettingsPrivacyPermission::ToggleAction SettingsPrivacyPermission::toggleAction(bool enabled,
                                                                                const QString &status) const
{
    const std::optional<ProductOnboardingAccess> access = accessOf(m_case);
    if (!enabled || !access)
        return ToggleAction::openSettings();
    if (status == allowed || status == restricted || status == addEventsOnly)
        return ToggleAction::openSettings();
    return ToggleAction::request(*access);
}

QJsonObject SettingsPrivacyPermission::snapshot(const Platform::PrivacyAccess &privacy)
{
    QJsonObject statuses;
    for (const SettingsPrivacyPermission permission : allCases())
        statuses.insert(permission.rawValue(), permission.status(privacy));
    return statuses;
}

void SettingsPrivacyPermission::manage(Platform::PrivacyPanes &panes) const
{
    const QUrl address = Platform::PrivacyPanes::address(anchor());
    if (!address.isValid())
        return;
    panes.open(address, folder());
}

} // namespace Tessaline
