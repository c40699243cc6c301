#include "Tessaline/Features/Onboarding/PermissionsOnboarding.h"

namespace Tessaline {

PermissionsOnboarding::PermissionsOnboarding(QObject *parent) : QObject(parent) {}

PermissionsOnboarding::~PermissionsOnboarding() = default;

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
