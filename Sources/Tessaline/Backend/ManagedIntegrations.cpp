// The managed integrations' store: its requests under the account
// session, the catalogue and accounts it loads, and the account chosen for
// each toolkit.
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

TESSALINE_LOGGING_CATEGORY(lcManaged, "ManagedIntegrations")

namespace Tessaline {

using namespace ManagedIntegrationsSupport;

const QSet<QString> &ManagedIntegrations::retiredToolkits()
{
    static const QSet<QString> retired{QStringLiteral("hubspot"), QStringLiteral("salesforce"),
                                       QStringLiteral("airtable"), QStringLiteral("whatsapp"),
                                       QStringLiteral("shopify")};
    return retired;
}

ManagedIntegrations::ManagedIntegrations(AuthStore &auth, QObject *parent)
    : QObject(parent), openURL([](const QUrl &url) { return QDesktopServices::openUrl(url); }), m_auth(&auth)
{
}

Clock *ManagedIntegrations::clock() const
{
    return m_auth ? &m_auth->http().clock() : nullptr;
}

std::optional<QString> ManagedIntegrations::pathSegment(const QString &id)
{
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        return std::nullopt;
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QCoro::Task<std::expected<QJsonValue, ManagedIntegrations::Error>>
ManagedIntegrations::requestFor(QString prefix, QStringList ids, QString suffix, QByteArray method, QByteArray body)
{
    QStringList segments;
    for (const QString &id : ids) {
        const auto segment = pathSegment(id);
        if (!segment) {
            TESSALINE_LOG_ERROR(lcManaged, "an id that is no path segment was refused before %1", prefix);
            co_return std::unexpected(failure(refusedText()));
        }
        segments << *segment;
    }
    co_return co_await request(prefix + segments.join(QLatin1Char('/')) + suffix, method, body);
}

ManagedIntegrations::~ManagedIntegrations()
{
    // Callers waiting for a refresh of this store are let go.
    if (m_runningRefresh)
        m_runningRefresh->settle(false);
}

QSet<QString> ManagedIntegrations::suggestionToolkits() const
{
    QSet<QString> toolkits;
    if (!m_available)
        return toolkits;
    for (const Integration &integration : m_integrations) {
        if (!integration.enabled)
            continue;
        const QList<Account> accounts = m_accounts.value(integration.id);
        if (std::ranges::any_of(accounts, &Account::isActive))
            toolkits.insert(integration.id);
    }
    return toolkits;
}

ManagedIntegrations::Error ManagedIntegrations::failure(const QString &message)
{
    return Error{Error::Kind::integration, 1, message};
}

QString ManagedIntegrations::identity() const
{
    if (!m_auth)
        return QStringLiteral("not signed in");
    const AuthStore::State &state = m_auth->state();
    switch (state.kind) {
    case AuthStore::State::Case::signedIn: return state.email ? *state.email : QStringLiteral("signed in");
    case AuthStore::State::Case::failed: return state.message;
    case AuthStore::State::Case::signedOut: return QStringLiteral("not signed in");
    case AuthStore::State::Case::signingIn: return QStringLiteral("signing in…");
    }
    return {};
}

QString ManagedIntegrations::selectionKey() const
{
    const QByteArray digest = QCryptographicHash::hash(identity().toUtf8(), QCryptographicHash::Sha256);
    return selectionKeyPrefix + QString::fromLatin1(digest.toHex());
}

ManagedIntegrations::Selections ManagedIntegrations::storedSelections() const
{
    if (!m_auth)
        return {};
    const QJsonValue stored = m_auth->defaults().value(selectionKey());
    if (!stored.isObject())
        return {};
    Selections selections;
    const QJsonObject object = stored.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // A dictionary of another shape counts as none at all.
        if (!it.value().isString())
            return {};
        selections.insert(it.key(), it.value().toString());
    }
    return selections;
}

std::optional<ManagedIntegrations::Account> ManagedIntegrations::selectedAccount(const QString &toolkit) const
{
    QList<Account> active;
    for (const Account &account : m_accounts.value(toolkit))
        if (account.isActive())
            active << account;
    if (const auto remembered = m_selections.constFind(toolkit); remembered != m_selections.cend()) {
        const auto it = std::ranges::find(active, *remembered, &Account::id);
        if (it != active.end())
            return *it;
    }
    if (active.isEmpty())
        return std::nullopt;
    return active.first();
}

QCoro::Task<std::expected<QJsonValue, ManagedIntegrations::Error>> ManagedIntegrations::request(QString path,
                                                                                                 QByteArray method,
                                                                                                 QByteArray body,
                                                                                                 CancellationHandle cancel)
{
    const QPointer<ManagedIntegrations> self(this);
    const QPointer<AuthStore> auth = m_auth;
    if (!auth)
        co_return std::unexpected(fromSession(AuthStore::Failure(AuthStore::AuthError::notSignedIn())));
    const auto token = co_await auth->accessToken();
    if (!token)
        co_return std::unexpected(fromSession(token.error()));
    if (!self || !auth)
        co_return std::unexpected(Error{Error::Kind::transport, TransportError::cancelled, {}});
    const BackendEndpoint endpoint{BackendEndpoints::managedIntegrationsPrefix + path, method,
                                   BackendEndpoint::Token::bearer, BackendEndpoints::managedIntegrationsTimeout};
    HttpRequest request = BackendEndpoints::request(auth->config().backendBaseURL(), endpoint, body, *token);
    // These paths take the JSON type on every request, bodiless ones too.
    if (body.isEmpty())
        request.headers.emplaceBack("Content-Type", "application/json");
    request.cancellation = cancel;

    const auto response = co_await auth->http().send(std::move(request));
    if (!response)
        co_return std::unexpected(Error{Error::Kind::transport, response.error().code, response.error().description});
    if (response->status == 0)
        co_return std::unexpected(failure(unreachableText()));

    QByteArray payload = response->body;
    if (!response->isSuccess()) {
        if (response->status == 404 && path == QLatin1String("catalog")) {
            payload = QByteArrayLiteral(R"({"available":false,"integrations":[]})");
        } else {
            const QJsonDocument refusal = QJsonDocument::fromJson(response->body);
            const QJsonValue detail = refusal.object().value(QStringLiteral("detail"));
            co_return std::unexpected(Error{Error::Kind::integration, response->status,
                                            refusal.isObject() && detail.isString() ? detail.toString() : refusedText()});
        }
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        co_return std::unexpected(decodingError(QStringLiteral("the body")));
    co_return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

QCoro::Task<std::expected<ManagedIntegrations::AccountsByToolkit, ManagedIntegrations::Error>>
ManagedIntegrations::loadAccounts()
{
    const QPointer<ManagedIntegrations> self(this);
    QStringList enabled;
    for (const Integration &integration : m_integrations)
        if (integration.enabled && !enabled.contains(integration.id))
            enabled << integration.id;

    const auto all = co_await request(QStringLiteral("connections"), "GET", {});
    if (all) {
        auto decoded = decodedReply(all, decodeAllAccounts);
        if (!decoded)
            co_return std::unexpected(decoded.error());
        AccountsByToolkit result = std::move(*decoded);
        for (auto it = result.begin(); it != result.end();)
            it = enabled.contains(it.key()) ? std::next(it) : result.erase(it);
        co_return result;
    }
    const Error &error = all.error();
    if (error.kind != Error::Kind::integration || (error.code != 404 && error.code != 405))
        co_return std::unexpected(error);

    // A backend without the listing of every toolkit at once.
    std::ranges::sort(enabled);
    AccountsByToolkit result;
    for (const QString &toolkit : enabled) {
        if (!self)
            co_return std::unexpected(Error{Error::Kind::transport, TransportError::cancelled, {}});
        const auto decoded = decodedReply(
            co_await requestFor(QStringLiteral("connections/"), QStringList(toolkit), {}, "GET", {}), decodeAccounts);
        if (!decoded)
            co_return std::unexpected(decoded.error());
        result.insert(toolkit, *decoded);
    }
    co_return result;
}

QCoro::Task<void> ManagedIntegrations::refresh()
{
    if (const std::shared_ptr<Outcome<bool>> running = m_runningRefresh) {
        // One refresh at a time: a second caller returns when it ends and
        // loads nothing itself.
        co_await running->wait();
        co_return;
    }
    const QPointer<ManagedIntegrations> self(this);
    auto done = std::make_shared<Outcome<bool>>();
    m_runningRefresh = done;
    Q_EMIT refreshingChanged();
    co_await load();
    if (self) {
        m_runningRefresh.reset();
        Q_EMIT refreshingChanged();
    }
    done->settle(true);
}

QCoro::Task<void> ManagedIntegrations::load()
{
    const QPointer<ManagedIntegrations> self(this);
    const quint64 noted = m_generation;
    auto fail = [&](const Error &error) {
        if (error.isCancellation())
            qCInfo(lcManaged) << "a refresh was cancelled";
        else
            setError(error.message);
    };

    const auto catalogReply = co_await request(QStringLiteral("catalog"), "GET", {});
    if (!self)
        co_return;
    if (!catalogReply) {
        fail(catalogReply.error());
        co_return;
    }
    const auto catalog = decodeCatalog(*catalogReply);
    if (!catalog) {
        fail(decodingError(catalog.error()));
        co_return;
    }
    if (m_generation != noted)
        co_return;
    setAvailable(catalog->first);
    QList<Integration> shown;
    for (const Integration &integration : catalog->second)
        if (!retiredToolkits().contains(integration.id) && integration.category != businessAppsCategory)
            shown << integration;
    setIntegrations(shown);
    if (!m_available) {
        setAccounts({});
        setPending({});
        setError(std::nullopt);
        co_return;
    }

    const auto accounts = co_await loadAccounts();
    if (!self)
        co_return;
    if (!accounts) {
        fail(accounts.error());
        co_return;
    }
    const auto operations = co_await request(QStringLiteral("operations"), "GET", {});
    if (!self)
        co_return;
    if (!operations) {
        fail(operations.error());
        co_return;
    }
    const QJsonValue listed = operations->toObject().value(QStringLiteral("operations"));
    if (!operations->isObject() || !listed.isArray()) {
        fail(decodingError(QStringLiteral("operations")));
        co_return;
    }
    const auto pendingList = listOf<Pending>(listed.toArray());
    if (!pendingList) {
        fail(decodingError(pendingList.error()));
        co_return;
    }
    if (m_generation != noted)
        co_return;
    setAccounts(*accounts);
    setSelections(storedSelections());
    QList<Pending> shownPending;
    for (const Pending &entry : *pendingList)
        if (std::ranges::any_of(m_integrations, [&](const Integration &i) { return i.id == entry.toolkit; }))
            shownPending << entry;
    setPending(shownPending);
    setError(std::nullopt);
    // An active Google Calendar connection switches the local calendar off.
    if (m_auth && selectedAccount(googleCalendarToolkit) && AppleCalendarPreference::isOn(m_auth->defaults()))
        m_auth->defaults().setBool(AppleCalendarPreference::enabledKey, false);
    qCInfo(lcManaged) << "refreshed:" << m_integrations.size() << "integrations," << m_accounts.size()
                      << "toolkits with accounts";
}

void ManagedIntegrations::reset()
{
    ++m_generation;
    setAvailable(false);
    setIntegrations({});
    setAccounts({});
    setPending({});
    setSelections({});
    setError(std::nullopt);
}

void ManagedIntegrations::setAvailable(bool available)
{
    if (m_available == available)
        return;
    m_available = available;
    Q_EMIT availableChanged();
}

void ManagedIntegrations::setIntegrations(const QList<Integration> &integrations)
{
    if (m_integrations == integrations)
        return;
    m_integrations = integrations;
    Q_EMIT integrationsChanged();
}

void ManagedIntegrations::setAccounts(const AccountsByToolkit &accounts)
{
    if (m_accounts == accounts)
        return;
    m_accounts = accounts;
    Q_EMIT accountsChanged();
}

void ManagedIntegrations::setError(const std::optional<QString> &error)
{
    if (m_error == error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

void ManagedIntegrations::setSelections(const Selections &selections)
{
    if (m_selections == selections)
        return;
    m_selections = selections;
    Q_EMIT selectionsChanged();
}

void ManagedIntegrations::setPending(const QList<Pending> &pending)
{
    if (m_pending == pending)
        return;
    m_pending = pending;
    Q_EMIT pendingChanged();
}

void ManagedIntegrations::setConnecting(const QString &toolkit, bool connecting)
{
    if (m_connecting.contains(toolkit) == connecting)
        return;
    if (connecting)
        m_connecting.insert(toolkit);
    else
        m_connecting.remove(toolkit);
    Q_EMIT connectingChanged();
}

void ManagedIntegrations::remember(const QString &toolkit, const std::optional<QString> &accountID)
{
    Selections selections = m_selections;
    if (accountID)
        selections.insert(toolkit, *accountID);
    else
        selections.remove(toolkit);
    setSelections(selections);
    if (!m_auth)
        return;
    QJsonObject stored;
    for (auto it = m_selections.begin(); it != m_selections.end(); ++it)
        stored.insert(it.key(), it.value());
    m_auth->defaults().setValue(selectionKey(), stored);
}

} // namespace Tessaline
