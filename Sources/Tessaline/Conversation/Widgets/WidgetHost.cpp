#include "Tessaline/Conversation/Widgets/WidgetHost.h"

#include "Drawing/ReduceMotion.h"

namespace Tessaline {

WidgetHost::WidgetHost(QQuickItem *parent) : QQuickItem(parent)
{
    connect(ReduceMotion::shared(), &ReduceMotion::changed, this, [this] {
        if (!m_reduceMotion)
            Q_EMIT reduceMotionChanged();
    });
}

WidgetHost::~WidgetHost()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_contentConnections))
        disconnect(connection);
    // The view is the host's visual child only; it goes with the host.
    delete m_content.data();
}

void WidgetHost::setWidget(const NotchWidget &widget)
{
    const bool sameView = m_widget && m_widget->id == widget.id;
    m_widget = widget;
    if (sameView)
        return;
    Q_EMIT widgetChanged();
    rebuild();
}

void WidgetHost::clearWidget()
{
    if (!m_widget)
        return;
    m_widget.reset();
    Q_EMIT widgetChanged();
    rebuild();
}

QVariant WidgetHost::widgetValue() const
{
    return m_widget ? QVariant::fromValue(*m_widget) : QVariant();
}

void WidgetHost::setWidgetValue(const QVariant &value)
{
    if (value.canConvert<NotchWidget>())
        setWidget(value.value<NotchWidget>());
    else
        clearWidget();
}

void WidgetHost::setWidgetContentWidth(double width)
{
    if (m_contentWidth == width)
        return;
    m_contentWidth = width;
    Q_EMIT widgetContentWidthChanged();
}

bool WidgetHost::reduceMotion() const
{
    return m_reduceMotion.value_or(ReduceMotion::shared()->enabled());
}

void WidgetHost::setReduceMotion(bool reduce)
{
    const bool before = reduceMotion();
    m_reduceMotion = reduce;
    if (before != reduce)
        Q_EMIT reduceMotionChanged();
}

void WidgetHost::resetReduceMotion()
{
    const bool before = reduceMotion();
    m_reduceMotion.reset();
    if (before != reduceMotion())
        Q_EMIT reduceMotionChanged();
}

void WidgetHost::setClock(Clock *clock)
{
    if (m_clock == clock)
        return;
    m_clock = clock;
    Q_EMIT clockChanged();
}

WidgetHost *WidgetHost::enclosing(const QQuickItem *item)
{
    for (const QQuickItem *at = item; at; at = at->parentItem())
        if (auto *host = qobject_cast<WidgetHost *>(const_cast<QQuickItem *>(at)))
            return host;
    return nullptr;
}

void WidgetHost::componentComplete()
{
    QQuickItem::componentComplete();
    rebuild();
}

void WidgetHost::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.width() != oldGeometry.width())
        layoutContent();
}

void WidgetHost::rebuild()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_contentConnections))
        disconnect(connection);
    m_contentConnections.clear();
    if (m_content) {
        m_content->setParentItem(nullptr);
        m_content->deleteLater();
        m_content = nullptr;
    }
    // The view waits for the properties a QML owner sets with the widget.
    if (isComponentComplete() && m_widget && m_widget->build)
        m_content = m_widget->build(this);
    if (m_content) {
        const auto relayout = [this] { layoutContent(); };
        m_contentConnections << connect(m_content, &QQuickItem::implicitWidthChanged, this, relayout)
                             << connect(m_content, &QQuickItem::implicitHeightChanged, this, relayout);
    }
    layoutContent();
    Q_EMIT contentChanged();
}

void WidgetHost::layoutContent()
{
    if (!m_content) {
        setImplicitSize(0, 0);
        return;
    }
    m_content->setPosition(QPointF(0, 0));
    m_content->setWidth(widthValid() && width() > 0 ? width() : m_content->implicitWidth());
    m_content->setHeight(m_content->implicitHeight());
    setImplicitSize(m_content->implicitWidth(), m_content->implicitHeight());
}

WidgetEntryModel::WidgetEntryModel(WidgetHost *host, const WidgetStamp &createdAt, double endTime, QObject *parent)
    : QObject(parent), m_host(host), m_reduceMotion(host ? host->reduceMotion() : ReduceMotion::shared()->enabled()),
      m_entry(host ? host->clock() : nullptr, createdAt, endTime, m_reduceMotion, this)
{
    connect(&m_entry, &WidgetEntryClock::elapsedChanged, this, [this] {
        frameAdvanced();
        Q_EMIT frameChanged();
    });
    if (host)
        connect(host, &WidgetHost::widgetContentWidthChanged, this, &WidgetEntryModel::availableChanged);
}

void WidgetEntryModel::start()
{
    m_entry.start();
}

double WidgetEntryModel::available() const
{
    return m_host ? m_host->widgetContentWidth() : WidgetHost::defaultContentWidth;
}

} // namespace Tessaline
