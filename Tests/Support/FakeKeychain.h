#pragma once

#include "Platform/Keychain.h"

#include <QHash>
#include <QPair>

#include <optional>

namespace Tessaline::Testing {

// A keychain in memory. Tests read the stored bytes, count writes and make
// the next call fail.
class FakeKeychain final : public Platform::Keychain
{
public:
    using Key = QPair<QString, QString>;

    QHash<Key, QByteArray> items;
    int writes = 0;
    int removals = 0;
    // The next read, write or removal fails with this (once each).
    std::optional<Platform::KeychainFailure> nextReadFailure;
    std::optional<Platform::KeychainFailure> nextWriteFailure;
    std::optional<Platform::KeychainFailure> nextRemoveFailure;

    [[nodiscard]] QByteArray item(const QString &service, const QString &account) const
    {
        return items.value({service, account});
    }
    [[nodiscard]] bool contains(const QString &service, const QString &account) const
    {
        return items.contains({service, account});
    }

    QCoro::Task<std::expected<std::optional<QByteArray>, Platform::KeychainFailure>> read(QString service,
                                                                                         QString account) override
    {
        if (nextReadFailure)
            co_return std::unexpected(*std::exchange(nextReadFailure, std::nullopt));
        const auto it = items.constFind({service, account});
        if (it == items.cend())
            co_return std::optional<QByteArray>{};
        co_return std::optional<QByteArray>{*it};
    }
    QCoro::Task<std::expected<void, Platform::KeychainFailure>> write(QString service, QString account,
                                                                     QByteArray data) override
    {
        ++writes;
        if (nextWriteFailure)
            co_return std::unexpected(*std::exchange(nextWriteFailure, std::nullopt));
        items.insert({service, account}, data);
        co_return {};
    }
    QCoro::Task<std::expected<void, Platform::KeychainFailure>> remove(QString service, QString account) override
    {
        ++removals;
        if (nextRemoveFailure)
            co_return std::unexpected(*std::exchange(nextRemoveFailure, std::nullopt));
        items.remove({service, account});
        co_return {};
    }
};

} // namespace Tessaline::Testing
