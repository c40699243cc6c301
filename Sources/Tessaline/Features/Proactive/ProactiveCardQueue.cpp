#include "Tessaline/Features/Proactive/ProactiveCardQueue.h"

#include "Tessaline/Features/Proactive/Model/ProactivePreference.h"

#include <QJsonArray>

#include <algorithm>

namespace Tessaline {

ProactiveCardQueue::ProactiveCardQueue(Preferences *defaults) : m_defaults(defaults) {}

int ProactiveCardQueue::rank(ProactiveKind kind)
{
    switch (kind) {
    case ProactiveKind::meeting:
    case ProactiveKind::notetaker:
    case ProactiveKind::notetakerLive:
        return 0;
    case ProactiveKind::email:
    case ProactiveKind::wrapup:
    case ProactiveKind::notesReady:
    case ProactiveKind::noVideo:
    case ProactiveKind::flight:
        return 1;
    case ProactiveKind::morning:
    case ProactiveKind::nudge:
    case ProactiveKind::evening:
    case ProactiveKind::selection:
    case ProactiveKind::conflict:
    case ProactiveKind::invite:
    case ProactiveKind::dateFound:
        return 2;
    case ProactiveKind::update:
    case ProactiveKind::recap:
    case ProactiveKind::feedback:
    case ProactiveKind::focus:
    case ProactiveKind::weekAhead:
        return 3;
    }
    return 3;
}

bool ProactiveCardQueue::contains(const QString &id) const
{
    return std::any_of(m_cards.cbegin(), m_cards.cend(), [&](const ProactiveCandidate &card) { return card.id == id; });
}

bool ProactiveCardQueue::offer(const ProactiveCandidate &candidate)
{
    if (contains(candidate.id) || m_cards.size() >= limit)
        return false;
    m_cards.append(candidate);
    return true;
}

std::optional<ProactiveCandidate> ProactiveCardQueue::takeNext(const QDateTime &now, const QString &today)
{
    const auto byRank = [](const ProactiveCandidate &a, const ProactiveCandidate &b) { return rank(a.kind) < rank(b.kind); };
    // Candidates are large: the queue is mostly in order already.
    if (!std::is_sorted(m_cards.cbegin(), m_cards.cend(), byRank))
        std::stable_sort(m_cards.begin(), m_cards.end(), byRank);
    if (m_cards.isEmpty())
        return std::nullopt;
    // The budget and the limit stand still while the queue is walked: read
    // once, and when they leave room the first card goes.
    const ProactiveBudget counted = budget();
    const qint64 limit = m_defaults->contains(ProactivePreference::dailyLimit)
                             ? m_defaults->integerValue(ProactivePreference::dailyLimit)
                             : defaultDailyLimit;
    const bool room = limit <= 0 || counted.day != today || counted.shown < limit;
    for (qsizetype i = 0; i < m_cards.size(); ++i) {
        if (room || m_cards.at(i).kind == ProactiveKind::meeting)
            return m_cards.takeAt(i);
    }
    return overflowDigest(now, today);
}

std::optional<ProactiveCandidate> ProactiveCardQueue::overflowDigest(const QDateTime &now, const QString &today)
{
    if (dailyLimit() < 1)
        return std::nullopt;
    const ProactiveBudget counted = budget();
    const bool digestShown = counted.day == today && counted.digestShown;
    if (counted.day != today || counted.shown < dailyLimit() || digestShown)
        return std::nullopt;
    QList<ProactiveCandidate> mailCards;
    QList<ProactiveMail> mails;
    for (const ProactiveCandidate &card : std::as_const(m_cards)) {
        if (card.kind == ProactiveKind::email && !card.preview) {
            mailCards.append(card);
            mails.append(card.mails);
        }
    }
    if (mails.size() < 2)
        return std::nullopt;
    m_cards.removeIf([](const ProactiveCandidate &card) { return card.kind == ProactiveKind::email && !card.preview; });
    ProactiveCandidate digest;
    digest.id = QStringLiteral("digest:") + today;
    digest.kind = ProactiveKind::email;
    digest.source = mailCards.first().source;
    digest.title = QString::number(mails.size()) + QStringLiteral(" new emails");
    digest.detail = mails.first().name() + QStringLiteral(": ") + mails.first().subject;
    digest.expires = now.addSecs(3600);
    digest.mails = mails;
    return digest;
}

ProactiveBudget ProactiveCardQueue::budget() const
{
    return proactiveStoredRecord(m_defaults, budgetKey, m_budgetRecord);
}

void ProactiveCardQueue::setBudget(const ProactiveBudget &budget)
{
    m_defaults->setValue(budgetKey, budget.toJson());
}

qint64 ProactiveCardQueue::dailyLimit() const
{
    if (m_defaults->contains(ProactivePreference::dailyLimit))
        return std::max<qint64>(m_defaults->integerValue(ProactivePreference::dailyLimit), 0);
    return defaultDailyLimit;
}

void ProactiveCardQueue::countShown(const ProactiveCandidate &card, const QString &today)
{
    ProactiveBudget counted = budget();
    if (counted.day != today)
        counted = {today, 0, false};
    if (card.id.startsWith(QLatin1String("digest:")))
        counted.digestShown = true;
    else if (card.kind != ProactiveKind::meeting)
        counted.shown += 1;
    setBudget(counted);
}

QStringList ProactiveCardQueue::shownList() const
{
    if (!m_defaults || m_storageKey.isEmpty())
        return {};
    if (m_shownRecord && m_shownRecord->revision == m_defaults->revision()
        && m_shownRecord->record.first == m_storageKey)
        return m_shownRecord->record.second;
    QStringList ids;
    if (const auto stored = m_defaults->arrayValue(m_storageKey + QStringLiteral(".shown"))) {
        for (const QJsonValue &value : *stored) {
            if (!value.isString()) {
                ids.clear();
                break;
            }
            ids.append(value.toString());
        }
    }
    m_shownRecord = {m_defaults->revision(), {m_storageKey, ids}};
    return ids;
}

const QSet<QString> &ProactiveCardQueue::shownSet() const
{
    const QStringList ids = shownList();
    if (m_shownSet && m_shownSet->ids.isSharedWith(ids))
        return m_shownSet->set;
    if (m_shownSet && m_shownSet->ids == ids) {
        // Read again after another record changed: the same ids.
        m_shownSet->ids = ids;
        return m_shownSet->set;
    }
    const quint64 generation = m_shownSet ? m_shownSet->generation + 1 : 0;
    m_shownSet = ShownSet{ids, QSet<QString>(ids.cbegin(), ids.cend()), generation};
    return m_shownSet->set;
}

quint64 ProactiveCardQueue::shownGeneration() const
{
    static_cast<void>(shownSet());
    return m_shownSet->generation;
}

const QSet<QString> &ProactiveCardQueue::offeredSet(const std::optional<QString> &showing) const
{
    const QSet<QString> &shown = shownSet();
    QStringList waiting;
    waiting.reserve(m_cards.size() + 1);
    for (const ProactiveCandidate &queued : std::as_const(m_cards))
        waiting.append(queued.id);
    if (showing)
        waiting.append(*showing);
    const quint64 generation = m_shownSet->generation;
    if (!m_offeredSet || m_offeredSet->shown != generation || m_offeredSet->waiting != waiting) {
        QSet<QString> offered = shown;
        for (const QString &id : std::as_const(waiting))
            offered.insert(id);
        m_offeredSet = OfferedSet{generation, waiting, offered};
    }
    return m_offeredSet->offered;
}

void ProactiveCardQueue::addShown(const QStringList &ids)
{
    // The most recently added ids, in the order they were added: a new id
    // always stays, whatever its text.
    QStringList list = shownList();
    for (const QString &id : ids) {
        list.removeAll(id);
        list.append(id);
    }
    if (list.size() > shownLimit)
        list = list.mid(list.size() - shownLimit);
    m_defaults->setValue(m_storageKey + QStringLiteral(".shown"), QJsonArray::fromStringList(list));
}

} // namespace Tessaline
