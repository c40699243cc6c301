#include "Tessaline/Features/Media/BrowserTabRevealer.h"

#include "Platform/DesktopWindows.h"

#include <QStringList>

#include <array>
#include <utility>

namespace Tessaline::BrowserTabRevealer {

namespace {

struct Browser
{
    const char16_t *desktopId;
    Family family;
};

// The browsers by the desktop ids of their Linux packages, then of their
// Flathub builds. Chrome's dev channel is "unstable" on Linux.
constexpr std::array browsers{
    Browser{u"google-chrome", Family::chromium},
    Browser{u"google-chrome-beta", Family::chromium},
    Browser{u"google-chrome-unstable", Family::chromium},
    Browser{u"google-chrome-canary", Family::chromium},
    Browser{u"brave-browser", Family::chromium},
    Browser{u"microsoft-edge", Family::chromium},
    Browser{u"vivaldi-stable", Family::chromium},
    Browser{u"opera", Family::chromium},
    Browser{u"chromium", Family::chromium},
    Browser{u"com.google.Chrome", Family::chromium},
    Browser{u"com.brave.Browser", Family::chromium},
    Browser{u"com.microsoft.Edge", Family::chromium},
    Browser{u"com.vivaldi.Vivaldi", Family::chromium},
    Browser{u"com.opera.Opera", Family::chromium},
    Browser{u"org.chromium.Chromium", Family::chromium},
};

bool isLineBreak(QChar c)
{
    // The Unicode newline characters: LF, VT, FF, CR, NEL, LS, PS.
    switch (c.unicode()) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<Family> family(QStringView desktopId)
{
    for (const Browser &browser : browsers)
        if (desktopId == QStringView(browser.desktopId))
            return browser.family;
    return std::nullopt;
}

std::optional<QString> needle(const QString &title)
{
    QString text = title.trimmed();
    if (text.size() < 3)
        return std::nullopt;
    for (QChar &c : text)
        if (isLineBreak(c))
            c = u' ';
    return text;
}

void reveal(const QString &title, const QString &desktopId, const Reach &reach, std::function<void(bool)> done)
{
    const std::optional<QString> search = needle(title);
    if (!family(desktopId) || !search) {
        done(false);
        return;
    }
    auto byWindow = [windows = reach.windows, desktopId, search = *search, done = std::move(done)](bool raised) {
        if (raised) {
            done(true);
            return;
        }
        done(windows && windows->activateApplicationWindow(desktopId, search));
    };
    if (reach.raisePlayer)
        reach.raisePlayer(std::move(byWindow));
    else
        byWindow(false);
}

} // namespace Tessaline::BrowserTabRevealer
