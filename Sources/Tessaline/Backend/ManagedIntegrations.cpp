#include "Tessaline/Backend/ManagedIntegrations.h"

#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Backend/BackendEndpoints.h"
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

namespace {

using Error = ManagedIntegrations::Error;

QString unreachableText()
{
    return QStringLiteral("Couldn't reach app connections.");
}

QString refusedText()
{
    return QStringLiteral("Couldn't update this app connection. Try again.");
}

QString unreadableText()
{
    return QStringLiteral("Couldn't read the app connections reply.");
}

// A required member of the stated type.
std::expected<QString, QString> requiredText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::unexpected(key);
    return value.toString();
}

// Fills the text fields of `record` from `object`; the key of the first one
// missing or not text is the error.
template <typename Record>
std::expected<void, QString> readTexts(const QJsonObject &object, Record &record,
                                       std::initializer_list<std::pair<QString, QString Record::*>> fields)
{
    for (const auto &[key, field] : fields) {
        const auto text = requiredText(object, key);
        if (!text)
            return std::unexpected(text.error());
        record.*field = *text;
    }
    return {};
}

std::expected<bool, QString> requiredFlag(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isBool())
        return std::unexpected(key);
    return value.toBool();
}

std::expected<QJsonArray, QString> requiredList(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        return std::unexpected(key);
    return value.toArray();
}

Error decodingError(const QString &what)
{
    // The key is no user data; the reply itself is not logged.
    TESSALINE_LOG_ERROR(lcManaged, "an app connections reply did not read at %1", what);
    return Error{Error::Kind::decoding, 0, unreadableText()};
}

// Every entry as a record; the first that does not read fails the list.
template<typename Record>
std::expected<QList<Record>, QString> listOf(const QJsonArray &array)
{
    QList<Record> records;
    for (const QJsonValue &entry : array) {
        auto record = Record::fromJson(entry);
        if (!record)
            return std::unexpected(record.error());
        records << *record;
    }
    return records;
}

std::expected<QList<ManagedIntegrations::Account>, QString> accountList(const QJsonArray &array)
{
    return listOf<ManagedIntegrations::Account>(array);
}

// {"available": …, "integrations": […]}.
std::expected<std::pair<bool, QList<ManagedIntegrations::Integration>>, QString> decodeCatalog(const QJsonValue &reply)
{
    const QJsonObject object = reply.toObject();
    if (!reply.isObject())
        return std::unexpected(QStringLiteral("catalog"));
    const auto available = requiredFlag(object, QStringLiteral("available"));
    if (!available)
        return std::unexpected(available.error());
    const auto entries = requiredList(object, QStringLiteral("integrations"));
    if (!entries)
        return std::unexpected(entries.error());
    const auto integrations = listOf<ManagedIntegrations::Integration>(*entries);
    if (!integrations)
        return std::unexpected(integrations.error());
    return std::pair{*available, *integrations};
}

// {"accounts": {toolkit: […]}}.
std::expected<ManagedIntegrations::AccountsByToolkit, QString> decodeAllAccounts(const QJsonValue &reply)
{
    if (!reply.isObject() || !reply.toObject().value(QStringLiteral("accounts")).isObject())
        return std::unexpected(QStringLiteral("accounts"));
    const QJsonObject map = reply.toObject().value(QStringLiteral("accounts")).toObject();
    ManagedIntegrations::AccountsByToolkit result;
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (!it.value().isArray())
            return std::unexpected(it.key());
        auto accounts = accountList(it.value().toArray());
        if (!accounts)
            return std::unexpected(accounts.error());
        result.insert(it.key(), *accounts);
    }
    return result;
}

// {"accounts": […]}.
std::expected<QList<ManagedIntegrations::Account>, QString> decodeAccounts(const QJsonValue &reply)
{
    if (!reply.isObject())
        return std::unexpected(QStringLiteral("accounts"));
    const auto list = requiredList(reply.toObject(), QStringLiteral("accounts"));
    if (!list)
        return std::unexpected(list.error());
    return accountList(*list);
}

