#pragma once

#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Core/Outcome.h"
#include "Tessaline/Features/Integrations/KeychainStore.h"
#include "Tessaline/Features/Integrations/LoopbackRedirectListener.h"
#include "Tessaline/Features/Integrations/OAuthProviderConfig.h"

#include <QJsonObject>
#include <QObject>
#include <QUrl>

#include "Tessaline/Core/Coroutines.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace Tessaline {

// Runs the OAuth 2.0 authorization-code sign-in for one provider (browser,
// loopback redirect, PKCE and state) and owns that provider's tokens from
// then on: stored in the keychain under the configuration's id, refreshed
// with at most one refresh running at a time, revoked and forgotten on
// disconnect. Main thread; its operations interleave at every wait.
class OAuthSession : public QObject
{
    Q_OBJECT
public:
    struct AuthError
    {
        enum class Kind {
            reauthRequired,
            http,
            badResponse,
            notConnected,
        };
        Kind kind = Kind::badResponse;
        QString payload;
        int status = 0;
        QString body;

        [[nodiscard]] static AuthError reauthRequired(QString why) { return {Kind::reauthRequired, std::move(why), 0, {}}; }
        [[nodiscard]] static AuthError http(int status, QString body) { return {Kind::http, {}, status, std::move(body)}; }
        [[nodiscard]] static AuthError badResponse(QString what) { return {Kind::badResponse, std::move(what), 0, {}}; }

        [[nodiscard]] QString description() const;
        friend bool operator==(const AuthError &, const AuthError &) = default;
    };

    // Whatever ended a sign-in or a refresh.
    using Failure = std::variant<LoopbackRedirectListener::ListenerError, AuthError, TransportError, KeychainStore::StoreError>;
    [[nodiscard]] static QString describe(const Failure &failure);
    // What the log may say about a failure: never a response body.
    [[nodiscard]] static QString logSummary(const Failure &failure);

    // The whole browser sign-in may take this long.
    static constexpr Duration redirectTimeout = std::chrono::seconds(180);
    // An ID token must stay valid this much longer to be handed out.
    static constexpr Duration idTokenMargin = std::chrono::seconds(60);
    static constexpr Duration requestTimeout = std::chrono::seconds(60);

    OAuthSession(OAuthProviderConfig config, KeychainStore &store, HttpSession &http, QObject *parent = nullptr);
    ~OAuthSession() override;

    // Opens an address in the user's browser; by default the desktop's.
    std::function<void(const QUrl &)> openURL;
    // The brand image of the redirect page (the resource "logo.png").
    QByteArray logoPNG;

    [[nodiscard]] const OAuthProviderConfig &config() const { return m_config; }

    // The interactive sign-in; on success the new credentials replace the
    // provider's earlier ones.
    [[nodiscard]] QCoro::Task<std::expected<void, Failure>> connect();
    // The stored account label; nothing when none is stored or the store fails.
    [[nodiscard]] QCoro::Task<std::optional<QString>> accountLabel();
    // An ID token valid for at least another minute, refreshing first when
    // needed; nothing when there is none or the refresh fails.
    [[nodiscard]] QCoro::Task<std::optional<QString>> freshIDToken();
    // Revokes the stored token where the provider can, then forgets it.
    // Never fails.
    [[nodiscard]] QCoro::Task<void> disconnect();

    // The authorization address for a redirect, proof key and state; its
    // query replaces the endpoint's.
    [[nodiscard]] static std::optional<QUrl> authorizationURL(const OAuthProviderConfig &config, const QString &redirectURI,
                                                              const PKCE::Pair &pkce, const QString &state);
    // A fresh state value: 32 secure random bytes, base64url (43 characters).
    [[nodiscard]] static QString makeState();
    // The form body of a token request.
    [[nodiscard]] static QByteArray formEncoded(const QList<std::pair<QString, QString>> &fields);
    // The "email" claim of an ID token (its signature is not checked: the
    // token comes straight from the provider's token endpoint over TLS).
    [[nodiscard]] static std::optional<QString> emailFromIDToken(const std::optional<QString> &token);
    // Whether now plus the margin is at or after the token's "exp".
    [[nodiscard]] static bool idTokenExpired(const QString &token, Duration margin, const QDateTime &now);
    // The credentials a token response gives, with the stored values that a
    // refresh response may leave out.
    [[nodiscard]] static std::expected<OAuthCredentials, AuthError>
    makeCredentials(const QJsonObject &response, const std::optional<QString> &existingRefreshToken,
                    const std::optional<QString> &fallbackLabel, const QStringList &fallbackScopes,
                    const std::optional<QString> &existingIDToken, OAuthProviderConfig::TokenShape shape,
                    const QDateTime &now);

private:
    using RefreshResult = std::expected<OAuthCredentials, Failure>;

    QCoro::Task<RefreshResult> refresh();
    // The refresh itself; holds the store, the session and a copy of the
    // configuration, not this object.
    static QCoro::Task<RefreshResult> performRefresh(OAuthProviderConfig config, KeychainStore *store, HttpSession *http);
    static QCoro::Task<std::expected<QJsonObject, Failure>> postForm(HttpSession *http, QUrl url,
                                                                     QList<std::pair<QString, QString>> fields);

    OAuthProviderConfig m_config;
    KeychainStore &m_store;
    HttpSession &m_http;
    std::shared_ptr<Outcome<RefreshResult>> m_inFlightRefresh;
};

} // namespace Tessaline
