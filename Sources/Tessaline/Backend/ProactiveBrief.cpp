// BackendClient::proactiveBrief: the text the backend writes for a
// proactive card.
#include "Tessaline/Backend/BackendClient.h"

#include "Tessaline/Core/Characters.h"

#include <QJsonDocument>

namespace Tessaline {

QByteArray BackendClient::briefBody(ProactiveKind kind, const QString &context, bool reply, const QString &instruction,
                                    const QString &draft, const QString &feature)
{
    const QJsonObject body{{QStringLiteral("kind"), ProactiveKinds::rawValue(kind)},
                           {QStringLiteral("context"), context},
                           {QStringLiteral("purpose"), reply ? QStringLiteral("reply") : QStringLiteral("summary")},
                           {QStringLiteral("instruction"), Characters::prefix(instruction, briefInstructionLimit)},
                           {QStringLiteral("draft"), Characters::prefix(draft, briefDraftLimit)},
                           {QStringLiteral("feature"), feature}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

std::expected<QString, BackendClient::BriefFailure> BackendClient::briefReply(int status, const QByteArray &body)
{
    if (status == 0)
        return std::unexpected(BackendError::connectionFailed(QStringLiteral("No response")));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return std::unexpected(parseError);
    const QJsonObject object = document.object();
    if (status == 200 && document.isObject()) {
        const QJsonValue text = object.value(QStringLiteral("text"));
        if (text.isString() && !text.toString().isEmpty())
            return text.toString();
    }
    QString code = QStringLiteral("proactive");
    QString message = QStringLiteral("Couldn't prepare this summary. Try again shortly.");
    if (document.isObject()) {
        const QJsonValue error = object.value(QStringLiteral("error"));
        const QJsonValue detail = object.value(QStringLiteral("detail"));
        // An empty code names no kind of failure: the refusal keeps ours.
        const QJsonValue named = error.toObject().value(QStringLiteral("code"));
        if (error.isObject() && named.isString() && !named.toString().isEmpty())
            code = named.toString();
        if (error.isObject() && error.toObject().value(QStringLiteral("message")).isString())
            message = error.toObject().value(QStringLiteral("message")).toString();
        else if (detail.isString())
            message = detail.toString();
    }
    return std::unexpected(BackendError::server(code, message));
}

namespace {

QCoro::Task<std::expected<QString, BackendClient::BriefFailure>> brief(QPointer<AuthStore> auth, QByteArray body)
{
    using Failure = BackendClient::BriefFailure;
    if (!auth)
        co_return std::unexpected(Failure(AuthStore::AuthError::notSignedIn()));
    const auto token = co_await auth->accessToken();
    if (!token) {
        if (const auto *failure = std::get_if<AuthStore::AuthError>(&token.error()))
            co_return std::unexpected(Failure(*failure));
        co_return std::unexpected(Failure(std::get<TransportError>(token.error())));
    }
    if (!auth)
        co_return std::unexpected(Failure(AuthStore::AuthError::notSignedIn()));
    const HttpRequest request = BackendEndpoints::request(auth->config().backendBaseURL(), BackendEndpoints::proactiveBrief,
                                                          body, *token);
    const auto response = co_await auth->http().send(request);
    if (!response)
        co_return std::unexpected(Failure(response.error()));
    co_return BackendClient::briefReply(response->status, response->body);
}

} // namespace

QCoro::Task<std::expected<QString, BackendClient::BriefFailure>>
BackendClient::proactiveBrief(ProactiveKind kind, QString context, bool reply, QString instruction, QString draft,
                              QString feature) const
{
    return brief(m_auth, briefBody(kind, context, reply, instruction, draft, feature));
}

} // namespace Tessaline
