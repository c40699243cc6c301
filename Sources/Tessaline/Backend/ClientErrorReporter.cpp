#include "Tessaline/Backend/ClientErrorReporter.h"

#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Backend/BackendEndpoints.h"
#include "Tessaline/Backend/Connectivity.h"
#include "Tessaline/Core/Logging.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

TESSALINE_LOGGING_CATEGORY(lcErrorReporter, "ClientErrorReporter")

namespace Tessaline {

namespace ClientFailure {

Code code(const ClientError &error)
{
    if (const auto *transport = std::get_if<TransportError>(&error)) {
        if (transport->code >= TransportError::clientCertificateRequired
            && transport->code <= TransportError::secureConnectionFailed)
            return {QStringLiteral("tls"), transport->code};
        if (transport->code == TransportError::timedOut)
            return {QStringLiteral("timeout"), transport->code};
        return {QStringLiteral("network"), transport->code};
    }
    if (const auto *backend = std::get_if<BackendError>(&error)) {
        switch (backend->kind) {
        case BackendError::Kind::connectionFailed:
            return {QStringLiteral("network"), 0};
        case BackendError::Kind::timedOut:
            return {QStringLiteral("timeout"), 0};
        case BackendError::Kind::server:
        case BackendError::Kind::notSignedIn:
            return {QStringLiteral("service"), 0};
        }
    }
    return {QStringLiteral("unknown"), 0};
}

bool isOfflineCode(int platformCode)
{
    switch (platformCode) {
    case TransportError::notConnectedToInternet:
    case TransportError::networkConnectionLost:
    case TransportError::cannotFindHost:
    case TransportError::cannotConnectToHost:
    case TransportError::dnsLookupFailed:
    case TransportError::dataNotAllowed:
    case TransportError::internationalRoamingOff:
        return true;
    default:
        return false;
    }
}

bool isOffline(const Connectivity &connectivity, const std::optional<ClientError> &error)
{
    if (!connectivity.isOnline())
        return true;
    if (!error)
        return false;
    const auto *transport = std::get_if<TransportError>(&*error);
    return transport && isOfflineCode(transport->code);
}

} // namespace ClientFailure

ClientErrorReporter::ClientErrorReporter(HttpSession &http, AppConfig config, BundleInfo bundle, QObject *parent)
    : QObject(parent), m_http(http), m_config(std::move(config)), m_bundle(std::move(bundle))
{
}

ClientErrorReporter::~ClientErrorReporter() = default;

void ClientErrorReporter::report(AuthStore &auth, const QString &source, const std::optional<ClientError> &error)
{
    const auto owner = auth.state().account();
    if (!owner)
        return;
    if (m_queue.size() >= maximumQueued)
        return;
    const ClientFailure::Code failure = error ? ClientFailure::code(*error) : ClientFailure::Code{QStringLiteral("speech"), 0};
    const QJsonObject record{
        {QStringLiteral("diagnostic_id"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
        {QStringLiteral("source"), source},
        {QStringLiteral("code"), failure.code},
        {QStringLiteral("platform_code"), failure.platformCode},
        {QStringLiteral("app_version"), m_bundle.shortVersion},
        {QStringLiteral("app_build"), m_bundle.build},
    };
    m_queue.push_back({*owner, QJsonDocument(record).toJson(QJsonDocument::Compact)});
    qCInfo(lcErrorReporter) << "queued a report from" << source << "with code" << failure.code;
    if (!m_sending) {
        m_sending = true;
        sendLoop(QPointer<AuthStore>(&auth));
    }
}

QCoro::Task<void> ClientErrorReporter::sendLoop(QPointer<AuthStore> auth)
{
    const QPointer<ClientErrorReporter> self(this);
    Clock *clock = &m_http.clock();
    while (self && !self->m_queue.empty()) {
        const Queued report = std::move(self->m_queue.front());
        self->m_queue.pop_front();
        for (int attemptNumber = 0;; ++attemptNumber) {
            // A report only ever goes out under the account that made it.
            if (!auth || auth->state().account() != report.owner)
                break;
            const Attempt outcome = co_await self->attempt(auth, report.body);
            if (!self)
                co_return;
            if (outcome == Attempt::finished)
                break;
            if (attemptNumber + 1 >= maximumAttempts)
                break;
            co_await clock->sleep(retryDelay, self.data());
            if (!self)
                co_return;
        }
    }
    if (self)
        self->m_sending = false;
}

QCoro::Task<ClientErrorReporter::Attempt> ClientErrorReporter::attempt(QPointer<AuthStore> auth, QByteArray body)
{
    const QPointer<ClientErrorReporter> self(this);
    HttpSession *http = &m_http;
    const QUrl base = m_config.backendBaseURL();
    if (!auth)
        co_return Attempt::failed;
    const auto token = co_await auth->accessToken();
    if (!self || !token)
        co_return Attempt::failed;
    const auto response =
        co_await http->send(BackendEndpoints::request(base, BackendEndpoints::diagnostics, body, *token));
    if (!response)
        co_return Attempt::failed;
    const int status = response->status;
    if (status >= 200 && status <= 299)
        co_return Attempt::finished;
    // Refused for good: no retry.
    if (status >= 400 && status <= 499 && status != 429)
        co_return Attempt::finished;
    co_return Attempt::failed;
}

} // namespace Tessaline
