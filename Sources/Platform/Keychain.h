#pragma once

#include <QByteArray>
#include <QString>

#include "Tessaline/Core/Coroutines.h"

#include <expected>
#include <optional>

namespace Tessaline::Platform {

// A failed keychain call: the platform's status code and its own message
// (empty when it has none).
struct KeychainFailure
{
    int status = 0;
    QString message;
};

// The platform's store of secrets at rest: generic-password items, one per
// (service, account), whose data is opaque bytes. On Linux the Secret
// Service (GNOME Keyring, KWallet); never a plaintext file.
//
// Operations complete in the order in which they were started.
class Keychain
{
public:
    virtual ~Keychain() = default;

    // The item's data, or nothing when there is no such item.
    [[nodiscard]] virtual QCoro::Task<std::expected<std::optional<QByteArray>, KeychainFailure>>
    read(QString service, QString account) = 0;
    // Stores the data, replacing an existing item in one step: there is no
    // moment at which the old item is gone and the new one not yet there, and
    // a failed write leaves the old item as it was.
    [[nodiscard]] virtual QCoro::Task<std::expected<void, KeychainFailure>>
    write(QString service, QString account, QByteArray data) = 0;
    // Removes the item; a missing item counts as removed.
    [[nodiscard]] virtual QCoro::Task<std::expected<void, KeychainFailure>> remove(QString service, QString account) = 0;
};

} // namespace Tessaline::Platform
