#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace Tessaline {

// The rows of the guide's plan panel, one per plan step in order: its
// title, its optional text and its state (done, failed, active, pending as
// the guide state's `PlanRowState`). A row keeps its place when its state
// changes, so the panel animates the change instead of rebuilding it.
class GuidePlanRows : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The plan rows belong to the guide's state.")
public:
    enum Role { titleRole = Qt::UserRole + 1, textRole, hasTextRole, rowStateRole, numberRole, activeRole };

    struct Row
    {
        QString title;
        QString text;
        bool hasText = false;
        int state = 0;
        bool operator==(const Row &) const = default;
    };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] const QList<Row> &rows() const { return m_rows; }
    // Takes the new rows: inserts or removes at the end, and tells which of
    // the kept rows changed.
    void update(const QList<Row> &rows);

private:
    QList<Row> m_rows;
};

} // namespace Tessaline
