#pragma once

#include <QString>
#include <QStringList>

namespace Tessaline {

// How a free-text file query reads: it names a file (the metadata search
// matches file names only) or describes what a file is about (the search
// also matches the text inside files, and such hits earn a bonus).
enum class QueryIntent {
    filename,
    content,
};

namespace QueryIntents {

// The cue words of a content query.
[[nodiscard]] const QStringList &descriptive();
// Words for kinds of document.
[[nodiscard]] const QStringList &documentWords();

// The trimmed, lowercased query has a short alphabetic extension and no
// space, or more than 3 numbers making up more than a quarter of it.
[[nodiscard]] bool looksLikeFilename(const QString &text);
[[nodiscard]] QueryIntent classify(const QString &query);

} // namespace QueryIntents

} // namespace Tessaline
