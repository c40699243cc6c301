#include "Tessaline/Features/Files/FileIndex.h"

#include "Tessaline/Features/Files/FileCategory.h"
#include "Tessaline/Features/Files/FileRanking.h"
#include "Tessaline/Features/Files/QueryIntent.h"
#include "Tessaline/Features/Files/SpotlightSearch.h"

#include "FileAccess/AtomicWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace Tessaline {

namespace {

// As many links as the system follows in one path before it gives up.
constexpr int mostLinks = 40;

// The path as the system resolves it, as far as it exists: part by part
// from the root, each link followed (one whose target has gone too, to
// where it points); from the first part that is not there, the rest as
// written. Empty for an empty path, or for links that go round.
QString resolvedAsFarAsItExists(const QString &path, int &links)
{
    if (path.isEmpty())
        return {};
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString resolved = QStringLiteral("/");
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &part = parts[i];
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            resolved = QDir::cleanPath(resolved + QStringLiteral("/.."));
            continue;
        }
        const QString next = QDir(resolved).filePath(part);
        const QFileInfo entry(next);
        if (entry.isSymLink()) {
            if (++links > mostLinks)
                return {};
            resolved = resolvedAsFarAsItExists(entry.symLinkTarget(), links);
            if (resolved.isEmpty())
                return {};
            continue;
        }
        if (!entry.exists())
            return QDir::cleanPath(next + QLatin1Char('/') + parts.mid(i + 1).join(QLatin1Char('/')));
        resolved = next;
    }
    return resolved;
}

const QSet<QString> &skipSet()
{
    static const QSet<QString> names(FileIndex::skipDirs().begin(), FileIndex::skipDirs().end());
    return names;
}

QDateTime fromTimestamp(const struct statx_timestamp &stamp)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(stamp.tv_sec) * 1000 + stamp.tv_nsec / 1000000, Qt::UTC);
}

// A file's name and path, or nothing for a hidden file. A placeholder
// ".<name>.icloud" stands for the file <name> beside it.
std::optional<std::pair<QString, QString>> resolvedFile(const QString &name, const QString &folder)
{
    if (!name.startsWith(QLatin1Char('.')))
        return std::pair{name, folder + QLatin1Char('/') + name};
    static const QString placeholderSuffix = QStringLiteral(".icloud");
    if (!name.endsWith(placeholderSuffix) || name.size() <= 1 + placeholderSuffix.size())
        return std::nullopt;
    const QString standsFor = name.mid(1, name.size() - 1 - placeholderSuffix.size());
    if (standsFor.isEmpty())
        return std::nullopt;
    return std::pair{standsFor, folder + QLatin1Char('/') + standsFor};
}

class Walker
{
public:
    Walker(int maxDepth, int maxFiles, QList<IndexedFile> &files)
        : m_maxDepth(maxDepth), m_maxFiles(maxFiles), m_files(files)
    {
    }

    // Walks one listing; `directory` is closed by the caller.
    void append(DIR *directory, const QString &path, int depth)
    {
        const int folder = dirfd(directory);
        while (m_files.size() < m_maxFiles) {
            const dirent *entry = readdir(directory);
            if (!entry)
                return;
            const char *rawName = entry->d_name;
            if (qstrcmp(rawName, ".") == 0 || qstrcmp(rawName, "..") == 0)
                continue;
            struct statx status {};
            if (statx(folder, rawName, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                      STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &status)
                != 0)
                continue;
            const QString name = QFile::decodeName(rawName);
            if (S_ISDIR(status.stx_mode)) {
                if (name.startsWith(QLatin1Char('.')) || skipSet().contains(name))
                    continue;
                if (depth + 1 > m_maxDepth - 1 || m_files.size() >= m_maxFiles)
                    continue;
                const int child = openat(folder, rawName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child < 0)
                    continue;
                DIR *listing = fdopendir(child);
                if (!listing) {
                    close(child);
                    continue;
                }
                append(listing, path + QLatin1Char('/') + name, depth + 1);
                closedir(listing);
                continue;
            }
            const auto resolved = resolvedFile(name, path);
            if (!resolved)
                continue;
            IndexedFile file;
            file.name = resolved->first;
            file.path = resolved->second;
            file.category = FileCategory::of(file.path, FileCategory::contentType(name));
            file.sizeBytes = (status.stx_mask & STATX_SIZE) ? qint64(status.stx_size) : 0;
            if (status.stx_mask & STATX_MTIME)
                file.modified = fromTimestamp(status.stx_mtime);
            if (status.stx_mask & STATX_BTIME)
                file.created = fromTimestamp(status.stx_btime);
            m_files.append(std::move(file));
        }
    }

private:
    int m_maxDepth;
    int m_maxFiles;
    QList<IndexedFile> &m_files;
};

