#include "Tessaline/Features/Notetaker/MeetingApps.h"

#include <QRegularExpression>

namespace Tessaline::MeetingApps {

namespace {

struct AppRow
{
    const char *id;
    const char *name;
    bool browser;
    // Also matched as the whole id (an executable name), never as a prefix.
    bool exact = false;
};

// The rows of the other desktop first, then the same applications under
// their Linux ids: flatpak ids (a prefix, so "com.google.Chrome.Beta" stays
// Chrome), snap and desktop-file names, and executable names, which must be
// equal.
constexpr AppRow appRows[] = {
    {"us.zoom.", "Zoom", false},
    {"com.microsoft.teams", "Microsoft Teams", false},
    {"com.cisco.webex", "Webex", false},
    {"Cisco-Systems.Spark", "Webex", false},
    {"com.apple.FaceTime", "FaceTime", false},
    {"com.apple.avconferenced", "FaceTime", false},
    {"com.tinyspeck.slackmacgap", "Slack", false},
    {"com.hnc.Discord", "Discord", false},
    {"net.whatsapp.WhatsApp", "WhatsApp", false},
    {"desktop.WhatsApp", "WhatsApp", false},
    {"com.skype.skype", "Skype", false},
    {"com.ringcentral.", "RingCentral", false},
    {"com.gotomeeting.", "GoTo Meeting", false},
    {"com.google.Chrome", "Google Chrome", true},
    {"com.brave.Browser", "Brave", true},
    {"com.microsoft.edgemac", "Microsoft Edge", true},
    {"company.thebrowser.", "Arc", true},
    {"org.mozilla.firefox", "Firefox", true},
    {"com.vivaldi.Vivaldi", "Vivaldi", true},
    {"com.operasoftware.Opera", "Opera", true},
    {"com.apple.Safari", "Safari", true},
    {"com.apple.WebKit.GPU", "Safari", true},
    // Linux: flatpak ids.
    {"com.slack.Slack", "Slack", false},
    {"com.discordapp.Discord", "Discord", false},
    {"com.skype.Client", "Skype", false},
    {"com.microsoft.Edge", "Microsoft Edge", true},
    {"org.chromium.Chromium", "Chromium", true},
    {"com.vivaldi.", "Vivaldi", true},
    {"com.opera.Opera", "Opera", true},
    {"org.mozilla.Firefox", "Firefox", true},
    // Linux: executable and desktop names.
    {"zoom", "Zoom", false, true},
    {"ZoomLauncher", "Zoom", false, true},
    {"teams", "Microsoft Teams", false, true},
    {"teams-for-linux", "Microsoft Teams", false, true},
    {"webex", "Webex", false, true},
    {"CiscoCollabHost", "Webex", false, true},
    {"slack", "Slack", false, true},
    {"Discord", "Discord", false, true},
    {"discord", "Discord", false, true},
    {"whatsapp-for-linux", "WhatsApp", false, true},
    {"skypeforlinux", "Skype", false, true},
    {"google-chrome", "Google Chrome", true, true},
    {"chrome", "Google Chrome", true, true},
    {"chromium", "Chromium", true, true},
    {"chromium-browser", "Chromium", true, true},
    {"brave", "Brave", true, true},
    {"brave-browser", "Brave", true, true},
    {"microsoft-edge", "Microsoft Edge", true, true},
    {"msedge", "Microsoft Edge", true, true},
    {"firefox", "Firefox", true, true},
    {"firefox-esr", "Firefox", true, true},
    {"vivaldi", "Vivaldi", true, true},
    {"vivaldi-bin", "Vivaldi", true, true},
    {"opera", "Opera", true, true},
    {"epiphany", "Epiphany", true, true},
};

struct TitleRow
{
    const char *pattern;
    const char *service;
};

constexpr TitleRow titleRows[] = {
    {"google meet", "Google Meet"},
    {"meet - ", "Google Meet"},
    {"meet \u2013 ", "Google Meet"},
    {"meet.google.com", "Google Meet"},
    {"zoom", "Zoom"},
    {"microsoft teams", "Microsoft Teams"},
    {"teams.live.com", "Microsoft Teams"},
    {"webex", "Webex"},
    {"jitsi", "Jitsi Meet"},
    {"whereby", "Whereby"},
    {"huddle", "Slack huddle"},
    {"discord", "Discord"},
    {"skype", "Skype"},
    {"amazon chime", "Amazon Chime"},
    {"gather", "Gather"},
    {"riverside", "Riverside"},
    {"streamyard", "StreamYard"},
    {"around", "Around"},
    {"facetime", "FaceTime"},
};

} // namespace

std::optional<MeetingApp> app(const QString &applicationID)
{
    for (const AppRow &row : appRows) {
        const QString id = QString::fromUtf8(row.id);
        if (row.exact ? applicationID == id : applicationID.startsWith(id)) {
            const QString name = QString::fromUtf8(row.name);
            return MeetingApp{name, name, row.browser, std::nullopt};
        }
    }
    return std::nullopt;
}

std::optional<QString> service(const QString &title)
{
    const QString lowered = title.toLower();
    for (const TitleRow &row : titleRows)
        if (lowered.contains(QString::fromUtf8(row.pattern)))
            return QString::fromUtf8(row.service);
    return std::nullopt;
}

std::optional<QString> meetCode(const QString &title)
{
    static const QRegularExpression code(QStringLiteral(R"(\b[a-z]{3}-[a-z]{4}-[a-z]{3}\b)"));
    const QRegularExpressionMatch match = code.match(title);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured();
}

} // namespace Tessaline::MeetingApps
