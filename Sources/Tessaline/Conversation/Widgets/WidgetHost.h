#pragma once

#include "Tessaline/Conversation/Widgets/WidgetEntryClock.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Turn/NotchWidget.h"

#include <QPointer>
#include <QQuickItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace Tessaline {

// Shows one widget: makes its view once per widget id (a widget of another
// id replaces the view; the same id keeps it, with the state it has) and is
// the environment the view is made in: the width the widget's content may
// take (`widgetContentWidth`, 440 unless the owner sets it), the clock its
// entry animation runs on, and whether motion is reduced (the application's
// switch unless set). The view is as wide as the host when the host has a
// width, else as wide as it wants; the host is as large as its view wants.
// Made by a QML engine (the views are made in its context). Main thread.
class WidgetHost : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    // A NotchWidget.
    Q_PROPERTY(QVariant widget READ widgetValue WRITE setWidgetValue NOTIFY widgetChanged)
    Q_PROPERTY(double widgetContentWidth READ widgetContentWidth WRITE setWidgetContentWidth NOTIFY
                   widgetContentWidthChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion RESET resetReduceMotion NOTIFY
                   reduceMotionChanged)
    Q_PROPERTY(Tessaline::Clock *clock READ clock WRITE setClock NOTIFY clockChanged)
    Q_PROPERTY(QQuickItem *content READ content NOTIFY contentChanged)
public:
    static constexpr double defaultContentWidth = 440;

    explicit WidgetHost(QQuickItem *parent = nullptr);
    ~WidgetHost() override;

    [[nodiscard]] const std::optional<NotchWidget> &widget() const { return m_widget; }
    void setWidget(const NotchWidget &widget);
    void clearWidget();
    [[nodiscard]] QVariant widgetValue() const;
    void setWidgetValue(const QVariant &value);

    [[nodiscard]] double widgetContentWidth() const { return m_contentWidth; }
    void setWidgetContentWidth(double width);
    [[nodiscard]] bool reduceMotion() const;
    void setReduceMotion(bool reduce);
    void resetReduceMotion();
    [[nodiscard]] Clock *clock() const { return m_clock; }
    void setClock(Clock *clock);
    [[nodiscard]] QQuickItem *content() const { return m_content; }

    // The host `item` is shown in (itself or its nearest ancestor host).
    [[nodiscard]] static WidgetHost *enclosing(const QQuickItem *item);

Q_SIGNALS:
    void widgetChanged();
    void widgetContentWidthChanged();
    void reduceMotionChanged();
    void clockChanged();
    void contentChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void rebuild();
    void layoutContent();

    std::optional<NotchWidget> m_widget;
    QPointer<QQuickItem> m_content;
    QList<QMetaObject::Connection> m_contentConnections;
    double m_contentWidth = defaultContentWidth;
    std::optional<bool> m_reduceMotion;
    QPointer<Clock> m_clock;
};

// The model behind a widget view with an entry animation: the entry's time
// (`elapsed`, announced with `frameChanged` at every reading) and the width
// the content may take (`available`, the host's widgetContentWidth, 440
// without a host). Derived models compute every drawn quantity from these.
class WidgetEntryModel : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(double elapsed READ elapsed NOTIFY frameChanged)
    Q_PROPERTY(double available READ available NOTIFY availableChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion CONSTANT)
public:
    // Without a host (or a host without a clock) the entry is complete at once.
    WidgetEntryModel(WidgetHost *host, const WidgetStamp &createdAt, double endTime, QObject *parent = nullptr);

    // Starts the entry's clock: the first reading at once.
    virtual void start();

    [[nodiscard]] double elapsed() const { return m_entry.elapsed(); }
    [[nodiscard]] double available() const;
    [[nodiscard]] bool reduceMotion() const { return m_reduceMotion; }
    [[nodiscard]] const WidgetEntryClock &entry() const { return m_entry; }

Q_SIGNALS:
    void frameChanged();
    void availableChanged();

protected:
    // Called before frameChanged at every reading, for state the views read
    // from lists.
    virtual void frameAdvanced() {}

private:
    QPointer<WidgetHost> m_host;
    bool m_reduceMotion;
    WidgetEntryClock m_entry;
};

// Makes `viewName` of Tessaline.Widgets under `parent` over a new `Model`
// of `payload` and the enclosing host, and starts its entry. The view owns
// the model.
template<typename Model, typename Payload>
[[nodiscard]] QQuickItem *makeEntryView(QQuickItem *parent, const QString &viewName, const Payload &payload)
{
    if (!parent)
        return nullptr;
    auto *model = new Model(payload, WidgetHost::enclosing(parent));
    QQuickItem *item = makeWidgetView(parent, viewName, model);
    if (!item) {
        delete model;
        return nullptr;
    }
    model->setParent(item);
    model->start();
    return item;
}

} // namespace Tessaline
