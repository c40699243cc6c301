#include "FakeGoogleOAuth.h"

#include "TestTokens.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUuid>

namespace Tessaline::Testing {

namespace {

FakeResponse oauthError(const QString &error, int status = 400)
{
    return FakeResponse::json(QJsonObject{{QStringLiteral("error"), error},
                                          {QStringLiteral("error_description"), QStringLiteral("Refused by the test server.")}},
                              status);
}

QString challengeOf(const QString &verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

FakeGoogleOAuth::FakeGoogleOAuth(Clock &clock, QString clientID, std::optional<QString> clientSecret, QObject *parent)
    : FakeHttpServer(clock, parent), m_clientID(std::move(clientID)), m_clientSecret(std::move(clientSecret))
{
    route("GET", authorizationPath, [this](const RecordedRequest &request) { return authorize(request); });
    route("POST", tokenPath, [this](const RecordedRequest &request) { return token(request); });
    route("POST", revocationPath, [this](const RecordedRequest &request) { return revoke(request); });
}

GoogleOAuthEndpoints FakeGoogleOAuth::endpoints() const
{
    return {url(authorizationPath), url(tokenPath), url(revocationPath)};
}

QString FakeGoogleOAuth::idToken(const QString &email, const QDateTime &expiresAt) const
{
    const qint64 now = clock().wallNow().toSecsSinceEpoch();
    return TestTokens::make({{QStringLiteral("iss"), QStringLiteral("https://accounts.google.com")},
                             {QStringLiteral("aud"), m_clientID},
                             {QStringLiteral("sub"), QString::number(qHash(email))},
                             {QStringLiteral("email"), email},
                             {QStringLiteral("email_verified"), true},
                             {QStringLiteral("iat"), now},
                             {QStringLiteral("exp"), expiresAt.toSecsSinceEpoch()}});
}

QString FakeGoogleOAuth::grantRefreshToken(const QString &email)
{
    const QString token = QStringLiteral("1//refresh-") + QUuid::createUuid().toString(QUuid::Id128);
    m_refreshTokens.insert(token, email);
    return token;
}

int FakeGoogleOAuth::tokenRequests(const QString &grantType) const
{
    int total = 0;
    for (const RecordedRequest &request : requests("POST", tokenPath))
        if (request.form().queryItemValue(QStringLiteral("grant_type"), QUrl::FullyDecoded) == grantType)
            ++total;
    return total;
}

FakeResponse FakeGoogleOAuth::authorize(const RecordedRequest &request)
{
    const QUrlQuery &query = request.query;
    auto value = [&query](const char *name) { return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded); };
    const QString redirect = value("redirect_uri");
    if (value("client_id") != m_clientID)
        return FakeResponse::text("The OAuth client was not found.", 401);
    if (!redirect.startsWith(QLatin1String("http://127.0.0.1:")))
        return FakeResponse::text("redirect_uri must be a loopback address.", 400);
    if (value("response_type") != QLatin1String("code") || value("code_challenge_method") != QLatin1String("S256")
        || value("code_challenge").isEmpty())
        return FakeResponse::text("PKCE with S256 is required.", 400);

    QUrl target(redirect);
    QUrlQuery back;
    if (m_refusal) {
        back.addQueryItem(QStringLiteral("error"), *std::exchange(m_refusal, std::nullopt));
    } else if (!std::exchange(m_omitCode, false)) {
        const QString code = QStringLiteral("4/fake-") + QUuid::createUuid().toString(QUuid::Id128);
        m_codes.insert(code, {value("code_challenge"), redirect, m_email});
        back.addQueryItem(QStringLiteral("code"), code);
    }
    QString state = value("state");
    if (std::exchange(m_alterState, false))
        state += QStringLiteral("-altered");
    if (!state.isEmpty())
        back.addQueryItem(QStringLiteral("state"), state);
    target.setQuery(back);
    return FakeResponse::empty(302).withHeader("Location", target.toEncoded());
}

FakeResponse FakeGoogleOAuth::issue(const QString &email, bool withRefreshToken)
{
    ++m_issued;
    const QDateTime expiry = clock().wallNow().addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(m_lifetime).count());
    QJsonObject body{{QStringLiteral("access_token"), QStringLiteral("ya29.fake-%1").arg(m_issued)},
                     {QStringLiteral("expires_in"), qint64(toSeconds(m_lifetime))},
                     {QStringLiteral("scope"), QStringLiteral("openid https://www.googleapis.com/auth/userinfo.email")},
                     {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                     {QStringLiteral("id_token"), idToken(email, expiry)}};
    if (withRefreshToken)
        body.insert(QStringLiteral("refresh_token"), grantRefreshToken(email));
    return FakeResponse::json(body);
}

FakeResponse FakeGoogleOAuth::token(const RecordedRequest &request)
{
    const QUrlQuery form = request.form();
    auto value = [&form](const char *name) { return form.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded); };
    if (value("client_id") != m_clientID)
        return oauthError(QStringLiteral("invalid_client"), 401);
    if (m_clientSecret && value("client_secret") != *m_clientSecret)
        return oauthError(QStringLiteral("invalid_client"), 401);

    const QString grant = value("grant_type");
    if (grant == QLatin1String("authorization_code")) {
        const auto pending = m_codes.constFind(value("code"));
        if (pending == m_codes.cend() || pending->redirectURI != value("redirect_uri")
            || pending->challenge != challengeOf(value("code_verifier")))
            return oauthError(QStringLiteral("invalid_grant"));
        const QString email = pending->email;
        m_codes.erase(pending); // a code is good once
        return issue(email, true);
    }
    if (grant == QLatin1String("refresh_token")) {
        const auto known = m_refreshTokens.constFind(value("refresh_token"));
        if (known == m_refreshTokens.cend())
            return oauthError(QStringLiteral("invalid_grant"));
        return issue(*known, false);
    }
    return oauthError(QStringLiteral("unsupported_grant_type"));
}

FakeResponse FakeGoogleOAuth::revoke(const RecordedRequest &request)
{
    const QString token = request.form().queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    if (token.isEmpty())
        return oauthError(QStringLiteral("invalid_token"));
    m_revoked << token;
    m_refreshTokens.remove(token);
    return FakeResponse::empty(200);
}

FakeBrowser::FakeBrowser(QObject *parent) : QObject(parent), m_manager(new QNetworkAccessManager(this))
{
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

void FakeBrowser::open(const QUrl &url)
{
    m_opened << url;
    m_finished = false;
    load(url, 5);
}

void FakeBrowser::load(const QUrl &url, int redirectsLeft)
{
    m_visited << url;
    QNetworkReply *reply = m_manager->get(QNetworkRequest(url));
    connect(reply, &QNetworkReply::finished, this, [this, reply, url, redirectsLeft] {
        reply->deleteLater();
        m_lastStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        m_lastPage = reply->readAll();
        const QByteArray location = reply->rawHeader("Location");
        if (m_lastStatus >= 300 && m_lastStatus < 400 && !location.isEmpty() && redirectsLeft > 0) {
            load(url.resolved(QUrl::fromEncoded(location)), redirectsLeft - 1);
            return;
        }
        m_finished = true;
        Q_EMIT finished();
    });
}

} // namespace Tessaline::Testing
