#pragma once

#include "Tessaline/Core/PreferencesStore.h"

#include <QHash>
#include <QSet>

namespace Tessaline {

// One "<domain>.json" file per domain in a folder (the XDG config folder in
// the application). Writes are atomic; a file that cannot be parsed is moved
// aside to "<domain>.json.unreadable-<time>" and never overwritten in place.
//
// Only a regular file of at most `maximumFileSize` bytes is read, there or
// wherever a link there leads (the user's file in a folder of dotfiles),
// and a save goes through such a link into the file it leads to, so the
// link stays. Anything else in its place (a device, a FIFO, a folder, a
// larger file, also where a link leads) is logged once, left as it is and
// never written over: the domain then reads as absent and its saves fail.
// The first load of a domain removes what interrupted saves of its file
// left beside it, and beside the file a link leads to, once a minute old
// ("<domain>.json.tessaline-save-<16 hexadecimal digits>"; a copy of the
// user's, such as "<domain>.json.backup", stays).
class JsonFilePreferencesStore final : public PreferencesStore
{
public:
    static constexpr qint64 maximumFileSize = qint64(16) << 20;

    // An empty folder means the XDG config folder.
    explicit JsonFilePreferencesStore(QString folder = {}, qint64 maximumSize = maximumFileSize);

    std::optional<QJsonObject> load(const QString &domain) override;
    std::expected<void, PreferencesStoreError> save(const QString &domain, const QJsonObject &values) override;
    void erase(const QString &domain) override;

    [[nodiscard]] QString pathForDomain(const QString &domain) const;

private:
    QString m_folder;
    qint64 m_maximumSize;
    // Domains whose file was there but not read, with why: never written
    // over.
    QHash<QString, QString> m_leftAlone;
    // Domains whose refused save was logged (once is enough).
    QSet<QString> m_refusalLogged;
    // Domains whose leftovers were swept.
    QSet<QString> m_swept;
};

} // namespace Tessaline