Error fromSession(const AuthStore::Failure &failure)
{
    if (const auto *transport = std::get_if<TransportError>(&failure))
        return Error{Error::Kind::session, transport->code, transport->description};
    return Error{Error::Kind::session, 0, AuthStore::describe(failure)};
}

} // namespace

std::expected<ManagedIntegrations::Integration, QString> ManagedIntegrations::Integration::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::unexpected(QStringLiteral("integration"));
    const QJsonObject object = value.toObject();
    Integration integration;
    if (const auto read = readTexts(object, integration, {{QStringLiteral("id"), &Integration::id},
                                                          {QStringLiteral("title"), &Integration::title},
                                                          {QStringLiteral("category"), &Integration::category},
                                                          {QStringLiteral("description"), &Integration::description}}); !read)
        return std::unexpected(read.error());
    const auto enabled = requiredFlag(object, QStringLiteral("enabled"));
    if (!enabled)
        return std::unexpected(enabled.error());
    integration.enabled = *enabled;
    return integration;
}

std::expected<ManagedIntegrations::Account, QString> ManagedIntegrations::Account::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::unexpected(QStringLiteral("account"));
    const QJsonObject object = value.toObject();
    Account account;
    if (const auto read = readTexts(object, account, {{QStringLiteral("id"), &Account::id},
                                                      {QStringLiteral("status"), &Account::status},
                                                      {QStringLiteral("label"), &Account::label}}); !read)
        return std::unexpected(read.error());
    return account;
}

std::expected<ManagedIntegrations::Pending, QString> ManagedIntegrations::Pending::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::unexpected(QStringLiteral("operation"));
    const QJsonObject object = value.toObject();
    Pending pending;
    if (const auto read = readTexts(object, pending, {{QStringLiteral("id"), &Pending::id},
                                                      {QStringLiteral("title"), &Pending::title},
                                                      {QStringLiteral("toolkit"), &Pending::toolkit},
                                                      {QStringLiteral("state"), &Pending::state},
                                                      {QStringLiteral("tool"), &Pending::tool}}); !read)
        return std::unexpected(read.error());
    return pending;
}

QJsonObject ManagedIntegrations::Pending::toJson() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("title"), title},
            {QStringLiteral("toolkit"), toolkit},
            {QStringLiteral("state"), state},
            {QStringLiteral("tool"), tool}};
}

std::expected<ManagedIntegrations::Link, QString> ManagedIntegrations::Link::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::unexpected(QStringLiteral("link"));
    const auto id = requiredText(value.toObject(), QStringLiteral("id"));
    if (!id)
        return std::unexpected(id.error());
    const auto address = requiredText(value.toObject(), QStringLiteral("authorize_url"));
    if (!address)
        return std::unexpected(address.error());
    return Link{*id, *address};
}

std::expected<ManagedIntegrations::Attempt, QString> ManagedIntegrations::Attempt::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::unexpected(QStringLiteral("attempt"));
    const auto state = requiredText(value.toObject(), QStringLiteral("state"));
    if (!state)
        return std::unexpected(state.error());
    const auto account = Account::fromJson(value.toObject().value(QStringLiteral("account")));
    if (!account)
        return std::unexpected(account.error());
    return Attempt{*state, *account};
}

std::expected<ManagedIntegrations::Result, QString> ManagedIntegrations::Result::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::unexpected(QStringLiteral("result"));
    const QJsonObject object = value.toObject();
    Result result;
    const QJsonValue payload = object.value(QStringLiteral("result"));
    if (!payload.isUndefined() && !payload.isNull())
        result.result = ManagedValue::fromJson(payload);
    const auto prompt = requiredText(object, QStringLiteral("prompt"));
    if (!prompt)
        return std::unexpected(prompt.error());
    result.prompt = *prompt;
    const auto operationID = requiredText(object, QStringLiteral("operation_id"));
    if (!operationID)
        return std::unexpected(operationID.error());
    result.operationID = *operationID;
    const QJsonValue account = object.value(QStringLiteral("account_id"));
    if (account.isString())
        result.accountID = account.toString();
    else if (!account.isUndefined() && !account.isNull())
        return std::unexpected(QStringLiteral("account_id"));
    return result;
}

