#include "Tessaline/Features/Media/MusicManager.h"

#include "Platform/DesktopWindows.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/Media/ArtworkColor.h"
#include "Tessaline/Features/Media/BrowserTabRevealer.h"
#include "Tessaline/Settings/SettingsStore.h"

#include <QFutureWatcher>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace Tessaline {

MusicManager::MusicManager(Preferences &defaults, Clock &clock, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_clock(clock)
{
    // The preference decides whether anything counts as media.
    connect(&m_defaults, &Preferences::changed, this, [this](const QString &key) {
        if (key == DefaultsKey::mediaEnabled)
            Q_EMIT nowChanged();
    });
}

MusicManager::~MusicManager()
{
    if (m_service)
        m_service->disconnect(this);
    m_service.reset();
}

double MusicManager::wallSeconds() const
{
    return double(m_clock.wallNow().toMSecsSinceEpoch()) / 1000.0;
}

void MusicManager::start()
{
    if (!m_defaults.boolValue(DefaultsKey::mediaEnabled))
        return;
    m_running = true;
    if (m_service)
        return;
    const std::optional<MediaRemoteAdapter> adapter = locateAdapter ? locateAdapter() : std::nullopt;
    if (!adapter)
        return;
    m_service = NowPlayingService::start(m_clock, *adapter);
    if (!m_service)
        return;
    connect(m_service.get(), &NowPlayingService::snapshot, this, &MusicManager::ingest);
    connect(m_service.get(), &NowPlayingService::ended, this, [this] {
        // The adapter is gone: what it reported goes with it. The service
        // is dropped from the event loop, not from inside its own signal.
        stop();
        forget();
    });
}

void MusicManager::stop()
{
    m_running = false;
    if (m_service) {
        m_service->disconnect(this);
        if (m_service->isListenerRunning())
            m_service->killListener();
        NowPlayingService *service = m_service.release();
        service->deleteLater();
    }
    m_tick.cancel();
    m_staleTimer.cancel();
}

void MusicManager::publish(const NowPlayingSnapshot &now)
{
    m_now = now;
    Q_EMIT nowChanged();
}

void MusicManager::setNow(const NowPlayingSnapshot &now)
{
    publish(now);
}

void MusicManager::ingest(const NowPlayingSnapshot &snapshot)
{
    const bool firstSighting = !m_hasHeardMedia && snapshot.hasItem();
    if (snapshot.hasItem())
        m_hasHeardMedia = true;
    NowPlayingSnapshot next = snapshot;
    next.volume = m_now.volume;
    if (next.isPlaying)
        next.measure(wallSeconds());
    const bool sameTrack = !next.title.isEmpty() && next.title == m_now.title && next.artist == m_now.artist;
    if (!next.artwork && sameTrack && m_now.artwork)
        next.artwork = m_now.artwork;
    const bool artworkChanged = next.artwork != m_now.artwork;
    publish(next);
    if (artworkChanged)
        updateAccent(next.artwork);
    if (next.isPlaying) {
        m_staleTimer.cancel();
        setStale(false);
        startTimeline();
    } else {
        m_tick.cancel();
        if (firstSighting)
            setStale(true);
        else
            armStaleTimer();
    }
}

void MusicManager::updateAccent(std::optional<QByteArray> artwork)
{
    auto *watcher = new QFutureWatcher<std::optional<QColor>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        const std::optional<QColor> colour = watcher->result();
        watcher->deleteLater();
        setAccent(colour.value_or(standardGray()));
    });
    watcher->setFuture(ArtworkColor::accent(std::move(artwork)));
}

void MusicManager::startTimeline()
{
    if (m_tick.isPending())
        return;
    m_tick = m_clock.schedule(tickInterval, this, [this] {
        if (!m_now.isPlaying)
            return;
        m_now.measure(wallSeconds());
        Q_EMIT nowChanged();
        startTimeline();
    });
}

void MusicManager::armStaleTimer()
{
    if (m_isStale || m_staleTimer.isPending())
        return;
    m_staleTimer = m_clock.schedule(staleDelay, this, [this] {
        setStale(true);
        setExpanded(false);
    });
}

void MusicManager::setStale(bool stale)
{
    if (m_isStale == stale)
        return;
    m_isStale = stale;
    Q_EMIT nowChanged();
}

void MusicManager::forget()
{
    m_now = {};
    m_hasHeardMedia = false;
    m_isStale = false;
    Q_EMIT nowChanged();
    setExpanded(false);
}

void MusicManager::seek(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    double target = std::max(seconds, 0.0);
    if (m_now.duration > 0)
        target = std::min(target, m_now.duration);
    m_now.position = target;
    m_now.measuredAt = wallSeconds();
    Q_EMIT nowChanged();
    perform(MediaCommand::seek(target));
}

bool MusicManager::revealSource()
{
    if (m_now.sourceApp.isEmpty() || !m_service)
        return false;
    const QString application = m_now.sourceApp;
    QPointer<MusicManager> self(this);
    auto activateWindow = [self, application] {
        if (self && self->windows)
            self->windows->activateApplicationWindow(application, {});
    };
    auto raisePlayer = [self](std::function<void(bool)> raised) {
        if (self && self->m_service)
            self->m_service->raisePlayer(std::move(raised));
        else
            raised(false);
    };
    if (!BrowserTabRevealer::family(application)) {
        raisePlayer([activateWindow](bool raised) {
            if (!raised)
                activateWindow();
        });
        return true;
    }
    BrowserTabRevealer::reveal(m_now.title, application, {raisePlayer, windows}, [activateWindow](bool revealed) {
        if (!revealed)
            activateWindow();
    });
    return true;
}

void MusicManager::perform(const MediaCommand &command)
{
    if (m_service)
        m_service->perform(command);
}

bool MusicManager::hasMedia() const
{
    return m_defaults.boolValue(DefaultsKey::mediaEnabled) && !m_isStale && m_now.hasItem();
}

QUrl MusicManager::artworkUrl() const
{
    if (!m_now.artwork || m_now.artwork->isEmpty())
        return {};
    return QUrl(QStringLiteral("data:application/octet-stream;base64,") + QString::fromLatin1(m_now.artwork->toBase64()));
}

void MusicManager::setExpanded(bool expanded)
{
    if (m_isExpanded == expanded)
        return;
    m_isExpanded = expanded;
    Q_EMIT isExpandedChanged();
}

void MusicManager::setAccent(const QColor &accent)
{
    if (m_accent == accent)
        return;
    m_accent = accent;
    Q_EMIT accentChanged();
}

} // namespace Tessaline
