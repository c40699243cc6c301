#pragma once

#include <QHash>
#include <QList>
#include <QUuid>

#include <optional>

namespace Tessaline {

// Hands finished dictations on in the order their keys were released: a
// session reserves its place at the release, completes with something to
// deliver (or with nothing) when its final transcript arrives, or is
// discarded when it is cancelled or fails. Whatever may go now comes out of
// every call, in release order; a completion waits until every session
// released before it has completed or gone. A plain value; main thread.
template<typename Item>
class ReleaseOrderedHandoffQueue
{
public:
    // ready: something to deliver; empty (no item): the slot is resolved
    // with nothing.
    using Completion = std::optional<Item>;

    void reserve(const QUuid &id) { m_order.append(id); }

    // Ignored (nothing released) for a session that holds no place.
    [[nodiscard]] QList<Item> complete(const QUuid &id, Completion completion)
    {
        if (!m_order.contains(id))
            return {};
        m_completed.insert(id, std::move(completion));
        return drain();
    }

    [[nodiscard]] QList<Item> discard(const QUuid &id)
    {
        m_order.removeAll(id);
        m_completed.remove(id);
        return drain();
    }

    [[nodiscard]] const QList<QUuid> &order() const { return m_order; }
    [[nodiscard]] bool contains(const QUuid &id) const { return m_order.contains(id); }

private:
    QList<Item> drain()
    {
        QList<Item> released;
        while (!m_order.isEmpty()) {
            const auto entry = m_completed.find(m_order.first());
            if (entry == m_completed.end())
                break;
            Completion completion = std::move(*entry);
            m_completed.erase(entry);
            m_order.removeFirst();
            if (completion)
                released.append(std::move(*completion));
        }
        return released;
    }

    QList<QUuid> m_order;
    QHash<QUuid, Completion> m_completed;
};

} // namespace Tessaline
