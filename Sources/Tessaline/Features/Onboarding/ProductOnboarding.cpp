#include "Tessaline/Features/Onboarding/ProductOnboarding.h"

namespace Tessaline {

ProductOnboarding::ProductOnboarding(QObject *parent) : QObject(parent) {}

ProductOnboarding::~ProductOnboarding() = default;

void ProductOnboarding::setPresented(bool presented)
{
    if (m_isPresented == presented)
        return;
    m_isPresented = presented;
    Q_EMIT isPresentedChanged();
}

void ProductOnboarding::setStage(ProductOnboardingStage stage)
{
    if (m_stage == stage)
        return;
    m_stage = stage;
    Q_EMIT stageChanged();
}

void ProductOnboarding::setPreset(ProductOnboardingPreset preset)
{
    if (m_preset == preset)
        return;
    m_preset = preset;
    Q_EMIT presetChanged();
}

} // namespace Tessaline
