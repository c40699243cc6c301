#include "Tessaline/Notch/NotchViewModel.h"

#include "Platform/Haptics.h"
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/QuitFeedback/QuitFeedback.h"
#include "Tessaline/Settings/SettingsStore.h"

#include <cmath>

namespace Tessaline {

namespace {
const QString notchSurface = QStringLiteral("notch");
} // namespace

NotchViewModel::NotchViewModel(Preferences &defaults, Clock &clock, ProductAnalytics &analytics,
                               Platform::Haptics &haptics, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_clock(clock), m_analytics(analytics), m_haptics(haptics),
      m_quitFeedback(new QuitFeedback(clock, this))
{
}

NotchViewModel::~NotchViewModel() = default;

void NotchViewModel::assignStance(Stance stance)
{
    // Every assignment is announced, also one that keeps the stance: the
    // delegate's stance handler acts again on a repeated opening.
    m_stance = stance;
    Q_EMIT stanceChanged(stance);
}

void NotchViewModel::setStance(Stance stance)
{
    if (m_stance == stance)
        return;
    assignStance(stance);
}

void NotchViewModel::open(bool silently)
{
    const Stance before = m_stance;
    m_analytics.setSurface(notchSurface, true);
    assignStance(Stance::open);
    if (before == Stance::open)
        return;
    m_openedAt = m_clock.continuousNow();
    if (silently)
        return;
    // With click-to-open the click itself is the feedback.
    if (m_defaults.boolValue(DefaultsKey::clickToOpen))
        return;
    m_haptics.perform(Platform::HapticPattern::alignment, Platform::HapticPerformanceTime::now);
}

void NotchViewModel::close()
{
    if (m_onboardingNarrationActive || m_onboardingAppCatalogActive || m_quitFeedback->isPresented())
        return;
    m_analytics.setSurface(notchSurface, false);
    assignStance(Stance::resting);
}

void NotchViewModel::setOnboardingWelcomeGlowActive(bool active)
{
    if (m_onboardingWelcomeGlowActive == active)
        return;
    m_onboardingWelcomeGlowActive = active;
    Q_EMIT onboardingWelcomeGlowActiveChanged();
}

void NotchViewModel::setOnboardingNarrationActive(bool active)
{
    if (m_onboardingNarrationActive == active)
        return;
    m_onboardingNarrationActive = active;
    Q_EMIT onboardingNarrationActiveChanged();
    if (active)
        open(true);
    else
        close();
}

void NotchViewModel::setOnboardingAppCatalogActive(bool active)
{
    if (m_onboardingAppCatalogActive == active)
        return;
    m_onboardingAppCatalogActive = active;
    Q_EMIT onboardingAppCatalogActiveChanged();
}

void NotchViewModel::setClosedSize(QSizeF size)
{
    if (m_closedSize == size)
        return;
    m_closedSize = size;
    Q_EMIT closedSizeChanged();
}

void NotchViewModel::setDrawnSize(QSizeF size)
{
    if (m_drawnSize == size)
        return;
    m_drawnSize = size;
    Q_EMIT drawnSizeUpdated();
}

void NotchViewModel::reportDrawnSize(QSizeF size)
{
    if (std::abs(size.width() - m_drawnSize.width()) > reportThreshold
        || std::abs(size.height() - m_drawnSize.height()) > reportThreshold)
        setDrawnSize(size);
}

void NotchViewModel::reportVisibleClosedWidth(qreal width)
{
    if (std::abs(width - m_visibleClosedWidth) > reportThreshold)
        m_visibleClosedWidth = width;
}

QSizeF NotchViewModel::effectiveSize() const
{
    return (m_drawnSize.width() > 0 && m_drawnSize.height() > 0) ? m_drawnSize : m_closedSize;
}

} // namespace Tessaline
