#include "Tessaline/Settings/Support/SupportClient.h"

#include "Tessaline/Backend/BackendEndpoints.h"
#include "Tessaline/Core/Characters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrlQuery>

namespace Tessaline::SupportClient {

QString describe(const Error &error)
{
    if (const auto *failure = std::get_if<Failure>(&error))
        return failure->message;
    if (const auto *auth = std::get_if<AuthStore::AuthError>(&error))
        return auth->description();
    return std::get<TransportError>(error).description;
}

QString Options::builtSupportAddress()
{
    return QStringLiteral(TESSALINE_SUPPORT_EMAIL).trimmed();
}

std::optional<Outgoing> outgoing(const QJsonObject &payload)
{
    const QJsonValue id = payload.value(QLatin1String("id"));
    const QJsonValue text = payload.value(QLatin1String("text"));
    if (!id.isString() || !text.isString())
        return std::nullopt;
    const QUuid parsed = QUuid::fromString(id.toString());
    if (parsed.isNull())
        return std::nullopt;
    const QString trimmed = text.toString().trimmed();
    if (trimmed.isEmpty() || Characters::count(trimmed) > maximumCharacters)
        return std::nullopt;
    return Outgoing{parsed, trimmed};
}

HttpRequest loadRequest(const QUrl &base, bool markRead, const Options &options)
{
    HttpRequest request = BackendEndpoints::request(base, BackendEndpoints::supportRead);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("mark_read"), markRead ? QStringLiteral("true") : QStringLiteral("false"));
    request.url.setQuery(query);
    request.timeout = options.loadTimeout;
    return request;
}

HttpRequest sendRequest(const QUrl &base, const Outgoing &message, const Options &options)
{
    const QJsonObject body{{QStringLiteral("message_id"), message.idText()}, {QStringLiteral("text"), message.text}};
    HttpRequest request = BackendEndpoints::request(base, BackendEndpoints::supportSend,
                                                    QJsonDocument(body).toJson(QJsonDocument::Compact));
    request.timeout = options.sendTimeout;
    return request;
}

std::optional<QJsonObject> conversation(int status, const QByteArray &body)
{
    if (status < 200 || status > 299)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    QJsonObject object = document.object();
    if (!object.value(QLatin1String("messages")).isArray())
        return std::nullopt;
    return object;
}

QString failureMessage(int status, const QByteArray &body, const QString &supportAddress)
{
    if (const auto own = AuthStore::errorMessage(body))
        return *own;
    switch (status) {
    case 401:
        return signInAgainMessage;
    case 404:
        if (supportAddress.isEmpty())
            return unavailableMessage;
        return unavailableMessage + QStringLiteral(" Email ") + supportAddress + QStringLiteral(" instead.");
    case 429:
        return rateLimitedMessage;
    default:
        return failedMessage;
    }
}

QCoro::Task<std::expected<QJsonObject, Error>> perform(HttpRequest request, QPointer<AuthStore> auth,
                                                        QString supportAddress)
{
    if (!auth)
        co_return std::unexpected(Error(AuthStore::AuthError::notSignedIn()));
    QCoro::Task<std::expected<QString, AuthStore::Failure>> asking = auth->accessToken();
    const std::expected<QString, AuthStore::Failure> token = co_await std::move(asking);
    if (!token) {
        if (const auto *authError = std::get_if<AuthStore::AuthError>(&token.error()))
            co_return std::unexpected(Error(*authError));
        co_return std::unexpected(Error(std::get<TransportError>(token.error())));
    }
    if (!auth)
        co_return std::unexpected(Error(Failure{unreachableMessage}));
    request.headers.emplaceBack("Authorization", "Bearer " + token->toUtf8());
    HttpSession *http = &auth->http();
    QCoro::Task<std::expected<HttpResponse, TransportError>> sending = http->send(std::move(request));
    const std::expected<HttpResponse, TransportError> response = co_await std::move(sending);
    if (!response)
        co_return std::unexpected(Error(Failure{unreachableMessage}));
    if (auto object = conversation(response->status, response->body))
        co_return std::move(*object);
    co_return std::unexpected(Error(Failure{failureMessage(response->status, response->body, supportAddress)}));
}

QCoro::Task<std::expected<QJsonObject, Error>> load(QPointer<AuthStore> auth, bool markRead, Options options)
{
    if (!auth)
        co_return std::unexpected(Error(AuthStore::AuthError::notSignedIn()));
    HttpRequest request = loadRequest(auth->config().backendBaseURL(), markRead, options);
    QCoro::Task<std::expected<QJsonObject, Error>> performing =
        perform(std::move(request), auth, options.supportAddress);
    co_return co_await std::move(performing);
}

QCoro::Task<std::expected<QJsonObject, Error>> send(Outgoing message, QPointer<AuthStore> auth, Options options)
{
    if (!auth)
        co_return std::unexpected(Error(AuthStore::AuthError::notSignedIn()));
    HttpRequest request = sendRequest(auth->config().backendBaseURL(), message, options);
    QCoro::Task<std::expected<QJsonObject, Error>> performing =
        perform(std::move(request), auth, options.supportAddress);
    co_return co_await std::move(performing);
}

} // namespace Tessaline::SupportClient
