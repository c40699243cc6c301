#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QString>

namespace Tessaline {

// How often each kind of error and fault was logged: a count and the time of
// the latest one per (category, template, level). Only templates are kept,
// never the values that were filled into them.
struct AppErrorTally
{
    struct Key
    {
        QString category;
        QString message;
        bool fault = false;

        friend bool operator==(const Key &, const Key &) = default;
    };

    struct Occurrences
    {
        qint64 count = 0;
        QDateTime last;
    };

    // Cuts, in user-perceived characters, and the bounds of the payload.
    static constexpr qsizetype maximumCategory = 80;
    static constexpr qsizetype maximumMessage = 300;
    static constexpr qsizetype maximumEntries = 60;
    static constexpr qint64 maximumSentCount = 100'000;

    QHash<Key, Occurrences> counts;

    [[nodiscard]] bool isEmpty() const { return counts.isEmpty(); }

    // Counts one occurrence at `at`: the message is trimmed and both texts
    // cut to their limits; a message that is empty once trimmed is not
    // counted.
    void add(const QString &category, const QString &message, bool fault, const QDateTime &at);
    // Adds another tally into this one, normalising its keys the same way.
    void merge(const AppErrorTally &other);

    // The most frequent entries first, at most 60, each {"category",
    // "message", "level", "count" (at most 100,000), "last_at"}.
    [[nodiscard]] QJsonArray payload() const;

    // The same keys with the same counts; the dates are not compared.
    friend bool operator==(const AppErrorTally &left, const AppErrorTally &right);
};

[[nodiscard]] size_t qHash(const AppErrorTally::Key &key, size_t seed = 0) noexcept;

} // namespace Tessaline
