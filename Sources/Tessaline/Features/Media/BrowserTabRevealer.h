#pragma once

#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace Tessaline {

namespace Platform {
class DesktopWindows;
}

// Bringing the browser tab that plays to the front, for media whose player
// is a web browser.
//
// Browsers publish one MPRIS player per playing tab, and asking that player
// to raise itself selects its tab and fronts its window. When the browser
// refuses, the tab is looked for among the browser's windows: a browser's
// window shows its active tab's title, so the front-most window whose title
// contains the playing title is activated (_NET_ACTIVE_WINDOW).
namespace BrowserTabRevealer {

// The two kinds of browser known: the Chromium family (whose windows are
// titled by their tab's title) and WebKit's Safari family, which has no
// build for this desktop and so no entry in the table.
enum class Family { chromium, safari };

// The family of a browser by its desktop id (the player's DesktopEntry:
// "google-chrome", "chromium", "brave-browser", … and their Flatpak ids);
// exact, case-sensitive. None for any other application.
[[nodiscard]] std::optional<Family> family(QStringView desktopId);

// What is searched for: the title with every line break made a space,
// without the spaces and line breaks at its ends; none when that leaves
// fewer than 3 characters.
[[nodiscard]] std::optional<QString> needle(const QString &title);

// The ways to the browser: asking its player to raise itself (answering
// whether it was asked), and the desktop's windows (may be null).
struct Reach
{
    std::function<void(std::function<void(bool)> raised)> raisePlayer;
    Platform::DesktopWindows *windows = nullptr;
};

// Fronts the tab playing `title` in the browser `desktopId`: its player
// first, else the browser's window showing that title. `done` gets true
// when one of them was brought to the front, false without a browser
// family or a title long enough to search for (then nothing is asked).
// Never throws; `done` may come at once or later on the main thread.
void reveal(const QString &title, const QString &desktopId, const Reach &reach, std::function<void(bool)> done);

} // namespace BrowserTabRevealer

} // namespace Tessaline
