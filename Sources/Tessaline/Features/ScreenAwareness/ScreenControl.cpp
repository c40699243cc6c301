#include "Tessaline/Features/ScreenAwareness/ScreenControl.h"

#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Backend/BackendEndpoints.h"
#include "Tessaline/Core/Characters.h"
#include "Tessaline/Features/ScreenAwareness/ScreenVision.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QStringDecoder>

#include <cmath>

namespace Tessaline::ScreenControl {

namespace {

QString bodyText(const QByteArray &body)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(body);
    return decoder.hasError() ? QString() : text;
}

// A blocked step that keeps only the note (or `fallback`), the plan and
// the plan step.
ControlStep blocked(const QString &note, const QString &fallback, QList<ControlPlanItem> plan,
                    std::optional<int> planStep)
{
    ControlStep step;
    step.status = ControlStep::Status::blocked;
    step.note = note.isEmpty() ? fallback : note;
    step.plan = std::move(plan);
    step.planStep = planStep;
    return step;
}

} // namespace

QString ControlError::description() const
{
    switch (kind) {
    case Kind::notSignedIn:
        return QStringLiteral("sign in to Tessaline to use on-screen guidance");
    case Kind::badResponse:
        return QStringLiteral("unexpected response");
    case Kind::http:
        if (status == 503)
            return QStringLiteral("on-screen guidance isn't available right now");
        if (status == 429)
            return ScreenVision::serverDetail(body).value_or(
                QStringLiteral("Tessaline has hit its AI usage limit — try again shortly."));
        return QStringLiteral("on-screen guidance failed (%1): %2").arg(status).arg(body.left(140));
    }
    return {};
}

QString describe(const Failure &failure)
{
    if (const auto *own = std::get_if<ControlError>(&failure))
        return own->description();
    return std::get<TransportError>(failure).description;
}

QByteArray requestBody(const QByteArray &pngData, const QString &goal, const QStringList &history,
                       const QList<ControlPlanItem> &plan, std::optional<int> planStep)
{
    QJsonArray planArray;
    for (const ControlPlanItem &item : plan) {
        QJsonObject entry{{QStringLiteral("title"), item.title}};
        if (item.text)
            entry.insert(QStringLiteral("text"), *item.text);
        planArray.append(entry);
    }
    QJsonObject body{
        {QStringLiteral("image_b64"), QString::fromLatin1(pngData.toBase64())},
        {QStringLiteral("goal"), goal},
        {QStringLiteral("media_type"), QStringLiteral("image/jpeg")},
        {QStringLiteral("history"), QJsonArray::fromStringList(history)},
        {QStringLiteral("mode"), QStringLiteral("guide")},
        {QStringLiteral("plan"), planArray},
    };
    if (planStep)
        body.insert(QStringLiteral("plan_step"), *planStep);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QList<ControlPlanItem> parsePlan(const QJsonValue &value)
{
    QList<ControlPlanItem> plan;
    if (!value.isArray())
        return plan;
    for (const QJsonValue &element : value.toArray()) {
        ControlPlanItem item;
        if (element.isString()) {
            item.title = element.toString().trimmed();
        } else if (element.isObject()) {
            const QJsonObject object = element.toObject();
            const QJsonValue title = object.value(QStringLiteral("title"));
            item.title = title.isString() ? title.toString().trimmed() : QString();
            const QJsonValue text = object.value(QStringLiteral("text"));
            if (text.isString() && !text.toString().trimmed().isEmpty())
                item.text = text.toString();
        } else {
            continue;
        }
        if (item.title.isEmpty())
            continue;
        item.title = Characters::prefix(item.title, titleLimit);
        if (plan.contains(item))
            continue;
        plan << item;
        if (plan.size() == planLimit)
            break;
    }
    return plan;
}

std::optional<ControlStep> readReply(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject reply = document.object();

    const QJsonValue noteValue = reply.value(QStringLiteral("note"));
    const QString note = noteValue.isString() ? noteValue.toString() : QString();
    const QString statusText = reply.value(QStringLiteral("status")).toString();
    const ControlStep::Status status = statusText == QLatin1String("continue") ? ControlStep::Status::proceed
                                       : statusText == QLatin1String("done")   ? ControlStep::Status::done
                                                                               : ControlStep::Status::blocked;
    QList<ControlPlanItem> plan = parsePlan(reply.value(QStringLiteral("plan")));

    const QJsonValue actionValue = reply.value(QStringLiteral("action"));
    const QJsonObject action = actionValue.isObject() ? actionValue.toObject() : QJsonObject();
    std::optional<QString> label;
    if (const QJsonValue value = action.value(QStringLiteral("label")); value.isString())
        label = value.toString();
    std::optional<QRectF> rect;
    if (action.contains(QStringLiteral("box")))
        if (const auto region = ScreenVision::highlight(QJsonObject{{QStringLiteral("box"), action.value(QStringLiteral("box"))}}))
            rect = region->normalizedRect;
    ControlStep::Kind kind = ControlStep::Kind::click;
    if (const QJsonValue value = action.value(QStringLiteral("kind")); value.isString()) {
        if (value.toString() == QLatin1String("type"))
            kind = ControlStep::Kind::typeText;
        else if (value.toString() != QLatin1String("click"))
            return blocked(note, QStringLiteral("This guide step isn't supported yet."), std::move(plan), std::nullopt);
    }

    std::optional<QString> text;
    if (const QJsonValue value = action.value(QStringLiteral("text")); value.isString())
        text = value.toString();
    std::optional<int> planStep;
    if (const QJsonValue value = action.value(QStringLiteral("plan_step")); value.isDouble()) {
        const double number = value.toDouble();
        if (std::isfinite(number))
            planStep = int(std::clamp(std::trunc(number), -2147483648.0, 2147483647.0));
    }

    if (kind == ControlStep::Kind::typeText && (!text || text->trimmed().isEmpty()))
        return blocked(note, QStringLiteral("I couldn't tell what to enter."), std::move(plan), planStep);
    if (status == ControlStep::Status::proceed && !rect)
        return blocked(note, QStringLiteral("I couldn't tell what to do next."), std::move(plan), planStep);

    ControlStep step;
    step.status = status;
    if (status == ControlStep::Status::proceed)
        step.normalizedRect = rect;
    step.label = label;
    step.note = note;
    step.plan = std::move(plan);
    step.planStep = planStep;
    step.kind = kind;
    step.text = text;
    return step;
}

QCoro::Task<std::expected<ControlStep, Failure>> nextStep(QByteArray pngData, QString goal, QStringList history,
                                                         QList<ControlPlanItem> plan, std::optional<int> planStep,
                                                         AuthStore *auth)
{
    QPointer<AuthStore> store = auth;
    if (!store)
        co_return std::unexpected(ControlError::notSignedIn());
    const auto token = co_await store->accessToken();
    if (!token || !store)
        co_return std::unexpected(ControlError::notSignedIn());
    const HttpRequest request =
        BackendEndpoints::request(store->config().backendBaseURL(), BackendEndpoints::control,
                                  requestBody(pngData, goal, history, plan, planStep), *token);
    const auto response = co_await store->http().send(request);
    if (!response)
        co_return std::unexpected(response.error());
    if (!response->isSuccess())
        co_return std::unexpected(ControlError::http(response->status, bodyText(response->body)));
    std::optional<ControlStep> step = readReply(response->body);
    if (!step)
        co_return std::unexpected(ControlError::badResponse());
    co_return std::move(*step);
}

} // namespace Tessaline::ScreenControl
