#pragma once

#include "Platform/MetadataSearch.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Features/Files/IndexedFile.h"
#include "Tessaline/Features/Files/QueryIntent.h"

#include <QList>
#include <QString>
#include <QStringList>

#include "Tessaline/Core/Coroutines.h"

#include <optional>

namespace Tessaline {

// One question to the desktop's metadata index for the file search: every
// query word must match a file name, or for a content query a file name or
// the text inside the file; hits are read newest first, noise paths left
// out, and the caller waits at most three seconds.
namespace SpotlightSearch {

inline constexpr Duration timeout = std::chrono::seconds(3);

// Path pieces whose hits are never returned (dependency folders, caches,
// version control, application bundles).
[[nodiscard]] const QStringList &noiseFragments();
[[nodiscard]] bool isNoise(const QString &path);

// The words and the match kind; nothing when no word of two or more
// characters remains.
[[nodiscard]] std::optional<Platform::MetadataQuery> predicate(const QString &query, QueryIntent intent);

// The records of the index's items in its order, noise skipped, at most
// `limit` of them.
[[nodiscard]] QList<IndexedFile> files(const QList<Platform::MetadataItem> &items, int limit);

// The hits in the index's order, or nothing when no query could run, the
// index is absent or it did not answer within `timeout` on the clock.
[[nodiscard]] QCoro::Task<std::optional<QList<IndexedFile>>> search(Platform::MetadataSearch *index, Clock *clock,
                                                                     QString query, QueryIntent intent,
                                                                     QStringList scopes, int limit);

} // namespace SpotlightSearch

} // namespace Tessaline
