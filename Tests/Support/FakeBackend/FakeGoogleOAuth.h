#pragma once

#include "FakeHttpServer.h"

#include "Tessaline/Features/Integrations/OAuthProviderConfig.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QSet>

#include <optional>

namespace Tessaline::Testing {

// A loopback stand-in for Google's OAuth 2.0 endpoints for installed
// applications:
//   GET  /o/oauth2/v2/auth  the consent screen: redirects (302) to the
//                           loopback redirect with a code and the state, or
//                           with an error when the test says the user refused;
//   POST /token             the code exchange (PKCE S256 checked against the
//                           challenge, redirect and client checked) and the
//                           refresh; refused grants answer 400 invalid_grant;
//   POST /revoke            forgets a token.
// ID tokens are unsigned test tokens with "email" and "exp" claims; times come
// from the server's clock. Anything may still be overridden per request with
// enqueue().
class FakeGoogleOAuth : public FakeHttpServer
{
    Q_OBJECT
public:
    static inline const QString authorizationPath = QStringLiteral("/o/oauth2/v2/auth");
    static inline const QString tokenPath = QStringLiteral("/token");
    static inline const QString revocationPath = QStringLiteral("/revoke");

    FakeGoogleOAuth(Clock &clock, QString clientID, std::optional<QString> clientSecret = std::nullopt,
                    QObject *parent = nullptr);

    [[nodiscard]] GoogleOAuthEndpoints endpoints() const;

    // Who signs in on the consent screen.
    void setEmail(QString email) { m_email = std::move(email); }
    // The next consent ends with "error=<error>" instead of a code.
    void refuseNextAuthorization(QString error = QStringLiteral("access_denied")) { m_refusal = std::move(error); }
    // The next consent redirects with neither a code nor an error.
    void omitNextCode() { m_omitCode = true; }
    // The next consent sends back another state than it was given.
    void alterNextState() { m_alterState = true; }
    // How long issued access and ID tokens live.
    void setTokenLifetime(Duration lifetime) { m_lifetime = lifetime; }

    // A grant as if the user had consented before: the refresh token that
    // the token endpoint now honours.
    [[nodiscard]] QString grantRefreshToken(const QString &email);
    // An ID token for an e-mail that expires at the given time.
    [[nodiscard]] QString idToken(const QString &email, const QDateTime &expiresAt) const;

    [[nodiscard]] int tokenRequests(const QString &grantType) const;
    [[nodiscard]] const QStringList &revokedTokens() const { return m_revoked; }

private:
    struct PendingCode
    {
        QString challenge;
        QString redirectURI;
        QString email;
    };

    FakeResponse authorize(const RecordedRequest &request);
    FakeResponse token(const RecordedRequest &request);
    FakeResponse revoke(const RecordedRequest &request);
    FakeResponse issue(const QString &email, bool withRefreshToken);

    QString m_clientID;
    std::optional<QString> m_clientSecret;
    QString m_email = QStringLiteral("person@example.com");
    std::optional<QString> m_refusal;
    bool m_omitCode = false;
    bool m_alterState = false;
    Duration m_lifetime = std::chrono::hours(1);
    QHash<QString, PendingCode> m_codes;
    QHash<QString, QString> m_refreshTokens; // token → e-mail
    QStringList m_revoked;
    int m_issued = 0;
};

// What a browser does with an authorization address: load it, follow the
// provider's redirect to the loopback listener, and keep the page it ends on.
class FakeBrowser : public QObject
{
    Q_OBJECT
public:
    explicit FakeBrowser(QObject *parent = nullptr);

    void open(const QUrl &url);

    [[nodiscard]] const QList<QUrl> &opened() const { return m_opened; }
    // Every address loaded, redirects included.
    [[nodiscard]] const QList<QUrl> &visited() const { return m_visited; }
    [[nodiscard]] int lastStatus() const { return m_lastStatus; }
    [[nodiscard]] const QByteArray &lastPage() const { return m_lastPage; }
    [[nodiscard]] bool isFinished() const { return m_finished; }

Q_SIGNALS:
    void finished();

private:
    void load(const QUrl &url, int redirectsLeft);

    QNetworkAccessManager *m_manager;
    QList<QUrl> m_opened;
    QList<QUrl> m_visited;
    int m_lastStatus = 0;
    QByteArray m_lastPage;
    bool m_finished = false;
};

} // namespace Tessaline::Testing
