#include "Tessaline/Diagnostics/AppErrorTally.h"

#include "Tessaline/Core/Characters.h"
#include "Tessaline/Diagnostics/CrashReport.h"

#include <QJsonObject>

#include <algorithm>
#include <vector>

namespace Tessaline {

namespace {

void count(QHash<AppErrorTally::Key, AppErrorTally::Occurrences> &counts, const QString &category,
           const QString &message, bool fault, qint64 more, const QDateTime &last)
{
    const QString trimmed = message.trimmed();
    if (trimmed.isEmpty())
        return;
    const AppErrorTally::Key key{Characters::prefix(category, AppErrorTally::maximumCategory),
                                 Characters::prefix(trimmed, AppErrorTally::maximumMessage), fault};
    auto found = counts.find(key);
    if (found == counts.end()) {
        counts.insert(key, {more, last});
        return;
    }
    found->count += more;
    if (last > found->last)
        found->last = last;
}

} // namespace

void AppErrorTally::add(const QString &category, const QString &message, bool fault, const QDateTime &at)
{
    count(counts, category, message, fault, 1, at);
}

void AppErrorTally::merge(const AppErrorTally &other)
{
    for (auto it = other.counts.cbegin(); it != other.counts.cend(); ++it)
        count(counts, it.key().category, it.key().message, it.key().fault, it->count, it->last);
}

QJsonArray AppErrorTally::payload() const
{
    std::vector<std::pair<Key, Occurrences>> entries;
    entries.reserve(size_t(counts.size()));
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        entries.emplace_back(it.key(), it.value());
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto &left, const auto &right) { return left.second.count > right.second.count; });
    QJsonArray result;
    for (const auto &[key, occurrences] : entries) {
        if (result.size() >= maximumEntries)
            break;
        result.append(QJsonObject{
            {QStringLiteral("category"), key.category},
            {QStringLiteral("message"), key.message},
            {QStringLiteral("level"), key.fault ? QStringLiteral("fault") : QStringLiteral("error")},
            {QStringLiteral("count"), std::min(occurrences.count, maximumSentCount)},
            {QStringLiteral("last_at"), internetDateTime(occurrences.last)},
        });
    }
    return result;
}

bool operator==(const AppErrorTally &left, const AppErrorTally &right)
{
    if (left.counts.size() != right.counts.size())
        return false;
    for (auto it = left.counts.cbegin(); it != left.counts.cend(); ++it) {
        const auto other = right.counts.constFind(it.key());
        if (other == right.counts.cend() || other->count != it->count)
            return false;
    }
    return true;
}

size_t qHash(const AppErrorTally::Key &key, size_t seed) noexcept
{
    return qHashMulti(seed, key.category, key.message, key.fault);
}

} // namespace Tessaline
