#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace Tessaline {

// The outside services the user can connect to the assistant. The raw value
// is the service's toolkit identifier at the backend-managed integrations
// and the name the app-connections tool accepts; it equals the case name.
enum class ConnectableApp {
    gmail,
    googlecalendar,
    googledrive,
    googledocs,
    googlesheets,
    notion,
    slack,
    todoist,
    ticktick,
    linear,
    github,
    figma,
    outlook,
    youtube,
};

namespace ConnectableApps {

// Every service, in declaration order.
[[nodiscard]] const QList<ConnectableApp> &allCases();
[[nodiscard]] QString rawValue(ConnectableApp app);
// Exact and case-sensitive: "GMAIL" is no service.
[[nodiscard]] std::optional<ConnectableApp> fromRawValue(const QString &text);
// "Gmail", "Google Calendar", …
[[nodiscard]] QString title(ConnectableApp app);
// What connecting grants: "Read and send email", …
[[nodiscard]] QString scope(ConnectableApp app);
// The consent line of the connection card: "Let Tessaline read and send
// email." and so on.
[[nodiscard]] QString subtitle(ConnectableApp app);

} // namespace ConnectableApps

} // namespace Tessaline
