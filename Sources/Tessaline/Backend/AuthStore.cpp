#include "Tessaline/Backend/AuthStore.h"

#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/Integrations/GoogleConnection.h"
#include "Tessaline/Features/Integrations/KeychainStore.h"
#include "Tessaline/Features/Integrations/OAuthSession.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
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

QJsonObject exchangeBody(const QString &idToken)
{
    return QJsonObject{{QStringLiteral("id_token"), idToken}};
}

QJsonObject nameBody(const QString &firstName, const QString &lastName)
{
    return QJsonObject{{QStringLiteral("first_name"), firstName}, {QStringLiteral("last_name"), lastName}};
}

QByteArray deletionBody()
{
    return QJsonDocument(QJsonObject{{QStringLiteral("confirm"), true}}).toJson(QJsonDocument::Compact);
}

// "entry" of the sign-in events: a sign-in the user started, or one the
// application started itself.
AnalyticsProperties signInProperties(bool interactive)
{
    return AnalyticsProperties{
        {AnalyticsField::entry, AnalyticsValue::category(interactive ? QStringLiteral("interactive")
                                                                      : QStringLiteral("automatic"))}};
}

TransportError cancellation()
{
    return TransportError{TransportError::cancelled, QStringLiteral("The request was cancelled.")};
}

