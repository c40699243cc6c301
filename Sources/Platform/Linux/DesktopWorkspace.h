#pragma once

#include "Platform/Workspace.h"
#include "Tessaline/Core/Clock.h"

#include <QDBusConnection>
#include <QStringList>

namespace Tessaline::Platform {

// The workspace of a freedesktop session: web pages through
// QDesktopServices, applications from their desktop entries (listed from
// the data folders, started through GIO with the entry's own Exec line),
// and music players over MPRIS on the session bus.
class DesktopWorkspace final : public Workspace
{
public:
    // A music player the assistant may resume, by the bundle identifier the
    // tools name it with.
    struct Player
    {
        QString bundleIdentifier;
        QString busName;
        // Its desktop entries' file names, any of which counts as installed.
        QStringList desktopEntries;
    };
    [[nodiscard]] static const QList<Player> &players();

    // After Play, a player that does not say it plays is given this long to
    // report its new state.
    static constexpr Duration playbackStateWait = std::chrono::seconds(1);

    explicit DesktopWorkspace(Clock &clock, QDBusConnection bus = QDBusConnection::sessionBus());

    // Where desktop entries are looked for, in order: "applications" of
    // $XDG_DATA_HOME (~/.local/share), of each $XDG_DATA_DIRS entry
    // (/usr/local/share:/usr/share), then the flatpak exports (the user's,
    // then the system's).
    [[nodiscard]] static QStringList applicationFolders();
    // The applications of those folders' entries (not their sub-folders),
    // each folder's by file name: Type=Application entries that are neither
    // NoDisplay nor Hidden, named by their Name in the user's language. A
    // folder that cannot be read is skipped, and so is an entry that is no
    // regular file of at most maximumEntrySize bytes (a link is followed
    // wherever it leads: the flatpak exports are links by design).
    // Far above a desktop entry translated into every language.
    static constexpr qint64 maximumEntrySize = qint64(1) << 20;
    [[nodiscard]] static QList<Application> applicationsIn(const QStringList &folders,
                                                           qint64 maximumSize = maximumEntrySize);

    bool openURL(const QUrl &url) override;
    // GIO's default application for "text/calendar".
    bool openDefaultCalendar() override;
    [[nodiscard]] QList<Application> applications() const override;
    bool launch(const Application &application) override;
    [[nodiscard]] bool isInstalled(const QString &bundleIdentifier) const override;
    [[nodiscard]] QCoro::Task<std::optional<QString>> play(QString bundleIdentifier) override;

private:
    Clock &m_clock;
    QDBusConnection m_bus;
};

} // namespace Tessaline::Platform
