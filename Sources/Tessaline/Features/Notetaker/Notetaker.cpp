#include "Tessaline/Features/Notetaker/Notetaker.h"

#include "Tessaline/Core/Preferences.h"

#include <QJsonObject>

#include "Tessaline/Motion/AudioLevelMonitor.h"

namespace Tessaline {

void Notetaker::registerDefaults(Preferences &defaults)
{
    defaults.registerDefaults(QJsonObject{{detectKey, true}});
}

Notetaker::Notetaker(Clock &clock, QObject *parent) : QObject(parent), m_levels(new AudioLevelMonitor(clock, this)) {}

Notetaker::~Notetaker() = default;

void Notetaker::setPhase(Phase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    if (phase != Phase::recording)
        m_levels->reset();
    Q_EMIT phaseChanged();
}

void Notetaker::updateDetection()
{
    // The meeting detector plugs in here; without it nothing is watched.
}

} // namespace Tessaline
