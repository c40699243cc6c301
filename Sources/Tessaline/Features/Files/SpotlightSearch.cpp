#include "Tessaline/Features/Files/SpotlightSearch.h"

#include "Tessaline/Features/Files/FileCategory.h"
#include "Tessaline/Features/Files/FileText.h"

#include <QFileInfo>

#include <memory>

namespace Tessaline::SpotlightSearch {

const QStringList &noiseFragments()
{
    static const QStringList fragments{
        QStringLiteral("/node_modules/"), QStringLiteral("/.git/"),   QStringLiteral("/Library/Caches/"),
        QStringLiteral("/.build/"),       QStringLiteral("/DerivedData/"), QStringLiteral("/Pods/"),
        QStringLiteral("/.venv/"),        QStringLiteral("/site-packages/"), QStringLiteral("/__pycache__/"),
        QStringLiteral(".app/Contents/"),
    };
    return fragments;
}

bool isNoise(const QString &path)
{
    for (const QString &fragment : noiseFragments())
        if (path.contains(fragment))
            return true;
    return false;
}

std::optional<Platform::MetadataQuery> predicate(const QString &query, QueryIntent intent)
{
    QStringList words = FileText::words(FileText::trimmed(query));
    words.removeIf([](const QString &word) { return FileText::length(word) < 2; });
    if (words.isEmpty())
        return std::nullopt;
    Platform::MetadataQuery result;
    result.words = words;
    result.matchesContent = intent == QueryIntent::content;
    return result;
}

QList<IndexedFile> files(const QList<Platform::MetadataItem> &items, int limit)
{
    QList<IndexedFile> result;
    for (const auto &item : items) {
        if (result.size() >= limit)
            break;
        if (item.path.isEmpty() || isNoise(item.path))
            continue;
        IndexedFile file;
        file.path = item.path;
        file.name = item.name.value_or(QFileInfo(item.path).fileName());
        file.sizeBytes = item.sizeBytes.value_or(0);
        file.modified = item.contentChanged.value_or(IndexedFile::distantPast());
        file.created = item.created.value_or(file.modified);
        file.category = FileCategory::of(item.path);
        result.append(file);
    }
    return result;
}

QCoro::Task<std::optional<QList<IndexedFile>>> search(Platform::MetadataSearch *index, Clock *clock, QString query,
                                                       QueryIntent intent, QStringList scopes, int limit)
{
    if (!index || FileText::trimmed(query).isEmpty())
        co_return std::nullopt;
    auto question = predicate(query, intent);
    if (!question)
        co_return std::nullopt;
    question->scopes = scopes;
    question->limit = limit;
    question->isExcluded = isNoise;

    const auto pending = index->start(*question);
    const std::weak_ptr<PendingValue<QList<Platform::MetadataItem>>> watched = pending;
    ScheduledWork deadline = clock->schedule(timeout, [watched] {
        if (const auto running = watched.lock())
            running->cancel();
    });
    const std::optional<QList<Platform::MetadataItem>> items = co_await pending->wait();
    deadline.cancel();
    if (!items)
        co_return std::nullopt;
    co_return files(*items, limit);
}

} // namespace Tessaline::SpotlightSearch
