#pragma once

#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace Tessaline {

class ImmersiveSettingsController;
class Preferences;
class SettingsWebHost;

// The settings window lives in a module of its own, together with the web
// engine it needs: the program loads the web engine (Chromium, its
// libraries and their relocations, about 22 MB and 30 ms) when the settings
// first open, not at every launch. The module hands the program this table
// and nothing else; its own code reaches the program's through the
// program's dynamic symbols.
struct SettingsPageEntry
{
    // The settings window, frameless, owning its controller: a QWidget that
    // is the controller's SettingsWebHost and deletes itself once it has
    // closed.
    struct Window
    {
        QWidget *widget = nullptr;
        SettingsWebHost *host = nullptr;
    };

    // Registers the page's URL scheme with the web engine; called once,
    // before the first window.
    void (*registerScheme)();
    // `resources`: the application's resource folder; empty: nothing loads.
    // `closed` runs as the window closes.
    Window (*makeWindow)(std::unique_ptr<ImmersiveSettingsController> controller, Preferences &defaults,
                         const QString &resources, std::function<void()> closed);
};

namespace SettingsPageModule {

// The module's file name, and the name of the table it exports.
inline constexpr char fileName[] = "tessaline-settings-page.so";
inline constexpr char entrySymbol[] = "tessaline_settings_page";

// Whether the web engine can start in this process: Chromium refuses to run
// its sandbox as root and ends the process, so as root it runs only where
// the sandbox was switched off on purpose (QTWEBENGINE_DISABLE_SANDBOX, or
// "--no-sandbox" in QTWEBENGINE_CHROMIUM_FLAGS).
[[nodiscard]] bool webEngineCanStart();

// The module's table, loaded from ../lib/tessaline beside the program's
// folder and its scheme registered on the first call; the same table
// afterwards. Nothing, with the reason in `why`, when
// the module cannot be loaded; a later call tries again. Main thread only.
[[nodiscard]] const SettingsPageEntry *load(QString &why);

} // namespace SettingsPageModule

} // namespace Tessaline