QString isoSeconds(const QDateTime &date)
{
    return date.toUTC().toString(Qt::ISODate);
}

bool writeOwnerOnly(const QString &path, const QByteArray &contents)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    return writeFileAtomically(path, contents, {.permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner})
        .has_value();
}

} // namespace

const QStringList &FileIndex::skipDirs()
{
    static const QStringList names{
        QStringLiteral("node_modules"), QStringLiteral("Pods"),          QStringLiteral("DerivedData"),
        QStringLiteral("build"),        QStringLiteral(".build"),        QStringLiteral("dist"),
        QStringLiteral(".next"),        QStringLiteral(".gradle"),       QStringLiteral("target"),
        QStringLiteral("__pycache__"),  QStringLiteral(".venv"),         QStringLiteral("venv"),
        QStringLiteral("site-packages"), QStringLiteral("Carthage"),     QStringLiteral(".dart_tool"),
        QStringLiteral(".terraform"),   QStringLiteral(".tox"),          QStringLiteral(".mypy_cache"),
        QStringLiteral(".pytest_cache"), QStringLiteral("vendor"),       QStringLiteral(".cache"),
        QStringLiteral("xcuserdata"),
    };
    return names;
}

QStringList FileIndex::standardRoots()
{
    QStringList roots;
    for (const auto location :
         {QStandardPaths::DocumentsLocation, QStandardPaths::DownloadLocation, QStandardPaths::DesktopLocation}) {
        const QStringList found = QStandardPaths::standardLocations(location);
        if (!found.isEmpty())
            roots.append(found.first());
    }
    return roots;
}

std::optional<QString> FileIndex::defaultDebugDumpPath()
{
#ifndef NDEBUG
    return QDir::homePath() + QStringLiteral("/.tessaline/file-index.json");
#else
    return std::nullopt;
#endif
}

FileIndex::FileIndex(Clock &clock, Platform::MetadataSearch *metadata, Limits limits, RootsProvider roots,
                     std::optional<QString> debugDumpPath, QObject *parent)
    : QObject(parent), m_clock(clock), m_metadata(metadata), m_limits(limits), m_rootsProvider(std::move(roots)),
      m_debugDumpPath(std::move(debugDumpPath))
{
}

FileIndex::~FileIndex()
{
    // Requests waiting for a rebuild wake up and find the index gone.
    if (const auto rebuilding = std::exchange(m_rebuilding, {}))
        rebuilding->settle(false);
}

QStringList FileIndex::roots() const
{
    const QStringList candidates = m_rootsProvider ? m_rootsProvider() : standardRoots();
    const QString home = QFileInfo(QDir::homePath()).canonicalFilePath();
    QStringList result;
    for (const QString &candidate : candidates) {
        if (candidate.isEmpty())
            continue;
        const QFileInfo info(candidate);
        // A folder that is not there is no place to look; one that is the
        // home folder itself (a disabled desktop folder) would be all of it.
        if (!info.exists() || info.canonicalFilePath() == home)
            continue;
        result.append(candidate);
    }
    return result;
}

FileIndex::Walk FileIndex::walk(const QStringList &roots, int maxDepth, int maxFiles)
{
    Walk result;
    Walker walker(maxDepth, maxFiles, result.files);
    for (const QString &root : roots) {
        const int folder = open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR *listing = folder < 0 ? nullptr : fdopendir(folder);
        if (!listing) {
            if (folder >= 0)
                close(folder);
            result.deniedRoots.append(QFileInfo(root).fileName());
        } else {
            walker.append(listing, root, 0);
            closedir(listing);
        }
        if (result.files.size() >= maxFiles)
            break;
    }
    return result;
}

QByteArray FileIndex::debugDump(const Walk &walk, const QStringList &roots, const QDateTime &builtAt,
                                const Limits &limits)
{
    QList<const IndexedFile *> newestFirst;
    newestFirst.reserve(walk.files.size());
    for (const IndexedFile &file : walk.files)
        newestFirst.append(&file);
    std::stable_sort(newestFirst.begin(), newestFirst.end(),
                     [](const IndexedFile *a, const IndexedFile *b) { return a->modified > b->modified; });
    QJsonArray files;
    for (const IndexedFile *file : newestFirst) {
        files.append(QJsonObject{
            {QStringLiteral("name"), file->name},
            {QStringLiteral("path"), file->path},
            {QStringLiteral("type"), file->category},
            {QStringLiteral("modified"), isoSeconds(file->modified)},
            {QStringLiteral("size_kb"), file->sizeBytes < 1024 ? qint64(1) : file->sizeBytes / 1024},
        });
    }
    const QJsonObject dump{
        {QStringLiteral("builtAt"), isoSeconds(builtAt)},
        {QStringLiteral("fileCount"), walk.files.size()},
        {QStringLiteral("deniedFolders"), QJsonArray::fromStringList(walk.deniedRoots)},
        {QStringLiteral("roots"), QJsonArray::fromStringList(roots)},
        {QStringLiteral("maxDepth"), limits.maxDepth},
        {QStringLiteral("maxFiles"), limits.maxFiles},
        {QStringLiteral("files"), files},
    };
    return QJsonDocument(dump).toJson(QJsonDocument::Indented);
}

