#include "Tessaline/Features/Onboarding/PermissionsOnboarding.h"

namespace Tessaline {

PermissionsOnboarding::PermissionsOnboarding(Clock &clock, QObject *parent) : QObject(parent), m_clock(clock) {}

PermissionsOnboarding::~PermissionsOnboarding()
{
    m_splashFallback.cancel();
}

void PermissionsOnboarding::showLaunchSplash()
{
    if (m_launchSplashPlaybackFinished) {
        m_launchSplashPlaybackFinished = false;
        Q_EMIT launchSplashPlaybackFinishedChanged();
    }
    setStage(OnboardingStage::splash);
    setActive(true);
    m_splashFallback.cancel();
    m_splashFallback = m_clock.schedule(launchSplashFallback, this, [this] { finishLaunchSplash(); });
}

void PermissionsOnboarding::finishLaunchSplash()
{
    m_splashFallback.cancel();
    if (!m_isActive || m_stage != OnboardingStage::splash)
        return;
    setActive(false);
    m_launchSplashPlaybackFinished = true;
    Q_EMIT launchSplashPlaybackFinishedChanged();
}

void PermissionsOnboarding::setActive(bool active)
{
    if (m_isActive == active)
        return;
    m_isActive = active;
    Q_EMIT isActiveChanged();
}

void PermissionsOnboarding::setStage(OnboardingStage stage, const QString &permission, bool granted)
{
    if (m_stage == stage && m_permission == permission && m_granted == granted)
        return;
    m_stage = stage;
    m_permission = permission;
    m_granted = granted;
    Q_EMIT stageChanged();
}

} // namespace Tessaline
