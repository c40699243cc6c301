// The records kept in the keychain, read from any stored data: the backend
// session and the OAuth credentials each decode to a record that writes
// back to the same record, or read as nothing stored. An item over the cap
// (here a small one, so inputs cross it) is an error and is not parsed.

#include "FuzzSupport.h"

#include "Tessaline/Backend/BackendSessionTokens.h"
#include "Tessaline/Features/Integrations/KeychainStore.h"

#include <QJsonDocument>

#include <cmath>

using namespace Tessaline;

namespace {

bool isValid(const QDateTime &date)
{
    return date.isValid();
}

bool isValid(const StoredDate &date)
{
    return std::isfinite(date.seconds);
}

template<typename Record>
void roundTrip(const QJsonObject &object)
{
    const std::optional<Record> record = Record::fromJson(object);
    if (!record)
        return;
    const QByteArray stored = QJsonDocument(record->toJson()).toJson(QJsonDocument::Compact);
    const QJsonDocument document = QJsonDocument::fromJson(stored);
    FUZZ_CHECK(document.isObject());
    const std::optional<Record> again = Record::fromJson(document.object());
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *record);
    if (record->expiresAt)
        FUZZ_CHECK(isValid(*record->expiresAt));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Fuzz::silenceLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    constexpr qint64 cap = 4096;
    const QByteArray item = Fuzz::bytes(data, size);
    const auto credentials = KeychainStore::decodeItem<OAuthCredentials>(item, cap);
    const auto session = KeychainStore::decodeItem<BackendSessionTokens>(item, cap);
    if (item.size() > cap) {
        FUZZ_CHECK(!credentials && credentials.error().kind == KeychainStore::StoreError::Kind::tooLarge);
        FUZZ_CHECK(!session && session.error().kind == KeychainStore::StoreError::Kind::tooLarge);
        return 0;
    }
    FUZZ_CHECK(credentials.has_value() && session.has_value());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(item, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return 0;
    roundTrip<BackendSessionTokens>(document.object());
    roundTrip<OAuthCredentials>(document.object());
    return 0;
}