QCoro::Task<QList<IndexedFile>> FileIndex::files(bool forceRefresh)
{
    if (!forceRefresh && m_builtAt && !m_cache.isEmpty()) {
        const double elapsed = toSeconds(m_clock.continuousNow() - m_builtAtContinuous);
        const auto wholeSeconds = std::chrono::duration_cast<std::chrono::seconds>(m_limits.refreshInterval).count();
        if (elapsed <= double(wholeSeconds))
            co_return QList<IndexedFile>(m_cache);
    }
    QPointer<FileIndex> self(this);
    co_await rebuild();
    if (!self)
        co_return QList<IndexedFile>();
    co_return QList<IndexedFile>(m_cache);
}

QCoro::Task<void> FileIndex::rebuild()
{
    if (m_rebuilding) {
        const auto running = m_rebuilding;
        co_await running->wait();
        co_return;
    }
    const auto outcome = std::make_shared<Outcome<bool>>();
    m_rebuilding = outcome;
    QPointer<FileIndex> self(this);
    const QStringList roots = this->roots();
    const Limits limits = m_limits;

    // GCC 12 destroys temporaries inside a co_await expression twice: the
    // futures are made beforehand.
    QFuture<Walk> walking = QtConcurrent::run([roots, limits] { return walk(roots, limits.maxDepth, limits.maxFiles); });
    Walk walked = co_await walking;
    if (!self) {
        outcome->settle(false);
        co_return;
    }
    m_cache = walked.files;
    m_deniedRoots = walked.deniedRoots;
    m_builtAt = m_clock.wallNow();
    m_builtAtContinuous = m_clock.continuousNow();

    if (m_debugDumpPath) {
        const QString path = *m_debugDumpPath;
        const QDateTime builtAt = *m_builtAt;
        // A failed dump changes nothing.
        QFuture<void> writing = QtConcurrent::run([walked = std::move(walked), roots, builtAt, limits, path] {
            writeOwnerOnly(path, debugDump(walked, roots, builtAt, limits));
        });
        co_await writing;
        if (!self) {
            outcome->settle(false);
            co_return;
        }
    }
    m_rebuilding.reset();
    outcome->settle(true);
}

bool FileIndex::isAllowed(const QString &path) const
{
    int links = 0;
    const QString resolved = resolvedAsFarAsItExists(path, links);
    if (resolved.isEmpty())
        return false;
    for (const QString &root : roots()) {
        const QString resolvedRoot = QFileInfo(root).canonicalFilePath();
        if (resolvedRoot.isEmpty())
            continue;
        if (resolved == resolvedRoot || resolved.startsWith(resolvedRoot + QLatin1Char('/')))
            return true;
    }
    return false;
}

QCoro::Task<QList<IndexedFile>> FileIndex::searchEverywhere(std::optional<QString> query,
                                                            std::optional<QString> category,
                                                            std::optional<QDateTime> since, int limit)
{
    QPointer<FileIndex> self(this);
    const QList<IndexedFile> list = co_await files(false);
    if (!self)
        co_return QList<IndexedFile>();

    // Only spaces and tabs count as blank here; the metadata search trims
    // line breaks as well.
    const auto isBlank = [](const QString &text) {
        return std::all_of(text.begin(), text.end(),
                           [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); });
    };
    if (!query || isBlank(*query))
        co_return FileRanking::search(list, query, category, since, limit);

    const QueryIntent intent = QueryIntents::classify(*query);
    const int metadataLimit = std::max(80, 8 * limit);
    auto asking = SpotlightSearch::search(m_metadata, &m_clock, *query, intent, roots(), metadataLimit);
    const std::optional<QList<IndexedFile>> hits = co_await asking;
    if (!hits)
        co_return FileRanking::search(list, query, category, since, limit);

    QSet<QString> known;
    known.reserve(list.size() + hits->size());
    for (const IndexedFile &file : list)
        known.insert(file.path);
    QSet<QString> contentMatches;
    QList<IndexedFile> candidates = list;
    for (const IndexedFile &hit : *hits) {
        if (intent == QueryIntent::content)
            contentMatches.insert(hit.path);
        if (known.contains(hit.path))
            continue;
        known.insert(hit.path);
        candidates.append(hit);
    }
    co_return FileRanking::search(candidates, query, category, since, limit, contentMatches);
}

} // namespace Tessaline
