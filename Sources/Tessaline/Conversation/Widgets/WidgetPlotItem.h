#pragma once

#include "Tessaline/Conversation/Widgets/WidgetHost.h"
#include "Drawing/RasterItem.h"

#include <QColor>
#include <QFont>
#include <QPointer>

namespace Tessaline {

// The base of the charts' painted parts (plots, lines, areas, the ring):
// a kit drawn item over its widget's model, drawn again whenever the model
// moves on a frame or its available width changes. What it draws is the
// model's; the item only turns it into pixels.
class WidgetPlotItem : public RasterItem
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(Tessaline::WidgetEntryModel *model READ model WRITE setModel NOTIFY modelChanged)
public:
    explicit WidgetPlotItem(QQuickItem *parent = nullptr);

    [[nodiscard]] WidgetEntryModel *model() const { return m_model; }
    void setModel(WidgetEntryModel *model);

    // Draws one line of `text` in `box`, placed by `alignment`, in `colour`:
    // shrunk down to `minimumScale` of its size to fit, then cut with an
    // ellipsis.
    static void drawLine(QPainter &painter, const QRectF &box, const QString &text, QFont font,
                         const QColor &colour, Qt::Alignment alignment, bool monospacedDigits,
                         double minimumScale = 1);

Q_SIGNALS:
    void modelChanged();

protected:
    // The size the part wants for the model; called when it may change.
    virtual void updateImplicitSize() {}
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    QPointer<WidgetEntryModel> m_model;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace Tessaline
