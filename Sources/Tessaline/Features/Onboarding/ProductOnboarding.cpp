#include "Tessaline/Features/Onboarding/ProductOnboarding.h"

#include "Tessaline/Core/Preferences.h"

namespace Tessaline {

ProductOnboarding::ProductOnboarding(Preferences &defaults, QObject *parent) : QObject(parent), m_defaults(defaults) {}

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

void ProductOnboarding::setReplay(bool replay)
{
    m_isReplay = replay;
}

void ProductOnboarding::setAuthenticationGate(bool gate)
{
    m_isAuthenticationGate = gate;
}

void ProductOnboarding::insertCompletedLab(ProductOnboardingStage stage)
{
    m_completedLabs.insert(stage);
}

bool ProductOnboarding::requiresCompletion() const
{
    return !m_defaults.boolValue(completedKey);
}

void ProductOnboarding::refreshAccess()
{
    AccessStates states;
    if (readAccess)
        states = readAccess();
    if (states == m_access)
        return;
    m_access = states;
    Q_EMIT accessChanged();
    if (onSetupStatusChanged)
        onSetupStatusChanged();
}

bool ProductOnboarding::insertPracticeText(const QString &text)
{
    if (!m_isPresented || m_stage != ProductOnboardingStage::brackwelPractice)
        return false;
    m_practiceText += text;
    return true;
}

void ProductOnboarding::present()
{
    setPresented(true);
    if (onRequestPresentation)
        onRequestPresentation();
}

bool ProductOnboarding::prepareForLaunch(bool isSignedIn)
{
    if (!requiresCompletion())
        return false;
    setReplay(false);
    if (!isSignedIn) {
        // The stage comes back after the sign-in on the welcome stage.
        if (m_stage != ProductOnboardingStage::welcome)
            m_resumeStage = m_stage;
        setStage(ProductOnboardingStage::welcome);
    }
    present();
    return true;
}

void ProductOnboarding::requireAuthentication()
{
    setAuthenticationGate(true);
    setStage(ProductOnboardingStage::welcome);
    present();
}

void ProductOnboarding::authDidChange(bool isSignedIn)
{
    if (!isSignedIn || !m_isPresented)
        return;
    if (m_isAuthenticationGate) {
        setAuthenticationGate(false);
        setPresented(false);
        if (onCompletion)
            onCompletion();
        return;
    }
    if (m_resumeStage) {
        setStage(*m_resumeStage);
        m_resumeStage.reset();
    }
}

} // namespace Tessaline
