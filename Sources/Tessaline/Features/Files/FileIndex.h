#pragma once

#include "Platform/MetadataSearch.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Outcome.h"
#include "Tessaline/Features/Files/IndexedFile.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "Tessaline/Core/Coroutines.h"

#include <functional>
#include <memory>
#include <optional>

namespace Tessaline {

// The limits of the file index's walk and cache.
struct FileIndexLimits
{
    // Listing levels per root: the root's own listing is level 0, and
    // folders are entered down to level maxDepth - 1.
    int maxDepth = 8;
    // Most records collected.
    int maxFiles = 10000;
    // Age after which the next request rebuilds the list.
    Duration refreshInterval = std::chrono::seconds(15);
};

// The files of the user's Documents, Downloads and Desktop folders, kept in
// memory so the assistant can list and rank them by name, type and date even
// when the desktop's metadata index is slow, finds nothing or is absent. The
// list is rebuilt inside a request only: when it was never built, is empty,
// or is older than the refresh interval. The walk runs off the main thread;
// requests that come while it runs share it. Main thread, except
// isAllowed(), which may be called from any thread.
class FileIndex : public QObject
{
    Q_OBJECT
public:
    using Limits = FileIndexLimits;

    // The candidate roots in order; missing folders and the home folder
    // itself are left out of roots().
    using RootsProvider = std::function<QStringList()>;

    // Folder names never entered (exact, case-sensitive).
    [[nodiscard]] static const QStringList &skipDirs();

    // The desktop's Documents, Downloads and Desktop folders.
    [[nodiscard]] static QStringList standardRoots();
    // "~/.tessaline/file-index.json" in debug builds; nothing otherwise.
    [[nodiscard]] static std::optional<QString> defaultDebugDumpPath();

    // `metadata` is the desktop's metadata index; absent: the list alone is
    // ranked. The dump, when a path is given, is rewritten after every
    // rebuild (owner-only) and never read back.
    explicit FileIndex(Clock &clock, Platform::MetadataSearch *metadata = nullptr, Limits limits = {},
                       RootsProvider roots = {}, std::optional<QString> debugDumpPath = defaultDebugDumpPath(),
                       QObject *parent = nullptr);
    ~FileIndex() override;

    [[nodiscard]] const Limits &limits() const { return m_limits; }
    // Computed afresh on every call.
    [[nodiscard]] QStringList roots() const;

    // The cached list, rebuilt first when needed. Never fails.
    [[nodiscard]] QCoro::Task<QList<IndexedFile>> files(bool forceRefresh = false);
    // Walks the roots again; a rebuild already running is awaited instead.
    [[nodiscard]] QCoro::Task<void> rebuild();
    // The last path components of the roots the last rebuild could not list.
    [[nodiscard]] const QStringList &deniedRoots() const { return m_deniedRoots; }
    [[nodiscard]] std::optional<QDateTime> builtAt() const { return m_builtAt; }

    // Whether the path, with symbolic links resolved, is a root or lies
    // inside one. A path that does not exist is judged by where it would
    // be, resolved as far as it exists (a link out of the roots, even one
    // whose target has gone, stays outside); links that go round are
    // refused.
    [[nodiscard]] bool isAllowed(const QString &path) const;

    // The best `limit` files for the query among the list and the metadata
    // index's hits in the same folders, best first. Never fails.
    [[nodiscard]] QCoro::Task<QList<IndexedFile>> searchEverywhere(std::optional<QString> query,
                                                                    std::optional<QString> category,
                                                                    std::optional<QDateTime> since, int limit);

    // One walk of the roots, as a rebuild makes it.
    struct Walk
    {
        QList<IndexedFile> files;
        QStringList deniedRoots;
    };
    [[nodiscard]] static Walk walk(const QStringList &roots, int maxDepth, int maxFiles);
    // The dump's text for a walk.
    [[nodiscard]] static QByteArray debugDump(const Walk &walk, const QStringList &roots, const QDateTime &builtAt,
                                              const Limits &limits);

private:
    Clock &m_clock;
    Platform::MetadataSearch *m_metadata;
    Limits m_limits;
    RootsProvider m_rootsProvider;
    std::optional<QString> m_debugDumpPath;

    QList<IndexedFile> m_cache;
    std::optional<QDateTime> m_builtAt;
    Duration m_builtAtContinuous{};
    QStringList m_deniedRoots;
    std::shared_ptr<Outcome<bool>> m_rebuilding;
};

} // namespace Tessaline
