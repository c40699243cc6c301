#pragma once

#include "Tessaline/Core/Clock.h"
#include "Tessaline/Features/Media/NowPlayingService.h"
#include "Tessaline/Features/Media/NowPlayingSnapshot.h"

#include <QByteArray>
#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace Tessaline {

namespace Platform {
class DesktopWindows;
}
class Preferences;

// What is playing, for every view of the notch. Main thread only.
//
// Between start() and stop() it owns the now-playing service and publishes
// each snapshot it reports as `now`, moving the position on every 0.25 s
// while playing. Media paused for 30 s goes stale (hidden, the player
// collapsed); media already paused when first seen is stale at once. The
// accent colour follows the cover art, grey without.
class MusicManager : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The music manager is created by the application.")
    Q_PROPERTY(bool hasMedia READ hasMedia NOTIFY nowChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY nowChanged)
    Q_PROPERTY(QByteArray artwork READ artwork NOTIFY nowChanged)
    Q_PROPERTY(QUrl artworkUrl READ artworkUrl NOTIFY nowChanged)
    Q_PROPERTY(QString title READ title NOTIFY nowChanged)
    Q_PROPERTY(QString artist READ artist NOTIFY nowChanged)
    Q_PROPERTY(double duration READ duration NOTIFY nowChanged)
    Q_PROPERTY(double position READ position NOTIFY nowChanged)
    Q_PROPERTY(bool isStale READ isStale NOTIFY nowChanged)
    Q_PROPERTY(bool isExpanded READ isExpanded WRITE setExpanded NOTIFY isExpandedChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY accentChanged)
    // The application's clock, for the views that step with it (the disc).
    Q_PROPERTY(QObject *clock READ clockObject CONSTANT)
public:
    // The ticker's step and how long paused media stays visible.
    static constexpr Duration tickInterval = std::chrono::milliseconds(250);
    static constexpr Duration staleDelay = std::chrono::seconds(30);

    MusicManager(Preferences &defaults, Clock &clock, QObject *parent = nullptr);
    ~MusicManager() override;

    // Finds the adapter; MediaRemoteAdapter::locate unless replaced.
    std::function<std::optional<MediaRemoteAdapter>()> locateAdapter = &MediaRemoteAdapter::locate;

    // Starts the now-playing service when the media preference is on and
    // none runs yet; quietly nothing when the adapter is missing or fails.
    void start();
    // Kills the listener and stops every timer.
    void stop();
    // Switched on: start() ran with the preference on, and no stop() since
    // (whether or not the adapter could be started).
    [[nodiscard]] bool isRunning() const { return m_running; }
    [[nodiscard]] NowPlayingService *service() const { return m_service.get(); }

    [[nodiscard]] const NowPlayingSnapshot &now() const { return m_now; }
    // Publishes a snapshot as it stands (the service goes through ingest).
    void setNow(const NowPlayingSnapshot &now);
    // Applies one snapshot from the service.
    void ingest(const NowPlayingSnapshot &snapshot);
    // Clears what is shown; the accent stays.
    void forget();

    // Moves the position at once (held within the track) and sends the seek.
    Q_INVOKABLE void seek(double seconds);
    // Brings the playing application to the front: its player is asked to
    // raise itself, a browser's playing tab through BrowserTabRevealer, and
    // when the player refuses, the application's front-most window is
    // activated through `windows`. True when that started; false when
    // nothing names its application or there is no service to ask.
    Q_INVOKABLE bool revealSource();
    // The desktop's windows, for activating a player that cannot raise
    // itself; none leaves that out.
    Platform::DesktopWindows *windows = nullptr;
    // The player's buttons; nothing without a service.
    Q_INVOKABLE void togglePlayPause() { perform(MediaCommand::togglePlayPause()); }
    Q_INVOKABLE void nextTrack() { perform(MediaCommand::nextTrack()); }
    Q_INVOKABLE void previousTrack() { perform(MediaCommand::previousTrack()); }
    void perform(const MediaCommand &command);

    // The media preference is on, the media is not stale and is an item.
    [[nodiscard]] bool hasMedia() const;
    [[nodiscard]] bool isPlaying() const { return m_now.isPlaying; }
    [[nodiscard]] bool isStale() const { return m_isStale; }
    [[nodiscard]] QByteArray artwork() const { return m_now.artwork.value_or(QByteArray()); }
    // The artwork as a data URL for image views; empty without artwork.
    [[nodiscard]] QUrl artworkUrl() const;
    [[nodiscard]] QString title() const { return m_now.title; }
    [[nodiscard]] QString artist() const { return m_now.artist; }
    [[nodiscard]] double duration() const { return m_now.duration; }
    [[nodiscard]] double position() const { return m_now.position; }

    [[nodiscard]] QObject *clockObject() const { return &m_clock; }

    [[nodiscard]] bool isExpanded() const { return m_isExpanded; }
    void setExpanded(bool expanded);

    [[nodiscard]] QColor accent() const { return m_accent; }
    void setAccent(const QColor &accent);
    // The accent without cover art.
    [[nodiscard]] static QColor standardGray() { return QColor::fromRgbF(0.5f, 0.5f, 0.5f); }

    // Whether the ticker or the staleness timer is waiting.
    [[nodiscard]] bool isTicking() const { return m_tick.isPending(); }
    [[nodiscard]] bool isStaleTimerArmed() const { return m_staleTimer.isPending(); }

Q_SIGNALS:
    void nowChanged();
    void isExpandedChanged();
    void accentChanged();

private:
    void publish(const NowPlayingSnapshot &now);
    void startTimeline();
    void armStaleTimer();
    void setStale(bool stale);
    void updateAccent(std::optional<QByteArray> artwork);
    [[nodiscard]] double wallSeconds() const;

    Preferences &m_defaults;
    Clock &m_clock;
    std::unique_ptr<NowPlayingService> m_service;
    NowPlayingSnapshot m_now;
    bool m_running = false;
    bool m_isStale = false;
    bool m_hasHeardMedia = false;
    bool m_isExpanded = false;
    QColor m_accent = standardGray();
    ScheduledWork m_tick;
    ScheduledWork m_staleTimer;
};

} // namespace Tessaline
