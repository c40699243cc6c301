#include "Tessaline/Conversation/Widgets/WidgetPlotItem.h"

#include "Tessaline/Kit/DigitText.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace Tessaline {

WidgetPlotItem::WidgetPlotItem(QQuickItem *parent) : RasterItem(parent)
{
    // The charts move on their entry clock, not on the display timeline.
    setLive(false);
}

void WidgetPlotItem::setModel(WidgetEntryModel *model)
{
    if (m_model == model)
        return;
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_model = model;
    if (model) {
        m_connections << connect(model, &WidgetEntryModel::frameChanged, this, [this] { repaint(); })
                      << connect(model, &WidgetEntryModel::availableChanged, this, [this] {
                             updateImplicitSize();
                             repaint();
                         });
    }
    updateImplicitSize();
    repaint();
    Q_EMIT modelChanged();
}

void WidgetPlotItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    RasterItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.width() != oldGeometry.width())
        updateImplicitSize();
}

void WidgetPlotItem::drawLine(QPainter &painter, const QRectF &box, const QString &text, QFont font,
                              const QColor &colour, Qt::Alignment alignment, bool monospacedDigits,
                              double minimumScale)
{
    if (text.isEmpty() || colour.alphaF() <= 0)
        return;
    QString shown = text;
    double width = TextMeasurer::width(shown, font, monospacedDigits);
    if (width > box.width() && width > 0) {
        const double scale = std::max(minimumScale, box.width() / width);
        if (scale < 1 && font.pointSizeF() > 0) {
            font.setPointSizeF(font.pointSizeF() * scale);
            width = TextMeasurer::width(shown, font, monospacedDigits);
        }
        if (width > box.width() + 0.5) {
            shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, box.width());
            width = TextMeasurer::width(shown, font, monospacedDigits);
        }
    }
    double x = box.left();
    if (alignment & Qt::AlignHCenter)
        x = box.center().x() - width / 2;
    else if (alignment & Qt::AlignRight)
        x = box.right() - width;
    const double line = TextMeasurer::lineHeight(font);
    const double ascent = TextMeasurer::ascent(font);
    double baseline = box.top() + (box.height() - line) / 2 + ascent;
    if (alignment & Qt::AlignTop)
        baseline = box.top() + ascent;
    else if (alignment & Qt::AlignBottom)
        baseline = box.bottom() - line + ascent;
    painter.setPen(colour);
    TextMeasurer::draw(painter, QPointF(x, baseline), shown, font, monospacedDigits);
}

} // namespace Tessaline
