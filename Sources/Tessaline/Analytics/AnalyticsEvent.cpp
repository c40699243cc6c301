#include "Tessaline/Analytics/AnalyticsEvent.h"

namespace Tessaline {

QString rawValue(AnalyticsEvent event)
{
    switch (event) {
    case AnalyticsEvent::proactivePrompt: return QStringLiteral("Proactive Prompt");
    case AnalyticsEvent::appFirstOpened: return QStringLiteral("App First Opened");
    case AnalyticsEvent::appLaunched: return QStringLiteral("App Launched");
    case AnalyticsEvent::appHeartbeat: return QStringLiteral("App Heartbeat");
    case AnalyticsEvent::appUIOpened: return QStringLiteral("App UI Opened");
    case AnalyticsEvent::appUIClosed: return QStringLiteral("App UI Closed");
    case AnalyticsEvent::onboardingStarted: return QStringLiteral("Onboarding Started");
    case AnalyticsEvent::onboardingStepViewed: return QStringLiteral("Onboarding Step Viewed");
    case AnalyticsEvent::onboardingCompleted: return QStringLiteral("Onboarding Completed");
    case AnalyticsEvent::onboardingCancelled: return QStringLiteral("Onboarding Cancelled");
    case AnalyticsEvent::signInStarted: return QStringLiteral("Sign In Started");
    case AnalyticsEvent::signInCompleted: return QStringLiteral("Sign In Completed");
    case AnalyticsEvent::signInFailed: return QStringLiteral("Sign In Failed");
    case AnalyticsEvent::permissionRequested: return QStringLiteral("Permission Requested");
    case AnalyticsEvent::permissionResult: return QStringLiteral("Permission Result");
    case AnalyticsEvent::dictationStarted: return QStringLiteral("Dictation Started");
    case AnalyticsEvent::dictationCompleted: return QStringLiteral("Dictation Completed");
    case AnalyticsEvent::dictationFailed: return QStringLiteral("Dictation Failed");
    case AnalyticsEvent::textInsertionResult: return QStringLiteral("Text Insertion Result");
    case AnalyticsEvent::resultActionUsed: return QStringLiteral("Result Action Used");
    case AnalyticsEvent::assistantRequestStarted: return QStringLiteral("Assistant Request Started");
    case AnalyticsEvent::assistantRequestCompleted: return QStringLiteral("Assistant Request Completed");
    case AnalyticsEvent::assistantRequestFailed: return QStringLiteral("Assistant Request Failed");
    case AnalyticsEvent::integrationConnectionResult: return QStringLiteral("Integration Connection Result");
    case AnalyticsEvent::integrationUsed: return QStringLiteral("Integration Used");
    case AnalyticsEvent::mcpConnectionResult: return QStringLiteral("MCP Connection Result");
    case AnalyticsEvent::mcpToolResult: return QStringLiteral("MCP Tool Result");
    case AnalyticsEvent::speechPlaybackResult: return QStringLiteral("Speech Playback Result");
    case AnalyticsEvent::appUpdateResult: return QStringLiteral("App Update Result");
    }
    return {};
}

QString rawValue(AnalyticsField field)
{
    switch (field) {
    case AnalyticsField::feature: return QStringLiteral("feature");
    case AnalyticsField::outcome: return QStringLiteral("outcome");
    case AnalyticsField::entry: return QStringLiteral("entry");
    case AnalyticsField::provider: return QStringLiteral("provider");
    case AnalyticsField::surface: return QStringLiteral("surface");
    case AnalyticsField::step: return QStringLiteral("step");
    case AnalyticsField::preset: return QStringLiteral("preset");
    case AnalyticsField::permission: return QStringLiteral("permission");
    case AnalyticsField::action: return QStringLiteral("action");
    case AnalyticsField::transport: return QStringLiteral("transport");
    case AnalyticsField::recognizer: return QStringLiteral("recognizer");
    case AnalyticsField::cleanup: return QStringLiteral("cleanup");
    case AnalyticsField::stopReason: return QStringLiteral("stop_reason");
    case AnalyticsField::words: return QStringLiteral("word_count");
    case AnalyticsField::duration: return QStringLiteral("duration_seconds");
    case AnalyticsField::latency: return QStringLiteral("latency_ms");
    case AnalyticsField::operation: return QStringLiteral("operation_id");
    case AnalyticsField::selection: return QStringLiteral("has_selection");
    case AnalyticsField::replay: return QStringLiteral("replay");
    case AnalyticsField::recentInteraction: return QStringLiteral("recent_interaction");
    }
    return {};
}

std::optional<AnalyticsField> analyticsField(const QString &key)
{
    for (int index = 0; index <= int(AnalyticsField::recentInteraction); ++index)
        if (const auto field = AnalyticsField(index); rawValue(field) == key)
            return field;
    return std::nullopt;
}

QString AnalyticsValue::categoryValue() const
{
    const auto *word = std::get_if<QString>(&m_value);
    return word ? *word : QString();
}

double AnalyticsValue::numberValue() const
{
    const auto *value = std::get_if<double>(&m_value);
    return value ? *value : 0.0;
}

bool AnalyticsValue::flagValue() const
{
    const auto *value = std::get_if<bool>(&m_value);
    return value && *value;
}

QUuid AnalyticsValue::idValue() const
{
    const auto *value = std::get_if<QUuid>(&m_value);
    return value ? *value : QUuid();
}

} // namespace Tessaline