QJsonObject ManagedIntegrations::Result::toJson() const
{
    QJsonObject object{{QStringLiteral("prompt"), prompt}, {QStringLiteral("operation_id"), operationID}};
    if (result)
        object.insert(QStringLiteral("result"), result->toJson());
    if (accountID)
        object.insert(QStringLiteral("account_id"), *accountID);
    return object;
}

QString ManagedIntegrations::Result::toolOutput() const
{
    ManagedValue::Object object{{QStringLiteral("prompt"), ManagedValue(prompt)},
                                {QStringLiteral("operation_id"), ManagedValue(operationID)}};
    if (result)
        object.insert(QStringLiteral("result"), *result);
    if (accountID)
        object.insert(QStringLiteral("account_id"), ManagedValue(*accountID));
    const auto json = ManagedValue(object).compactJSON();
    return json ? QString::fromUtf8(*json) : QStringLiteral("Action completed.");
}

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
                                                                                                 QByteArray body)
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
        const auto decoded = decodeAllAccounts(*all);
        if (!decoded)
            co_return std::unexpected(decodingError(decoded.error()));
        AccountsByToolkit result = *decoded;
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
        const auto one = co_await requestFor(QStringLiteral("connections/"), QStringList(toolkit), {}, "GET", {});
        if (!one)
            co_return std::unexpected(one.error());
        const auto decoded = decodeAccounts(*one);
        if (!decoded)
            co_return std::unexpected(decodingError(decoded.error()));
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

// Actions under review and the writes of widgets.

QList<ManagedIntegrations::Account> ManagedIntegrations::Operation::activeAccounts() const
{
    QList<Account> active;
    for (const Account &account : accounts)
        if (account.isActive())
            active << account;
    return active;
}

bool ManagedIntegrations::Operation::canExecute() const
{
    if (state != QLatin1String("pending"))
        return false;
    return std::any_of(accounts.cbegin(), accounts.cend(),
                       [this](const Account &account) { return account.id == accountID && account.isActive(); });
}

QString ManagedIntegrations::Operation::reviewTitle() const
{
    if (risk == QLatin1String("READ"))
        return QStringLiteral("Continue with ") + title;
    if (risk == QLatin1String("DESTRUCTIVE"))
        return QStringLiteral("Review deletion");
    if (toolkit == QLatin1String("gmail") && risk == QLatin1String("EXTERNAL_COMMUNICATION"))
        return QStringLiteral("Review email");
    return QStringLiteral("Review ") + title + QStringLiteral(" action");
}

std::expected<ManagedIntegrations::Operation, QString> ManagedIntegrations::Operation::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::unexpected(QStringLiteral("operation"));
    const QJsonObject object = value.toObject();
    Operation operation;
    if (const auto read = readTexts(object, operation, {{QStringLiteral("id"), &Operation::id},
                                                        {QStringLiteral("toolkit"), &Operation::toolkit},
                                                        {QStringLiteral("title"), &Operation::title},
                                                        {QStringLiteral("tool"), &Operation::tool},
                                                        {QStringLiteral("risk"), &Operation::risk},
                                                        {QStringLiteral("state"), &Operation::state}}); !read)
        return std::unexpected(read.error());
    const auto accounts = requiredList(object, QStringLiteral("accounts"));
    if (!accounts)
        return std::unexpected(accounts.error());
    const auto decodedAccounts = accountList(*accounts);
    if (!decodedAccounts)
        return std::unexpected(decodedAccounts.error());
    operation.accounts = *decodedAccounts;
    const QJsonValue arguments = object.value(QStringLiteral("arguments"));
    if (!arguments.isObject())
        return std::unexpected(QStringLiteral("arguments"));
    operation.arguments = ManagedValue::objectFromJson(arguments.toObject());
    const auto prompt = requiredText(object, QStringLiteral("prompt"));
    if (!prompt)
        return std::unexpected(prompt.error());
    operation.prompt = *prompt;
    const auto accountID = requiredText(object, QStringLiteral("account_id"));
    if (!accountID)
        return std::unexpected(accountID.error());
    operation.accountID = *accountID;
    const QJsonValue token = object.value(QStringLiteral("approval_token"));
    if (token.isString())
        operation.approvalToken = token.toString();
    else if (!token.isUndefined() && !token.isNull())
        return std::unexpected(QStringLiteral("approval_token"));
    const QJsonValue autoApprove = object.value(QStringLiteral("auto_approve"));
    if (autoApprove.isBool())
        operation.autoApprove = autoApprove.toBool();
    else if (!autoApprove.isUndefined() && !autoApprove.isNull())
        return std::unexpected(QStringLiteral("auto_approve"));
    return operation;
}

