#include "Tessaline/Conversation/ConnectedAppIcon.h"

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
    // The connectable services are named by the app vocabulary of the
    // connection cards: `ConnectableApp(rawValue:)` decides here, giving
    // App{App::Kind::connectable, *app} for a known service. Until that
    // vocabulary is in place no other identifier has a mark.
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
