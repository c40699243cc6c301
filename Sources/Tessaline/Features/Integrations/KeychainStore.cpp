#include "Tessaline/Features/Integrations/KeychainStore.h"

#include "Tessaline/Core/Logging.h"

#include <QJsonArray>
#include <QTimeZone>

#include <cmath>

TESSALINE_LOGGING_CATEGORY(lcKeychain, "Keychain")

namespace Tessaline {

namespace {

const QDateTime referenceDate(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());

// A key that is present must have the right type; missing and null are absent.
template<typename T, typename Read>
bool readOptional(const QJsonObject &object, const QString &key, std::optional<T> &out, Read read)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    auto parsed = read(value);
    if (!parsed)
        return false;
    out = std::move(*parsed);
    return true;
}

std::optional<QString> stringOf(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace

double KeychainStore::referenceSeconds(const QDateTime &date)
{
    return double(referenceDate.msecsTo(date)) / 1000.0;
}

QDateTime KeychainStore::dateFromReferenceSeconds(double seconds)
{
    return referenceDate.addMSecs(qint64(std::llround(seconds * 1000.0)));
}

StoredDate StoredDate::fromDateTime(const QDateTime &date)
{
    return {KeychainStore::referenceSeconds(date)};
}

QDateTime StoredDate::toDateTime() const
{
    return KeychainStore::dateFromReferenceSeconds(seconds);
}

QJsonObject OAuthCredentials::toJson() const
{
    QJsonObject object{{QStringLiteral("accessToken"), accessToken},
                       {QStringLiteral("scopes"), QJsonArray::fromStringList(scopes)}};
    if (refreshToken)
        object.insert(QStringLiteral("refreshToken"), *refreshToken);
    if (expiresAt)
        object.insert(QStringLiteral("expiresAt"), expiresAt->seconds);
    if (accountLabel)
        object.insert(QStringLiteral("accountLabel"), *accountLabel);
    if (idToken)
        object.insert(QStringLiteral("idToken"), *idToken);
    return object;
}

std::optional<OAuthCredentials> OAuthCredentials::fromJson(const QJsonObject &object)
{
    OAuthCredentials credentials;
    const auto access = stringOf(object.value(QStringLiteral("accessToken")));
    if (!access)
        return std::nullopt;
    credentials.accessToken = *access;

    const QJsonValue scopes = object.value(QStringLiteral("scopes"));
    if (!scopes.isArray())
        return std::nullopt;
    for (const QJsonValue &scope : scopes.toArray()) {
        if (!scope.isString())
            return std::nullopt;
        credentials.scopes << scope.toString();
    }

    const bool ok =
        readOptional(object, QStringLiteral("refreshToken"), credentials.refreshToken, stringOf)
        && readOptional(object, QStringLiteral("accountLabel"), credentials.accountLabel, stringOf)
        && readOptional(object, QStringLiteral("idToken"), credentials.idToken, stringOf)
        && readOptional(object, QStringLiteral("expiresAt"), credentials.expiresAt,
                        [](const QJsonValue &value) -> std::optional<StoredDate> {
                            if (!value.isDouble())
                                return std::nullopt;
                            return StoredDate{value.toDouble()};
                        });
    if (!ok)
        return std::nullopt;
    return credentials;
}

QString KeychainStore::StoreError::description() const
{
    if (kind == Kind::encoding)
        return QStringLiteral("Couldn't encode credentials.");
    if (kind == Kind::tooLarge)
        return QStringLiteral("Keychain error: the item is larger than %1 bytes.").arg(status);
    if (!platformMessage.isEmpty())
        return QStringLiteral("Keychain error: ") + platformMessage;
    return QStringLiteral("Keychain error: status ") + QString::number(status);
}

KeychainStore::KeychainStore(Platform::Keychain &keychain) : m_keychain(keychain) {}

QByteArray KeychainStore::encode(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QCoro::Task<std::expected<std::optional<QByteArray>, KeychainStore::StoreError>> KeychainStore::loadData(QString account)
{
    auto result = co_await m_keychain.read(service, account);
    if (!result) {
        TESSALINE_LOG_ERROR(lcKeychain, "reading %1 failed with status %2", account, result.error().status);
        co_return std::unexpected(StoreError{StoreError::Kind::keychain, result.error().status, result.error().message});
    }
    if (*result && (*result)->size() > maximumItemSize)
        TESSALINE_LOG_ERROR(lcKeychain, "the item %1 is larger than %2 bytes and is not read", account, maximumItemSize);
    co_return std::move(*result);
}

QCoro::Task<std::expected<void, KeychainStore::StoreError>> KeychainStore::saveData(QByteArray data, QString account)
{
    if (data.isEmpty())
        co_return std::unexpected(StoreError{StoreError::Kind::encoding, 0, {}});
    auto result = co_await m_keychain.write(service, account, std::move(data));
    if (!result) {
        TESSALINE_LOG_ERROR(lcKeychain, "writing %1 failed with status %2", account, result.error().status);
        co_return std::unexpected(StoreError{StoreError::Kind::keychain, result.error().status, result.error().message});
    }
    co_return {};
}

QCoro::Task<std::expected<void, KeychainStore::StoreError>> KeychainStore::remove(QString account)
{
    auto result = co_await m_keychain.remove(service, account);
    if (!result) {
        TESSALINE_LOG_ERROR(lcKeychain, "deleting %1 failed with status %2", account, result.error().status);
        co_return std::unexpected(StoreError{StoreError::Kind::keychain, result.error().status, result.error().message});
    }
    co_return {};
}

QCoro::Task<std::expected<std::optional<OAuthCredentials>, KeychainStore::StoreError>>
KeychainStore::loadCredentials(QString provider)
{
    co_return co_await load<OAuthCredentials>(std::move(provider));
}

QCoro::Task<std::expected<void, KeychainStore::StoreError>> KeychainStore::saveCredentials(OAuthCredentials credentials,
                                                                                           QString provider)
{
    co_return co_await save(std::move(credentials), std::move(provider));
}

QCoro::Task<std::expected<void, KeychainStore::StoreError>> KeychainStore::deleteCredentials(QString provider)
{
    co_return co_await remove(std::move(provider));
}

} // namespace Tessaline
