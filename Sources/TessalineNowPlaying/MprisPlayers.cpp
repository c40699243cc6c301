#include "TessalineNowPlaying/MprisPlayers.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace Tessaline::NowPlayingAdapter {

namespace {

const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr int callTimeout = 1000;

QVariant plain(const QVariant &value);

// Metadata arrives as a{sv} inside a variant; QtDBus leaves it a
// QDBusArgument until demarshalled.
QVariantMap plainMap(const QVariant &value)
{
    QVariantMap map;
    if (value.canConvert<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        if (argument.currentType() == QDBusArgument::MapType)
            argument >> map;
    } else {
        map = value.toMap();
    }
    for (auto it = map.begin(); it != map.end(); ++it)
        it.value() = plain(it.value());
    return map;
}

QVariant plain(const QVariant &value)
{
    if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        return plain(value.value<QDBusVariant>().variant());
    if (value.userType() == qMetaTypeId<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        if (argument.currentType() == QDBusArgument::MapType)
            return plainMap(value);
        if (argument.currentType() == QDBusArgument::ArrayType) {
            QStringList list;
            argument >> list;
            return list;
        }
    }
    return value;
}

QString artistOf(const QVariant &value)
{
    if (value.userType() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

QByteArray coverOf(const QString &artUrl)
{
    const QUrl url(artUrl);
    if (!url.isLocalFile())
        return {};
    const QFileInfo info(url.toLocalFile());
    if (!info.isFile() || info.isSymLink() || info.size() > MprisPlayers::artworkLimit)
        return {};
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.read(MprisPlayers::artworkLimit + 1);
    return bytes.size() > MprisPlayers::artworkLimit ? QByteArray() : bytes;
}

} // namespace

MprisPlayers::MprisPlayers(QDBusConnection bus, QObject *parent) : QObject(parent), m_bus(std::move(bus)) {}

void MprisPlayers::load(bool watch)
{
    if (watch) {
        m_bus.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                      SLOT(nameOwnerChanged(QString, QString, QString)));
        m_bus.connect(QString(), QLatin1String(objectPath), propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                      SLOT(propertiesChanged(QDBusMessage)));
        m_bus.connect(QString(), QLatin1String(objectPath), QLatin1String(playerInterface), QStringLiteral("Seeked"), this,
                      SLOT(playerSeeked(QDBusMessage)));
    }
    const QDBusReply<QStringList> names = m_bus.interface()->registeredServiceNames();
    if (!names.isValid())
        return;
    for (const QString &name : names.value()) {
        if (!name.startsWith(QLatin1String(namePrefix)))
            continue;
        const QDBusReply<QString> owner = m_bus.interface()->serviceOwner(name);
        if (owner.isValid())
            add(name, owner.value());
    }
}

void MprisPlayers::add(const QString &busName, const QString &owner)
{
    Player player;
    player.owner = owner;
    QDBusMessage get = QDBusMessage::createMethodCall(busName, QLatin1String(objectPath), propertiesInterface,
                                                      QStringLiteral("GetAll"));
    get << QLatin1String(playerInterface);
    const QDBusMessage reply = m_bus.call(get, QDBus::Block, callTimeout);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        player.properties = plainMap(reply.arguments().first());
    QDBusMessage entry = QDBusMessage::createMethodCall(busName, QLatin1String(objectPath), propertiesInterface,
                                                        QStringLiteral("Get"));
    entry << QLatin1String(rootInterface) << QStringLiteral("DesktopEntry");
    const QDBusMessage entryReply = m_bus.call(entry, QDBus::Block, callTimeout);
    if (entryReply.type() == QDBusMessage::ReplyMessage && !entryReply.arguments().isEmpty())
        player.desktopEntry = plain(entryReply.arguments().first()).toString();
    player.changedAt = ++m_events;
    if (player.properties.value(QStringLiteral("PlaybackStatus")).toString() == QLatin1String("Playing"))
        player.startedAt = player.changedAt;
    m_players.insert(busName, player);
}

QString MprisPlayers::nameOf(const QString &owner) const
{
    for (auto it = m_players.begin(); it != m_players.end(); ++it)
        if (it->owner == owner)
            return it.key();
    return {};
}

void MprisPlayers::nameOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner)
{
    if (!name.startsWith(QLatin1String(namePrefix)))
        return;
    m_players.remove(name);
    if (!newOwner.isEmpty())
        add(name, newOwner);
    Q_EMIT changed();
}

void MprisPlayers::merge(Player &player, const QVariantMap &changedProperties, const QStringList &invalidated,
                         const QString &busName)
{
    const bool wasPlaying = player.properties.value(QStringLiteral("PlaybackStatus")).toString() == QLatin1String("Playing");
    for (auto it = changedProperties.begin(); it != changedProperties.end(); ++it)
        player.properties.insert(it.key(), it.key() == QLatin1String("Metadata") ? QVariant(plainMap(it.value())) : plain(it.value()));
    if (!invalidated.isEmpty()) {
        // Values dropped from the signal are fetched again.
        for (const QString &property : invalidated) {
            QDBusMessage get = QDBusMessage::createMethodCall(busName, QLatin1String(objectPath), propertiesInterface,
                                                              QStringLiteral("Get"));
            get << QLatin1String(playerInterface) << property;
            const QDBusMessage reply = m_bus.call(get, QDBus::Block, callTimeout);
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                player.properties.insert(property, property == QLatin1String("Metadata")
                                                       ? QVariant(plainMap(reply.arguments().first()))
                                                       : plain(reply.arguments().first()));
            else
                player.properties.remove(property);
        }
    }
    player.changedAt = ++m_events;
    const bool isPlaying = player.properties.value(QStringLiteral("PlaybackStatus")).toString() == QLatin1String("Playing");
    if (isPlaying && !wasPlaying)
        player.startedAt = player.changedAt;
}

