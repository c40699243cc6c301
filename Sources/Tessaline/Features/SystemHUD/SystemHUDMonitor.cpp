#include "Tessaline/Features/SystemHUD/SystemHUDMonitor.h"

#include "Platform/Backlight.h"
#include "Platform/MediaKeys.h"
#include "Platform/OutputVolume.h"
#include "Tessaline/Features/SystemHUD/SystemLevels.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace Tessaline {

namespace {

std::optional<SystemHUDMonitor::Kind> kindOf(int code)
{
    switch (code) {
    case 0:
    case 1:
    case 7:
        return SystemHUDMonitor::Kind::volume;
    case 2:
    case 3:
        return SystemHUDMonitor::Kind::brightness;
    default:
        return std::nullopt;
    }
}

} // namespace

SystemHUDMonitor::SystemHUDMonitor(Clock *clock, Platform::OutputVolume *output, Platform::Backlight *backlight,
                                   Platform::MediaKeys *keys, QObject *parent)
    : QObject(parent), m_clock(clock), m_output(output), m_backlight(backlight), m_keys(keys)
{
}

SystemHUDMonitor::~SystemHUDMonitor()
{
    removeMonitors();
    removeTap();
}

QString SystemHUDMonitor::symbolName(const Reading &reading)
{
    if (reading.kind == Kind::brightness)
        return QStringLiteral("sun.max.fill");
    if (reading.muted || reading.level <= 0.001)
        return QStringLiteral("speaker.slash.fill");
    if (reading.level < 0.34)
        return QStringLiteral("speaker.wave.1.fill");
    if (reading.level < 0.67)
        return QStringLiteral("speaker.wave.2.fill");
    return QStringLiteral("speaker.wave.3.fill");
}

bool SystemHUDMonitor::installTap()
{
    if (m_tapMode)
        return true;
    if (!m_keys)
        return false;
    QPointer<SystemHUDMonitor> self(this);
    m_tapMode = m_keys->take([self](const Platform::SystemMediaKey &key) { return self && self->consume(key); });
    return m_tapMode;
}

void SystemHUDMonitor::removeTap()
{
    if (m_tapMode && m_keys)
        m_keys->release();
    m_tapMode = false;
    m_swallowedKeys.clear();
}

void SystemHUDMonitor::removeMonitors()
{
    m_trustPoll.cancel();
    if (m_observing && m_keys) {
        disconnect(m_watch);
        m_keys->stopWatching();
    }
    m_observing = false;
}

void SystemHUDMonitor::start()
{
    m_running = true;
    if (m_tapMode)
        return;
    if (installTap()) {
        removeMonitors();
        return;
    }
    if (m_observing || !m_keys)
        return;
    m_observing = true;
    m_watch = connect(m_keys, &Platform::MediaKeys::observed, this, &SystemHUDMonitor::observe);
    m_keys->watch();
    pollTrust();
}

void SystemHUDMonitor::pollTrust()
{
    m_trustPoll.cancel();
    if (!m_clock)
        return;
    m_trustPoll = m_clock->schedule(trustPollInterval, this, [this] {
        if (!m_observing)
            return;
        if (installTap()) {
            removeMonitors();
            return;
        }
        pollTrust();
    });
}

void SystemHUDMonitor::stop()
{
    m_running = false;
    removeMonitors();
    removeTap();
    m_closeTask.cancel();
    // Only a display that shows is taken away: the notch is not asked to
    // close for a display that was never there.
    if (!m_reading)
        return;
    setReading(std::nullopt);
    if (onRequestHide)
        onRequestHide();
}

void SystemHUDMonitor::observe(const Platform::SystemMediaKey &key)
{
    const auto kind = kindOf(key.code);
    if (!key.isDown || !kind)
        return;
    handle(*kind);
}

bool SystemHUDMonitor::consume(const Platform::SystemMediaKey &key)
{
    const auto kind = kindOf(key.code);
    if (!kind || !enabled(*kind))
        return false;
    if (!key.isDown)
        return m_swallowedKeys.remove(key.code);
    if (!m_reading && !mayEngage())
        return false;
    if (!apply(key))
        return false;
    m_swallowedKeys.insert(key.code);
    handle(*kind);
    return true;
}

bool SystemHUDMonitor::apply(const Platform::SystemMediaKey &key)
{
    switch (key.code) {
    case 0:
    case 1: {
        const auto volume = SystemLevels::readVolume(m_output);
        if (!volume)
            return false;
        const double next = SystemLevels::stepped(volume->level, key.code == 0 ? 1 : -1, key.fine);
        if (!SystemLevels::setVolume(*m_output, next))
            return false;
        if (!volume->muted && next != 0)
            return true;
        if (m_output->hasDevice())
            SystemLevels::setMuted(*m_output, next == 0);
        return true;
    }
    case 2:
    case 3: {
        if (!m_backlight)
            return false;
        const std::optional<double> value = m_backlight->brightness();
        if (!value || !std::isfinite(*value))
            return false;
        const double next = SystemLevels::stepped(std::clamp(*value, 0.0, 1.0), key.code == 2 ? 1 : -1, key.fine);
        return m_backlight->setBrightness(next);
    }
    case 7: {
        const auto volume = SystemLevels::readVolume(m_output);
        if (!volume || !m_output->hasDevice())
            return false;
        return SystemLevels::setMuted(*m_output, !volume->muted);
    }
    default:
        return false;
    }
}

void SystemHUDMonitor::handle(Kind kind)
{
    if (!enabled(kind))
        return;
    if (!m_reading) {
        if (!mayEngage())
            return;
        if (onRequestShow)
            onRequestShow();
    }
    suppressSystemOverlay();
    refresh(kind);
    if (m_clock) {
        // The level settles shortly after the key: read it once more.
        m_clock->schedule(refinedReadDelay, this, [this, kind] {
            if (m_reading && m_reading->kind == kind)
                refresh(kind);
        });
    }
    scheduleClose();
}

void SystemHUDMonitor::refresh(Kind kind)
{
    if (kind == Kind::brightness) {
        if (const auto value = SystemLevels::readBrightness(m_backlight))
            setReading(Reading{Kind::brightness, *value, false});
        else if (!m_reading)
            setReading(Reading{Kind::brightness, 0.5, false});
        return;
    }
    if (const auto volume = SystemLevels::readVolume(m_output))
        setReading(Reading{Kind::volume, volume->muted ? 0 : volume->level, volume->muted});
    else if (!m_reading)
        setReading(Reading{Kind::volume, 0, false});
}

void SystemHUDMonitor::scheduleClose()
{
    m_closeTask.cancel();
    if (!m_clock)
        return;
    m_closeTask = m_clock->schedule(lingerAfterLastChange, this, [this] {
        setReading(std::nullopt);
        if (onRequestHide)
            onRequestHide();
    });
}

void SystemHUDMonitor::setReading(const std::optional<Reading> &reading)
{
    if (m_reading == reading)
        return;
    m_reading = reading;
    Q_EMIT readingChanged();
}

} // namespace Tessaline
