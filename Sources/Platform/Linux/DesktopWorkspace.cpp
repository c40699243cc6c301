#include "Platform/Linux/DesktopWorkspace.h"

#include "FileAccess/BoundedFile.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Logging.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QVariantMap>

#include <qcoro/qcorosignal.h>

// GIO's headers use "signals" as a name.
#undef signals
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

namespace Tessaline::Platform {

namespace {

Q_LOGGING_CATEGORY(lcWorkspace, "com.marrowfinches.tessaline.Workspace")

const QString mprisPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

QString environmentFolder(const char *name, const QString &fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

// One desktop entry as an application, when it is one to show: a regular
// file of at most `maximumSize` bytes, wherever a link in the folder
// leads (the flatpak exports are links into the installations).
std::optional<Workspace::Application> entryApplication(const QString &path, qint64 maximumSize)
{
    const auto bytes = readBoundedFile(path, FileBounds{maximumSize, FileLinks::followed, {}});
    if (!bytes)
        return std::nullopt;
    GKeyFile *file = g_key_file_new();
    std::optional<Workspace::Application> found;
    if (g_key_file_load_from_data(file, bytes->constData(), gsize(bytes->size()), G_KEY_FILE_NONE, nullptr)) {
        const char *group = G_KEY_FILE_DESKTOP_GROUP;
        gchar *type = g_key_file_get_string(file, group, G_KEY_FILE_DESKTOP_KEY_TYPE, nullptr);
        const bool application = type && qstrcmp(type, G_KEY_FILE_DESKTOP_TYPE_APPLICATION) == 0;
        g_free(type);
        const bool hidden = g_key_file_get_boolean(file, group, G_KEY_FILE_DESKTOP_KEY_NO_DISPLAY, nullptr)
            || g_key_file_get_boolean(file, group, G_KEY_FILE_DESKTOP_KEY_HIDDEN, nullptr);
        gchar *name = g_key_file_get_locale_string(file, group, G_KEY_FILE_DESKTOP_KEY_NAME, nullptr, nullptr);
        if (application && !hidden && name && *name)
            found = Workspace::Application{QString::fromUtf8(name), path};
        g_free(name);
    }
    g_key_file_free(file);
    return found;
}

// Waits for a player's PlaybackStatus to change, or for the clock.
class PlaybackWatch : public QObject
{
    Q_OBJECT
public:
    std::optional<QString> status;

public Q_SLOTS:
    void propertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &)
    {
        if (interface != playerInterface || !changed.contains(QStringLiteral("PlaybackStatus")))
            return;
        status = changed.value(QStringLiteral("PlaybackStatus")).toString().toLower();
        Q_EMIT done();
    }

Q_SIGNALS:
    void done();
};

QCoro::Task<std::optional<QDBusMessage>> callBus(QDBusConnection bus, QDBusMessage message)
{
    QDBusPendingCallWatcher watcher(bus.asyncCall(message, 5000));
    if (!watcher.isFinished())
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    const QDBusMessage reply = watcher.reply();
    if (reply.type() != QDBusMessage::ReplyMessage)
        co_return std::nullopt;
    co_return reply;
}

} // namespace

const QList<DesktopWorkspace::Player> &DesktopWorkspace::players()
{
    static const QList<Player> table{
        {QStringLiteral("com.spotify.client"), QStringLiteral("org.mpris.MediaPlayer2.spotify"),
         {QStringLiteral("spotify.desktop"), QStringLiteral("com.spotify.Client.desktop")}},
    };
    return table;
}

DesktopWorkspace::DesktopWorkspace(Clock &clock, QDBusConnection bus) : m_clock(clock), m_bus(std::move(bus)) {}

QStringList DesktopWorkspace::applicationFolders()
{
    const QString home = QDir::homePath();
    const QString dataHome = environmentFolder("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    QStringList folders{dataHome + QStringLiteral("/applications")};
    const QString dataDirs = environmentFolder("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
    for (const QString &dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders << dir + QStringLiteral("/applications");
    folders << dataHome + QStringLiteral("/flatpak/exports/share/applications")
            << QStringLiteral("/var/lib/flatpak/exports/share/applications");
    return folders;
}

QList<Workspace::Application> DesktopWorkspace::applicationsIn(const QStringList &folders, qint64 maximumSize)
{
    QList<Application> found;
    for (const QString &folder : folders) {
        const QDir dir(folder);
        const QStringList entries =
            dir.entryList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable, QDir::Name);
        for (const QString &entry : entries)
            if (auto application = entryApplication(dir.filePath(entry), maximumSize))
                found << std::move(*application);
    }
    return found;
}

bool DesktopWorkspace::openURL(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

bool DesktopWorkspace::openDefaultCalendar()
{
    GAppInfo *info = g_app_info_get_default_for_type("text/calendar", FALSE);
    if (!info)
        return false;
    GError *error = nullptr;
    const bool launched = g_app_info_launch(info, nullptr, nullptr, &error);
    if (error) {
        qCInfo(lcWorkspace) << "the calendar application did not start:" << error->message;
        g_error_free(error);
    }
    g_object_unref(info);
    return launched;
}

QList<Workspace::Application> DesktopWorkspace::applications() const
{
    return applicationsIn(applicationFolders());
}

bool DesktopWorkspace::launch(const Application &application)
{
    const QByteArray local = QFile::encodeName(application.path);
    GDesktopAppInfo *info = g_desktop_app_info_new_from_filename(local.constData());
    if (!info)
        return false;
    GError *error = nullptr;
    const bool launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
    if (error) {
        qCInfo(lcWorkspace) << "an application did not start:" << error->message;
        g_error_free(error);
    }
    g_object_unref(info);
    return launched;
}

bool DesktopWorkspace::isInstalled(const QString &bundleIdentifier) const
{
    for (const Player &player : players()) {
        if (player.bundleIdentifier != bundleIdentifier)
            continue;
        if (m_bus.isConnected() && m_bus.interface() && m_bus.interface()->isServiceRegistered(player.busName).value())
            return true;
        for (const Application &application : applications())
            if (player.desktopEntries.contains(QFileInfo(application.path).fileName()))
                return true;
    }
    return false;
}

QCoro::Task<std::optional<QString>> DesktopWorkspace::play(QString bundleIdentifier)
{
    const Player *player = nullptr;
    for (const Player &candidate : players())
        if (candidate.bundleIdentifier == bundleIdentifier)
            player = &candidate;
    if (!player || !m_bus.isConnected())
        co_return std::nullopt;
    const QString busName = player->busName;
    QDBusConnection bus = m_bus;

    // Listening before Play, so that a change reported at once is not missed.
    PlaybackWatch watch;
    bus.connect(busName, mprisPath, propertiesInterface, QStringLiteral("PropertiesChanged"), &watch,
                SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    const auto played =
        co_await callBus(bus, QDBusMessage::createMethodCall(busName, mprisPath, playerInterface, QStringLiteral("Play")));
    if (!played)
        co_return std::nullopt;
    QDBusMessage get = QDBusMessage::createMethodCall(busName, mprisPath, propertiesInterface, QStringLiteral("Get"));
    get << playerInterface << QStringLiteral("PlaybackStatus");
    const auto status = co_await callBus(bus, get);
    if (!status || status->arguments().isEmpty())
        co_return std::nullopt;
    QString state = status->arguments().constFirst().value<QDBusVariant>().variant().toString().toLower();
    if (state != QLatin1String("playing") && !watch.status) {
        ScheduledWork timeout = m_clock.schedule(playbackStateWait, &watch, [&watch] { Q_EMIT watch.done(); });
        co_await qCoro(&watch, &PlaybackWatch::done);
        timeout.cancel();
    }
    if (watch.status)
        state = *watch.status;
    co_return state;
}

} // namespace Tessaline::Platform

#include "DesktopWorkspace.moc"