QCoro::Task<std::expected<ManagedIntegrations::Operation, ManagedIntegrations::Error>>
ManagedIntegrations::operation(QString id)
{
    const auto reply = co_await requestFor(QStringLiteral("operations/"), QStringList(id), {}, "GET", {});
    if (!reply)
        co_return std::unexpected(reply.error());
    auto decoded = Operation::fromJson(*reply);
    if (!decoded)
        co_return std::unexpected(decodingError(decoded.error()));
    co_return *decoded;
}

QCoro::Task<std::expected<ManagedIntegrations::Operation, ManagedIntegrations::Error>>
ManagedIntegrations::selectAccount(QString id, QString accountID)
{
    const QJsonObject body{{QStringLiteral("account_id"), accountID}};
    const auto reply = co_await requestFor(QStringLiteral("operations/"), QStringList(id), QStringLiteral("/account"), "POST",
                                           QJsonDocument(body).toJson(QJsonDocument::Compact));
    if (!reply)
        co_return std::unexpected(reply.error());
    auto decoded = Operation::fromJson(*reply);
    if (!decoded)
        co_return std::unexpected(decodingError(decoded.error()));
    co_return *decoded;
}

QCoro::Task<std::expected<ManagedIntegrations::Result, ManagedIntegrations::Error>>
ManagedIntegrations::execute(Operation operation)
{
    const QJsonObject body{{QStringLiteral("approval_token"),
                            operation.approvalToken ? QJsonValue(*operation.approvalToken) : QJsonValue(QJsonValue::Null)}};
    const auto reply = co_await requestFor(QStringLiteral("operations/"), QStringList(operation.id), QStringLiteral("/execute"),
                                           "POST", QJsonDocument(body).toJson(QJsonDocument::Compact));
    if (!reply)
        co_return std::unexpected(reply.error());
    auto result = Result::fromJson(*reply);
    if (!result)
        co_return std::unexpected(decodingError(result.error()));
    co_return *result;
}

QCoro::Task<void> ManagedIntegrations::cancel(QString id)
{
    const auto reply = co_await requestFor(QStringLiteral("operations/"), QStringList(id), QStringLiteral("/cancel"), "POST",
                                           QByteArrayLiteral("{}"));
    if (!reply)
        qCInfo(lcManaged) << "cancelling an app action did not reach the backend";
}

QUuid ManagedIntegrations::widgetRequestID(const QUuid &base, const ManagedValue::Object &arguments)
{
    // The object keeps its keys sorted, at every depth.
    const QByteArray bytes = base.toString(QUuid::WithoutBraces).toUpper().toUtf8()
        + ManagedValue(arguments).compactJSON().value_or(QByteArray());
    return QUuid::fromRfc4122(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).left(16));
}

QCoro::Task<QString> ManagedIntegrations::createCalendarEvent(QUuid requestID, QString title, QString start,
                                                              std::optional<QString> end, std::optional<QString> notes)
{
    const QString summary = title.trimmed();
    if (summary.isEmpty())
        co_return QStringLiteral("Add an event title and start time.");
    const QTimeZone zone = currentTimeZone ? currentTimeZone() : QTimeZone::systemTimeZone();
    const auto timing = CalendarEventTiming::make(start, end, zone);
    if (!timing)
        co_return CalendarEventTiming::description(timing.error());
    ManagedValue::Object arguments{
        {QStringLiteral("summary"), ManagedValue(summary)},
        {QStringLiteral("start_datetime"), ManagedValue(CalendarEventTiming::internetDateTime(timing->start, zone))},
        {QStringLiteral("end_datetime"), ManagedValue(CalendarEventTiming::internetDateTime(timing->end, zone))},
        {QStringLiteral("timezone"), ManagedValue(QString::fromUtf8(zone.id()))},
        {QStringLiteral("calendar_id"), ManagedValue(QStringLiteral("primary"))},
        {QStringLiteral("create_meeting_room"), ManagedValue(false)},
    };
    if (notes && !notes->isEmpty())
        arguments.insert(QStringLiteral("description"), ManagedValue(*notes));
    co_return co_await performWidgetWrite(QStringLiteral("googlecalendar"), QStringLiteral("GOOGLECALENDAR_CREATE_EVENT"),
                                          requestID, arguments,
                                          QStringLiteral("Created \"") + summary + QStringLiteral("\" in Google Calendar."),
                                          QStringLiteral("Google Calendar"));
}

