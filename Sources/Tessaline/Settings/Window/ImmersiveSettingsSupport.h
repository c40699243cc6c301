#pragma once

// What the settings controller's parts share: the page's JSON text, the
// texts of flags, update status and permission states, the feedback draft
// keys and the choice of the local calendar.
#include "Platform/PrivacyAccess.h"
#include "Tessaline/Backend/ManagedIntegrations.h"
#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/Calendar/AppleCalendarPreference.h"
#include "Tessaline/Features/Updates/UpdateController.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QString>

TESSALINE_DECLARE_LOGGING_CATEGORY(lcSettingsWindow)
TESSALINE_DECLARE_LOGGING_CATEGORY(lcFeedbackDictation)

namespace Tessaline::SettingsWindowSupport {

inline const QString feedbackDraftPrefix = QStringLiteral("feedback.draft.");

inline QString json(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

inline QString json(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

inline QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

inline QString updateStatusText(const UpdateController &updates)
{
    const UpdateController::Status &status = updates.status();
    if (const auto *found = std::get_if<UpdateController::Found>(&status))
        return QStringLiteral("Version ") + found->version + QStringLiteral(" is ready to install.");
    if (const auto *failed = std::get_if<UpdateController::Failed>(&status))
        return failed->message;
    if (std::holds_alternative<UpdateController::Checking>(status))
        return QStringLiteral("Checking for updates…");
    if (std::holds_alternative<UpdateController::UpToDate>(status))
        return QStringLiteral("You’re up to date.");
    if (updates.isConfigured())
        return QStringLiteral("Build ") + updates.buildNumber() + QStringLiteral(" · Ready to check");
    return QStringLiteral("No update feed configured.");
}

inline QString accessText(Platform::PrivacyAccess::Status status)
{
    switch (status) {
    case Platform::PrivacyAccess::Status::notDetermined:
        return QStringLiteral("notDetermined");
    case Platform::PrivacyAccess::Status::granted:
        return QStringLiteral("granted");
    default:
        return QStringLiteral("denied");
    }
}

// The local calendar becomes the calendar: through the managed connections
// when there are any (a Google Calendar connection goes off), else by its
// switch alone.
inline QCoro::Task<void> chooseLocalCalendarOf(QPointer<ManagedIntegrations> managed, Preferences *defaults)
{
    if (managed) {
        QCoro::Task<void> choosing = managed->chooseAppleCalendar();
        co_await std::move(choosing);
    } else {
        defaults->setBool(AppleCalendarPreference::enabledKey, true);
    }
}

} // namespace Tessaline::SettingsWindowSupport
