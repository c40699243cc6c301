#include "Tessaline/Features/Integrations/OAuthSession.h"

#include "Tessaline/Core/Logging.h"

#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QUuid>

TESSALINE_LOGGING_CATEGORY(lcOAuth, "OAuth")

namespace Tessaline {

namespace {

// The first `count` user-perceived characters of a text.
QString prefixCharacters(const QString &text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (seen < count && finder.toNextBoundary() >= 0)
        ++seen;
    return seen < count ? text : text.left(finder.position());
}

std::optional<QJsonObject> idTokenPayload(const QString &token)
{
    const QStringList pieces = token.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return std::nullopt;
    QString payload = pieces.at(1);
    payload.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
    while (payload.size() % 4 != 0)
        payload += QLatin1Char('=');
    const auto decoded = QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*decoded, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

using Fields = QList<std::pair<QString, QString>>;

void appendClientSecret(Fields &fields, const OAuthProviderConfig &config)
{
    if (config.clientSecret && !config.clientSecret->isEmpty())
        fields.append({QStringLiteral("client_secret"), *config.clientSecret});
}

Fields exchangeFields(const OAuthProviderConfig &config, const QString &code, const PKCE::Pair &pkce,
                      const QString &redirectURI)
{
    Fields fields = {
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("code"), code},
        {QStringLiteral("client_id"), config.clientID},
        {QStringLiteral("code_verifier"), pkce.verifier},
        {QStringLiteral("redirect_uri"), redirectURI},
    };
    appendClientSecret(fields, config);
    return fields;
}

Fields refreshFields(const OAuthProviderConfig &config, const QString &refreshToken)
{
    Fields fields = {
        {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
        {QStringLiteral("refresh_token"), refreshToken},
        {QStringLiteral("client_id"), config.clientID},
    };
    appendClientSecret(fields, config);
    return fields;
}

Fields revocationFields(const QString &token)
{
    return {{QStringLiteral("token"), token}};
}

QString percentEncodedQueryComponent(const QString &text)
{
    // As a URL query component: "&", "=", "+", "#" and spaces (%20) are
    // encoded, ":" and "/" may stay.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral(":/@")));
}

} // namespace

QString OAuthSession::logSummary(const Failure &failure)
{
    // A provider's error body is not ours to log: it might echo what it was sent.
    if (const auto *auth = std::get_if<AuthError>(&failure); auth && auth->kind == AuthError::Kind::http)
        return QStringLiteral("HTTP ") + QString::number(auth->status);
    return describe(failure);
}

QString OAuthSession::AuthError::description() const
{
    switch (kind) {
    case Kind::reauthRequired:
        return QStringLiteral("The connection needs to be renewed: ") + payload;
    case Kind::http:
        return QStringLiteral("HTTP ") + QString::number(status) + QStringLiteral(": ") + prefixCharacters(body, 200);
    case Kind::badResponse:
        return QStringLiteral("Unexpected response: ") + payload;
    case Kind::notConnected:
        return QStringLiteral("Not connected.");
    }
    return {};
}

QString OAuthSession::describe(const Failure &failure)
{
    struct Visitor
    {
        QString operator()(const LoopbackRedirectListener::ListenerError &e) const { return e.description(); }
        QString operator()(const AuthError &e) const { return e.description(); }
        QString operator()(const TransportError &e) const { return e.description; }
        QString operator()(const KeychainStore::StoreError &e) const { return e.description(); }
    };
    return std::visit(Visitor{}, failure);
}

OAuthSession::OAuthSession(OAuthProviderConfig config, KeychainStore &store, HttpSession &http, QObject *parent)
    : QObject(parent), openURL([](const QUrl &url) { QDesktopServices::openUrl(url); }), m_config(std::move(config)),
      m_store(store), m_http(http)
{
}

OAuthSession::~OAuthSession() = default;

QString OAuthSession::makeState()
{
    if (const auto bytes = secureRandomBytes(32))
        return base64URL(*bytes);
    return QUuid::createUuid().toString(QUuid::Id128).toUpper();
}

std::optional<QUrl> OAuthSession::authorizationURL(const OAuthProviderConfig &config, const QString &redirectURI,
                                                   const PKCE::Pair &pkce, const QString &state)
{
    QUrl url = config.authorizationEndpoint;
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    QList<std::pair<QString, QString>> items = {
        {QStringLiteral("client_id"), config.clientID},
        {QStringLiteral("redirect_uri"), redirectURI},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {config.tokenShape == OAuthProviderConfig::TokenShape::slackUser ? QStringLiteral("user_scope")
                                                                         : QStringLiteral("scope"),
         config.scopes.join(QLatin1Char(' '))},
        {QStringLiteral("state"), state},
        {QStringLiteral("code_challenge"), pkce.challenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
    };
    items.append(config.extraAuthParams);
    QStringList parts;
    for (const auto &[name, value] : items)
        parts << percentEncodedQueryComponent(name) + QLatin1Char('=') + percentEncodedQueryComponent(value);
    url.setQuery(parts.join(QLatin1Char('&')), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QByteArray OAuthSession::formEncoded(const QList<std::pair<QString, QString>> &fields)
{
    auto encode = [](const QString &text) {
        QByteArray out;
        for (const uint codePoint : text.toUcs4()) {
            const QString character = QString::fromUcs4(reinterpret_cast<const char32_t *>(&codePoint), 1);
            const QByteArray utf8 = character.toUtf8();
            const bool keep = codePoint == '-' || codePoint == '.' || codePoint == '_' || codePoint == '~'
                || QChar::isLetterOrNumber(codePoint) || QChar::isMark(codePoint);
            if (keep) {
                out += utf8;
                continue;
            }
            for (const char byte : utf8)
                out += '%' + QByteArray::number(quint8(byte), 16).toUpper().rightJustified(2, '0');
        }
        return out;
    };
    QByteArrayList entries;
    for (const auto &[key, value] : fields)
        entries << encode(key) + '=' + encode(value);
    return entries.join('&');
}

std::optional<QString> OAuthSession::emailFromIDToken(const std::optional<QString> &token)
{
    if (!token)
        return std::nullopt;
    const auto payload = idTokenPayload(*token);
    if (!payload)
        return std::nullopt;
    const QJsonValue email = payload->value(QStringLiteral("email"));
    if (!email.isString())
        return std::nullopt;
    return email.toString();
}

bool OAuthSession::idTokenExpired(const QString &token, Duration margin, const QDateTime &now)
{
    const auto payload = idTokenPayload(token);
    if (!payload)
        return true;
    const QJsonValue exp = payload->value(QStringLiteral("exp"));
    if (!exp.isDouble())
        return true;
    const double nowSeconds = double(now.toMSecsSinceEpoch()) / 1000.0 + toSeconds(margin);
    return nowSeconds >= exp.toDouble();
}

std::expected<OAuthCredentials, OAuthSession::AuthError>
OAuthSession::makeCredentials(const QJsonObject &response, const std::optional<QString> &existingRefreshToken,
                              const std::optional<QString> &fallbackLabel, const QStringList &fallbackScopes,
                              const std::optional<QString> &existingIDToken, OAuthProviderConfig::TokenShape shape,
                              const QDateTime &now)
{
    QJsonObject tokens = response;
    if (shape == OAuthProviderConfig::TokenShape::slackUser) {
        const QJsonValue ok = response.value(QStringLiteral("ok"));
        if (ok.isBool() && !ok.toBool()) {
            const QJsonValue error = response.value(QStringLiteral("error"));
            return std::unexpected(AuthError::badResponse(QStringLiteral("Slack refused the sign-in: ")
                                                          + (error.isString() ? error.toString()
                                                                              : QStringLiteral("unknown error"))));
        }
        tokens = response.value(QStringLiteral("authed_user")).toObject();
    }

    OAuthCredentials credentials;
    const QJsonValue access = tokens.value(QStringLiteral("access_token"));
    if (!access.isString())
        return std::unexpected(AuthError::badResponse(QStringLiteral("no access_token in the token response")));
    credentials.accessToken = access.toString();

    if (const QJsonValue expiresIn = tokens.value(QStringLiteral("expires_in")); expiresIn.isDouble())
        credentials.expiresAt = StoredDate::fromDateTime(now.addMSecs(qint64(expiresIn.toDouble() * 1000.0)));

    if (const QJsonValue scope = tokens.value(QStringLiteral("scope")); scope.isString())
        credentials.scopes = scope.toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    else
        credentials.scopes = fallbackScopes;

    if (const QJsonValue idToken = response.value(QStringLiteral("id_token")); idToken.isString())
        credentials.idToken = idToken.toString();
    else
        credentials.idToken = existingIDToken;

    std::optional<QString> workspace;
    if (const QJsonValue name = response.value(QStringLiteral("team")).toObject().value(QStringLiteral("name"));
        name.isString())
        workspace = name.toString();

    if (const QJsonValue refresh = tokens.value(QStringLiteral("refresh_token")); refresh.isString())
        credentials.refreshToken = refresh.toString();
    else
        credentials.refreshToken = existingRefreshToken;

    if (auto email = emailFromIDToken(credentials.idToken))
        credentials.accountLabel = std::move(email);
    else if (workspace)
        credentials.accountLabel = workspace;
    else
        credentials.accountLabel = fallbackLabel;
    return credentials;
}

QCoro::Task<std::expected<QJsonObject, OAuthSession::Failure>>
OAuthSession::postForm(HttpSession *http, QUrl url, QList<std::pair<QString, QString>> fields)
{
    HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.headers.emplaceBack("Content-Type", "application/x-www-form-urlencoded");
    request.body = formEncoded(fields);
    request.timeout = requestTimeout;
    auto response = co_await http->send(std::move(request));
    if (!response)
        co_return std::unexpected(Failure(response.error()));
    if (response->status == 0)
        co_return std::unexpected(Failure(AuthError::badResponse(QStringLiteral("not an HTTP response"))));
    if (!response->isSuccess())
        co_return std::unexpected(Failure(AuthError::http(response->status, QString::fromUtf8(response->body))));
    if (response->body.isEmpty())
        co_return QJsonObject{};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(response->body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        co_return std::unexpected(Failure(AuthError::badResponse(QStringLiteral("token endpoint returned non-JSON"))));
    co_return document.object();
}

QCoro::Task<std::expected<void, OAuthSession::Failure>> OAuthSession::connect()
{
    // Everything the sign-in needs after its first wait is taken now: the
    // session may be gone by the time the browser comes back.
    const OAuthProviderConfig config = m_config;
    KeychainStore *store = &m_store;
    HttpSession *http = &m_http;

    // The listener may be inside its own callback when the wait ends, so it
    // goes with deleteLater().
    const std::unique_ptr<LoopbackRedirectListener, void (*)(QObject *)> listener(
        new LoopbackRedirectListener(config.redirectPath, http->clock(), logoPNG),
        [](QObject *object) { object->deleteLater(); });
    const auto port = listener->start(config.fixedRedirectPort);
    if (!port)
        co_return std::unexpected(Failure(port.error()));

    const QString redirectURI = QStringLiteral("http://127.0.0.1:") + QString::number(*port) + config.redirectPath;
    const PKCE::Pair pkce = PKCE::generate();
    const QString state = makeState();
    listener->expectState(state);
    const auto url = authorizationURL(config, redirectURI, pkce, state);
    if (!url) {
        listener->cancel();
        co_return std::unexpected(Failure(AuthError::badResponse(QStringLiteral("couldn't build the authorization URL"))));
    }

    qCInfo(lcOAuth) << "sign-in started for" << config.id;
    if (openURL)
        openURL(*url);

    const auto redirect = co_await listener->awaitRedirect(redirectTimeout);
    listener->cancel();
    if (!redirect) {
        qCInfo(lcOAuth) << "sign-in for" << config.id << "ended without a code";
        co_return std::unexpected(Failure(redirect.error()));
    }
    // The state must come back unchanged before anything is sent to the
    // token endpoint.
    if (!redirect->state || *redirect->state != state) {
        TESSALINE_LOG_ERROR(lcOAuth, "sign-in for %1 came back with another state; ignored", config.id);
        co_return std::unexpected(
            Failure(AuthError::badResponse(QStringLiteral("state mismatch — sign-in was not completed safely"))));
    }

    const auto response =
        co_await postForm(http, config.tokenEndpoint, exchangeFields(config, redirect->code, pkce, redirectURI));
    if (!response) {
        TESSALINE_LOG_ERROR(lcOAuth, "code exchange for %1 failed", config.id);
        co_return std::unexpected(response.error());
    }
    auto credentials = makeCredentials(*response, std::nullopt, std::nullopt, {}, std::nullopt, config.tokenShape,
                                       http->clock().wallNow());
    if (!credentials)
        co_return std::unexpected(Failure(credentials.error()));
    const auto saved = co_await store->saveCredentials(std::move(*credentials), config.id);
    if (!saved)
        co_return std::unexpected(Failure(saved.error()));
    qCInfo(lcOAuth) << "signed in to" << config.id;
    co_return {};
}

QCoro::Task<std::optional<QString>> OAuthSession::accountLabel()
{
    const auto stored = co_await m_store.loadCredentials(m_config.id);
    if (!stored || !*stored)
        co_return std::nullopt;
    co_return (*stored)->accountLabel;
}

QCoro::Task<std::optional<QString>> OAuthSession::freshIDToken()
{
    const QPointer<OAuthSession> self(this);
    Clock *clock = &m_http.clock();
    const auto stored = co_await m_store.loadCredentials(m_config.id);
    if (!self)
        co_return std::nullopt;
    if (stored && *stored && (*stored)->idToken && !idTokenExpired(*(*stored)->idToken, idTokenMargin, clock->wallNow()))
        co_return (*stored)->idToken;

    const auto refreshed = co_await refresh();
    if (!refreshed) {
        qCInfo(lcOAuth) << "no fresh ID token:" << logSummary(refreshed.error());
        co_return std::nullopt;
    }
    if (refreshed->idToken && !idTokenExpired(*refreshed->idToken, idTokenMargin, clock->wallNow()))
        co_return refreshed->idToken;
    co_return std::nullopt;
}

QCoro::Task<OAuthSession::RefreshResult> OAuthSession::refresh()
{
    if (const auto running = m_inFlightRefresh)
        co_return co_await running->wait();

    auto outcome = std::make_shared<Outcome<RefreshResult>>();
    m_inFlightRefresh = outcome;
    const QPointer<OAuthSession> self(this);
    RefreshResult result = co_await performRefresh(m_config, &m_store, &m_http);
    if (self && self->m_inFlightRefresh == outcome)
        self->m_inFlightRefresh.reset();
    outcome->settle(result);
    co_return result;
}

QCoro::Task<OAuthSession::RefreshResult> OAuthSession::performRefresh(OAuthProviderConfig config, KeychainStore *store,
                                                                      HttpSession *http)
{
    const auto stored = co_await store->loadCredentials(config.id);
    if (!stored || !*stored || !(*stored)->refreshToken)
        co_return std::unexpected(Failure(AuthError::reauthRequired(QStringLiteral("no refresh token stored"))));
    const OAuthCredentials current = **stored;

    const auto response = co_await postForm(http, config.tokenEndpoint, refreshFields(config, *current.refreshToken));
    if (!response) {
        const auto *refused = std::get_if<AuthError>(&response.error());
        if (refused && refused->kind == AuthError::Kind::http && (refused->status == 400 || refused->status == 401)) {
            // The provider no longer honours these credentials: forget them.
            [[maybe_unused]] const auto deleted = co_await store->deleteCredentials(config.id);
            qCInfo(lcOAuth) << "refresh for" << config.id << "was refused; credentials removed";
            co_return std::unexpected(Failure(AuthError::reauthRequired(
                refused->body.contains(QLatin1String("invalid_grant")) ? QStringLiteral("the sign-in expired")
                                                                       : QStringLiteral("authorization was refused"))));
        }
        co_return std::unexpected(response.error());
    }

    auto credentials = makeCredentials(*response, current.refreshToken, current.accountLabel, current.scopes,
                                       current.idToken, config.tokenShape, http->clock().wallNow());
    if (!credentials)
        co_return std::unexpected(Failure(credentials.error()));
    const auto saved = co_await store->saveCredentials(*credentials, config.id);
    if (!saved)
        co_return std::unexpected(Failure(saved.error()));
    co_return std::move(*credentials);
}

QCoro::Task<void> OAuthSession::disconnect()
{
    const OAuthProviderConfig config = m_config;
    KeychainStore *store = &m_store;
    HttpSession *http = &m_http;
    const auto stored = co_await store->loadCredentials(config.id);
    if (config.revocationEndpoint && stored && *stored) {
        const QString token = (*stored)->refreshToken.value_or((*stored)->accessToken);
        [[maybe_unused]] const auto revoked =
            co_await postForm(http, *config.revocationEndpoint, revocationFields(token));
    }
    [[maybe_unused]] const auto deleted = co_await store->deleteCredentials(config.id);
    qCInfo(lcOAuth) << "disconnected" << config.id;
}

} // namespace Tessaline
