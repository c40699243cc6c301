#pragma once

#include <QHash>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace Tessaline {

// One product event; the raw value is the event name the analytics service
// receives.
enum class AnalyticsEvent {
    proactivePrompt,
    appFirstOpened,
    appLaunched,
    appHeartbeat,
    appUIOpened,
    appUIClosed,
    onboardingStarted,
    onboardingStepViewed,
    onboardingCompleted,
    onboardingCancelled,
    signInStarted,
    signInCompleted,
    signInFailed,
    permissionRequested,
    permissionResult,
    dictationStarted,
    dictationCompleted,
    dictationFailed,
    textInsertionResult,
    resultActionUsed,
    assistantRequestStarted,
    assistantRequestCompleted,
    assistantRequestFailed,
    integrationConnectionResult,
    integrationUsed,
    mcpConnectionResult,
    mcpToolResult,
    speechPlaybackResult,
    appUpdateResult,
};

[[nodiscard]] QString rawValue(AnalyticsEvent event);

// The property keys an event may carry; the raw value is the key on the wire.
enum class AnalyticsField {
    feature,
    outcome,
    entry,
    provider,
    surface,
    step,
    preset,
    permission,
    action,
    transport,
    recognizer,
    cleanup,
    stopReason,
    words,
    duration,
    latency,
    operation,
    selection,
    replay,
    recentInteraction,
};

[[nodiscard]] QString rawValue(AnalyticsField field);
// The field of a key; nothing for any other text.
[[nodiscard]] std::optional<AnalyticsField> analyticsField(const QString &key);

// The value of one property: a word of its field's list, a number (a count,
// seconds or milliseconds), a flag, or the identifier that ties the events of
// one operation together.
class AnalyticsValue
{
public:
    enum class Kind {
        category,
        number,
        flag,
        id,
    };

    [[nodiscard]] static AnalyticsValue category(QString word) { return AnalyticsValue(std::move(word)); }
    [[nodiscard]] static AnalyticsValue number(double value) { return AnalyticsValue(value); }
    [[nodiscard]] static AnalyticsValue flag(bool value) { return AnalyticsValue(value); }
    [[nodiscard]] static AnalyticsValue id(QUuid value) { return AnalyticsValue(value); }

    [[nodiscard]] Kind kind() const { return Kind(m_value.index()); }
    // The payload of each kind; a default value for the other kinds.
    [[nodiscard]] QString categoryValue() const;
    [[nodiscard]] double numberValue() const;
    [[nodiscard]] bool flagValue() const;
    [[nodiscard]] QUuid idValue() const;

    friend bool operator==(const AnalyticsValue &, const AnalyticsValue &) = default;

private:
    explicit AnalyticsValue(QString word) : m_value(std::move(word)) {}
    explicit AnalyticsValue(double value) : m_value(value) {}
    explicit AnalyticsValue(bool value) : m_value(value) {}
    explicit AnalyticsValue(QUuid value) : m_value(value) {}

    // In the order of Kind.
    std::variant<QString, double, bool, QUuid> m_value;
};

// What an emitter attaches to an event; each field at most once.
using AnalyticsProperties = QHash<AnalyticsField, AnalyticsValue>;

} // namespace Tessaline
