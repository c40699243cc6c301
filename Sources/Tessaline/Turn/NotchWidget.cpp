#include "Tessaline/Turn/NotchWidget.h"

#include "Tessaline/Core/Logging.h"
#include "Tessaline/Icons/AppImages.h"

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
        TESSALINE_LOG_ERROR(lcWidgets, "%1 could not be loaded: %2", viewName, component.errorString());
        return nullptr;
    }
    QObject *made = component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(model)}},
                                                          qmlContext(parent));
    auto *item = qobject_cast<QQuickItem *>(made);
    if (!item) {
        TESSALINE_LOG_ERROR(lcWidgets, "%1 could not be made: %2", viewName, component.errorString());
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

std::optional<WidgetIcon> WidgetIcon::fromName(const QString &caseName, const QString &symbolName)
{
    for (int i = int(Mark::symbol); i <= int(Mark::appleCalendar); ++i) {
        WidgetIcon icon{Mark(i), {}};
        if (icon.name() != caseName)
            continue;
        if (icon.mark == Mark::symbol)
            icon.symbolName = symbolName;
        return icon;
    }
    return std::nullopt;
}

std::optional<WidgetIcon> WidgetIcon::forService(const QString &id)
{
    static const QList<std::pair<QString, Mark>> marks{
        {QStringLiteral("gmail"), Mark::gmail},
        {QStringLiteral("googlecalendar"), Mark::googleCalendar},
        {QStringLiteral("googledrive"), Mark::googleDrive},
        {QStringLiteral("googledocs"), Mark::googleDocs},
        {QStringLiteral("googlesheets"), Mark::googleSheets},
        {QStringLiteral("slack"), Mark::slack},
        {QStringLiteral("notion"), Mark::notion},
        {QStringLiteral("todoist"), Mark::todoist},
        {QStringLiteral("linear"), Mark::linear},
        {QStringLiteral("github"), Mark::github},
        {QStringLiteral("obsidian"), Mark::obsidian},
        {QStringLiteral("applecalendar"), Mark::appleCalendar},
        {QStringLiteral("applenotes"), Mark::appleNotes},
    };
    for (const auto &[key, mark] : marks)
        if (key == id)
            return app(mark);
    return std::nullopt;
}

std::optional<QString> WidgetIcon::assetName() const
{
    switch (mark) {
    case Mark::gmail: return QStringLiteral("gmailApp");
    case Mark::googleCalendar: return QStringLiteral("googleCalendarApp");
    case Mark::googleDrive: return QStringLiteral("googleDriveApp");
    case Mark::googleDocs: return QStringLiteral("googleDocsApp");
    case Mark::googleSheets: return QStringLiteral("sheets");
    case Mark::google: return QStringLiteral("googleApp");
    case Mark::slack: return QStringLiteral("slackApp");
    case Mark::notion: return QStringLiteral("notionApp");
    case Mark::todoist: return QStringLiteral("todoistApp");
    case Mark::linear: return QStringLiteral("linearApp");
    case Mark::github: return QStringLiteral("githubApp");
    case Mark::finder: return QStringLiteral("finderApp");
    case Mark::obsidian: return QStringLiteral("obsedian");
    case Mark::symbol:
    case Mark::appleNotes:
    case Mark::appleCalendar: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> WidgetIcon::markName() const
{
    switch (mark) {
    case Mark::gmail: return QStringLiteral("GmailMark");
    case Mark::googleCalendar: return QStringLiteral("GoogleCalendarMark");
    case Mark::googleDrive: return QStringLiteral("GoogleDriveMark");
    case Mark::googleDocs: return QStringLiteral("GoogleDocsMark");
    case Mark::googleSheets: return QStringLiteral("GoogleSheetsMark");
    case Mark::google: return QStringLiteral("GoogleGMark");
    default: return std::nullopt;
    }
}

std::optional<QString> WidgetIcon::connectedAppKey() const
{
    switch (mark) {
    case Mark::appleNotes: return QStringLiteral("applenotes");
    case Mark::appleCalendar: return QStringLiteral("calendar");
    default: return std::nullopt;
    }
}

QString WidgetIcon::fallbackSymbol() const
{
    switch (mark) {
    case Mark::symbol: return symbolName;
    case Mark::slack: return QStringLiteral("number.square.fill");
    case Mark::notion: return QStringLiteral("doc.text.fill");
    case Mark::todoist: return QStringLiteral("checklist");
    case Mark::linear: return QStringLiteral("circle.dashed");
    case Mark::github: return QStringLiteral("chevron.left.forwardslash.chevron.right");
    case Mark::finder: return QStringLiteral("folder.fill");
    case Mark::obsidian: return QStringLiteral("doc.text.fill");
    case Mark::appleNotes: return QStringLiteral("note.text");
    case Mark::appleCalendar: return QStringLiteral("calendar");
    // The Google cases always have their mark.
    default: return {};
    }
}

double WidgetIcon::frameScale() const
{
    return mark == Mark::googleSheets || mark == Mark::google ? 0.84 : 1.0;
}

bool WidgetIcon::hasAppIcon() const
{
    if (const std::optional<QString> key = connectedAppKey())
        return !AppImages::connectedApp(*key).isNull();
    const std::optional<QString> asset = assetName();
    return asset && !AppImages::icon(*asset).isNull();
}

std::optional<QString> WidgetCount::of(qint64 count, const QString &noun)
{
    if (count < 1)
        return std::nullopt;
    return QStringLiteral("%1 %2%3").arg(count).arg(noun, count == 1 ? QString() : QStringLiteral("s"));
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
