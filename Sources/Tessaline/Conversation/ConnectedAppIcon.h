#pragma once

#include <QString>

#include <optional>

namespace Tessaline {

// The app mark shown beside the conversation's activity line.
namespace ConnectedAppIcon {

struct App
{
    enum class Kind {
        // A connectable service; `connectable` is its toolkit identifier.
        connectable,
        obsidian,
        calendar,
        appleNotes,
    };
    Kind kind = Kind::calendar;
    QString connectable;

    friend bool operator==(const App &, const App &) = default;
};

// The mark of a status event's app: "obsidian", "calendar" and "applenotes"
// name the local marks; any other text names a connectable service by its
// toolkit identifier, or nothing.
[[nodiscard]] std::optional<App> forStatusApp(const std::optional<QString> &app);

// The case name of the mark, for views ("connectable", "obsidian", …).
[[nodiscard]] QString caseName(App::Kind kind);

} // namespace ConnectedAppIcon

} // namespace Tessaline
