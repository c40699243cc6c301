#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <expected>
#include <optional>

namespace Tessaline {

enum class PreferencesStoreError {
    writeFailed,
    // The domain's file was there but not read; it is not written over
    // (the store said so once).
    leftAlone,
};

// Where the persistent preference domains live: one JSON object per domain
// (a bundle identifier such as "com.marrowfinches.tessaline").
class PreferencesStore
{
public:
    virtual ~PreferencesStore() = default;

    // The stored domain, or nothing when it has never been written.
    [[nodiscard]] virtual std::optional<QJsonObject> load(const QString &domain) = 0;
    virtual std::expected<void, PreferencesStoreError> save(const QString &domain, const QJsonObject &values) = 0;
    virtual void erase(const QString &domain) = 0;
};

// Keeps domains in memory only; for tests and for previews.
class MemoryPreferencesStore final : public PreferencesStore
{
public:
    std::optional<QJsonObject> load(const QString &domain) override
    {
        const auto it = m_domains.constFind(domain);
        if (it == m_domains.cend())
            return std::nullopt;
        return *it;
    }
    std::expected<void, PreferencesStoreError> save(const QString &domain, const QJsonObject &values) override
    {
        m_domains.insert(domain, values);
        return {};
    }
    void erase(const QString &domain) override { m_domains.remove(domain); }

private:
    QHash<QString, QJsonObject> m_domains;
};

} // namespace Tessaline
