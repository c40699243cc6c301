// The app-connections tool: the catalogue of connectable apps, or one app's
// connection card, shown as the answer. It never connects anything: the user
// picks an app and presses Connect on the card.
#include "Tessaline/Tools/ToolRegistry.h"

#include "Tessaline/Tools/ToolHandling.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace Tessaline {

namespace {

const QString cancelledText = QStringLiteral("Connection widget request was cancelled.");

QCoro::Task<QString> connectionsCall(ToolRegistry::AppConnectionsWidgetMaker makeWidget, QByteArray arguments,
                                     ToolContext context)
{
    const QJsonDocument document = QJsonDocument::fromJson(arguments);
    if (!document.isObject())
        co_return QStringLiteral("Invalid connection widget request.");
    const QJsonValue app = document.object().value(QLatin1StringView("app"));
    std::optional<ConnectableApp> choice;
    if (!app.isUndefined()) {
        if (!app.isString())
            co_return QStringLiteral("Invalid connection widget request.");
        choice = ConnectableApps::fromRawValue(app.toString());
        if (!choice)
            co_return QStringLiteral("This app is not supported. Show the full catalog instead.");
    }
    if (context.cancelled() || !makeWidget)
        co_return cancelledText;
    const std::optional<NotchWidget> widget = co_await makeWidget(choice);
    if (!widget || context.cancelled())
        co_return cancelledText;
    context.emit(AgentEvent::widget(*widget));
    context.emit(AgentEvent::finalAnswer(choice ? QStringLiteral("Review the app connection card.")
                                                : QStringLiteral("Choose an app from the connection catalog.")));
    co_return QStringLiteral("Connection widget displayed. No account was connected. The user must click Connect to "
                             "authorize access.");
}

} // namespace

QString ToolRegistry::appConnectionsDefinition()
{
    QJsonArray ids;
    for (const ConnectableApp app : ConnectableApps::allCases())
        ids.append(ConnectableApps::rawValue(app));
    const QJsonObject schema{
        {QStringLiteral("type"), QStringLiteral("object")},
        {QStringLiteral("properties"),
         QJsonObject{{QStringLiteral("app"),
                      QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                                  {QStringLiteral("enum"), ids},
                                  {QStringLiteral("description"),
                                   QStringLiteral("Only for connecting one named app. Omit for the full app catalog.")}}}}},
        {QStringLiteral("additionalProperties"), false},
    };
    const QString description = QStringLiteral(
        "Display Tessaline's interactive app connection widget. Use it when the user wants to explore, choose, add, "
        "link or connect apps, or to learn which apps and services Tessaline supports. Understand their intent from "
        "the full request and conversation; no special phrase is required. For general app discovery or connection "
        "setup, omit app to show the full grid of supported apps with their connection buttons. For an explicit "
        "request to connect one named supported app, set app to its ID to show that app's connection card. Apple "
        "Calendar and Apple Notes are apps on this Mac that need no account; they appear in the full catalog, so omit "
        "app for them. Use this dedicated widget instead of a prose app list, generic tiles/table, a refusal about "
        "missing connections, or directions to Settings. This only shows UI: it does not connect accounts, open a "
        "browser, or grant access. The user chooses an app and explicitly clicks Connect. Actual account-content "
        "tasks should use the connected-app discovery/action tools, which show a connection card when access is "
        "missing. Do not use for unrelated app instructions or when the user declines connecting. The widget is the "
        "complete answer; do not narrate or repeat its contents.");
    const QJsonObject definition{{QStringLiteral("name"), QStringLiteral("show_app_connections")},
                                 {QStringLiteral("description"), description},
                                 {QStringLiteral("input_schema"), schema}};
    return QString::fromUtf8(QJsonDocument(definition).toJson(QJsonDocument::Compact));
}

ToolSpec ToolRegistry::showAppConnections(AppConnectionsWidgetMaker makeWidget)
{
    ToolSpec tool;
    tool.name = QStringLiteral("show_app_connections");
    tool.activityLabel = QStringLiteral("Preparing your apps…");
    tool.definitionJSON = appConnectionsDefinition();
    tool.handler = [makeWidget](QByteArray arguments, ToolContext context) {
        return connectionsCall(makeWidget, std::move(arguments), std::move(context));
    };
    return tool;
}

} // namespace Tessaline
