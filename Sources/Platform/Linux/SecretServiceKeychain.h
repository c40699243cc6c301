#pragma once

#include "Platform/Keychain.h"

namespace Tessaline::Platform {

// The keychain over the freedesktop Secret Service (GNOME Keyring, KWallet),
// through QtKeychain. Where no Secret Service answers, every call fails; there
// is no plaintext fallback.
class SecretServiceKeychain final : public Keychain
{
public:
    QCoro::Task<std::expected<std::optional<QByteArray>, KeychainFailure>> read(QString service,
                                                                                QString account) override;
    QCoro::Task<std::expected<void, KeychainFailure>> write(QString service, QString account,
                                                            QByteArray data) override;
    QCoro::Task<std::expected<void, KeychainFailure>> remove(QString service, QString account) override;
};

} // namespace Tessaline::Platform
