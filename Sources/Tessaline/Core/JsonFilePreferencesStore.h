#pragma once

#include "Tessaline/Core/PreferencesStore.h"

namespace Tessaline {

// One "<domain>.json" file per domain in a folder (the XDG config folder in
// the application). Writes are atomic; a file that cannot be parsed is moved
// aside to "<domain>.json.unreadable-<time>" and never overwritten in place.
class JsonFilePreferencesStore final : public PreferencesStore
{
public:
    // An empty folder means the XDG config folder.
    explicit JsonFilePreferencesStore(QString folder = {});

    std::optional<QJsonObject> load(const QString &domain) override;
    std::expected<void, PreferencesStoreError> save(const QString &domain, const QJsonObject &values) override;
    void erase(const QString &domain) override;

    [[nodiscard]] QString pathForDomain(const QString &domain) const;

private:
    QString m_folder;
};

} // namespace Tessaline
