#include "Tessaline/Features/ScreenAwareness/ScreenVision.h"

#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Backend/BackendEndpoints.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>

namespace Tessaline::ScreenVision {

namespace {

// The body as UTF-8 text; empty when it is not valid UTF-8.
QString bodyText(const QByteArray &body)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(body);
    return decoder.hasError() ? QString() : text;
}

std::optional<QString> nonEmptyText(const QJsonValue &value)
{
    if (value.isString() && !value.toString().isEmpty())
        return value.toString();
    return std::nullopt;
}

} // namespace

QString VisionError::description() const
{
    switch (kind) {
    case Kind::notSignedIn: return QStringLiteral("sign in to Tessaline to read the screen");
    case Kind::badResponse: return QStringLiteral("unexpected response");
    case Kind::http:
        if (status == 503)
            return QStringLiteral("screen reading isn't available right now");
        if (status == 429)
            return serverDetail(body).value_or(
                QStringLiteral("Tessaline has hit its AI usage limit — try again shortly."));
        return QStringLiteral("screen reading failed (%1): %2").arg(status).arg(body.left(140));
    }
    return {};
}

QString describe(const Failure &failure)
{
    if (const auto *own = std::get_if<VisionError>(&failure))
        return own->description();
    return std::get<TransportError>(failure).description;
}

QByteArray requestBody(const QByteArray &pngData, const QString &question, bool gathering)
{
    const QJsonObject body{
        {QStringLiteral("image_b64"), QString::fromLatin1(pngData.toBase64())},
        {QStringLiteral("question"), question},
        {QStringLiteral("media_type"), QStringLiteral("image/jpeg")},
        {QStringLiteral("mode"), gathering ? QStringLiteral("gather") : QStringLiteral("answer")},
    };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

std::optional<ScreenAnalysis> readReply(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue answer = object.value(QStringLiteral("answer"));
    if (!answer.isString())
        return std::nullopt;
    ScreenAnalysis analysis;
    analysis.answer = answer.toString();
    const QJsonValue highlights = object.value(QStringLiteral("highlights"));
    if (highlights.isArray()) {
        const QJsonArray list = highlights.toArray();
        // A list with anything but objects in it counts as no list.
        if (std::ranges::all_of(list, [](const QJsonValue &entry) { return entry.isObject(); }))
            for (const QJsonValue &entry : list)
                if (std::optional<ScreenAnalysis::Highlight> region = highlight(entry.toObject()))
                    analysis.highlights << *region;
    }
    return analysis;
}

std::optional<ScreenAnalysis::Highlight> highlight(const QJsonObject &object)
{
    const QJsonValue boxValue = object.value(QStringLiteral("box"));
    if (!boxValue.isArray())
        return std::nullopt;
    const QJsonArray box = boxValue.toArray();
    if (box.size() != 4 || !std::ranges::all_of(box, [](const QJsonValue &v) { return v.isDouble(); }))
        return std::nullopt;
    const double b0 = box[0].toDouble();
    const double b1 = box[1].toDouble();
    const double b2 = box[2].toDouble();
    const double b3 = box[3].toDouble();
    double x0 = std::min(b1, b3) / 1000;
    double y0 = std::min(b0, b2) / 1000;
    double x1 = std::max(b1, b3) / 1000;
    double y1 = std::max(b0, b2) / 1000;
    x0 = std::clamp(x0, 0.0, 1.0);
    y0 = std::clamp(y0, 0.0, 1.0);
    x1 = std::min(x1, 1.0);
    y1 = std::min(y1, 1.0);
    if (x1 < 0 || y1 < 0 || !(x0 < x1) || !(y0 < y1))
        return std::nullopt;
    ScreenAnalysis::Highlight region;
    region.normalizedRect = QRectF(x0, y0, x1 - x0, y1 - y0);
    const QJsonValue label = object.value(QStringLiteral("label"));
    if (label.isString())
        region.label = label.toString();
    const QJsonValue step = object.value(QStringLiteral("step"));
    if (step.isDouble() && std::isfinite(step.toDouble()))
        region.step = int(std::clamp(step.toDouble(), -2147483648.0, 2147483647.0));
    return region;
}

std::optional<QString> serverDetail(const QString &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue error = object.value(QStringLiteral("error"));
    if (error.isObject())
        if (std::optional<QString> message = nonEmptyText(error.toObject().value(QStringLiteral("message"))))
            return message;
    const QJsonValue detail = object.value(QStringLiteral("detail"));
    if (std::optional<QString> text = nonEmptyText(detail))
        return text;
    if (detail.isObject())
        return nonEmptyText(detail.toObject().value(QStringLiteral("message")));
    return std::nullopt;
}

QCoro::Task<std::expected<ScreenAnalysis, Failure>> analyze(QByteArray pngData, QString question, AuthStore *auth,
                                                            bool gathering)
{
    QPointer<AuthStore> store = auth;
    if (!store)
        co_return std::unexpected(VisionError::notSignedIn());
    const auto token = co_await store->accessToken();
    if (!token || !store)
        co_return std::unexpected(VisionError::notSignedIn());

    const HttpRequest request = BackendEndpoints::request(store->config().backendBaseURL(), BackendEndpoints::vision,
                                                          requestBody(pngData, question, gathering), *token);
    const auto response = co_await store->http().send(request);
    if (!response)
        co_return std::unexpected(response.error());
    if (!response->isSuccess())
        co_return std::unexpected(VisionError::http(response->status, bodyText(response->body)));
    std::optional<ScreenAnalysis> analysis = readReply(response->body);
    if (!analysis)
        co_return std::unexpected(VisionError::badResponse());
    co_return std::move(*analysis);
}

QCoro::Task<std::expected<ScreenAnalysis, QString>> analyzeDescribed(QByteArray pngData, QString question,
                                                                   AuthStore *auth, bool gathering)
{
    auto analysis = co_await analyze(std::move(pngData), std::move(question), auth, gathering);
    if (!analysis)
        co_return std::unexpected(describe(analysis.error()));
    co_return std::move(*analysis);
}

} // namespace Tessaline::ScreenVision
