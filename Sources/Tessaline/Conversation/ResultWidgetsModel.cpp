#include "Tessaline/Conversation/ResultWidgetsModel.h"

#include <algorithm>

namespace Tessaline {

ResultWidgetsModel::ResultWidgetsModel(QObject *parent) : QAbstractListModel(parent) {}

void ResultWidgetsModel::setWidgets(const QList<NotchWidget> &widgets)
{
    const bool sameRows = std::ranges::equal(widgets, m_widgets, [](const NotchWidget &a, const NotchWidget &b) {
        return a.id == b.id;
    });
    if (sameRows) {
        m_widgets = widgets;
        if (!m_widgets.isEmpty())
            Q_EMIT dataChanged(index(0), index(count() - 1), {WidgetRole, KindRole});
        return;
    }
    const int before = count();
    beginResetModel();
    m_widgets = widgets;
    endResetModel();
    if (count() != before)
        Q_EMIT countChanged();
}

int ResultWidgetsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant ResultWidgetsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_widgets.size())
        return {};
    const NotchWidget &widget = m_widgets.at(index.row());
    switch (role) {
    case WidgetIdRole: return widget.id.toString(QUuid::WithoutBraces);
    case WidgetRole: return QVariant::fromValue(widget);
    case KindRole: return widget.kind;
    default: return {};
    }
}

QHash<int, QByteArray> ResultWidgetsModel::roleNames() const
{
    return {{WidgetIdRole, "widgetId"}, {WidgetRole, "widget"}, {KindRole, "kind"}};
}

} // namespace Tessaline
