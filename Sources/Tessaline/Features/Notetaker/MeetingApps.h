#pragma once

#include <QString>

#include <optional>

namespace Tessaline {

// A detected meeting's application or service.
struct MeetingApp
{
    // The meeting's identity in the detector's tables; the name for an
    // application itself, "<browser>#<window>[:<code>]" for a browser window.
    QString key;
    QString name;
    bool isBrowser = false;
    // The service a browser window's title names.
    std::optional<QString> service;
    friend bool operator==(const MeetingApp &, const MeetingApp &) = default;
};

// The meeting applications and browser services that are recognised: an
// application id (a desktop application id, a flatpak id or an executable
// name) to its application, a window title to its service, and the meeting
// code a title holds. Fixed tables; pure, any thread.
namespace MeetingApps {

// The first row the id equals or begins with (case-sensitive).
[[nodiscard]] std::optional<MeetingApp> app(const QString &applicationID);
// The service of the first title row the lower-cased title contains.
[[nodiscard]] std::optional<QString> service(const QString &title);
// Three, four and three lower-case letters joined by hyphens, as a word of
// its own, in the title as it is.
[[nodiscard]] std::optional<QString> meetCode(const QString &title);

} // namespace MeetingApps

} // namespace Tessaline
