#include "Tessaline/Features/BrackwelDictation/BrackwelAgent.h"

#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Backend/BackendEndpoints.h"
#include "Tessaline/Core/HttpSession.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QTextBoundaryFinder>

namespace Tessaline::BrackwelAgent {

namespace {

// The first `limit` user-perceived characters of `text`.
QString leadingCharacters(const QString &text, qsizetype limit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (count < limit) {
        if (finder.toNextBoundary() < 0)
            return text;
        ++count;
    }
    return text.left(finder.position());
}

} // namespace

QString AgentError::description() const
{
    switch (kind) {
    case Kind::requestFailed: return message;
    case Kind::signInRequired: return signInRequiredMessage;
    case Kind::emptyResult: return emptyResultMessage;
    }
    return message;
}

QString describe(const Error &error)
{
    if (const auto *agent = std::get_if<AgentError>(&error))
        return agent->description();
    if (const auto *decoding = std::get_if<DecodingError>(&error))
        return decoding->description;
    return std::get<TransportError>(error).description;
}

QJsonObject body(const QString &instruction, const std::optional<QString> &selectedText, DictationWritingStyle style)
{
    QJsonObject object{{QStringLiteral("instruction"), instruction}, {QStringLiteral("style"), rawValue(style)}};
    if (selectedText)
        object.insert(QStringLiteral("selected_text"), leadingCharacters(*selectedText, selectedTextLimit));
    return object;
}

QString refusalMessage(const QByteArray &body, int status)
{
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    const QJsonValue error = object.value(QStringLiteral("error"));
    if (error.isObject() && error.toObject().value(QStringLiteral("message")).isString())
        return error.toObject().value(QStringLiteral("message")).toString();
    const QJsonValue detail = object.value(QStringLiteral("detail"));
    if (detail.isString())
        return detail.toString();
    if (detail.isObject() && detail.toObject().value(QStringLiteral("message")).isString())
        return detail.toObject().value(QStringLiteral("message")).toString();
    return QStringLiteral("Brackwel request failed (%1).").arg(status);
}

std::expected<QString, Error> composedText(const QByteArray &body)
{
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parse);
    const QJsonValue text = document.object().value(QStringLiteral("text"));
    if (parse.error != QJsonParseError::NoError || !document.isObject() || !text.isString())
        return std::unexpected(Error(DecodingError{QStringLiteral("The compose answer has no text.")}));
    const QString composed = text.toString().trimmed();
    if (composed.isEmpty())
        return std::unexpected(Error(AgentError{AgentError::Kind::emptyResult, {}}));
    return composed;
}

QCoro::Task<std::expected<QString, Error>> compose(QString instruction, std::optional<QString> selectedText,
                                                   DictationWritingStyle style, QPointer<AuthStore> auth,
                                                   Duration timeout, CancellationHandle cancel)
{
    if (!auth)
        co_return std::unexpected(Error(AgentError{AgentError::Kind::signInRequired, {}}));
    const auto token = co_await auth->accessToken();
    if (!token || !auth)
        co_return std::unexpected(Error(AgentError{AgentError::Kind::signInRequired, {}}));

    const QByteArray json = QJsonDocument(body(instruction, selectedText, style)).toJson(QJsonDocument::Compact);
    HttpRequest request =
        BackendEndpoints::request(auth->config().backendBaseURL(), BackendEndpoints::dictationCompose, json, *token);
    request.timeout = timeout;
    request.cancellation = cancel;
    HttpSession *http = &auth->http();
    const auto response = co_await http->send(std::move(request));
    if (!response)
        co_return std::unexpected(Error(response.error()));
    if (!response->isSuccess())
        co_return std::unexpected(
            Error(AgentError{AgentError::Kind::requestFailed, refusalMessage(response->body, response->status)}));

    std::expected<QString, Error> composed = composedText(response->body);
    co_return composed;
}

} // namespace Tessaline::BrackwelAgent
