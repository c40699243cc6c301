#pragma once

#include "Mistglobe/OrbFrame.h"

#include <optional>
#include <string_view>

class QPainter;
class QPalette;

namespace Mistglobe {

// The ink choice of an orb: `dark` gives light ink for a dark background,
// `light` dark ink for a light one, `automatic` follows the application's
// palette. QML names them "auto", "dark" and "light" (`auto` is a C++ word).
enum class OrbTheme { automatic, dark, light };

[[nodiscard]] std::string_view themeName(OrbTheme theme);
[[nodiscard]] std::optional<OrbTheme> orbThemeFromName(std::string_view name);

// Whether a palette is a dark one: its window colour is darker than its
// text. The application's palette stands for the desktop's colour scheme.
[[nodiscard]] bool paletteIsDark(const QPalette &palette);

// The grey level (0 to 255) of ink of lightness `white`: the lightness is
// limited to 0...1 (a value that is not a number gives 0), inverted for a
// dark theme (and for `automatic` in a dark environment), then quantised to
// one of 256 levels, halves away from zero.
[[nodiscard]] int inkGrey(double white, OrbTheme theme, bool darkEnvironment);

// Paints `frame` into `painter`, which works in the frame's own box: every
// line in order, stroked in its ink, then every dot in order, filled in its
// ink, each with its own opacity. Items whose geometry is not finite (or
// lies a million points away) are left out.
void paintOrbFrame(QPainter &painter, const OrbFrame &frame, OrbTheme theme, bool darkEnvironment);

} // namespace Mistglobe
