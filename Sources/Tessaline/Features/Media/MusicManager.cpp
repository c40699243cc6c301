#include "Tessaline/Features/Media/MusicManager.h"

#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Settings/SettingsStore.h"

namespace Tessaline {

MusicManager::MusicManager(Preferences &defaults, QObject *parent) : QObject(parent), m_defaults(defaults)
{
    // The preference decides whether anything counts as media.
    connect(&m_defaults, &Preferences::changed, this, [this](const QString &key) {
        if (key == DefaultsKey::mediaEnabled)
            Q_EMIT nowChanged();
    });
}

MusicManager::~MusicManager() = default;

void MusicManager::start()
{
    if (m_running || !m_defaults.boolValue(DefaultsKey::mediaEnabled))
        return;
    m_running = true;
}

void MusicManager::stop()
{
    m_running = false;
}

void MusicManager::setNow(const NowPlayingSnapshot &now)
{
    if (m_now == now && !m_stale)
        return;
    m_now = now;
    m_stale = false;
    Q_EMIT nowChanged();
}

void MusicManager::markStale()
{
    if (m_stale)
        return;
    m_stale = true;
    Q_EMIT nowChanged();
}

void MusicManager::forget()
{
    m_now = {};
    m_stale = false;
    Q_EMIT nowChanged();
}

bool MusicManager::hasMedia() const
{
    return m_defaults.boolValue(DefaultsKey::mediaEnabled) && !m_stale && m_now.hasItem();
}

QUrl MusicManager::artworkUrl() const
{
    if (m_now.artwork.isEmpty())
        return {};
    return QUrl(QStringLiteral("data:application/octet-stream;base64,") + QString::fromLatin1(m_now.artwork.toBase64()));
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
