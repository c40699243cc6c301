#pragma once

#include "Tessaline/Backend/BackendEndpoints.h"
#include "Tessaline/Backend/BackendSessionTokens.h"
#include "Tessaline/Backend/ProfilePreferences.h"
#include "Tessaline/Turn/AppConfig.h"
#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Core/Outcome.h"
#include "Tessaline/Features/Integrations/OAuthProviderConfig.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include "Tessaline/Core/Coroutines.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace Tessaline {

class GoogleConnection;
class KeychainStore;
class Preferences;
class ProductAnalytics;

// The profile as the backend returns it from "/v1/auth/me".
struct BackendProfile
{
    QString email;
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    ProfilePreferences preferences;

    // Requires a string "email". Names are taken when they are strings;
    // preferences are read leniently: an unknown occupation or music service
    // is none, unknown sports are skipped, and sports that are not a list of
    // strings are no list.
    [[nodiscard]] static std::optional<BackendProfile> fromJson(const QJsonObject &object);

    friend bool operator==(const BackendProfile &, const BackendProfile &) = default;
};

// The application's one account session: signs the user in with a Google ID
// token, keeps the backend's session tokens in memory and in the keychain,
// restores them at launch and hands every component that calls the backend a
// usable access token, refreshed when it is about to expire (one refresh for
// all callers at a time). It also carries the signed-in account's profile
// preferences, kept per account and in step with the backend's profile, and
// the account's profile and deletion requests. Main thread.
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
        [[nodiscard]] static AuthError noGoogleIdentity() { return {Kind::noGoogleIdentity, 0, {}, {}}; }
        [[nodiscard]] static AuthError needsGoogleReconnect() { return {Kind::needsGoogleReconnect, 0, {}, {}}; }

        [[nodiscard]] QString description() const;
        friend bool operator==(const AuthError &, const AuthError &) = default;
    };

    // A failed account deletion; the message is its sentence.
    struct AccountDeletionError
    {
        QString message;
        friend bool operator==(const AccountDeletionError &, const AccountDeletionError &) = default;
    };

    // Why no access token (or no profile) could be had. A request given up
    // because its task was cancelled is TransportError::cancelled.
    using Failure = std::variant<AuthError, TransportError>;
    [[nodiscard]] static QString describe(const Failure &failure);
    using DeletionFailure = std::variant<AuthError, TransportError, AccountDeletionError>;
    [[nodiscard]] static QString describe(const DeletionFailure &failure);

    enum class ProfileMethod {
        get,
        patch,
    };

    // "Tessaline.authExplicitlySignedOut": true after a sign-out, false after
    // every successful sign-in. Recorded only.
    static inline const QString explicitlySignedOutKey = QStringLiteral("Tessaline.authExplicitlySignedOut");
    // A failed preference synchronisation tries again this much later, at
    // most this many times in all.
    static constexpr Duration preferenceRetryDelay = std::chrono::seconds(5);
    static constexpr int preferenceSyncAttempts = 3;

    AuthStore(KeychainStore &keychain, HttpSession &http, AppConfig config, Preferences &defaults,
              ProductAnalytics &analytics, QObject *parent = nullptr);
    ~AuthStore() override;

    // Where the interactive sign-in finds Google's endpoints.
    GoogleOAuthEndpoints googleEndpoints = GoogleOAuthEndpoints::production();
    // Opens the Google sign-in page; empty: the desktop's browser.
    std::function<void(const QUrl &)> openSignInPage;

    [[nodiscard]] const State &state() const { return m_state; }
    [[nodiscard]] const ProfilePreferences &profilePreferences() const { return m_profilePreferences; }
    [[nodiscard]] const ProfilePreferenceRecord &preferenceRecord() const { return m_preferenceRecord; }
    [[nodiscard]] bool isSynchronizingPreferences() const { return m_preferenceSync != nullptr; }
    [[nodiscard]] const std::optional<BackendSessionTokens> &tokens() const { return m_tokens; }
    [[nodiscard]] const QString &keychainAccount() const { return m_keychainAccount; }
    // What the session's requests go through; other backend callers that
    // work under this session (the managed integrations) use the same.
    [[nodiscard]] HttpSession &http() const { return m_http; }
    [[nodiscard]] const AppConfig &config() const { return m_config; }
    [[nodiscard]] Preferences &defaults() const { return m_defaults; }

    // Loads the stored session; signed in when its access token passes the
    // issuer test. Looks neither at the expiry nor at the network.
    [[nodiscard]] QCoro::Task<void> restore();
    // Signs in with a Google ID token: interactive, through a temporary
    // browser sign-in of its own ("google-login", removed afterwards);
    // otherwise through the given Google connection. The outcome is the new
    // state; ignored while a sign-in runs.
    [[nodiscard]] QCoro::Task<void> signIn(GoogleConnection *connection, bool interactive);
    // The access token to put after "Bearer ", refreshed first when it has
    // less than a minute left.
    [[nodiscard]] QCoro::Task<std::expected<QString, Failure>> accessToken();
    // Forgets the session here (nothing is sent to the backend); wins over a
    // refresh that is still running.
    [[nodiscard]] QCoro::Task<void> signOut();

    // Reads ("GET") or changes ("PATCH") the profile at "/v1/auth/me". With
    // an expected account, fails unless that account is still signed in.
    [[nodiscard]] QCoro::Task<std::expected<BackendProfile, Failure>>
    profileRequest(ProfileMethod method, std::optional<QJsonObject> body, std::optional<QString> expectedAccount);
    [[nodiscard]] QCoro::Task<std::expected<BackendProfile, Failure>> updateProfileName(QString firstName,
                                                                                          QString lastName);
    // Deletes the account on the backend, then signs out; a refusal leaves
    // the store signed in.
    [[nodiscard]] QCoro::Task<std::expected<void, DeletionFailure>> deleteAccount();

    // The choices of the preference grid: choosing the current occupation or
    // service again clears it; a sport is added or removed. Stored and sent
    // only while signed in with an e-mail.
    void toggleOccupation(ProfileOccupation occupation);
    void toggleMusicService(PreferredMusicService service);
    void toggleFavoriteSport(FavoriteSport sport);
    // Reads the backend's profile into the record and sends the dirty keys;
    // up to three attempts 5 seconds apart, failures kept quiet. Callers
    // while one runs wait for it instead of starting another.
    [[nodiscard]] QCoro::Task<void> synchronizePreferences();

    // The server's message in an error body: "message", else (only when
    // there is no "message" member) "detail"; a non-empty text under 120
    // characters.
    [[nodiscard]] static std::optional<QString> serverMessage(const QString &body);
    // "error"."message" of a reply: a non-empty text under 200 characters.
    [[nodiscard]] static std::optional<QString> errorMessage(const QByteArray &body);

