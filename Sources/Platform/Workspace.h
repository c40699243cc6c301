#pragma once

#include "Tessaline/Core/Coroutines.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace Tessaline::Platform {

// The desktop's workspace: web pages in the default browser, the installed
// applications and their launch, and the music players the assistant may
// resume. Players are named by the application's bundle identifier
// ("com.spotify.client"); which desktop entry and bus name stand for one is
// the implementation's business. Main thread.
class Workspace
{
public:
    // One installed application as the finder lists it.
    struct Application
    {
        // The name the user sees (the entry's localised Name).
        QString name;
        // Where it is described (a desktop entry file).
        QString path;
        friend bool operator==(const Application &, const Application &) = default;
    };

    virtual ~Workspace() = default;

    // Opens a web address in the default browser; false when it could not.
    virtual bool openURL(const QUrl &url) = 0;
    // Starts the desktop's default calendar application; false when there
    // is none or it did not start.
    virtual bool openDefaultCalendar() { return false; }
    // The installed applications, in the order the finder searches them.
    [[nodiscard]] virtual QList<Application> applications() const = 0;
    // Starts the application from its own description (never with words
    // of ours on its command line); false when it could not.
    virtual bool launch(const Application &application) = 0;
    // Whether the player of a bundle identifier is installed.
    [[nodiscard]] virtual bool isInstalled(const QString &bundleIdentifier) const = 0;
    // Asks the player to play and gives the state it then reports, lower
    // case ("playing", "paused"); nothing when it cannot be asked.
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> play(QString bundleIdentifier) = 0;
};

} // namespace Tessaline::Platform
