#include "Platform/SyntheticKeys.h"

#include <array>

namespace Tessaline::Platform {

namespace {

// The window classes (WM_CLASS class, lower-cased) of the terminals of the
// Linux desktops, whose paste is Ctrl+Shift+V.
constexpr std::array terminalClasses{
    u"xterm",          u"uxterm",         u"gnome-terminal", u"gnome-terminal-server", u"org.gnome.terminal",
    u"kgx",            u"org.gnome.console", u"konsole",     u"yakuake",               u"xfce4-terminal",
    u"terminator",     u"tilix",          u"com.gexperts.tilix", u"alacritty",         u"kitty",
    u"urxvt",          u"rxvt",           u"st",             u"st-256color",           u"lxterminal",
    u"mate-terminal",  u"qterminal",      u"terminology",    u"org.wezfurlong.wezterm", u"wezterm",
    u"foot",           u"footclient",     u"sakura",         u"guake",                 u"tilda",
    u"cool-retro-term", u"eterm",         u"aterm",          u"deepin-terminal",       u"io.elementary.terminal",
    u"com.raggesilver.blackbox", u"contour", u"com.mitchellh.ghostty", u"ptyxis", u"org.gnome.ptyxis"};

} // namespace

bool SyntheticKeys::isTerminal(const QString &windowClass)
{
    for (const char16_t *terminal : terminalClasses)
        if (windowClass == QStringView(terminal))
            return true;
    return false;
}

} // namespace Tessaline::Platform
