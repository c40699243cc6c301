#include "Tessaline/Features/Onboarding/PresetOnePresentation.h"

namespace Tessaline {

namespace {

using Stage = ProductOnboardingStage;

// By declaration position: welcome, the five profile stages, access, the
// assistant's seven, the dictation's three, speed, the rewrite.
constexpr int stepByPosition[] = {0, 1, 1, 1, 1, 1, 2, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 5, 4};

} // namespace

PresetOnePresentation::PresetOnePresentation(QObject *parent) : OnboardingPresentation(parent)
{
    connect(this, &OnboardingPresentation::onboardingChanged, this, [this] {
        if (ProductOnboarding *const model = onboarding()) {
            for (const auto signal : {&ProductOnboarding::stageChanged, &ProductOnboarding::accessChanged,
                                      &ProductOnboarding::nameChanged, &ProductOnboarding::practiceTextChanged,
                                      &ProductOnboarding::rewritePracticeChanged, &ProductOnboarding::stateChanged})
                connect(model, signal, this, &PresetOnePresentation::canAdvanceChanged);
        }
        Q_EMIT canAdvanceChanged();
    });
    connect(this, &OnboardingPresentation::musicChanged, this, [this] {
        if (music())
            connect(music(), &OnboardingMusicPlayer::isMutedChanged, this, &PresetOnePresentation::musicStateChanged);
        Q_EMIT musicStateChanged();
    });
    connect(this, &OnboardingPresentation::accessibilityChanged, this, &PresetOnePresentation::movingForwardChanged);
}

int PresetOnePresentation::step(ProductOnboardingStage stage)
{
    const auto position = static_cast<std::size_t>(stage);
    return position < std::size(stepByPosition) ? stepByPosition[position] : steps;
}

int PresetOnePresentation::step() const
{
    return onboarding() ? step(onboarding()->stage()) : 0;
}

QString PresetOnePresentation::progressLabel() const
{
    return QStringLiteral("%1 of %2").arg(step()).arg(steps);
}

QString PresetOnePresentation::progressAccessibleValue() const
{
    return QStringLiteral("Step %1 of %2").arg(step()).arg(steps);
}

bool PresetOnePresentation::showsFrameRows() const
{
    return onboarding() && onboarding()->stage() != Stage::welcome;
}

bool PresetOnePresentation::showsSkip() const
{
    return onboarding() && (onboarding()->stage() == Stage::email || onboarding()->stage() == Stage::calendar);
}

bool PresetOnePresentation::showsContinue() const
{
    return onboarding() && onboarding()->stage() != Stage::assistantHotkey &&
           onboarding()->stage() != Stage::brackwelHotkey;
}

bool PresetOnePresentation::canAdvance() const
{
    ProductOnboarding *const model = onboarding();
    if (!model)
        return false;
    const auto granted = [model](ProductOnboardingAccess kind) {
        return model->access(kind) == ProductAccessState::granted;
    };
    switch (model->stage()) {
    case Stage::name:
        return !model->firstName().trimmed().isEmpty();
    case Stage::language:
        return !model->selectedLanguage().isEmpty();
    case Stage::access:
        for (const ProductOnboardingAccess kind : ProductOnboarding::requiredAccess)
            if (!granted(kind))
                return false;
        return true;
    case Stage::screenAccess:
        return granted(ProductOnboardingAccess::screenRecording);
    case Stage::brackwelPractice:
        return m_voiceReady && !model->practiceText().trimmed().isEmpty();
    case Stage::selectionRewrite:
        return model->completedLabs().contains(Stage::selectionRewrite);
    default:
        return true;
    }
}

int PresetOnePresentation::slideDirection() const
{
    if (reduceMotion())
        return 0;
    return m_movingForward ? 1 : -1;
}

void PresetOnePresentation::setVoiceReady(bool ready)
{
    if (m_voiceReady == ready)
        return;
    m_voiceReady = ready;
    Q_EMIT canAdvanceChanged();
}

QString PresetOnePresentation::musicSymbol() const
{
    return music() && music()->isMuted() ? QStringLiteral("speaker.slash.fill") : QStringLiteral("speaker.wave.2.fill");
}

QString PresetOnePresentation::musicLabel() const
{
    return music() && music()->isMuted() ? QStringLiteral("Unmute background music")
                                         : QStringLiteral("Mute background music");
}

QString PresetOnePresentation::preferenceTitle(ProductOnboardingStage stage)
{
    switch (stage) {
    case Stage::occupation:
        return QStringLiteral("Which role fits you best?");
    case Stage::musicPreference:
        return QStringLiteral("Where do you listen to music?");
    case Stage::sportsPreference:
        return QStringLiteral("Which sports do you follow?");
    default:
        return {};
    }
}

QString PresetOnePresentation::preferenceTitle() const
{
    return onboarding() ? preferenceTitle(onboarding()->stage()) : QString();
}

QString PresetOnePresentation::stageView() const
{
    if (!onboarding())
        return {};
    const Stage stage = onboarding()->stage();
    if (!preferenceTitle(stage).isEmpty())
        return QStringLiteral("preference");
    if (stage == Stage::screenGuide)
        return QStringLiteral("empty");
    return rawValue(stage);
}

void PresetOnePresentation::setMovingForward(bool forward)
{
    if (m_movingForward == forward)
        return;
    m_movingForward = forward;
    Q_EMIT movingForwardChanged();
}

void PresetOnePresentation::back()
{
    setMovingForward(false);
    if (onboarding())
        onboarding()->back();
}

void PresetOnePresentation::skip()
{
    setMovingForward(true);
    if (onboarding())
        onboarding()->advance();
}

void PresetOnePresentation::advance()
{
    ProductOnboarding *const model = onboarding();
    if (!model)
        return;
    if (model->stage() == Stage::selectionRewrite) {
        if (model->isReplay())
            model->dismissReplay();
        else
            model->finish();
        return;
    }
    setMovingForward(true);
    model->advance();
}

void PresetOnePresentation::toggleMusic()
{
    // The player applies the new volume with its fade when it plays; before
    // it plays only the flag changes.
    if (music())
        music()->toggleMute();
}

void PresetOnePresentation::stageDidChange()
{
    OnboardingPresentation::stageDidChange();
    if (music())
        music()->start();
}

} // namespace Tessaline
