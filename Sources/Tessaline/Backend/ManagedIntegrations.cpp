#include "Tessaline/Backend/ManagedIntegrations.h"

#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Backend/BackendEndpoints.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/Calendar/CalendarEventTiming.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>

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
    for (const auto &[key, field] : {std::pair{QStringLiteral("id"), &Integration::id},
                                     std::pair{QStringLiteral("title"), &Integration::title},
                                     std::pair{QStringLiteral("category"), &Integration::category},
                                     std::pair{QStringLiteral("description"), &Integration::description}}) {
        const auto text = requiredText(object, key);
        if (!text)
            return std::unexpected(text.error());
        integration.*field = *text;
    }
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
    for (const auto &[key, field] : {std::pair{QStringLiteral("id"), &Account::id},
                                     std::pair{QStringLiteral("status"), &Account::status},
                                     std::pair{QStringLiteral("label"), &Account::label}}) {
        const auto text = requiredText(object, key);
        if (!text)
            return std::unexpected(text.error());
        account.*field = *text;
    }
    return account;
}

const QSet<QString> &ManagedIntegrations::retiredToolkits()
{
    static const QSet<QString> retired{QStringLiteral("hubspot"), QStringLiteral("salesforce"),
                                       QStringLiteral("airtable"), QStringLiteral("whatsapp"),
                                       QStringLiteral("shopify")};
    return retired;
}

ManagedIntegrations::ManagedIntegrations(AuthStore &auth, QObject *parent) : QObject(parent), m_auth(&auth) {}

ManagedIntegrations::~ManagedIntegrations()
{
    // Callers waiting for a refresh of this store are let go.
    if (m_runningRefresh)
        m_runningRefresh->settle(false);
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
        const auto one = co_await request(QStringLiteral("connections/") + toolkit, "GET", {});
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
    if (m_generation != noted)
        co_return;
    setAccounts(*accounts);
    setSelections(storedSelections());
    setError(std::nullopt);
    qCInfo(lcManaged) << "refreshed:" << m_integrations.size() << "integrations," << m_accounts.size()
                      << "toolkits with accounts";
}

void ManagedIntegrations::reset()
{
    ++m_generation;
    setAvailable(false);
    setIntegrations({});
    setAccounts({});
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

// Actions under review and the writes of widgets.

bool ManagedIntegrations::Operation::canExecute() const
{
    if (state != QLatin1String("pending"))
        return false;
    return std::any_of(accounts.cbegin(), accounts.cend(),
                       [this](const Account &account) { return account.id == accountID && account.isActive(); });
}

std::expected<ManagedIntegrations::Operation, QString> ManagedIntegrations::Operation::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::unexpected(QStringLiteral("operation"));
    const QJsonObject object = value.toObject();
    Operation operation;
    for (const auto &[key, field] : {std::pair{QStringLiteral("id"), &Operation::id},
                                     std::pair{QStringLiteral("toolkit"), &Operation::toolkit},
                                     std::pair{QStringLiteral("title"), &Operation::title},
                                     std::pair{QStringLiteral("tool"), &Operation::tool},
                                     std::pair{QStringLiteral("risk"), &Operation::risk},
                                     std::pair{QStringLiteral("state"), &Operation::state}}) {
        const auto text = requiredText(object, key);
        if (!text)
            return std::unexpected(text.error());
        operation.*field = *text;
    }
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
    operation.arguments = arguments.toObject();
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
    const auto reply = co_await request(QStringLiteral("operations/") + id, "GET", {});
    if (!reply)
        co_return std::unexpected(reply.error());
    auto decoded = Operation::fromJson(*reply);
    if (!decoded)
        co_return std::unexpected(decodingError(decoded.error()));
    co_return *decoded;
}

QCoro::Task<std::expected<void, ManagedIntegrations::Error>> ManagedIntegrations::execute(Operation operation)
{
    const QJsonObject body{{QStringLiteral("approval_token"),
                            operation.approvalToken ? QJsonValue(*operation.approvalToken) : QJsonValue(QJsonValue::Null)}};
    const auto reply = co_await request(QStringLiteral("operations/") + operation.id + QStringLiteral("/execute"), "POST",
                                        QJsonDocument(body).toJson(QJsonDocument::Compact));
    if (!reply)
        co_return std::unexpected(reply.error());
    // The result record: "prompt" is its one required key.
    if (!reply->isObject() || !reply->toObject().value(QStringLiteral("prompt")).isString())
        co_return std::unexpected(decodingError(QStringLiteral("prompt")));
    co_return {};
}

QUuid ManagedIntegrations::widgetRequestID(const QUuid &base, const QJsonObject &arguments)
{
    // QJsonObject keeps its keys sorted, at every depth.
    const QByteArray bytes = base.toString(QUuid::WithoutBraces).toUpper().toUtf8()
        + QJsonDocument(arguments).toJson(QJsonDocument::Compact);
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
    QJsonObject arguments{
        {QStringLiteral("summary"), summary},
        {QStringLiteral("start_datetime"), CalendarEventTiming::internetDateTime(timing->start, zone)},
        {QStringLiteral("end_datetime"), CalendarEventTiming::internetDateTime(timing->end, zone)},
        {QStringLiteral("timezone"), QString::fromUtf8(zone.id())},
        {QStringLiteral("calendar_id"), QStringLiteral("primary")},
        {QStringLiteral("create_meeting_room"), false},
    };
    if (notes && !notes->isEmpty())
        arguments.insert(QStringLiteral("description"), *notes);
    co_return co_await performWidgetWrite(QStringLiteral("googlecalendar"), QStringLiteral("GOOGLECALENDAR_CREATE_EVENT"),
                                          requestID, arguments,
                                          QStringLiteral("Created \"") + summary + QStringLiteral("\" in Google Calendar."),
                                          QStringLiteral("Google Calendar"));
}

QCoro::Task<QString> ManagedIntegrations::performWidgetWrite(QString toolkit, QString tool, QUuid baseRequestID,
                                                             QJsonObject arguments, QString success,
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
    const QJsonObject review{{QStringLiteral("request_id"), requestID.toString(QUuid::WithoutBraces).toUpper()},
                             {QStringLiteral("tool"), tool},
                             {QStringLiteral("account_id"), account->id},
                             {QStringLiteral("arguments"), arguments}};
    const auto prepared = co_await request(QStringLiteral("review"), "POST", QJsonDocument(review).toJson(QJsonDocument::Compact));
    if (!prepared)
        co_return unconfirmed(prepared.error());
    const QJsonValue operationID = prepared->toObject().value(QStringLiteral("operation_id"));
    if (!self)
        co_return unconfirmed(gone);
    if (!operationID.isString())
        co_return unconfirmed(decodingError(QStringLiteral("operation_id")));
    const auto fetched = co_await operation(operationID.toString());
    if (!fetched)
        co_return unconfirmed(fetched.error());
    if (!self)
        co_return unconfirmed(gone);
    if (fetched->tool != tool || fetched->arguments != arguments || fetched->accountID != account->id
        || !fetched->canExecute()) {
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

} // namespace Tessaline