std::optional<QString> stringMember(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// A reply the backend accepted; else the transport's error, or the refusal
// with its status and body.
std::expected<HttpResponse, AuthStore::Failure> accepted(std::expected<HttpResponse, TransportError> response)
{
    if (!response)
        return std::unexpected(AuthStore::Failure(response.error()));
    if (!response->isSuccess())
        return std::unexpected(
            AuthStore::Failure(AuthStore::AuthError::http(response->status, QString::fromUtf8(response->body))));
    return std::move(*response);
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

QString AuthStore::describe(const DeletionFailure &failure)
{
    if (const auto *error = std::get_if<AuthError>(&failure))
        return error->description();
    if (const auto *error = std::get_if<TransportError>(&failure))
        return error->description;
    return std::get<AccountDeletionError>(failure).message;
}

std::optional<BackendProfile> BackendProfile::fromJson(const QJsonObject &object)
{
    const auto email = stringMember(object, QStringLiteral("email"));
    if (!email)
        return std::nullopt;
    BackendProfile profile;
    profile.email = *email;
    profile.firstName = stringMember(object, QStringLiteral("first_name"));
    profile.lastName = stringMember(object, QStringLiteral("last_name"));
    if (const auto occupation = stringMember(object, QStringLiteral("occupation")))
        profile.preferences.occupation = fromRawValue<ProfileOccupation>(*occupation);
    if (const auto service = stringMember(object, QStringLiteral("music_service")))
        profile.preferences.musicService = fromRawValue<PreferredMusicService>(*service);
    const QJsonValue sports = object.value(QStringLiteral("favorite_sports"));
    if (sports.isArray()) {
        QList<FavoriteSport> list;
        bool allText = true;
        for (const QJsonValue &item : sports.toArray()) {
            if (!item.isString()) {
                allText = false;
                break;
            }
            if (const auto sport = fromRawValue<FavoriteSport>(item.toString()))
                list.append(*sport);
        }
        if (allText)
            profile.preferences.favoriteSports = list;
    }
    return profile;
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

std::optional<QString> AuthStore::errorMessage(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue inner = document.object().value(QStringLiteral("error"));
    if (!inner.isObject())
        return std::nullopt;
    const auto message = stringMember(inner.toObject(), QStringLiteral("message"));
    if (!message || message->isEmpty() || characterCount(*message) >= 200)
        return std::nullopt;
    return message;
}

AuthStore::AuthStore(KeychainStore &keychain, HttpSession &http, AppConfig config, Preferences &defaults,
                     ProductAnalytics &analytics, QObject *parent)
    : QObject(parent), m_keychain(keychain), m_http(http), m_config(std::move(config)), m_defaults(defaults),
      m_analytics(analytics)
{
}

AuthStore::~AuthStore() = default;

void AuthStore::setState(State state)
{
    const auto previousAccount = m_state.account();
    const bool changed = m_state != state;
    m_state = std::move(state);
    // Every assignment is an occasion to compare accounts, also one that
    // changes nothing; observers hear of the change with the new account's
    // preferences already in place.
    accountMayHaveChanged(previousAccount);
    if (changed)
        Q_EMIT stateChanged();
}

void AuthStore::setProfilePreferences(const ProfilePreferences &preferences)
{
    if (m_profilePreferences == preferences)
        return;
    m_profilePreferences = preferences;
    Q_EMIT profilePreferencesChanged();
}

void AuthStore::accountMayHaveChanged(const std::optional<QString> &previousAccount)
{
    const auto account = m_state.account();
    if (account == previousAccount)
        return;
    if (const auto running = std::exchange(m_preferenceSync, nullptr))
        running->cancel();
    m_preferenceSyncID.reset();
    m_preferenceRecord = account ? ProfilePreferenceRecord::load(*account, m_defaults) : ProfilePreferenceRecord{};
    setProfilePreferences(m_preferenceRecord.values);
}

void AuthStore::PreferenceSync::cancel()
{
    cancelled = true;
    wakeUp.cancel();
    // The waiting task resumes from the event loop, not inside whatever
    // cancelled it.
    if (wake)
        QTimer::singleShot(0, [wake = wake] { wake->settle(true); });
}

QCoro::Task<void> AuthStore::restore()
{
    const QPointer<AuthStore> self(this);
    const auto stored = co_await m_keychain.load<BackendSessionTokens>(m_keychainAccount);
    if (!self)
        co_return;
    if (!stored) {
        // Not the same as no session: one may well be stored, and it stays
        // where it is. The user sees why they are not signed in.
        TESSALINE_LOG_ERROR(lcAuth, "the keychain could not be read, so no session was restored: %1",
                            stored.error().description());
        setState(State::failed(stored.error().description()));
        co_return;
    }
    if (!*stored) {
        qCInfo(lcAuth) << "no stored session";
        co_return;
    }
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
    // A copy: QCoro moves from an lvalue handed to co_return when its type is
    // not the task's own.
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

    // The refresh runs on its own, not inside this caller: every caller,
    // this one included, waits for its outcome, and a sign-out can settle
    // that outcome for all of them at once.
    auto outcome = std::make_shared<Outcome<RefreshResult>>();
    m_inFlightRefresh = outcome;
    [[maybe_unused]] auto running = performRefresh(outcome);
    co_return co_await outcome->wait();
}

QCoro::Task<void> AuthStore::performRefresh(std::shared_ptr<Outcome<RefreshResult>> outcome)
{
    const QPointer<AuthStore> self(this);
    KeychainStore *keychain = &m_keychain;
    const QString account = m_keychainAccount;
    // A sign-out (or a new sign-in) while the refresh is under way moves the
    // generation on: the answer is then for a session that is gone.
    const quint64 generation = m_sessionGeneration;
    const auto current = [&self, generation] { return self && self->m_sessionGeneration == generation; };

    RefreshResult result = std::unexpected(Failure(AuthError::notSignedIn()));
    if (m_tokens) {
        result = co_await post(BackendEndpoints::authRefresh, refreshBody(m_tokens->refreshToken));
        const auto *refused = result ? nullptr : std::get_if<AuthError>(&result.error());
        if (!current()) {
            qCInfo(lcAuth) << "a refresh answered after its session ended; the answer is dropped";
            result = std::unexpected(Failure(AuthError::notSignedIn()));
        } else if (refused && refused->kind == AuthError::Kind::http && refused->status == 401) {
            // Only the refresh endpoint's 401 ends the session.
            qCInfo(lcAuth) << "the backend ended the session";
            ++m_sessionGeneration;
            m_tokens.reset();
            [[maybe_unused]] const auto deleted = co_await keychain->remove(account);
            if (self)
                setState(State::signedOut());
            result = std::unexpected(Failure(AuthError::notSignedIn()));
        } else if (result) {
            // Written before it is used, so that the keychain never lags
            // behind a pair the backend has already rotated.
            if (const auto saved = co_await keychain->save(*result, account); !saved)
                TESSALINE_LOG_ERROR(lcAuth, "the refreshed session could not be stored; it is kept in memory");
            if (current()) {
                m_tokens = *result;
            } else {
                qCInfo(lcAuth) << "a refresh answered after its session ended; the answer is dropped";
                result = std::unexpected(Failure(AuthError::notSignedIn()));
            }
        }
    }
    if (self && self->m_inFlightRefresh == outcome)
        self->m_inFlightRefresh.reset();
    outcome->settle(result);
}

QCoro::Task<AuthStore::RefreshResult> AuthStore::post(BackendEndpoint endpoint, QJsonObject body)
{
    const QPointer<AuthStore> self(this);
    HttpSession *http = &m_http;
    HttpRequest request = BackendEndpoints::request(m_config.backendBaseURL(), endpoint,
                                                    QJsonDocument(body).toJson(QJsonDocument::Compact));
    const auto response = accepted(co_await http->send(std::move(request)));
    if (!response)
        co_return std::unexpected(response.error());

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

QCoro::Task<void> AuthStore::signIn(GoogleConnection *connection, bool interactive)
{
    if (m_state.kind == State::Case::signingIn)
        co_return;
    const QPointer<AuthStore> self(this);
    KeychainStore *keychain = &m_keychain;
    m_analytics.setLastInteraction(m_analytics.now());
    m_analytics.track(AnalyticsEvent::signInStarted, signInProperties(interactive));
    setState(State::signingIn());
    qCInfo(lcAuth) << "sign-in started" << (interactive ? "(interactive)" : "(automatic)");

    const auto signedIn = co_await performSignIn(connection, interactive);
    if (self && !signedIn) {
        // Whatever session there was before stays as it was.
        qCInfo(lcAuth) << "sign-in failed";
        m_analytics.track(AnalyticsEvent::signInFailed, signInProperties(interactive));
        setState(State::failed(signedIn.error()));
    }
    // The temporary Google sign-in is not kept, whatever the outcome.
    if (interactive)
        [[maybe_unused]] const auto removed = co_await keychain->remove(BackendSessionTokens::googleLoginAccount);
}

QCoro::Task<std::expected<void, QString>> AuthStore::performSignIn(GoogleConnection *connection, bool interactive)
{
    const QPointer<AuthStore> self(this);
    const QString gone = QStringLiteral("The sign-in was abandoned.");
    std::shared_ptr<OAuthSession> session;
    if (interactive) {
        const auto clientID = m_config.googleClientID();
        if (!clientID)
            co_return std::unexpected(AuthError::noGoogleIdentity().description());
        session = std::make_shared<OAuthSession>(
            OAuthProviderConfig::googleSignIn(*clientID, m_config.googleClientSecret(), googleEndpoints), m_keychain,
            m_http);
        if (openSignInPage)
            session->openURL = openSignInPage;
        const auto connected = co_await session->connect();
        if (!self)
            co_return std::unexpected(gone);
        if (!connected)
            co_return std::unexpected(OAuthSession::describe(connected.error()));
    } else {
        if (connection)
            session = connection->currentSession();
        if (!session)
            co_return std::unexpected(AuthError::noGoogleIdentity().description());
    }

    const auto idToken = co_await session->freshIDToken();
    if (!self)
        co_return std::unexpected(gone);
    if (!idToken)
        co_return std::unexpected(AuthError::needsGoogleReconnect().description());

    auto exchanged = co_await post(BackendEndpoints::authGoogle, exchangeBody(*idToken));
    if (!self)
        co_return std::unexpected(gone);
    if (!exchanged)
        co_return std::unexpected(describe(exchanged.error()));

    const std::optional<QString> label = co_await session->accountLabel();
    if (!self)
        co_return std::unexpected(gone);
    BackendSessionTokens tokens = std::move(*exchanged);
    tokens.email = label;

    const auto saved = co_await m_keychain.save(tokens, m_keychainAccount);
    if (!self)
        co_return std::unexpected(gone);
    if (!saved)
        co_return std::unexpected(saved.error().description());

    ++m_sessionGeneration;
    m_tokens = std::move(tokens);
    m_defaults.setBool(explicitlySignedOutKey, false);
    setState(State::signedIn(label));
    m_analytics.track(AnalyticsEvent::signInCompleted, signInProperties(interactive));
    qCInfo(lcAuth) << "signed in";
    co_return {};
}

QCoro::Task<void> AuthStore::signOut()
{
    const QPointer<AuthStore> self(this);
    KeychainStore *keychain = &m_keychain;
    const QString account = m_keychainAccount;
    m_analytics.signOut();
    m_defaults.setBool(explicitlySignedOutKey, true);
    // The session is forgotten before the first wait: a refresh that answers
    // meanwhile (or one asked for meanwhile) finds it gone and keeps nothing.
    ++m_sessionGeneration;
    m_tokens.reset();
    if (const auto running = std::exchange(m_inFlightRefresh, nullptr))
        running->settle(std::unexpected(Failure(AuthError::notSignedIn())));
    [[maybe_unused]] const auto removed = co_await keychain->remove(account);
    if (!self)
        co_return;
    setState(State::signedOut());
    qCInfo(lcAuth) << "signed out";
}

QCoro::Task<std::expected<BackendProfile, AuthStore::Failure>>
AuthStore::profileRequest(ProfileMethod method, std::optional<QJsonObject> body, std::optional<QString> expectedAccount)
{
    co_return co_await requestProfile(method, std::move(body), std::move(expectedAccount), nullptr);
}

QCoro::Task<std::expected<BackendProfile, AuthStore::Failure>> AuthStore::updateProfileName(QString firstName,
                                                                                             QString lastName)
{
    co_return co_await requestProfile(ProfileMethod::patch, nameBody(firstName, lastName), std::nullopt, nullptr);
}

QCoro::Task<std::expected<BackendProfile, AuthStore::Failure>>
AuthStore::requestProfile(ProfileMethod method, std::optional<QJsonObject> body, std::optional<QString> expectedAccount,
                          std::shared_ptr<PreferenceSync> task)
{
    const QPointer<AuthStore> self(this);
    HttpSession *http = &m_http;
    const auto token = co_await accessToken();
    if (!token)
        co_return std::unexpected(token.error());
    if (!self)
        co_return std::unexpected(Failure(cancellation()));
    if (expectedAccount && m_state.account() != expectedAccount)
        co_return std::unexpected(Failure(AuthError::notSignedIn()));
    if (task && task->cancelled)
        co_return std::unexpected(Failure(cancellation()));

    const BackendEndpoint &endpoint =
        method == ProfileMethod::get ? BackendEndpoints::profileRead : BackendEndpoints::profileUpdate;
    HttpRequest request = BackendEndpoints::request(
        m_config.backendBaseURL(), endpoint, body ? QJsonDocument(*body).toJson(QJsonDocument::Compact) : QByteArray(),
        *token);
    const auto response = accepted(co_await http->send(std::move(request)));
    if (!response)
        co_return std::unexpected(response.error());

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(response->body, &error);
    const auto profile = error.error == QJsonParseError::NoError && document.isObject()
                             ? BackendProfile::fromJson(document.object())
                             : std::nullopt;
    if (!profile)
        co_return std::unexpected(Failure(AuthError::badResponse(QStringLiteral("missing profile"))));
    if (const QJsonValue user = document.object().value(QStringLiteral("id")); self && user.isString()) {
        // The profile names the analytics user, and the analytics choice is
        // sent with this store's tokens from now on.
        m_analytics.identify(user.toString());
        m_analytics.bind(*this);
    }
    co_return *profile;
}

QCoro::Task<std::expected<void, AuthStore::DeletionFailure>> AuthStore::deleteAccount()
{
    const QPointer<AuthStore> self(this);
    HttpSession *http = &m_http;
    const auto token = co_await accessToken();
    if (!token) {
        if (const auto *error = std::get_if<AuthError>(&token.error()))
            co_return std::unexpected(DeletionFailure(*error));
        co_return std::unexpected(DeletionFailure(std::get<TransportError>(token.error())));
    }
    if (!self)
        co_return std::unexpected(DeletionFailure(cancellation()));

    HttpRequest request =
        BackendEndpoints::request(m_config.backendBaseURL(), BackendEndpoints::accountDeletion, deletionBody(), *token);
    const auto response = co_await http->send(std::move(request));
    if (!response)
        co_return std::unexpected(DeletionFailure(response.error()));
    if (!response->isSuccess()) {
        qCInfo(lcAuth) << "the account deletion was refused with status" << response->status;
        co_return std::unexpected(DeletionFailure(AccountDeletionError{
            errorMessage(response->body).value_or(QStringLiteral("Couldn't delete your account. Try again."))}));
    }
    qCInfo(lcAuth) << "account deleted";
    if (self)
        co_await signOut();
    co_return {};
}

namespace {

// A single choice: tapping the one shown clears it, any other takes its place.
template<typename Choice>
void toggleSingle(std::optional<Choice> &value, const std::optional<Choice> &shown, Choice tapped)
{
    if (shown == tapped)
        value.reset();
    else
        value = tapped;
}

} // namespace

void AuthStore::toggleOccupation(ProfileOccupation occupation)
{
    toggleSingle(m_preferenceRecord.values.occupation, m_profilePreferences.occupation, occupation);
    savePreference(ProfilePreferences::Key::occupation);
}

void AuthStore::toggleMusicService(PreferredMusicService service)
{
    toggleSingle(m_preferenceRecord.values.musicService, m_profilePreferences.musicService, service);
    savePreference(ProfilePreferences::Key::musicService);
}

void AuthStore::toggleFavoriteSport(FavoriteSport sport)
{
    auto &values = m_preferenceRecord.values;
    const QList<FavoriteSport> current = values.favoriteSports.value_or(QList<FavoriteSport>{});
    const bool chosen = current.contains(sport);
    // Declaration order, whatever the order of the taps.
    QList<FavoriteSport> sports;
    for (const auto &[each, raw] : ProfileChoices<FavoriteSport>::cases) {
        Q_UNUSED(raw);
        if (each == sport ? !chosen : current.contains(each))
            sports.append(each);
    }
    values.favoriteSports = sports;
    savePreference(ProfilePreferences::Key::favoriteSports);
}

void AuthStore::savePreference(ProfilePreferences::Key key)
{
    const auto account = m_state.account();
    if (!account)
        return;
    m_preferenceRecord.dirty.insert(key);
    m_preferenceRecord.save(*account, m_defaults);
    setProfilePreferences(m_preferenceRecord.values);
    [[maybe_unused]] auto sync = synchronizePreferences();
}

QCoro::Task<void> AuthStore::synchronizePreferences()
{
    if (const auto running = m_preferenceSync) {
        co_await running->finished.wait();
        co_return;
    }
    const auto account = m_state.account();
    if (!account)
        co_return;
    auto task = std::make_shared<PreferenceSync>();
    task->id = QUuid::createUuid();
    m_preferenceSync = task;
    m_preferenceSyncID = task->id;
    [[maybe_unused]] auto running = runPreferenceSync(*account, task);
    co_await task->finished.wait();
}

QCoro::Task<void> AuthStore::runPreferenceSync(QString account, std::shared_ptr<PreferenceSync> task)
{
    const QPointer<AuthStore> self(this);
    co_await attemptPreferenceSync(account, task);
    // A newer synchronisation's fields are its own.
    if (self && self->m_preferenceSyncID == task->id) {
        self->m_preferenceSync.reset();
        self->m_preferenceSyncID.reset();
    }
    task->finished.settle(true);
}

QCoro::Task<void> AuthStore::attemptPreferenceSync(QString account, std::shared_ptr<PreferenceSync> task)
{
    const QPointer<AuthStore> self(this);
    Clock *clock = &m_http.clock();
    // A reply is only taken while the task runs on and the account is the
    // one it was started for.
    const auto stillOurs = [&self, &task, &account] {
        return self && !task->cancelled && self->m_state.account() == account;
    };
    for (int attempt = 1;; ++attempt) {
        bool failed = false;
        const auto read = co_await requestProfile(ProfileMethod::get, std::nullopt, account, task);
        if (!stillOurs())
            co_return;
        if (!read) {
            failed = true;
        } else {
            m_preferenceRecord.merge(read->preferences);
            setProfilePreferences(m_preferenceRecord.values);
            m_preferenceRecord.save(account, m_defaults);
            while (!m_preferenceRecord.dirty.empty()) {
                const ProfilePreferenceRecord sent = m_preferenceRecord;
                const auto written = co_await requestProfile(ProfileMethod::patch, sent.patch(), account, task);
                if (!stillOurs())
                    co_return;
                if (!written) {
                    failed = true;
                    break;
                }
                // The reply's preferences are not merged: a change made
                // meanwhile would lose against them.
                m_preferenceRecord.acknowledge(sent);
                m_preferenceRecord.save(account, m_defaults);
            }
        }
        if (!failed || attempt == preferenceSyncAttempts)
            co_return;
        qCInfo(lcAuth) << "preference synchronisation failed; trying again in" << toSeconds(preferenceRetryDelay) << "s";
        auto wake = std::make_shared<Outcome<bool>>();
        task->wake = wake;
        task->wakeUp = clock->schedule(preferenceRetryDelay, [wake] { wake->settle(true); });
        // The store going away ends the wait as well, from the event loop,
        // where the wait then finds the store gone.
        const auto storeGone = QObject::connect(
            this, &QObject::destroyed, QCoreApplication::instance(), [wake] { wake->settle(false); }, Qt::QueuedConnection);
        co_await wake->wait();
        QObject::disconnect(storeGone);
        if (!stillOurs())
            co_return;
    }
}

} // namespace Tessaline
