#include "Tessaline/Backend/SetupStatusReporter.h"

#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Backend/BackendEndpoints.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Core/Preferences.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

TESSALINE_LOGGING_CATEGORY(lcSetupStatus, "SetupStatus")

namespace Tessaline {

SetupStatusReporter::SetupStatusReporter(HttpSession &http, Preferences &defaults, BundleInfo bundle, QObject *parent)
    : QObject(parent), m_http(http), m_defaults(defaults), m_config(defaults), m_bundle(std::move(bundle))
{
}

SetupStatusReporter::~SetupStatusReporter() = default;

QString SetupStatusReporter::installationID()
{
    QUuid id;
    if (const auto stored = m_defaults.stringValue(installationIDKey); stored && stored->size() == 36)
        id = QUuid::fromString(*stored);
    if (id.isNull())
        id = QUuid::createUuid();
    const QString canonical = id.toString(QUuid::WithoutBraces).toUpper();
    m_defaults.setString(installationIDKey, canonical);
    return canonical;
}

void SetupStatusReporter::report(AuthStore &auth, bool completed, const AccessStates &access)
{
    const auto account = auth.state().account();
    if (!account)
        return;
    if (account != m_account) {
        m_account = account;
        m_queued.reset();
        m_sent.reset();
        m_retryAfter = Duration::min();
    }

    QJsonObject permissions;
    for (auto it = access.cbegin(); it != access.cend(); ++it)
        permissions.insert(rawValue(it.key()), caseName(it.value()));
    // QJsonObject keeps its keys sorted, so equal states encode equally.
    const QJsonObject body{
        {QStringLiteral("installation_id"), installationID()},
        {QStringLiteral("completed"), completed},
        {QStringLiteral("permissions"), permissions},
        {QStringLiteral("app_version"), m_bundle.shortVersion},
        {QStringLiteral("app_build"), m_bundle.build},
    };
    const QByteArray encoded = QJsonDocument(body).toJson(QJsonDocument::Compact);

    if (encoded == m_sent || encoded == m_queued)
        return;
    if (m_http.clock().continuousNow() < m_retryAfter)
        return; // dropped, not kept for later

    // A newer report replaces the one still waiting out its debounce.
    const quint64 generation = ++m_generation;
    m_queued = encoded;
    send(QPointer<AuthStore>(&auth), *account, encoded, generation);
}

QCoro::Task<void> SetupStatusReporter::send(QPointer<AuthStore> auth, QString account, QByteArray report,
                                            quint64 generation)
{
    const QPointer<SetupStatusReporter> self(this);
    HttpSession *http = &m_http;
    Clock *clock = &m_http.clock();
    auto cancelled = [&] { return !self || self->m_generation != generation; };
    auto clearQueued = [&] {
        if (self && self->m_queued == report)
            self->m_queued.reset();
    };
    auto startBackOff = [&] {
        if (!cancelled())
            self->m_retryAfter = clock->continuousNow() + backOff;
    };
    auto sameAccount = [&] { return auth && auth->state().account() == account; };

    co_await clock->sleep(debounce, self.data());
    if (cancelled()) {
        clearQueued();
        co_return;
    }

    std::expected<QString, AuthStore::Failure> token = std::unexpected(AuthStore::Failure(AuthStore::AuthError::notSignedIn()));
    if (auth)
        token = co_await auth->accessToken();
    if (!token) {
        startBackOff();
        clearQueued();
        co_return;
    }
    if (!self || !sameAccount())
        co_return;

    const QUrl base = self->m_config.backendBaseURL();
    const auto response = co_await http->send(BackendEndpoints::request(base, BackendEndpoints::setupStatus, report, *token));
    if (!response) {
        startBackOff();
        clearQueued();
        co_return;
    }
    if (cancelled() || !sameAccount())
        co_return;
    if (response->status == 200) {
        self->m_sent = report;
        qCInfo(lcSetupStatus) << "setup status accepted";
    } else {
        self->m_retryAfter = clock->continuousNow() + backOff;
        qCInfo(lcSetupStatus) << "setup status refused with" << response->status;
    }
    clearQueued();
}

} // namespace Tessaline
