#include "MprisTestPlayer.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMetaType>

namespace Tessaline::Testing {

namespace {

const QString objectPath = QStringLiteral("/org/mpris/MediaPlayer2");

class RootAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(bool CanRaise READ canRaise)
public:
    explicit RootAdaptor(MprisTestPlayer *player) : QDBusAbstractAdaptor(player), m_player(player) {}
    QString identity() const { return QStringLiteral("Test Player"); }
    QString desktopEntry() const { return m_player->desktopEntry; }
    bool canRaise() const { return m_player->canRaise; }
public Q_SLOTS:
    void Raise() { m_player->record(QStringLiteral("Raise")); }

private:
    MprisTestPlayer *m_player;
};

class PlayerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QString LoopStatus READ loopStatus WRITE setLoopStatus)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(bool Shuffle READ shuffle WRITE setShuffle)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanControl READ canControl)
public:
    explicit PlayerAdaptor(MprisTestPlayer *player) : QDBusAbstractAdaptor(player), m_player(player) {}
    QString playbackStatus() const { return m_player->properties.value(QStringLiteral("PlaybackStatus"), QStringLiteral("Stopped")).toString(); }
    QString loopStatus() const { return m_player->properties.value(QStringLiteral("LoopStatus"), QStringLiteral("None")).toString(); }
    void setLoopStatus(const QString &value) { m_player->record(QStringLiteral("Set LoopStatus ") + value); }
    double rate() const { return m_player->properties.value(QStringLiteral("Rate"), 1.0).toDouble(); }
    bool shuffle() const { return m_player->properties.value(QStringLiteral("Shuffle"), false).toBool(); }
    void setShuffle(bool value) { m_player->record(QStringLiteral("Set Shuffle ") + (value ? QStringLiteral("true") : QStringLiteral("false"))); }
    QVariantMap metadata() const { return m_player->properties.value(QStringLiteral("Metadata")).toMap(); }
    qlonglong position() const { return m_player->position; }
    bool canControl() const { return true; }
public Q_SLOTS:
    void PlayPause() { m_player->record(QStringLiteral("PlayPause")); }
    void Next() { m_player->record(QStringLiteral("Next")); }
    void Previous() { m_player->record(QStringLiteral("Previous")); }
    void Seek(qlonglong offset) { m_player->record(QStringLiteral("Seek %1").arg(offset)); }
    void SetPosition(const QDBusObjectPath &track, qlonglong micros)
    {
        m_player->record(QStringLiteral("SetPosition %1 %2").arg(track.path()).arg(micros));
    }
Q_SIGNALS:
    void Seeked(qlonglong position);

public:
    void announceSeek(qlonglong micros) { Q_EMIT Seeked(micros); }

private:
    MprisTestPlayer *m_player;
};

} // namespace

MprisTestPlayer::MprisTestPlayer(QDBusConnection bus, const QString &suffix, const QString &entry)
    : desktopEntry(entry), m_bus(std::move(bus)), m_busName(QStringLiteral("org.mpris.MediaPlayer2.") + suffix)
{
    new RootAdaptor(this);
    new PlayerAdaptor(this);
    m_registered = m_bus.registerObject(objectPath, this) && m_bus.registerService(m_busName);
}

MprisTestPlayer::~MprisTestPlayer()
{
    quit();
}

void MprisTestPlayer::quit()
{
    if (!m_registered)
        return;
    m_bus.unregisterService(m_busName);
    m_bus.unregisterObject(objectPath);
    m_registered = false;
}

void MprisTestPlayer::set(const QVariantMap &changed)
{
    QVariantMap announced;
    for (auto it = changed.begin(); it != changed.end(); ++it) {
        properties.insert(it.key(), it.value());
        announced.insert(it.key(), it.value());
    }
    QDBusMessage signal = QDBusMessage::createSignal(objectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << QStringLiteral("org.mpris.MediaPlayer2.Player") << announced << QStringList();
    m_bus.send(signal);
}

void MprisTestPlayer::setMetadata(const QString &title, const QString &artist, qint64 lengthMicros, const QString &artUrl,
                                  const QString &trackId)
{
    QVariantMap metadata{{QStringLiteral("xesam:title"), title},
                         {QStringLiteral("xesam:artist"), QStringList{artist}},
                         {QStringLiteral("mpris:length"), qlonglong(lengthMicros)}};
    if (!trackId.isEmpty())
        metadata.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackId)));
    if (!artUrl.isEmpty())
        metadata.insert(QStringLiteral("mpris:artUrl"), artUrl);
    set({{QStringLiteral("Metadata"), metadata}});
}

void MprisTestPlayer::seeked(qint64 micros)
{
    position = micros;
    if (auto *adaptor = findChild<PlayerAdaptor *>())
        adaptor->announceSeek(micros);
}

} // namespace Tessaline::Testing

#include "MprisTestPlayer.moc"
