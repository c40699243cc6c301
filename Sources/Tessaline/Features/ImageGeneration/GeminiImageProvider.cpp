#include "Tessaline/Features/ImageGeneration/GeminiImageProvider.h"

#include "Tessaline/Backend/BackendEndpoints.h"

#include <QBuffer>
#include <QFuture>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

namespace Tessaline {

QString describe(const ImageGenFailure &failure)
{
    if (const auto *own = std::get_if<ImageGenError>(&failure))
        return own->message;
    if (const auto *auth = std::get_if<AuthStore::AuthError>(&failure))
        return AuthStore::describe(AuthStore::Failure(*auth));
    return AuthStore::describe(AuthStore::Failure(std::get<TransportError>(failure)));
}

GeminiImageProvider::GeminiImageProvider(AuthStore *auth) : m_auth(auth) {}

QByteArray GeminiImageProvider::body(const QString &prompt, const std::optional<QString> &style)
{
    QJsonObject object{{QStringLiteral("prompt"), prompt}};
    if (style)
        object.insert(QStringLiteral("style"), *style);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<QByteArray> GeminiImageProvider::toPng(const QByteArray &image)
{
    QBuffer input;
    input.setData(image);
    if (!input.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&input);
    const QSize declared = reader.size();
    if (!declared.isValid() || qint64(declared.width()) * declared.height() * 4 > maxDecodedBytes)
        return std::nullopt;
    QImage decoded;
    if (!reader.read(&decoded) || decoded.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer output(&png);
    if (!output.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&output, "png");
    if (!writer.write(decoded) || png.isEmpty())
        return std::nullopt;
    return png;
}

ImageGenError GeminiImageProvider::refusal(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue error = document.object().value(QStringLiteral("error"));
    const QJsonValue message = error.toObject().value(QStringLiteral("message"));
    // A blank message would show the user no sentence at all.
    if (document.isObject() && error.isObject() && message.isString() && !message.toString().trimmed().isEmpty())
        return ImageGenError::failed(message.toString());
    return ImageGenError::generic();
}

QCoro::Task<std::expected<QByteArray, ImageGenFailure>> GeminiImageProvider::generate(QString prompt,
                                                                                      std::optional<QString> style)
{
    QPointer<AuthStore> auth = m_auth;
    if (!auth)
        co_return std::unexpected(ImageGenError::unavailable());
    const auto token = co_await auth->accessToken();
    if (!token) {
        if (const auto *failure = std::get_if<AuthStore::AuthError>(&token.error()))
            co_return std::unexpected(*failure);
        co_return std::unexpected(std::get<TransportError>(token.error()));
    }
    if (!auth)
        co_return std::unexpected(ImageGenError::unavailable());

    HttpRequest request = BackendEndpoints::request(auth->config().backendBaseURL(), BackendEndpoints::imageGeneration,
                                                    body(prompt, style), *token);
    request.maxBodyBytes = maxImageBytes;
    const auto response = co_await auth->http().send(request);
    if (!response)
        co_return std::unexpected(response.error());
    if (response->status != 200)
        co_return std::unexpected(refusal(response->body));
    if (response->body.size() > maxImageBytes)
        co_return std::unexpected(ImageGenError::unreadable());

    // Decoding a large picture takes a while: off the main thread.
    QFuture<std::optional<QByteArray>> decoding = QtConcurrent::run(toPng, response->body);
    const std::optional<QByteArray> png = co_await decoding;
    if (!png)
        co_return std::unexpected(ImageGenError::unreadable());
    co_return QByteArray(*png);
}

} // namespace Tessaline
