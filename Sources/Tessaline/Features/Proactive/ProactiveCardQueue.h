#pragma once

#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/Proactive/Model/ProactiveCandidate.h"
#include "Tessaline/Features/Proactive/Model/ProactivePolicies.h"
#include "Tessaline/Features/Proactive/ProactiveStoredRecord.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace Tessaline {

// The cards waiting to be shown, in the order of their kinds' rank, with the
// day's budget and the ids already shown to the account behind the storage
// key. The first offer of an id wins and a full queue drops an offer; the
// budget leaves room for a meeting card always, and once it is spent two or
// more waiting mail cards become one digest, once a day. The budget is
// stored under `budgetKey`, the shown ids under the storage key and
// ".shown" (the last 500). Without a preference store nothing is counted.
class ProactiveCardQueue
{
public:
    static constexpr qsizetype limit = 24;
    static constexpr qsizetype shownLimit = 500;
    static constexpr qint64 defaultDailyLimit = 15;
    static inline const QString budgetKey = QStringLiteral("Tessaline.proactive.budget");

    explicit ProactiveCardQueue(Preferences *defaults);

    // The account's storage key; empty: nothing is remembered as shown.
    void setStorageKey(const QString &key) { m_storageKey = key; }
    [[nodiscard]] const QString &storageKey() const { return m_storageKey; }

    [[nodiscard]] const QList<ProactiveCandidate> &cards() const { return m_cards; }
    [[nodiscard]] qsizetype size() const { return m_cards.size(); }
    [[nodiscard]] bool contains(const QString &id) const;
    // Queues the card unless one of its id waits or the queue is full; true
    // when it was queued.
    bool offer(const ProactiveCandidate &candidate);
    void clear() { m_cards.clear(); }
    void removeIf(const std::function<bool(const ProactiveCandidate &)> &drop) { m_cards.removeIf(drop); }

    // Takes the best waiting card the day's budget leaves room for (`today`
    // is the day key of `now`), else the overflow digest of the waiting
    // mail cards; nothing when neither.
    [[nodiscard]] std::optional<ProactiveCandidate> takeNext(const QDateTime &now, const QString &today);

    [[nodiscard]] ProactiveBudget budget() const;
    void setBudget(const ProactiveBudget &budget);
    // The cards a day may show (the setting, at least 0; 15 when unset).
    [[nodiscard]] qint64 dailyLimit() const;
    // Counts a shown card in the day's budget: a digest marks the day's
    // digest shown, a meeting card is free.
    void countShown(const ProactiveCandidate &card, const QString &today);

    // The ids shown to the account, oldest first; as a set, made again only
    // when the list changes (`shownGeneration` counts the changes).
    [[nodiscard]] QStringList shownList() const;
    [[nodiscard]] const QSet<QString> &shownSet() const;
    [[nodiscard]] quint64 shownGeneration() const;
    // The shown ids with those of the waiting cards and of `showing`.
    [[nodiscard]] const QSet<QString> &offeredSet(const std::optional<QString> &showing) const;
    // Adds ids to the shown list, most recent last.
    void addShown(const QStringList &ids);

    // A kind's place in the queue: lower goes first.
    [[nodiscard]] static int rank(ProactiveKind kind);

private:
    [[nodiscard]] std::optional<ProactiveCandidate> overflowDigest(const QDateTime &now, const QString &today);

    Preferences *m_defaults = nullptr;
    QString m_storageKey;
    QList<ProactiveCandidate> m_cards;
    mutable std::optional<ProactiveDecodedRecord<ProactiveBudget>> m_budgetRecord;
    mutable std::optional<ProactiveDecodedRecord<std::pair<QString, QStringList>>> m_shownRecord;
    struct ShownSet
    {
        QStringList ids;
        QSet<QString> set;
        quint64 generation = 0;
    };
    mutable std::optional<ShownSet> m_shownSet;
    struct OfferedSet
    {
        // The generation of the shown set it was made from.
        quint64 shown = 0;
        QStringList waiting;
        QSet<QString> offered;
    };
    mutable std::optional<OfferedSet> m_offeredSet;
};

} // namespace Tessaline