void MprisPlayers::propertiesChanged(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || arguments.at(0).toString() != QLatin1String(playerInterface))
        return;
    const QString name = nameOf(message.service());
    if (name.isEmpty())
        return;
    const QStringList invalidated = arguments.size() > 2 ? plain(arguments.at(2)).toStringList() : QStringList();
    merge(m_players[name], plainMap(arguments.at(1)), invalidated, name);
    Q_EMIT changed();
}

void MprisPlayers::playerSeeked(const QDBusMessage &message)
{
    const QString name = nameOf(message.service());
    if (name.isEmpty() || message.arguments().isEmpty())
        return;
    if (chosen() == name)
        Q_EMIT seeked(message.arguments().first().toLongLong());
}

std::optional<QString> MprisPlayers::chosen() const
{
    std::optional<QString> best;
    const Player *bestPlayer = nullptr;
    for (auto it = m_players.begin(); it != m_players.end(); ++it) {
        const QVariantMap metadata = it->properties.value(QStringLiteral("Metadata")).toMap();
        if (metadata.value(QStringLiteral("xesam:title")).toString().isEmpty())
            continue;
        const bool better = !bestPlayer || it->startedAt > bestPlayer->startedAt
                            || (it->startedAt == bestPlayer->startedAt && it->changedAt > bestPlayer->changedAt);
        if (better) {
            best = it.key();
            bestPlayer = &*it;
        }
    }
    return best;
}

QVariantMap MprisPlayers::properties(const QString &busName) const
{
    return m_players.value(busName).properties;
}

QString MprisPlayers::application(const QString &busName) const
{
    const Player player = m_players.value(busName);
    if (!player.desktopEntry.isEmpty())
        return player.desktopEntry;
    QString suffix = busName.mid(qsizetype(qstrlen(namePrefix)));
    const qsizetype instance = suffix.indexOf(QLatin1String(".instance"));
    if (instance >= 0)
        suffix.truncate(instance);
    return suffix;
}

std::optional<qint64> MprisPlayers::position(const QString &busName) const
{
    QDBusMessage get = QDBusMessage::createMethodCall(busName, QLatin1String(objectPath), propertiesInterface,
                                                      QStringLiteral("Get"));
    get << QLatin1String(playerInterface) << QStringLiteral("Position");
    const QDBusMessage reply = m_bus.call(get, QDBus::Block, callTimeout);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 micros = plain(reply.arguments().first()).toLongLong(&ok);
    return ok ? std::optional(micros) : std::nullopt;
}

QJsonObject MprisPlayers::payload(const QString &busName) const
{
    const QVariantMap properties = this->properties(busName);
    const QVariantMap metadata = properties.value(QStringLiteral("Metadata")).toMap();
    QJsonObject payload;
    payload.insert(QStringLiteral("title"), metadata.value(QStringLiteral("xesam:title")).toString());
    payload.insert(QStringLiteral("artist"), artistOf(metadata.value(QStringLiteral("xesam:artist"))));
    payload.insert(QStringLiteral("bundleIdentifier"), application(busName));
    const QByteArray cover = coverOf(metadata.value(QStringLiteral("mpris:artUrl")).toString());
    if (!cover.isEmpty())
        payload.insert(QStringLiteral("artworkData"), QString::fromLatin1(cover.toBase64()));
    payload.insert(QStringLiteral("playing"), properties.value(QStringLiteral("PlaybackStatus")).toString() == QLatin1String("Playing"));
    if (properties.contains(QStringLiteral("Rate")))
        payload.insert(QStringLiteral("playbackRate"), properties.value(QStringLiteral("Rate")).toDouble());
    bool hasLength = false;
    const qint64 length = metadata.value(QStringLiteral("mpris:length")).toLongLong(&hasLength);
    if (hasLength)
        payload.insert(QStringLiteral("durationMicros"), double(length));
    if (properties.contains(QStringLiteral("Shuffle")))
        payload.insert(QStringLiteral("shuffleMode"), properties.value(QStringLiteral("Shuffle")).toBool() ? 3 : 1);
    const QString loop = properties.value(QStringLiteral("LoopStatus")).toString();
    payload.insert(QStringLiteral("repeatMode"), loop == QLatin1String("Track") ? 2 : loop == QLatin1String("Playlist") ? 3 : 1);
    if (const auto micros = position(busName))
        payload.insert(QStringLiteral("elapsedTimeMicros"), double(*micros));
    payload.insert(QStringLiteral("timestampEpochMicros"), double(QDateTime::currentMSecsSinceEpoch()) * 1000.0);
    return payload;
}

} // namespace Tessaline::NowPlayingAdapter
