#pragma once

#include <QString>

namespace Tessaline::AppResources {

// The application's resource folder (icons, sounds, the settings page,
// bundled JSON). Installed and in the build tree it is "../share/tessaline"
// next to the program's folder; TESSALINE_RESOURCES_DIR points elsewhere.
// Empty when no such folder exists.
[[nodiscard]] QString root();

} // namespace Tessaline::AppResources
