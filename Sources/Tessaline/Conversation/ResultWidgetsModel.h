#pragma once

#include "Tessaline/Turn/NotchWidget.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace Tessaline {

// The widgets of the current answer, in their order, one row each for the
// answer area's widget hosts. A row keeps its place while its widget id
// stays, so a widget that replaces an earlier one of its kind keeps its view.
class ResultWidgetsModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The answer's widgets belong to the conversation view.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { WidgetIdRole = Qt::UserRole + 1, WidgetRole, KindRole };

    explicit ResultWidgetsModel(QObject *parent = nullptr);

    void setWidgets(const QList<NotchWidget> &widgets);
    [[nodiscard]] const QList<NotchWidget> &widgets() const { return m_widgets; }
    [[nodiscard]] int count() const { return int(m_widgets.size()); }

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    QList<NotchWidget> m_widgets;
};

} // namespace Tessaline
