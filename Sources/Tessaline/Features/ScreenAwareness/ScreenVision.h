#pragma once

#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Core/TransportError.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QRectF>
#include <QString>

#include <expected>
#include <optional>
#include <variant>

namespace Tessaline {

class AuthStore;

// The vision service's answer about one screenshot.
struct ScreenAnalysis
{
    struct Highlight
    {
        // Normalised to the image that was sent: 0 to 1, top-left origin,
        // width and height above 0.
        QRectF normalizedRect;
        std::optional<QString> label;
        std::optional<int> step;
    };

    QString answer;
    // In the order received; unreadable boxes dropped.
    QList<Highlight> highlights;
};

namespace ScreenVision {

// The service's refusals. The sentences are lower-case fragments, shown to
// the user or handed to the model as they stand.
struct VisionError
{
    enum class Kind {
        // A status outside 200…299 (0: the reply was not HTTP), with the body.
        http,
        notSignedIn,
        // A success that is not an object with a text "answer".
        badResponse,
    };

    Kind kind = Kind::badResponse;
    int status = 0;
    QString body;

    [[nodiscard]] static VisionError http(int status, QString body) { return {Kind::http, status, std::move(body)}; }
    [[nodiscard]] static VisionError notSignedIn() { return {Kind::notSignedIn, 0, {}}; }
    [[nodiscard]] static VisionError badResponse() { return {Kind::badResponse, 0, {}}; }

    [[nodiscard]] QString description() const;
    friend bool operator==(const VisionError &, const VisionError &) = default;
};

// A refusal, or a failure below HTTP (no connection, time-out,
// cancellation) passed on as the session reported it.
using Failure = std::variant<VisionError, TransportError>;

[[nodiscard]] QString describe(const Failure &failure);

// Sends the screenshot (normally JPEG) and the question to "/v1/vision"
// with the account's bearer token, as "gather" or "answer". Nothing is sent
// without a token.
[[nodiscard]] QCoro::Task<std::expected<ScreenAnalysis, Failure>> analyze(QByteArray pngData, QString question,
                                                                          AuthStore *auth, bool gathering);

// The same, with a failure given as its sentence (describe()).
[[nodiscard]] QCoro::Task<std::expected<ScreenAnalysis, QString>> analyzeDescribed(QByteArray pngData, QString question,
                                                                                   AuthStore *auth, bool gathering);

// The request body: "image_b64", "question", "media_type" "image/jpeg" and
// "mode".
[[nodiscard]] QByteArray requestBody(const QByteArray &pngData, const QString &question, bool gathering);
// A 2xx body read: nothing unless it is an object with a text "answer".
[[nodiscard]] std::optional<ScreenAnalysis> readReply(const QByteArray &body);

// One highlight object through the box rule: "box" is exactly four numbers,
// y-min, x-min, y-max, x-max on a 0 to 1000 scale, corners in either order,
// clamped to the picture; nothing for a box without area or off the picture.
[[nodiscard]] std::optional<ScreenAnalysis::Highlight> highlight(const QJsonObject &object);

// The server's own explanation in an error body: "error"."message", else a
// text "detail", else "detail"."message" (non-empty, as received).
[[nodiscard]] std::optional<QString> serverDetail(const QString &body);

} // namespace ScreenVision

} // namespace Tessaline
