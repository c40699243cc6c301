#include "Tessaline/Backend/AuthStore.h"

#include "Tessaline/Core/Logging.h"
#include "Tessaline/Features/Integrations/KeychainStore.h"

#include <QJsonDocument>
#include <QPointer>
#include <QTextBoundaryFinder>

TESSALINE_LOGGING_CATEGORY(lcAuth, "Auth")

namespace Tessaline {

namespace {

int characterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

QJsonObject refreshBody(const QString &refreshToken)
{
    return QJsonObject{{QStringLiteral("refresh_token"), refreshToken}};
}

} // namespace

std::optional<QString> AuthStore::State::account() const
{
    if (kind != Case::signedIn || !email)
        return std::nullopt;
    return email->toLower();
}

QString AuthStore::AuthError::description() const
{
    switch (kind) {
    case Kind::http:
        if (status == 401 || status == 403)
            return QStringLiteral("Your session expired. Sign in again.");
        if (status == 429)
            return QStringLiteral("Too many requests just now — try again in a minute.");
        if (status >= 500 && status <= 599)
            return QStringLiteral("The Tessaline service is having trouble. Try again shortly.");
        if (const auto message = serverMessage(body))
            return QStringLiteral("Couldn't sign in: ") + *message;
        return QStringLiteral("Couldn't sign in. Try again.");
    case Kind::badResponse:
        return QStringLiteral("Unexpected response from the backend: ") + detail;
    case Kind::notSignedIn:
        return QStringLiteral("Not signed in to Tessaline.");
    case Kind::noGoogleIdentity:
        return QStringLiteral("Connect your Google account first — Tessaline signs in with it.");
    case Kind::needsGoogleReconnect:
        return QStringLiteral("Reconnect Google to finish signing in.");
    }
    return {};
}

QString AuthStore::describe(const Failure &failure)
{
    if (const auto *error = std::get_if<AuthError>(&failure))
        return error->description();
    return std::get<TransportError>(failure).description;
}

std::optional<QString> AuthStore::serverMessage(const QString &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue value =
        object.contains(QStringLiteral("message")) ? object.value(QStringLiteral("message")) : object.value(QStringLiteral("detail"));
    if (!value.isString())
        return std::nullopt;
    const QString message = value.toString();
    if (message.isEmpty() || characterCount(message) >= 120)
        return std::nullopt;
    return message;
}

AuthStore::AuthStore(KeychainStore &keychain, HttpSession &http, AppConfig config, QObject *parent)
    : QObject(parent), m_keychain(keychain), m_http(http), m_config(std::move(config))
{
}

AuthStore::~AuthStore() = default;

void AuthStore::setState(State state)
{
    if (m_state == state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

QCoro::Task<void> AuthStore::restore()
{
    const QPointer<AuthStore> self(this);
    const auto stored = co_await m_keychain.load<BackendSessionTokens>(m_keychainAccount);
    if (!self || !stored || !*stored)
        co_return;
    if (!BackendSessionTokens::hasAcceptedIssuer((*stored)->accessToken)) {
        // Neither used nor deleted: the next sign-in replaces it.
        qCInfo(lcAuth) << "the stored session is from another issuer; staying signed out";
        co_return;
    }
    m_tokens = **stored;
    setState(State::signedIn(m_tokens->email));
    qCInfo(lcAuth) << "session restored";
}

QCoro::Task<std::expected<QString, AuthStore::Failure>> AuthStore::accessToken()
{
    if (!m_tokens)
        co_return std::unexpected(Failure(AuthError::notSignedIn()));
    if (!m_tokens->isExpired(m_http.clock().wallNow()))
        co_return QString(m_tokens->accessToken); // a copy: see Coroutines.h
    const auto refreshed = co_await refresh();
    if (!refreshed)
        co_return std::unexpected(refreshed.error());
    co_return refreshed->accessToken;
}

QCoro::Task<AuthStore::RefreshResult> AuthStore::refresh()
{
    if (const auto running = m_inFlightRefresh)
        co_return co_await running->wait();

    auto outcome = std::make_shared<Outcome<RefreshResult>>();
    m_inFlightRefresh = outcome;
    const QPointer<AuthStore> self(this);

    RefreshResult result = std::unexpected(Failure(AuthError::notSignedIn()));
    if (m_tokens) {
        result = co_await post(BackendEndpoints::authRefresh, refreshBody(m_tokens->refreshToken));
        if (self) {
            const auto *refused = result ? nullptr : std::get_if<AuthError>(&result.error());
            if (refused && refused->kind == AuthError::Kind::http && refused->status == 401) {
                // Only the refresh endpoint's 401 ends the session.
                qCInfo(lcAuth) << "the backend ended the session";
                [[maybe_unused]] const auto deleted = co_await m_keychain.remove(m_keychainAccount);
                if (self) {
                    m_tokens.reset();
                    setState(State::signedOut());
                }
                result = std::unexpected(Failure(AuthError::notSignedIn()));
            } else if (result) {
                if (const auto saved = co_await m_keychain.save(*result, m_keychainAccount); !saved)
                    qCWarning(lcAuth) << "the refreshed session could not be stored; it is kept in memory";
                if (self)
                    m_tokens = *result;
            }
        }
    }
    if (self && self->m_inFlightRefresh == outcome)
        self->m_inFlightRefresh.reset();
    outcome->settle(result);
    co_return result;
}

QCoro::Task<AuthStore::RefreshResult> AuthStore::post(BackendEndpoint endpoint, QJsonObject body)
{
    const QPointer<AuthStore> self(this);
    HttpSession *http = &m_http;
    HttpRequest request = BackendEndpoints::request(m_config.backendBaseURL(), endpoint,
                                                    QJsonDocument(body).toJson(QJsonDocument::Compact));
    const auto response = co_await http->send(std::move(request));
    if (!response)
        co_return std::unexpected(Failure(response.error()));
    if (!response->isSuccess())
        co_return std::unexpected(Failure(AuthError::http(response->status, QString::fromUtf8(response->body))));

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(response->body, &error);
    const QJsonObject object = document.object();
    const QJsonValue access = object.value(QStringLiteral("access_token"));
    const QJsonValue refresh = object.value(QStringLiteral("refresh_token"));
    if (error.error != QJsonParseError::NoError || !document.isObject() || !access.isString() || !refresh.isString())
        co_return std::unexpected(Failure(AuthError::badResponse(QStringLiteral("missing tokens"))));

    BackendSessionTokens tokens;
    tokens.accessToken = access.toString();
    tokens.refreshToken = refresh.toString();
    if (const QJsonValue expiresIn = object.value(QStringLiteral("expires_in")); expiresIn.isDouble())
        tokens.expiresAt = http->clock().wallNow().addMSecs(qint64(expiresIn.toDouble() * 1000.0));
    if (self) {
        // The e-mail is the one known when the reply arrives.
        if (m_state.kind == State::Case::signedIn)
            tokens.email = m_state.email;
        else if (m_tokens)
            tokens.email = m_tokens->email;
    }
    co_return tokens;
}

} // namespace Tessaline
