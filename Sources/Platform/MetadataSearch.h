#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// After the Qt headers: moc cannot read <coroutine> before them.
#include "Tessaline/Core/PendingValue.h"

#include <functional>
#include <memory>
#include <optional>

namespace Tessaline::Platform {

// One file the desktop's metadata index knows, as it knows it.
struct MetadataItem
{
    // Absolute path.
    QString path;
    std::optional<QString> name;
    std::optional<qint64> sizeBytes;
    std::optional<QDateTime> contentChanged;
    std::optional<QDateTime> created;

    friend bool operator==(const MetadataItem &, const MetadataItem &) = default;
};

// One question to the metadata index: files below the scopes that match
// every word, newest content change first.
struct MetadataQuery
{
    // Each word matches the file name anywhere in it, without regard to case
    // or accents; with `matchesContent` a word may also match the text
    // inside the file (a full-text match) instead.
    QStringList words;
    bool matchesContent = false;
    // Absolute folder paths; a file anywhere below one of them is in scope.
    QStringList scopes;
    // Most items to deliver; excluded items do not count.
    int limit = 0;
    // Items the caller would drop anyway, skipped while reading.
    std::function<bool(const QString &path)> isExcluded;
};

// The desktop's index of file metadata and contents (tracker3's file miner
// on Linux), asked one query at a time. Main thread.
class MetadataSearch
{
public:
    virtual ~MetadataSearch() = default;

    // Starts one query. The value settles with the matching items, or with
    // nothing when no index answers or the query cannot run. Cancelling it
    // stops the query; a result that arrives later is dropped.
    [[nodiscard]] virtual std::shared_ptr<PendingValue<QList<MetadataItem>>> start(MetadataQuery query) = 0;
};

} // namespace Tessaline::Platform
