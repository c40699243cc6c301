// The managed integrations' records as the service writes them: the
// catalogue, accounts, pending and finished attempts, links, results and
// the operations under review.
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

} // namespace Tessaline
