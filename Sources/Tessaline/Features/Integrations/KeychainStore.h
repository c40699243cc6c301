#pragma once

#include "Platform/Keychain.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "Tessaline/Core/Coroutines.h"

#include <algorithm>
#include <climits>
#include <concepts>
#include <expected>
#include <optional>

namespace Tessaline {

// A moment as stored records hold it: seconds since 2001-01-01 00:00:00 UTC
// with their whole fraction. A value read keeps every digit it was written
// with (a QDateTime would cut it to the millisecond), so a record read and
// saved again holds the same instant.
struct StoredDate
{
    double seconds = 0;

    [[nodiscard]] static StoredDate fromDateTime(const QDateTime &date);
    // The moment to the millisecond.
    [[nodiscard]] QDateTime toDateTime() const;

    friend bool operator==(const StoredDate &, const StoredDate &) = default;
};

// The OAuth tokens of one provider, as the keychain keeps them. Their JSON
// form is a stored format: items written by earlier runs keep reading back.
struct OAuthCredentials
{
    QString accessToken;
    std::optional<QString> refreshToken;
    std::optional<StoredDate> expiresAt;
    QStringList scopes;
    // The human-readable account (for Google the e-mail of the ID token).
    std::optional<QString> accountLabel;
    // The OpenID Connect ID token.
    std::optional<QString> idToken;

    // Exactly the six keys; absent optionals are left out, never null.
    [[nodiscard]] QJsonObject toJson() const;
    // "accessToken" (text) and "scopes" (list of text) are required; a
    // missing or null optional is absent; any wrong type fails.
    [[nodiscard]] static std::optional<OAuthCredentials> fromJson(const QJsonObject &object);

    friend bool operator==(const OAuthCredentials &, const OAuthCredentials &) = default;
};

// A record the store can keep: it knows its own JSON form.
template<typename Record>
concept KeychainRecord = requires(const Record &record, const QJsonObject &object) {
    { record.toJson() } -> std::convertible_to<QJsonObject>;
    { Record::fromJson(object) } -> std::same_as<std::optional<Record>>;
};

// The one place where the application keeps secrets at rest: each secret is
// one record, stored as compact JSON in one keychain item of the service
// "com.tessaline.app.integrations" under an account name that says whose
// record it is ("google", "google-login", "backend-session"). No cache: every
// load reads the keychain. There is no plaintext fallback.
class KeychainStore
{
public:
    static inline const QString service = QStringLiteral("com.tessaline.app.integrations");
    // The largest item decoded: a record is a few kilobytes of tokens.
    static constexpr qint64 maximumItemSize = qint64(1) << 20;

    struct StoreError
    {
        enum class Kind {
            keychain,
            encoding,
            // An item larger than the store reads (its size in `status`).
            tooLarge,
        };
        Kind kind = Kind::keychain;
        int status = 0;
        QString platformMessage;

        // "Keychain error: " and the platform's message (or "status " and the
        // code); "Couldn't encode credentials."; "Keychain error: the item is
        // larger than N bytes." for an item past the cap N.
        [[nodiscard]] QString description() const;
    };

    explicit KeychainStore(Platform::Keychain &keychain);

    // OAuth credentials under the provider's configuration id.
    [[nodiscard]] QCoro::Task<std::expected<std::optional<OAuthCredentials>, StoreError>> loadCredentials(QString provider);
    [[nodiscard]] QCoro::Task<std::expected<void, StoreError>> saveCredentials(OAuthCredentials credentials, QString provider);
    [[nodiscard]] QCoro::Task<std::expected<void, StoreError>> deleteCredentials(QString provider);

    // Any record under an account name. Data that does not decode as the
    // record reads as nothing stored.
    template<KeychainRecord Record>
    [[nodiscard]] QCoro::Task<std::expected<std::optional<Record>, StoreError>> load(QString account)
    {
        const auto data = co_await loadData(std::move(account));
        if (!data)
            co_return std::unexpected(data.error());
        if (!*data)
            co_return std::optional<Record>{};
        co_return decodeItem<Record>(**data);
    }

    // A stored item as the record: an item over `maximumSize` bytes is an
    // error and is not parsed; data that does not decode as the record
    // reads as nothing stored.
    template<KeychainRecord Record>
    [[nodiscard]] static std::expected<std::optional<Record>, StoreError> decodeItem(const QByteArray &data,
                                                                                   qint64 maximumSize = maximumItemSize)
    {
        if (data.size() > maximumSize)
            return std::unexpected(StoreError{StoreError::Kind::tooLarge, int(std::min<qint64>(maximumSize, INT_MAX)), {}});
        return decode<Record>(data);
    }
    // Replaces the account's item with the record.
    template<KeychainRecord Record>
    [[nodiscard]] QCoro::Task<std::expected<void, StoreError>> save(Record record, QString account)
    {
        co_return co_await saveData(encode(record.toJson()), std::move(account));
    }
    // Removes the account's item; a missing item counts as removed.
    [[nodiscard]] QCoro::Task<std::expected<void, StoreError>> remove(QString account);

    // Dates in stored records: seconds (with fraction) since 2001-01-01
    // 00:00:00 UTC, the reference date of the stored format.
    [[nodiscard]] static double referenceSeconds(const QDateTime &date);
    [[nodiscard]] static QDateTime dateFromReferenceSeconds(double seconds);

private:
    template<KeychainRecord Record>
    static std::optional<Record> decode(const QByteArray &data)
    {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(data, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return std::nullopt;
        return Record::fromJson(document.object());
    }
    static QByteArray encode(const QJsonObject &object);

    QCoro::Task<std::expected<std::optional<QByteArray>, StoreError>> loadData(QString account);
    QCoro::Task<std::expected<void, StoreError>> saveData(QByteArray data, QString account);

    Platform::Keychain &m_keychain;
};

} // namespace Tessaline
