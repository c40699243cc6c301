#include "Tessaline/Conversation/ConnectedAppIcon.h"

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

} // namespace Tessaline::ConnectedAppIcon
