#pragma once

#include "Tessaline/Backend/BackendEndpoints.h"
#include "Tessaline/Backend/BackendSessionTokens.h"
#include "Tessaline/Conversation/AppConfig.h"
#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Core/Outcome.h"

#include <QObject>
#include <QString>

#include "Tessaline/Core/Coroutines.h"

#include <expected>
#include <memory>
#include <optional>
#include <variant>

namespace Tessaline {

class KeychainStore;

// The application's one account session: the backend's session tokens in
// memory and in the keychain, restored at launch, and a usable access token
// for every component that calls the backend, refreshed when it is about to
// expire (one refresh for all callers at a time). Main thread.
//
// Signing in, signing out and the account's profile requests arrive with the
// account session's own work; this is the part every backend caller needs.
class AuthStore : public QObject
{
    Q_OBJECT
public:
    struct State
    {
        enum class Case {
            signedOut,
            signingIn,
            signedIn,
            failed,
        };
        Case kind = Case::signedOut;
        // signedIn: the account's e-mail when known.
        std::optional<QString> email;
        // failed: the sentence of the sign-in's error.
        QString message;

        [[nodiscard]] static State signedOut() { return {}; }
        [[nodiscard]] static State signingIn() { return {Case::signingIn, {}, {}}; }
        [[nodiscard]] static State signedIn(std::optional<QString> email) { return {Case::signedIn, std::move(email), {}}; }
        [[nodiscard]] static State failed(QString message) { return {Case::failed, {}, std::move(message)}; }

        [[nodiscard]] bool isSignedIn() const { return kind == Case::signedIn; }
        // The lower-cased e-mail of signedIn; nothing for every other state.
        [[nodiscard]] std::optional<QString> account() const;

        friend bool operator==(const State &, const State &) = default;
    };

    struct AuthError
    {
        enum class Kind {
            http,
            badResponse,
            notSignedIn,
            noGoogleIdentity,
            needsGoogleReconnect,
        };
        Kind kind = Kind::notSignedIn;
        // http: the status (0 when the reply was not HTTP) and the body.
        int status = 0;
        QString body;
        // badResponse: what was wrong.
        QString detail;

        [[nodiscard]] static AuthError http(int status, QString body) { return {Kind::http, status, std::move(body), {}}; }
        [[nodiscard]] static AuthError badResponse(QString detail) { return {Kind::badResponse, 0, {}, std::move(detail)}; }
        [[nodiscard]] static AuthError notSignedIn() { return {Kind::notSignedIn, 0, {}, {}}; }

        [[nodiscard]] QString description() const;
        friend bool operator==(const AuthError &, const AuthError &) = default;
    };

    // Why no access token could be had.
    using Failure = std::variant<AuthError, TransportError>;
    [[nodiscard]] static QString describe(const Failure &failure);

    AuthStore(KeychainStore &keychain, HttpSession &http, AppConfig config, QObject *parent = nullptr);
    ~AuthStore() override;

    [[nodiscard]] const State &state() const { return m_state; }
    [[nodiscard]] const std::optional<BackendSessionTokens> &tokens() const { return m_tokens; }
    [[nodiscard]] const QString &keychainAccount() const { return m_keychainAccount; }

    // Loads the stored session; signed in when its access token passes the
    // issuer test. Looks neither at the expiry nor at the network.
    [[nodiscard]] QCoro::Task<void> restore();
    // The access token to put after "Bearer ", refreshed first when it has
    // less than a minute left.
    [[nodiscard]] QCoro::Task<std::expected<QString, Failure>> accessToken();

    // The server's message in an error body: "message", else (only when
    // there is no "message" member) "detail"; a non-empty text under 120
    // characters.
    [[nodiscard]] static std::optional<QString> serverMessage(const QString &body);

Q_SIGNALS:
    void stateChanged();

private:
    using RefreshResult = std::expected<BackendSessionTokens, Failure>;

    void setState(State state);
    QCoro::Task<RefreshResult> refresh();
    QCoro::Task<RefreshResult> post(BackendEndpoint endpoint, QJsonObject body);

    KeychainStore &m_keychain;
    HttpSession &m_http;
    AppConfig m_config;
    State m_state;
    QString m_keychainAccount = BackendSessionTokens::keychainAccount;
    std::optional<BackendSessionTokens> m_tokens;
    std::shared_ptr<Outcome<RefreshResult>> m_inFlightRefresh;
};

} // namespace Tessaline
