#include "Tessaline/Features/Onboarding/PermissionsOnboarding.h"

#include "Tessaline/Settings/SettingsChrome.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace Tessaline {

PermissionsOnboarding::PermissionsOnboarding(Clock &clock, QObject *parent) : QObject(parent), m_clock(clock) {}

PermissionsOnboarding::~PermissionsOnboarding() = default;

void PermissionsOnboarding::showLaunchSplash()
{
    if (m_launchSplashPlaybackFinished) {
        m_launchSplashPlaybackFinished = false;
        Q_EMIT launchSplashPlaybackFinishedChanged();
    }
    setActive(true);
    setStage(OnboardingStage::splash);
    const std::uint64_t generation = ++m_splashGeneration;
    const QPointer<PermissionsOnboarding> self(this);
    m_clock.schedule(launchSplashFallback, this, [self, generation] {
        if (self && self->m_splashGeneration == generation)
            self->splashPlaybackDidFinish();
    });
}

void PermissionsOnboarding::splashPlaybackDidFinish()
{
    if (!m_isActive || m_stage != OnboardingStage::splash || m_launchSplashPlaybackFinished)
        return;
    m_launchSplashPlaybackFinished = true;
    Q_EMIT launchSplashPlaybackFinishedChanged();
    const QPointer<PermissionsOnboarding> self(this);
    m_clock.schedule(launchSplashCloseDelay, this, [self] {
        if (self && self->m_launchSplashPlaybackFinished)
            self->setActive(false);
    });
}

QUrl PermissionsOnboarding::launchLogoClip()
{
    const QString root = AppResources::root();
    if (root.isEmpty())
        return {};
    const QString path = QDir(root).filePath(QStringLiteral("OnboardingVideos/launch-logo.mov"));
    return QFileInfo(path).isFile() ? QUrl::fromLocalFile(path) : QUrl();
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