QCoro::Task<std::expected<QString, ManagedIntegrations::Error>>
ManagedIntegrations::prepare(QUuid requestID, QString tool, QString accountID, ManagedValue::Object arguments)
{
    const QJsonObject review{{QStringLiteral("request_id"), requestID.toString(QUuid::WithoutBraces).toUpper()},
                             {QStringLiteral("tool"), tool},
                             {QStringLiteral("account_id"), accountID},
                             {QStringLiteral("arguments"), ManagedValue::toJson(arguments)}};
    const auto prepared = co_await request(QStringLiteral("review"), "POST", QJsonDocument(review).toJson(QJsonDocument::Compact));
    if (!prepared)
        co_return std::unexpected(prepared.error());
    const QJsonValue operationID = prepared->toObject().value(QStringLiteral("operation_id"));
    if (!operationID.isString())
        co_return std::unexpected(decodingError(QStringLiteral("operation_id")));
    co_return operationID.toString();
}

QCoro::Task<QString> ManagedIntegrations::performWidgetWrite(QString toolkit, QString tool, QUuid baseRequestID,
                                                             ManagedValue::Object arguments, QString success,
                                                             QString destination)
{
    const QPointer<ManagedIntegrations> self(this);
    const QString notConnected =
        QStringLiteral("Connect or choose a ") + destination + QStringLiteral(" account in Settings first.");
    if (!m_accounts.contains(toolkit)) {
        co_await refresh();
        if (!self)
            co_return notConnected;
    }
    const std::optional<Account> account = selectedAccount(toolkit);
    if (!account)
        co_return notConnected;

    auto unconfirmed = [&destination](const Error &error) {
        return QStringLiteral("Couldn't confirm the action: ") + error.message + QStringLiteral(". Check ") + destination
            + QStringLiteral(" before trying again.");
    };
    const Error gone{Error::Kind::transport, TransportError::cancelled, refusedText()};
    const QUuid requestID = widgetRequestID(baseRequestID, arguments);
    const auto operationID = co_await prepare(requestID, tool, account->id, arguments);
    if (!operationID)
        co_return unconfirmed(operationID.error());
    if (!self)
        co_return unconfirmed(gone);
    const auto fetched = co_await operation(*operationID);
    if (!fetched)
        co_return unconfirmed(fetched.error());
    if (!self)
        co_return unconfirmed(gone);
    if (fetched->tool != tool || !(ManagedValue(fetched->arguments) == ManagedValue(arguments))
        || fetched->accountID != account->id || !fetched->canExecute()) {
        TESSALINE_LOG_ERROR(lcManaged, "a prepared widget write differs from the draft; nothing was run");
        co_return QStringLiteral("Action may already have completed. Check ") + destination
            + QStringLiteral(" before trying again.");
    }
    const auto executed = co_await execute(*fetched);
    if (!executed)
        co_return unconfirmed(executed.error());
    qCInfo(lcManaged) << "a widget write ran";
    co_return success;
}

