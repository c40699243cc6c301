// Connecting and removing accounts, the local calendar's choice and the
// Google read proxy of the managed connections.
#include "Tessaline/Backend/ManagedIntegrations.h"

#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Backend/BackendEndpoints.h"
#include "Tessaline/Backend/ManagedIntegrationsSupport.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/Calendar/AppleCalendarPreference.h"
#include "Tessaline/Features/Calendar/CalendarEventTiming.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QUrlQuery>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace Tessaline {

using namespace ManagedIntegrationsSupport;

// Connections.

bool ManagedIntegrations::isSafeConnectURL(const QString &text, const QString &connectHost)
{
    // Read from the text itself: QUrl writes scheme and host in lower case.
    const QString scheme = QStringLiteral("https://");
    const QUrl url(text, QUrl::StrictMode);
    if (connectHost.isEmpty() || !url.isValid() || url.isRelative() || !text.startsWith(scheme))
        return false;
    const QString rest = text.mid(scheme.size());
    qsizetype end = rest.size();
    for (const QChar delimiter : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')})
        if (const qsizetype at = rest.indexOf(delimiter); at >= 0)
            end = std::min(end, at);
    // A user or password ("@"), another port or another host all differ.
    const QString authority = rest.left(end);
    return authority == connectHost || authority == connectHost + QStringLiteral(":443");
}

bool ManagedIntegrations::isSafeConnectURL(const QString &text) const
{
    return m_auth && isSafeConnectURL(text, m_auth->config().connectPageHost());
}

QCoro::Task<std::expected<ManagedIntegrations::Link, ManagedIntegrations::Error>>
ManagedIntegrations::connect(QString toolkit, CancellationHandle cancel)
{
    const QPointer<ManagedIntegrations> self(this);
    const auto link = decodedReply<Link>(
        co_await requestFor(QStringLiteral("connections/"), QStringList(toolkit), {}, "POST", QByteArrayLiteral("{}")));
    if (!link)
        co_return std::unexpected(link.error());
    if (!self || cancel.isCancelled())
        co_return std::unexpected(Error{Error::Kind::transport, TransportError::cancelled, {}});
    const QString refused = QStringLiteral("Couldn't open the secure connection page.");
    if (!isSafeConnectURL(link->authorizeURL)) {
        TESSALINE_LOG_ERROR(lcManaged, "a connect link for %1 was not opened: it is not the platform's page", toolkit);
        co_return std::unexpected(failure(refused));
    }
    const QUrl page(link->authorizeURL, QUrl::StrictMode);
    if (!openURL || !openURL(page))
        co_return std::unexpected(failure(refused));
    co_return *link;
}

QCoro::Task<std::expected<ManagedIntegrations::Account, ManagedIntegrations::Error>>
ManagedIntegrations::waitForConnection(QString attemptID, CancellationHandle cancel)
{
    const QPointer<ManagedIntegrations> self(this);
    const Error cancelled{Error::Kind::transport, TransportError::cancelled, {}};
    for (int polls = 0;; ++polls) {
        if (!self || cancel.isCancelled())
            co_return std::unexpected(cancelled);
        const auto attempt =
            decodedReply<Attempt>(co_await requestFor(QStringLiteral("attempts/"), QStringList(attemptID), {}, "GET", {}));
        if (!attempt)
            co_return std::unexpected(attempt.error());
        if (attempt->state == QLatin1String("connected") && attempt->account.isActive())
            co_return attempt->account;
        static const QSet<QString> endedStates{QStringLiteral("failed"), QStringLiteral("cancelled"),
                                               QStringLiteral("expired")};
        static const QSet<QString> endedStatuses{QStringLiteral("FAILED"), QStringLiteral("EXPIRED"),
                                                 QStringLiteral("REVOKED")};
        if (endedStates.contains(attempt->state) || endedStatuses.contains(attempt->account.status))
            co_return std::unexpected(failure(QStringLiteral("Connection wasn't completed. Try again.")));
        Clock *waitClock = self ? self->clock() : nullptr;
        if (!waitClock)
            co_return std::unexpected(cancelled);
        co_await waitClock->sleep(pollInterval);
        if (!self || cancel.isCancelled())
            co_return std::unexpected(cancelled);
        if (polls == pollLimit - 1)
            co_return std::unexpected(
                failure(QStringLiteral("Connection timed out. You can continue from Connections in Settings.")));
    }
}

QCoro::Task<std::expected<void, ManagedIntegrations::Error>> ManagedIntegrations::removeAccounts(QString toolkit,
                                                                                                 QList<Account> accounts)
{
    for (const Account &account : accounts) {
        const auto removed = co_await requestFor(QStringLiteral("connections/"), QStringList(toolkit) << account.id, {}, "DELETE", {});
        if (!removed)
            co_return std::unexpected(removed.error());
        const QJsonObject flags = removed->toObject();
        if (!removed->isObject() || std::ranges::any_of(flags, [](const QJsonValue &v) { return !v.isBool(); }))
            co_return std::unexpected(decodingError(QStringLiteral("the removal")));
    }
    co_return {};
}

QCoro::Task<void> ManagedIntegrations::connectAndWait(QString toolkit)
{
    if (m_connecting.contains(toolkit))
        co_return;
    const QPointer<ManagedIntegrations> self(this);
    setConnecting(toolkit, true);
    if (!m_accounts.contains(toolkit)) {
        co_await refresh();
        if (!self)
            co_return;
    }
    if (selectedAccount(toolkit)) {
        setConnecting(toolkit, false);
        co_return;
    }
    auto fail = [this, &toolkit](const Error &error) {
        setError(error.message);
        setConnecting(toolkit, false);
    };
    const auto removed = co_await removeAccounts(toolkit, m_accounts.value(toolkit));
    if (!self)
        co_return;
    if (!removed) {
        fail(removed.error());
        co_return;
    }
    const auto link = co_await connect(toolkit);
    if (!self)
        co_return;
    if (!link) {
        fail(link.error());
        co_return;
    }
    const auto account = co_await waitForConnection(link->id);
    if (!self)
        co_return;
    if (!account) {
        fail(account.error());
        co_return;
    }
    remember(toolkit, account->id);
    if (toolkit == googleCalendarToolkit && m_auth)
        m_auth->defaults().setBool(AppleCalendarPreference::enabledKey, false);
    co_await refresh();
    if (self)
        setConnecting(toolkit, false);
}

QCoro::Task<void> ManagedIntegrations::turnOff(QString toolkit)
{
    if (m_connecting.contains(toolkit))
        co_return;
    const QPointer<ManagedIntegrations> self(this);
    setConnecting(toolkit, true);
    const auto removed = co_await removeAccounts(toolkit, m_accounts.value(toolkit));
    if (!self)
        co_return;
    if (!removed) {
        setError(removed.error().message);
    } else {
        remember(toolkit, std::nullopt);
    }
    co_await refresh();
    if (self)
        setConnecting(toolkit, false);
}

QCoro::Task<void> ManagedIntegrations::chooseAppleCalendar()
{
    const QPointer<ManagedIntegrations> self(this);
    if (!m_accounts.value(googleCalendarToolkit).isEmpty()) {
        co_await turnOff(googleCalendarToolkit);
        if (!self)
            co_return;
    }
    if (m_auth)
        m_auth->defaults().setBool(AppleCalendarPreference::enabledKey, true);
}

// The Google read proxy.

GoogleAPI ManagedIntegrations::googleAPI(const QString &toolkit, const QString &accountID, const QString &feature)
{
    GoogleAPI api;
    api.baseURL = m_auth ? m_auth->config().googleAPIBaseURL() : QUrl(QStringLiteral("https://") + AppConfig::builtInGoogleAPIHost());
    const QPointer<ManagedIntegrations> store(this);
    api.send = [store, toolkit, accountID, feature](HttpRequest request)
        -> QCoro::Task<std::expected<QByteArray, GoogleAPI::Failure>> {
        return proxiedRead(store, std::move(request), toolkit, accountID, feature);
    };
    return api;
}

QCoro::Task<std::expected<QByteArray, GoogleAPI::Failure>>
ManagedIntegrations::proxiedRead(QPointer<ManagedIntegrations> store, HttpRequest request, QString toolkit,
                                 QString accountID, QString feature)
{
    if (!store)
        co_return std::unexpected(GoogleAPI::Failure{QStringLiteral("The request was cancelled."), true});
    co_return co_await store->googleRead(std::move(request), toolkit, accountID, feature);
}

QCoro::Task<std::expected<QByteArray, GoogleAPI::Failure>>
ManagedIntegrations::googleRead(HttpRequest prepared, QString toolkit, QString accountID, QString feature)
{
    const QString refused = QStringLiteral("Only Google reads are supported here.");
    const QString host = m_auth ? m_auth->config().googleAPIHost() : AppConfig::builtInGoogleAPIHost();
    const QUrl &url = prepared.url;
    if ((!prepared.method.isEmpty() && prepared.method != "GET") || !url.isValid() || url.scheme() != QLatin1String("https")
        || url.host(QUrl::FullyEncoded) != host)
        co_return std::unexpected(GoogleAPI::Failure{refused});
    QJsonObject query;
    for (const auto &[name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
        query.insert(name, value);
    const QString path = url.path(QUrl::FullyEncoded);
    const QJsonObject body{{QStringLiteral("toolkit"), toolkit},
                           {QStringLiteral("account_id"), accountID},
                           {QStringLiteral("feature"), feature},
                           {QStringLiteral("path"), path.isEmpty() ? QString() : path.mid(1)},
                           {QStringLiteral("query"), query}};
    const auto reply = co_await request(QStringLiteral("google-read"), "POST", QJsonDocument(body).toJson(QJsonDocument::Compact),
                                        prepared.cancellation);
    if (!reply) {
        if (reply.error().kind == Error::Kind::integration && reply.error().code == 404)
            co_return std::unexpected(GoogleAPI::Failure{OAuthSession::AuthError::http(404, QStringLiteral("History expired"))});
        const int status = reply.error().kind == Error::Kind::integration && reply.error().code >= 400
                               && reply.error().code <= 599 ? reply.error().code : 0;
        co_return std::unexpected(GoogleAPI::Failure{reply.error().message, reply.error().isCancellation(), status});
    }
    const auto bytes = ManagedValue::fromJson(*reply).compactJSON();
    co_return bytes.value_or(QByteArrayLiteral("null"));
}

} // namespace Tessaline
