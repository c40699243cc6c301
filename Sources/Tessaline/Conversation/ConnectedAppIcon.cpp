#include "Tessaline/Conversation/ConnectedAppIcon.h"

#include "Tessaline/Icons/AppImages.h"
#include "Tessaline/Turn/ConnectableApp.h"

namespace Tessaline::ConnectedAppIcon {

std::optional<App> forStatusApp(const std::optional<QString> &app)
{
    if (!app)
        return std::nullopt;
    if (*app == QLatin1String("obsidian"))
        return App{App::Kind::obsidian, {}};
    if (*app == QLatin1String("calendar"))
        return App{App::Kind::calendar, {}};
    if (*app == QLatin1String("applenotes"))
        return App{App::Kind::appleNotes, {}};
    // A connectable service by its toolkit identifier, exactly.
    if (ConnectableApps::fromRawValue(*app))
        return App{App::Kind::connectable, *app};
    return std::nullopt;
}

QString caseName(App::Kind kind)
{
    switch (kind) {
    case App::Kind::connectable: return QStringLiteral("connectable");
    case App::Kind::obsidian: return QStringLiteral("obsidian");
    case App::Kind::calendar: return QStringLiteral("calendar");
    case App::Kind::appleNotes: return QStringLiteral("appleNotes");
    }
    return {};
}

QString cacheKey(const App &app)
{
    switch (app.kind) {
    case App::Kind::connectable: return app.connectable;
    case App::Kind::obsidian: return QStringLiteral("obsidian");
    case App::Kind::calendar: return QStringLiteral("calendar");
    case App::Kind::appleNotes: return QStringLiteral("applenotes");
    }
    return {};
}

QString accessibilityName(const App &app)
{
    switch (app.kind) {
    case App::Kind::connectable: {
        const std::optional<ConnectableApp> service = ConnectableApps::fromRawValue(app.connectable);
        return service ? ConnectableApps::title(*service) : app.connectable;
    }
    case App::Kind::obsidian: return QStringLiteral("Obsidian");
    case App::Kind::calendar: return QStringLiteral("Calendar");
    case App::Kind::appleNotes: return QStringLiteral("Local Notes");
    }
    return {};
}

QImage image(const App &app)
{
    return AppImages::connectedApp(cacheKey(app));
}

double cornerRadius(const App &app, double size)
{
    return app.kind == App::Kind::calendar || app.kind == App::Kind::appleNotes ? 0 : 0.24 * size;
}

} // namespace Tessaline::ConnectedAppIcon

namespace Tessaline {

ConnectedAppIcons::ConnectedAppIcons(QQmlEngine *engine, QObject *parent) : QObject(parent)
{
    AppImages::installImageProvider(engine);
}

ConnectedAppIcons *ConnectedAppIcons::create(QQmlEngine *engine, QJSEngine *)
{
    return new ConnectedAppIcons(engine);
}

QVariantMap ConnectedAppIcons::look(const QString &key, double size)
{
    const std::optional<ConnectedAppIcon::App> app = ConnectedAppIcon::forStatusApp(key);
    if (!app)
        return {{QStringLiteral("source"), QString()},
                {QStringLiteral("radius"), 0.24 * size},
                {QStringLiteral("name"), QString()}};
    return {{QStringLiteral("source"), AppImages::connectedAppSource(ConnectedAppIcon::cacheKey(*app))},
            {QStringLiteral("radius"), ConnectedAppIcon::cornerRadius(*app, size)},
            {QStringLiteral("name"), ConnectedAppIcon::accessibilityName(*app)}};
}

} // namespace Tessaline
