#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace Tessaline::NowPlayingAdapter {

// The MPRIS players on one bus ("org.mpris.MediaPlayer2.*"): their player
// properties, kept current from PropertiesChanged, and which one counts as
// what is playing: the one that most recently started playing, else the one
// that changed last, never one without a title.
class MprisPlayers : public QObject
{
    Q_OBJECT
public:
    static constexpr auto namePrefix = "org.mpris.MediaPlayer2.";
    static constexpr auto objectPath = "/org/mpris/MediaPlayer2";
    static constexpr auto playerInterface = "org.mpris.MediaPlayer2.Player";
    static constexpr auto rootInterface = "org.mpris.MediaPlayer2";

    explicit MprisPlayers(QDBusConnection bus, QObject *parent = nullptr);

    // Loads every player on the bus; with `watch`, also follows players
    // coming, going and changing.
    void load(bool watch);

    // The bus name of the player that counts; none without one.
    [[nodiscard]] std::optional<QString> chosen() const;
    [[nodiscard]] bool has(const QString &busName) const { return m_players.contains(busName); }
    [[nodiscard]] QVariantMap properties(const QString &busName) const;

    // The application a player stands for: its DesktopEntry, else its bus
    // name's suffix without ".instance…".
    [[nodiscard]] QString application(const QString &busName) const;
    // The player's position now, in microseconds (asked for: players never
    // announce it); none when it does not answer.
    [[nodiscard]] std::optional<qint64> position(const QString &busName) const;

    // The state line's payload for a player: texts, application, artwork
    // (a file:// cover, read when it is a regular file of at most
    // artworkLimit bytes), playing, rate, length, shuffle and loop, and the
    // position with the time it was true.
    [[nodiscard]] QJsonObject payload(const QString &busName) const;

    static constexpr qint64 artworkLimit = 16 * 1024 * 1024;

Q_SIGNALS:
    // The chosen player, or what it reports, may have changed.
    void changed();
    // The chosen player jumped to a position (microseconds).
    void seeked(qint64 position);

private Q_SLOTS:
    void nameOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner);
    void propertiesChanged(const QDBusMessage &message);
    void playerSeeked(const QDBusMessage &message);

private:
    struct Player
    {
        QString owner; // the unique name its signals come from
        QString desktopEntry;
        QVariantMap properties;
        quint64 changedAt = 0;
        quint64 startedAt = 0;
    };

    void add(const QString &busName, const QString &owner);
    [[nodiscard]] QString nameOf(const QString &owner) const;
    void merge(Player &player, const QVariantMap &changed, const QStringList &invalidated, const QString &busName);

    QDBusConnection m_bus;
    QHash<QString, Player> m_players;
    quint64 m_events = 0;
};

} // namespace Tessaline::NowPlayingAdapter
