#pragma once

#include "Tessaline/Features/Files/IndexedFile.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace Tessaline {

// Orders file records against a query by their names: filters by category
// and date, scores each name against the query words, returns the best
// few. Reads no file. Any thread.
namespace FileRanking {

// At most `limit` records, best first. `contentMatches` are the paths the
// metadata index matched by their text for a content query.
[[nodiscard]] QList<IndexedFile> search(const QList<IndexedFile> &candidates, const std::optional<QString> &query,
                                        const std::optional<QString> &category, const std::optional<QDateTime> &since,
                                        int limit, const QSet<QString> &contentMatches = {});

// The score of one record for the lowercased, trimmed query and its words
// of two or more characters.
[[nodiscard]] double matchScore(const IndexedFile &file, const QString &query, const QStringList &words,
                                const QSet<QString> &contentMatches);

// The lowercased name tokens: letters and numbers, cut at everything else
// and where a lowercase character is followed by an uppercase one.
[[nodiscard]] QSet<QString> tokenize(const QString &name);

// The Levenshtein distance over characters, or max + 1 as soon as it must
// exceed max.
[[nodiscard]] int editDistance(const QString &a, const QString &b, int max);

// Some token is as long as the word or up to 1 (under 6 characters) or 2
// edits away from it.
[[nodiscard]] bool fuzzyWordMatch(const QString &word, const QSet<QString> &tokens);
// Some token at least as long as the word and at most 5 characters longer
// holds the word's characters in order.
[[nodiscard]] bool subsequenceInToken(const QString &word, const QSet<QString> &tokens);
[[nodiscard]] bool isSubsequence(const QString &word, const QString &token);

} // namespace FileRanking

} // namespace Tessaline