QCoro::Task<QString> ManagedIntegrations::sendEmail(QUuid requestID, QString to, QString subject, QString body)
{
    const QString missing = QStringLiteral("Add a recipient and message before sending.");
    if (to.trimmed().isEmpty() || body.trimmed().isEmpty())
        co_return missing;
    QStringList recipients;
    for (const QString &piece : to.trimmed().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        qsizetype start = 0;
        qsizetype end = piece.size();
        auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
        while (start < end && blank(piece.at(start)))
            ++start;
        while (end > start && blank(piece.at(end - 1)))
            --end;
        if (end > start)
            recipients << piece.mid(start, end - start);
    }
    if (recipients.isEmpty())
        co_return missing;
    ManagedValue::Object arguments{{QStringLiteral("recipient_email"), ManagedValue(recipients.first())},
                                   {QStringLiteral("subject"), ManagedValue(subject)},
                                   {QStringLiteral("body"), ManagedValue(body)},
                                   {QStringLiteral("is_html"), ManagedValue(false)}};
    if (recipients.size() > 1) {
        ManagedValue::Array extra;
        for (const QString &recipient : recipients.mid(1))
            extra << ManagedValue(recipient);
        arguments.insert(QStringLiteral("extra_recipients"), ManagedValue(extra));
    }
    co_return co_await performWidgetWrite(QStringLiteral("gmail"), QStringLiteral("GMAIL_SEND_EMAIL"), requestID,
                                          arguments,
                                          QStringLiteral("Sent to ") + recipients.join(QStringLiteral(", ")) + QLatin1Char('.'),
                                          QStringLiteral("Gmail"));
}

QCoro::Task<QString> ManagedIntegrations::sendReply(QString accountID, QUuid requestID, GmailService::ReplyTarget target,
                                                    QString body)
{
    const QPointer<ManagedIntegrations> self(this);
    auto unconfirmed = [](const Error &error) {
        return QStringLiteral("Reply could not be confirmed: ") + error.message
            + QStringLiteral(". Check Gmail before retrying.");
    };
    const ManagedValue::Object arguments{{QStringLiteral("thread_id"), ManagedValue(target.threadID)},
                                         {QStringLiteral("recipient_email"), ManagedValue(target.to)},
                                         {QStringLiteral("message_body"), ManagedValue(body)},
                                         {QStringLiteral("is_html"), ManagedValue(false)}};
    const Error gone{Error::Kind::transport, TransportError::cancelled, refusedText()};
    const auto operationID = co_await prepare(requestID, QStringLiteral("GMAIL_REPLY_TO_THREAD"), accountID, arguments);
    if (!operationID)
        co_return unconfirmed(operationID.error());
    if (!self)
        co_return unconfirmed(gone);
    const auto fetched = co_await operation(*operationID);
    if (!fetched)
        co_return unconfirmed(fetched.error());
    if (!self)
        co_return unconfirmed(gone);
    if (!(ManagedValue(fetched->arguments) == ManagedValue(arguments)) || fetched->accountID != accountID
        || !fetched->canExecute())
        co_return unconfirmed(failure(QStringLiteral("Reply changed. Review it again.")));
    const auto executed = co_await execute(*fetched);
    if (!executed)
        co_return unconfirmed(executed.error());
    co_return QStringLiteral("Sent to ") + target.to + QLatin1Char('.');
}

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
    const auto reply = co_await requestFor(QStringLiteral("connections/"), QStringList(toolkit), {}, "POST", QByteArrayLiteral("{}"));
    if (!reply)
        co_return std::unexpected(reply.error());
    const auto link = Link::fromJson(*reply);
    if (!link)
        co_return std::unexpected(decodingError(link.error()));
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
        const auto reply = co_await requestFor(QStringLiteral("attempts/"), QStringList(attemptID), {}, "GET", {});
        if (!reply)
            co_return std::unexpected(reply.error());
        const auto attempt = Attempt::fromJson(*reply);
        if (!attempt)
            co_return std::unexpected(decodingError(attempt.error()));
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
    const auto reply = co_await request(QStringLiteral("google-read"), "POST", QJsonDocument(body).toJson(QJsonDocument::Compact));
    if (!reply) {
        if (reply.error().kind == Error::Kind::integration && reply.error().code == 404)
            co_return std::unexpected(GoogleAPI::Failure{OAuthSession::AuthError::http(404, QStringLiteral("History expired"))});
        co_return std::unexpected(GoogleAPI::Failure{reply.error().message, reply.error().isCancellation()});
    }
    const auto bytes = ManagedValue::fromJson(*reply).compactJSON();
    co_return bytes.value_or(QByteArrayLiteral("null"));
}

} // namespace Tessaline
