#include "Tessaline/Conversation/Widgets/NotchWidget.h"

#include "Tessaline/Core/Logging.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QUrl>

TESSALINE_LOGGING_CATEGORY(lcWidgets, "Widgets")

namespace Tessaline {

QQuickItem *makeWidgetView(QQuickItem *parent, const QString &viewName, QObject *model)
{
    QQmlEngine *engine = parent ? qmlEngine(parent) : nullptr;
    if (!engine || !model)
        return nullptr;
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qt/qml/Tessaline/Widgets/%1.qml").arg(viewName)));
    // Creating from a component that did not load is not safe.
    if (!component.isReady()) {
        qCWarning(lcWidgets) << viewName << "could not be loaded:" << component.errorString();
        return nullptr;
    }
    QObject *made = component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(model)}},
                                                          qmlContext(parent));
    auto *item = qobject_cast<QQuickItem *>(made);
    if (!item) {
        qCWarning(lcWidgets) << viewName << "could not be made:" << component.errorString();
        delete made;
        return nullptr;
    }
    // The parent owns the view: it goes with it (a visual parent alone
    // would only let go of it).
    item->setParent(parent);
    item->setParentItem(parent);
    return item;
}

QQuickItem *makeWidgetView(QQuickItem *parent, const QString &viewName, std::shared_ptr<QObject> model)
{
    QQuickItem *item = makeWidgetView(parent, viewName, model.get());
    if (item)
        QObject::connect(item, &QObject::destroyed, item, [keep = std::move(model)] {});
    return item;
}

QString WidgetIcon::name() const
{
    switch (mark) {
    case Mark::symbol: return QStringLiteral("symbol");
    case Mark::gmail: return QStringLiteral("gmail");
    case Mark::googleCalendar: return QStringLiteral("googleCalendar");
    case Mark::googleDrive: return QStringLiteral("googleDrive");
    case Mark::googleDocs: return QStringLiteral("googleDocs");
    case Mark::googleSheets: return QStringLiteral("googleSheets");
    case Mark::google: return QStringLiteral("google");
    case Mark::slack: return QStringLiteral("slack");
    case Mark::notion: return QStringLiteral("notion");
    case Mark::todoist: return QStringLiteral("todoist");
    case Mark::linear: return QStringLiteral("linear");
    case Mark::github: return QStringLiteral("github");
    case Mark::finder: return QStringLiteral("finder");
    case Mark::obsidian: return QStringLiteral("obsidian");
    case Mark::appleNotes: return QStringLiteral("appleNotes");
    case Mark::appleCalendar: return QStringLiteral("appleCalendar");
    }
    return {};
}

QString WidgetStatus::kindName() const
{
    switch (kind) {
    case Kind::working: return QStringLiteral("working");
    case Kind::done: return QStringLiteral("done");
    case Kind::failed: return QStringLiteral("failed");
    case Kind::idle: return QStringLiteral("idle");
    }
    return {};
}

} // namespace Tessaline
