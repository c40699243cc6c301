// The parts of ProductAnalytics that reach into the account session and the
// backend's configuration. They are compiled with the account store
// (TessalineBackend), which sits above analytics: the account session and
// the integrations report product events themselves.
#include "Tessaline/Analytics/ProductAnalytics.h"

#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Backend/BackendEndpoints.h"
#include "Tessaline/Turn/AppConfig.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace Tessaline {

namespace {

QCoro::Task<std::optional<QString>> bearerToken(QPointer<AuthStore> store)
{
    if (!store)
        co_return std::nullopt;
    const auto token = co_await store->accessToken();
    if (!token)
        co_return std::nullopt;
    co_return *token;
}

QByteArray preferenceBody(bool enabled)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("enabled"), enabled}}).toJson(QJsonDocument::Compact);
}

} // namespace

void ProductAnalytics::bind(AuthStore &auth)
{
    const QPointer<AuthStore> store(&auth);
    disconnect(m_authObserver);
    m_authObserver = connect(&auth, &AuthStore::stateChanged, this, [this, store] {
        if (store && m_auth == store && store->state().kind == AuthStore::State::Case::signedOut)
            signOut();
    });
    bindAccount(auth, [store] { return bearerToken(store); });
}

ProductAnalytics::BackendRequests ProductAnalytics::backendRequests(const AppConfig &config)
{
    return {
        .configuration = [config] {
            return BackendEndpoints::request(config.backendBaseURL(), BackendEndpoints::analyticsConfig);
        },
        .preference = [config](const QString &accessToken, bool enabled) {
            return BackendEndpoints::request(config.backendBaseURL(), BackendEndpoints::analyticsPreferences,
                                             preferenceBody(enabled), accessToken);
        },
    };
}

} // namespace Tessaline
