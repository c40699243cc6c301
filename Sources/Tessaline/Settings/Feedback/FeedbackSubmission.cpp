#include "Tessaline/Settings/Feedback/FeedbackSubmission.h"

#include "Tessaline/Backend/BackendEndpoints.h"
#include "Tessaline/Core/Outcome.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <memory>
#include <optional>

namespace Tessaline::FeedbackSubmission {

namespace {

TransportError cancelled()
{
    return {TransportError::cancelled, QStringLiteral("The request was cancelled.")};
}

using TokenResult = std::expected<QString, AuthStore::Failure>;
// Nothing when the send was cancelled before the token came.
using TokenOutcome = Outcome<std::optional<TokenResult>>;

QCoro::Task<void> fetchToken(QPointer<AuthStore> auth, std::shared_ptr<TokenOutcome> outcome)
{
    TokenResult token = co_await auth->accessToken();
    outcome->settle(std::move(token));
}

bool confirms(const HttpResponse &response, const QUuid &id)
{
    if (!response.isSuccess())
        return false;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject reply = document.object();
    const QJsonValue status = reply.value(QStringLiteral("status"));
    const QJsonValue echoed = reply.value(QStringLiteral("id"));
    if (!status.isString() || status.toString() != QLatin1String("received") || !echoed.isString())
        return false;
    const QUuid parsed = QUuid::fromString(echoed.toString());
    return !parsed.isNull() && parsed == id;
}

QString refusal(int status)
{
    switch (status) {
    case 401: return signInAgainMessage;
    case 404: return unavailableMessage;
    case 429: return rateLimitedMessage;
    default: return notSentMessage;
    }
}

} // namespace

QString describe(const Error &error)
{
    if (const auto *failure = std::get_if<Failure>(&error))
        return failure->message;
    if (const auto *auth = std::get_if<AuthStore::AuthError>(&error))
        return auth->description();
    return std::get<TransportError>(error).description;
}

QJsonObject body(const FeedbackDraft &draft, const BundleInfo &bundle)
{
    return {
        {QStringLiteral("submission_id"), draft.idText()},
        {QStringLiteral("title"), draft.title.trimmed()},
        {QStringLiteral("message"), draft.message.trimmed()},
        {QStringLiteral("app_version"), bundle.shortVersion},
        {QStringLiteral("app_build"), bundle.build},
    };
}

QCoro::Task<std::expected<void, Error>> send(FeedbackDraft draft, QPointer<AuthStore> auth, QString account,
                                              CancellationHandle cancel)
{
    if (cancel.isCancelled())
        co_return std::unexpected(Error(cancelled()));
    if (!auth)
        co_return std::unexpected(Error(Failure{accountChangedMessage}));
    // A refresh of the session may be slow: a cancellation does not wait for it.
    auto outcome = std::make_shared<TokenOutcome>();
    const std::uint64_t stop = cancel.onCancel([outcome] { outcome->settle(std::nullopt); });
    fetchToken(auth, outcome);
    const std::optional<TokenResult> answer = co_await outcome->wait();
    cancel.remove(stop);
    if (!answer || cancel.isCancelled())
        co_return std::unexpected(Error(cancelled()));
    const TokenResult &token = *answer;
    if (!token) {
        if (const auto *authError = std::get_if<AuthStore::AuthError>(&token.error()))
            co_return std::unexpected(Error(*authError));
        co_return std::unexpected(Error(std::get<TransportError>(token.error())));
    }
    if (!auth || auth->state().account() != account)
        co_return std::unexpected(Error(Failure{accountChangedMessage}));

    const QByteArray json = QJsonDocument(body(draft)).toJson(QJsonDocument::Compact);
    HttpRequest request =
        BackendEndpoints::request(auth->config().backendBaseURL(), BackendEndpoints::feedback, json, *token);
    request.cancellation = cancel;
    HttpSession *http = &auth->http();
    const auto response = co_await http->send(std::move(request));
    if (!response)
        co_return std::unexpected(Error(response.error()));
    if (response->status == 0)
        co_return std::unexpected(Error(Failure{unreachableMessage}));
    if (!confirms(*response, draft.id))
        co_return std::unexpected(Error(Failure{refusal(response->status)}));
    co_return {};
}

} // namespace Tessaline::FeedbackSubmission
