#pragma once

// What the managed integrations' parts share: the sentences of a failed
// request and the readers of the service's JSON replies.
#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Backend/ManagedIntegrations.h"
#include "Tessaline/Core/Logging.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <expected>
#include <initializer_list>
#include <type_traits>
#include <utility>

TESSALINE_DECLARE_LOGGING_CATEGORY(lcManaged)

namespace Tessaline::ManagedIntegrationsSupport {

using Error = ManagedIntegrations::Error;

inline QString unreachableText()
{
    return QStringLiteral("Couldn't reach app connections.");
}

inline QString refusedText()
{
    return QStringLiteral("Couldn't update this app connection. Try again.");
}

inline QString unreadableText()
{
    return QStringLiteral("Couldn't read the app connections reply.");
}

// A required member of the stated type.
inline std::expected<QString, QString> requiredText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::unexpected(key);
    return value.toString();
}

// Fills the text fields of `record` from `object`; the key of the first one
// missing or not text is the error.
template <typename Record>
inline std::expected<void, QString> readTexts(const QJsonObject &object, Record &record,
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

inline std::expected<bool, QString> requiredFlag(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isBool())
        return std::unexpected(key);
    return value.toBool();
}

inline std::expected<QJsonArray, QString> requiredList(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        return std::unexpected(key);
    return value.toArray();
}

inline Error decodingError(const QString &what)
{
    // The key is no user data; the reply itself is not logged.
    TESSALINE_LOG_ERROR(lcManaged, "an app connections reply did not read at %1", what);
    return Error{Error::Kind::decoding, 0, unreadableText()};
}

// A reply read by `decode`: the request's own error as it came, a reply
// that does not read as the decoding error at the key `decode` names.
template<typename Decode>
inline auto decodedReply(const std::expected<QJsonValue, Error> &reply, Decode decode)
    -> std::expected<typename std::invoke_result_t<Decode, const QJsonValue &>::value_type, Error>
{
    if (!reply)
        return std::unexpected(reply.error());
    auto decoded = decode(*reply);
    if (!decoded)
        return std::unexpected(decodingError(decoded.error()));
    return std::move(*decoded);
}

// A reply as one record, read by the record's own fromJson.
template<typename Record>
inline std::expected<Record, Error> decodedReply(const std::expected<QJsonValue, Error> &reply)
{
    return decodedReply(reply, &Record::fromJson);
}

// Every entry as a record; the first that does not read fails the list.
template<typename Record>
inline std::expected<QList<Record>, QString> listOf(const QJsonArray &array)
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

inline std::expected<QList<ManagedIntegrations::Account>, QString> accountList(const QJsonArray &array)
{
    return listOf<ManagedIntegrations::Account>(array);
}

// {"available": …, "integrations": […]}.
inline std::expected<std::pair<bool, QList<ManagedIntegrations::Integration>>, QString> decodeCatalog(const QJsonValue &reply)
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
inline std::expected<ManagedIntegrations::AccountsByToolkit, QString> decodeAllAccounts(const QJsonValue &reply)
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
inline std::expected<QList<ManagedIntegrations::Account>, QString> decodeAccounts(const QJsonValue &reply)
{
    if (!reply.isObject())
        return std::unexpected(QStringLiteral("accounts"));
    const auto list = requiredList(reply.toObject(), QStringLiteral("accounts"));
    if (!list)
        return std::unexpected(list.error());
    return accountList(*list);
}

inline Error fromSession(const AuthStore::Failure &failure)
{
    if (const auto *transport = std::get_if<TransportError>(&failure))
        return Error{Error::Kind::session, transport->code, transport->description};
    return Error{Error::Kind::session, 0, AuthStore::describe(failure)};
}

} // namespace Tessaline::ManagedIntegrationsSupport
