#include "Tessaline/Conversation/Widgets/WidgetRows.h"

namespace Tessaline {

WidgetRows::WidgetRows(QList<QByteArray> roles, QObject *parent) : QAbstractListModel(parent), m_roles(std::move(roles))
{
}

void WidgetRows::reset(QList<QVariantList> rows)
{
    const bool countChanges = rows.size() != m_rows.size();
    beginResetModel();
    m_rows = std::move(rows);
    for (QVariantList &row : m_rows)
        row.resize(m_roles.size());
    endResetModel();
    if (countChanges)
        Q_EMIT countChanged();
}

void WidgetRows::set(int row, int role, const QVariant &value)
{
    if (row < 0 || row >= m_rows.size() || role < 0 || role >= m_roles.size())
        return;
    QVariant &slot = m_rows[row][role];
    if (slot == value)
        return;
    slot = value;
    const QModelIndex at = index(row);
    Q_EMIT dataChanged(at, at, {Qt::UserRole + 1 + role});
}

QVariant WidgetRows::value(int row, int role) const
{
    if (row < 0 || row >= m_rows.size() || role < 0 || role >= m_roles.size())
        return {};
    return m_rows[row][role];
}

int WidgetRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant WidgetRows::data(const QModelIndex &index, int role) const
{
    return value(index.row(), role - Qt::UserRole - 1);
}

QHash<int, QByteArray> WidgetRows::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < m_roles.size(); ++i)
        names.insert(Qt::UserRole + 1 + i, m_roles[i]);
    return names;
}

} // namespace Tessaline
