#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QVariant>

namespace Tessaline {

// The rows a widget view repeats (legend entries, note chips): each row a
// value per named role. Rows that change with the entry animation are
// updated role by role, announcing only what changed. Main thread.
class WidgetRows : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    explicit WidgetRows(QList<QByteArray> roles, QObject *parent = nullptr);

    void reset(QList<QVariantList> rows);
    // Sets the value of `role` (an index into the roles) in `row`.
    void set(int row, int role, const QVariant &value);
    [[nodiscard]] QVariant value(int row, int role) const;

    [[nodiscard]] int count() const { return int(m_rows.size()); }
    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    QList<QByteArray> m_roles;
    QList<QVariantList> m_rows;
};

} // namespace Tessaline
