#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace Tessaline::Testing {

// A media player on a bus, as MPRIS describes one: the test sets its state
// (each change announced with PropertiesChanged, a jump with Seeked) and
// reads which methods were called, with their arguments.
class MprisTestPlayer : public QObject
{
    Q_OBJECT
public:
    // Registers "org.mpris.MediaPlayer2.<suffix>" on the connection.
    MprisTestPlayer(QDBusConnection bus, const QString &suffix, const QString &desktopEntry = {});
    ~MprisTestPlayer() override;

    [[nodiscard]] bool isRegistered() const { return m_registered; }
    [[nodiscard]] QString busName() const { return m_busName; }

    // Sets player properties and announces the changed ones.
    void set(const QVariantMap &properties);
    void setMetadata(const QString &title, const QString &artist, qint64 lengthMicros, const QString &artUrl = {},
                     const QString &trackId = QStringLiteral("/org/tessaline/track/1"));
    // The position players are asked for (never announced), in microseconds.
    qint64 position = 0;
    void seeked(qint64 micros);
    // Leaves the bus.
    void quit();

    // "PlayPause", "Next", "Previous", "SetPosition <path> <micros>",
    // "Seek <offset>", "Raise", "Set Shuffle true", "Set LoopStatus Track".
    QStringList calls;
    QVariantMap properties;
    QString desktopEntry;
    // Whether it says it can bring itself to the front.
    bool canRaise = true;

    void record(const QString &call) { calls << call; }

private:
    QDBusConnection m_bus;
    QString m_busName;
    bool m_registered = false;
};

} // namespace Tessaline::Testing