Q_SIGNALS:
    void stateChanged();
    void profilePreferencesChanged();

private:
    using RefreshResult = std::expected<BackendSessionTokens, Failure>;
    // One running preference synchronisation.
    struct PreferenceSync
    {
        QUuid id;
        bool cancelled = false;
        Outcome<bool> finished;
        // The retry wait, which a cancellation ends early.
        std::shared_ptr<Outcome<bool>> wake;
        ScheduledWork wakeUp;

        void cancel();
    };

    void setState(State state);
    void setProfilePreferences(const ProfilePreferences &preferences);
    void accountMayHaveChanged(const std::optional<QString> &previousAccount);
    QCoro::Task<std::expected<void, QString>> performSignIn(GoogleConnection *connection, bool interactive);
    QCoro::Task<RefreshResult> refresh();
    QCoro::Task<void> performRefresh(std::shared_ptr<Outcome<RefreshResult>> outcome);
    QCoro::Task<RefreshResult> post(BackendEndpoint endpoint, QJsonObject body);
    QCoro::Task<std::expected<BackendProfile, Failure>> requestProfile(ProfileMethod method,
                                                                       std::optional<QJsonObject> body,
                                                                       std::optional<QString> expectedAccount,
                                                                       std::shared_ptr<PreferenceSync> task);
    void savePreference(ProfilePreferences::Key key);
    QCoro::Task<void> runPreferenceSync(QString account, std::shared_ptr<PreferenceSync> task);
    QCoro::Task<void> attemptPreferenceSync(QString account, std::shared_ptr<PreferenceSync> task);

    KeychainStore &m_keychain;
    HttpSession &m_http;
    AppConfig m_config;
    Preferences &m_defaults;
    ProductAnalytics &m_analytics;
    State m_state;
    ProfilePreferences m_profilePreferences;
    ProfilePreferenceRecord m_preferenceRecord;
    std::shared_ptr<PreferenceSync> m_preferenceSync;
    std::optional<QUuid> m_preferenceSyncID;
    QString m_keychainAccount = BackendSessionTokens::keychainAccount;
    std::optional<BackendSessionTokens> m_tokens;
    std::shared_ptr<Outcome<RefreshResult>> m_inFlightRefresh;
    // Moves on whenever the session is replaced or forgotten, so that a
    // refresh begun for an earlier session keeps nothing of its answer.
    quint64 m_sessionGeneration = 0;
};

} // namespace Tessaline
