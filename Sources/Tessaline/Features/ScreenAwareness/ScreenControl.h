#pragma once

#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Core/TransportError.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <expected>
#include <optional>
#include <variant>

namespace Tessaline {

class AuthStore;

// One step of an on-screen guide's plan.
struct ControlPlanItem
{
    // Trimmed, 1 to 120 characters.
    QString title;
    // A longer instruction, as received; never blank.
    std::optional<QString> text;

    friend bool operator==(const ControlPlanItem &, const ControlPlanItem &) = default;
};

// The guidance service's next step of a task.
struct ControlStep
{
    enum class Status { proceed, done, blocked };
    enum class Kind { click, typeText };

    Status status = Status::blocked;
    // The region to act on, normalised to the screenshot (top-left origin);
    // only for `proceed`.
    std::optional<QRectF> normalizedRect;
    std::optional<QString> label;
    QString note;
    // Empty: the plan stays as it is.
    QList<ControlPlanItem> plan;
    // 1-based.
    std::optional<int> planStep;
    Kind kind = Kind::click;
    // For `typeText`: what the field must hold, as received.
    std::optional<QString> text;
};

namespace ScreenControl {

// The service's refusals, as lower-case fragments.
struct ControlError
{
    enum class Kind { http, notSignedIn, badResponse };
    Kind kind = Kind::badResponse;
    int status = 0;
    QString body;

    [[nodiscard]] static ControlError http(int status, QString body) { return {Kind::http, status, std::move(body)}; }
    [[nodiscard]] static ControlError notSignedIn() { return {Kind::notSignedIn, 0, {}}; }
    [[nodiscard]] static ControlError badResponse() { return {Kind::badResponse, 0, {}}; }
    [[nodiscard]] QString description() const;
    friend bool operator==(const ControlError &, const ControlError &) = default;
};

// A refusal, or a failure below HTTP passed on as the session reported it.
using Failure = std::variant<ControlError, TransportError>;
[[nodiscard]] QString describe(const Failure &failure);

inline constexpr qsizetype planLimit = 7;
inline constexpr qsizetype titleLimit = 120;

// Asks "/v1/control" for the next step with the account's bearer token;
// nothing is sent without a token.
[[nodiscard]] QCoro::Task<std::expected<ControlStep, Failure>> nextStep(QByteArray pngData, QString goal,
                                                                       QStringList history, QList<ControlPlanItem> plan,
                                                                       std::optional<int> planStep, AuthStore *auth);

// The request body: "image_b64", "goal", "media_type" "image/jpeg",
// "history", "mode" "guide", "plan" and, when given, "plan_step".
[[nodiscard]] QByteArray requestBody(const QByteArray &pngData, const QString &goal, const QStringList &history,
                                     const QList<ControlPlanItem> &plan, std::optional<int> planStep);
// A 2xx body read: nothing unless it is a JSON object; every gap in an
// object becomes a blocked step with its explanation.
[[nodiscard]] std::optional<ControlStep> readReply(const QByteArray &body);
// A reply's "plan": texts and objects with a "title", trimmed, cut to 120
// characters, repeats and blank titles dropped, at most seven.
[[nodiscard]] QList<ControlPlanItem> parsePlan(const QJsonValue &value);

} // namespace ScreenControl

} // namespace Tessaline
