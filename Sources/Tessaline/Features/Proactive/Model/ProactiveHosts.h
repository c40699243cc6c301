#pragma once

#include <QString>

#include <array>
#include <optional>

// The web hosts the proactive cards trust: Google's two calendar web hosts
// and the meeting services whose join links a card may open.
namespace Tessaline::ProactiveHosts {

inline const QString googleCalendarWeb = QStringLiteral("calendar.google.com");
inline const QString googleWeb = QStringLiteral("www.google.com");
// Gmail's web host, for the links that open a thread.
inline const QString gmailWeb = QStringLiteral("mail.google.com");

// One accepted meeting service: its host (lower case, no leading dot; its
// subdomains count too) and the path a join link must begin with, if any.
struct JoinHost
{
    QString host;
    std::optional<QString> pathPrefix;
};

// Searched in this order.
inline const std::array<JoinHost, 11> joinHosts{{
    {QStringLiteral("meet.google.com"), std::nullopt},
    {QStringLiteral("zoom.us"), QStringLiteral("/j/")},
    {QStringLiteral("zoom.us"), QStringLiteral("/my/")},
    {QStringLiteral("zoom.us"), QStringLiteral("/wc/")},
    {QStringLiteral("zoomgov.com"), QStringLiteral("/j/")},
    {QStringLiteral("teams.microsoft.com"), QStringLiteral("/l/meetup-join")},
    {QStringLiteral("teams.live.com"), QStringLiteral("/meet")},
    {QStringLiteral("webex.com"), std::nullopt},
    {QStringLiteral("whereby.com"), std::nullopt},
    {QStringLiteral("around.co"), std::nullopt},
    {QStringLiteral("gather.town"), std::nullopt},
}};

} // namespace Tessaline::ProactiveHosts
