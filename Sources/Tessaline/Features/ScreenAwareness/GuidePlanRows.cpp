#include "Tessaline/Features/ScreenAwareness/GuidePlanRows.h"

#include "Tessaline/Features/ScreenAwareness/GuideState.h"

namespace Tessaline {

int GuidePlanRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant GuidePlanRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case titleRole: return row.title;
    case textRole: return row.text;
    case hasTextRole: return row.hasText;
    case rowStateRole: return row.state;
    case numberRole: return index.row() + 1;
    case activeRole: return row.state == int(GuideState::PlanRowState::active);
    default: return {};
    }
}

QHash<int, QByteArray> GuidePlanRows::roleNames() const
{
    return {{titleRole, "title"}, {textRole, "text"},     {hasTextRole, "hasText"},
            {rowStateRole, "rowState"}, {numberRole, "number"}, {activeRole, "active"}};
}

void GuidePlanRows::update(const QList<Row> &rows)
{
    const int before = int(m_rows.size());
    const int after = int(rows.size());
    if (after < before) {
        beginRemoveRows({}, after, before - 1);
        m_rows.resize(after);
        endRemoveRows();
    }
    for (int i = 0; i < std::min(before, after); ++i) {
        if (m_rows.at(i) == rows.at(i))
            continue;
        m_rows[i] = rows.at(i);
        Q_EMIT dataChanged(index(i), index(i));
    }
    if (after > before) {
        beginInsertRows({}, before, after - 1);
        m_rows.append(rows.mid(before));
        endInsertRows();
    }
}

} // namespace Tessaline
