// The settings page module's one export: the table the program finds with
// dlsym once it has loaded the module.
#include "Tessaline/Settings/Window/ImmersiveSettingsController.h"
#include "Tessaline/Settings/Window/ImmersiveSettingsWindow.h"
#include "Tessaline/Settings/Window/SettingsPageModule.h"
#include "Tessaline/Settings/Window/SettingsScheme.h"

namespace {

Tessaline::SettingsPageEntry::Window makeWindow(std::unique_ptr<Tessaline::ImmersiveSettingsController> controller,
                                                Tessaline::Preferences &defaults, const QString &resources,
                                                std::function<void()> closed)
{
    auto *window = new Tessaline::ImmersiveSettingsWindow(std::move(controller), defaults, resources);
    QObject::connect(window, &Tessaline::ImmersiveSettingsWindow::closed, window, std::move(closed));
    return {window, window};
}

} // namespace

extern "C" [[gnu::visibility("default")]] const Tessaline::SettingsPageEntry tessaline_settings_page{
    .registerScheme = &Tessaline::SettingsScheme::registerScheme,
    .makeWindow = &makeWindow,
};
