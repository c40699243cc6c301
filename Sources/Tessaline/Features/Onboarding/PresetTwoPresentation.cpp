#include "Tessaline/Features/Onboarding/PresetTwoPresentation.h"

#include "Tessaline/Features/Onboarding/OnboardingNarrationPlayer.h"
#include "Tessaline/Features/Onboarding/ProductOnboarding.h"
#include "Tessaline/Settings/HotkeyRecorder.h"

#include <QPointer>

namespace Tessaline {

namespace {

using Stage = ProductOnboardingStage;

// The reveal: the dimming rises, then the stage fades in.
constexpr Duration revealDimming = seconds(1.15);
constexpr Duration revealDelay = seconds(0.42);
constexpr Duration revealFade = seconds(0.48);
// A stage change: out, the change, a short pause, in.
constexpr Duration fadeOut = seconds(0.18);
constexpr Duration changeDelay = seconds(0.19);
constexpr Duration fadeInDelay = seconds(0.07);
constexpr Duration fadeIn = seconds(0.42);
// The dimming following the transparency setting.
constexpr Duration dimmingUpdate = seconds(0.85);
// The closing fade and the completion after it.
constexpr Duration closingFade = seconds(0.62);
constexpr Duration completionDelay = seconds(0.65);

} // namespace

PresetTwoPresentation::PresetTwoPresentation(QObject *parent) : OnboardingPresentation(parent)
{
    connect(this, &OnboardingPresentation::onboardingChanged, this, [this] {
        if (ProductOnboarding *const model = onboarding()) {
            for (const auto signal : {&ProductOnboarding::stageChanged, &ProductOnboarding::accessChanged,
                                      &ProductOnboarding::nameChanged, &ProductOnboarding::practiceTextChanged,
                                      &ProductOnboarding::stateChanged})
                connect(model, signal, this, &PresetTwoPresentation::canContinueChanged);
        }
        Q_EMIT canContinueChanged();
    });
    connect(this, &OnboardingPresentation::connectionsChanged, this, &PresetTwoPresentation::canContinueChanged);
    connect(this, &OnboardingPresentation::hotkeyTestsChanged, this, &PresetTwoPresentation::canContinueChanged);
}

bool PresetTwoPresentation::canContinue() const
{
    ProductOnboarding *const model = onboarding();
    if (!model)
        return false;
    switch (model->stage()) {
    case Stage::name:
        return !model->firstName().trimmed().isEmpty();
    case Stage::access:
        for (const ProductOnboardingAccess kind : ProductOnboarding::requiredAccess)
            if (model->access(kind) != ProductAccessState::granted)
                return false;
        return true;
    case Stage::calendar:
        return calendarChosen();
    case Stage::assistantHotkey:
        return didTestAssistantHotkey();
    case Stage::brackwelHotkey:
        return didTestBrackwelHotkey();
    case Stage::brackwelPractice:
        return m_voiceReady && !model->practiceText().trimmed().isEmpty();
    default:
        return true;
    }
}

void PresetTwoPresentation::setVoiceReady(bool ready)
{
    if (m_voiceReady == ready)
        return;
    m_voiceReady = ready;
    Q_EMIT canContinueChanged();
}

void PresetTwoPresentation::continueRewrite()
{
    if (!onboarding())
        return;
    if (onboarding()->completedLabs().contains(Stage::selectionRewrite)) {
        advance();
        return;
    }
    transition([self = QPointer<PresetTwoPresentation>(this)] {
        if (self)
            self->setShowsRewritePracticeNudge(true);
    });
}

void PresetTwoPresentation::tryRewrite()
{
    transition([self = QPointer<PresetTwoPresentation>(this)] {
        if (self)
            self->setShowsRewritePracticeNudge(false);
    });
}

void PresetTwoPresentation::skipRewrite()
{
    transition([self = QPointer<PresetTwoPresentation>(this)] {
        if (!self)
            return;
        self->setShowsRewritePracticeNudge(false);
        if (self->onboarding())
            self->onboarding()->advance();
    });
}

PresetTwoPresentation::~PresetTwoPresentation()
{
    cancelPending();
}

Clock *PresetTwoPresentation::clock() const
{
    return onboarding() ? qobject_cast<Clock *>(onboarding()->clockObject()) : nullptr;
}

void PresetTwoPresentation::setReduceTransparency(bool on)
{
    if (m_reduceTransparency == on)
        return;
    m_reduceTransparency = on;
    Q_EMIT transparencyChanged();
    if (hasAppeared())
        updateBackgroundDimming();
}

double PresetTwoPresentation::targetDimOpacity() const
{
    return m_reduceTransparency ? dimmedWithoutTransparency : dimmed;
}

double PresetTwoPresentation::contentScale() const
{
    return m_contentVisible || reduceMotion() ? 1 : hiddenScale;
}

double PresetTwoPresentation::contentOffset() const
{
    return m_contentVisible || reduceMotion() ? 0 : hiddenOffset;
}

void PresetTwoPresentation::setShowsRewritePracticeNudge(bool shows)
{
    if (m_showsNudge == shows)
        return;
    m_showsNudge = shows;
    Q_EMIT nudgeChanged();
    Q_EMIT routeChanged();
    if (!onboarding())
        return;
    if (shows) {
        onboarding()->narration().play({nudgeClip});
    } else if (onboarding()->stage() == Stage::selectionRewrite) {
        restartNarration(Stage::selectionRewrite);
    }
}

QString PresetTwoPresentation::stageView(ProductOnboardingStage stage, bool showsNudge)
{
    switch (stage) {
    case Stage::occupation:
    case Stage::musicPreference:
    case Stage::sportsPreference:
        return QStringLiteral("preference");
    case Stage::language:
        return QStringLiteral("empty");
    case Stage::assistantHotkey:
    case Stage::brackwelHotkey:
        return QStringLiteral("hotkey");
    case Stage::selectionRewrite:
        return showsNudge ? QStringLiteral("rewritePracticeNudge") : QStringLiteral("selectionRewrite");
    default:
        return rawValue(stage);
    }
}

QString PresetTwoPresentation::stageView() const
{
    return onboarding() ? stageView(onboarding()->stage(), m_showsNudge) : QString();
}

QString PresetTwoPresentation::preferenceTitle(ProductOnboardingStage stage)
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

QString PresetTwoPresentation::preferenceTitle() const
{
    return onboarding() ? preferenceTitle(onboarding()->stage()) : QString();
}

void PresetTwoPresentation::setDim(double opacity, Duration duration, Easing easing)
{
    const double durationSeconds = toSeconds(duration);
    if (m_dimOpacity == opacity && m_dimDuration == durationSeconds && m_dimEasing == easing)
        return;
    // The timing first: the view reads it when the value moves.
    m_dimDuration = durationSeconds;
    m_dimEasing = easing;
    m_dimOpacity = opacity;
    Q_EMIT dimChanged();
}

void PresetTwoPresentation::setContent(bool visible, Duration duration, Easing easing)
{
    const double durationSeconds = toSeconds(duration);
    if (m_contentVisible == visible && m_contentDuration == durationSeconds && m_contentEasing == easing)
        return;
    m_contentDuration = durationSeconds;
    m_contentEasing = easing;
    m_contentVisible = visible;
    Q_EMIT contentChanged();
}

void PresetTwoPresentation::setFinishing(bool finishing)
{
    if (m_isFinishing == finishing)
        return;
    m_isFinishing = finishing;
    Q_EMIT finishingChanged();
}

void PresetTwoPresentation::cancelPending()
{
    ++m_generation;
    const bool was = m_pending.isPending();
    m_pending.cancel();
    m_pending = {};
    if (was)
        Q_EMIT transitionPendingChanged();
}

void PresetTwoPresentation::handleStage(ProductOnboardingStage stage)
{
    OnboardingPresentation::handleStage(stage);
    if (stage != Stage::selectionRewrite)
        setShowsRewritePracticeNudge(false);
}

void PresetTwoPresentation::appear()
{
    OnboardingPresentation::appear();
    if (onboarding())
        revealPresentation();
}

void PresetTwoPresentation::stageDidChange()
{
    OnboardingPresentation::stageDidChange();
    updateBackgroundDimming();
}

void PresetTwoPresentation::presentedAgain()
{
    OnboardingPresentation::presentedAgain();
    revealPresentation();
}

void PresetTwoPresentation::stopTransientWork()
{
    cancelPending();
    OnboardingPresentation::stopTransientWork();
}

void PresetTwoPresentation::revealPresentation()
{
    cancelPending();
    setFinishing(false);
    setDim(0, {}, linear);
    setContent(false, {}, linear);
    if (reduceMotion()) {
        setDim(targetDimOpacity(), {}, linear);
        setContent(true, {}, linear);
        return;
    }
    setDim(targetDimOpacity(), revealDimming, easeInOut);
    Clock *const clock = this->clock();
    if (!clock)
        return;
    const std::uint64_t generation = m_generation;
    m_pending = clock->schedule(revealDelay, this, [this, generation] {
        if (generation != m_generation)
            return;
        m_pending = {};
        Q_EMIT transitionPendingChanged();
        if (onboarding() && onboarding()->isPresented())
            setContent(true, revealFade, easeOut);
    });
    Q_EMIT transitionPendingChanged();
}

void PresetTwoPresentation::updateBackgroundDimming()
{
    if (m_isFinishing)
        return;
    if (reduceMotion())
        setDim(targetDimOpacity(), {}, linear);
    else
        setDim(targetDimOpacity(), dimmingUpdate, easeInOut);
}

void PresetTwoPresentation::transition(std::function<void()> change)
{
    cancelPending();
    if (reduceMotion()) {
        if (change)
            change();
        setContent(true, {}, linear);
        return;
    }
    Clock *const clock = this->clock();
    if (!clock) {
        if (change)
            change();
        return;
    }
    setContent(false, fadeOut, easeIn);
    const std::uint64_t generation = m_generation;
    m_pending = clock->schedule(changeDelay, this, [this, generation, change = std::move(change)] {
        if (generation != m_generation)
            return;
        if (change)
            change();
        // The change may have ended the show or started another sequence.
        if (generation != m_generation)
            return;
        Clock *const later = this->clock();
        if (!later)
            return;
        m_pending = later->schedule(fadeInDelay, this, [this, generation] {
            if (generation != m_generation)
                return;
            m_pending = {};
            Q_EMIT transitionPendingChanged();
            setContent(true, fadeIn, easeOut);
        });
    });
    Q_EMIT transitionPendingChanged();
}

void PresetTwoPresentation::advance()
{
    if (!onboarding())
        return;
    if (onboarding()->isLastStage()) {
        if (onboarding()->isReplay())
            onboarding()->dismissReplay();
        else
            finishOnboarding();
        return;
    }
    transition([onboarding = QPointer<ProductOnboarding>(onboarding())] {
        if (onboarding)
            onboarding->advance();
    });
}

void PresetTwoPresentation::back()
{
    if (!onboarding())
        return;
    transition([onboarding = QPointer<ProductOnboarding>(onboarding())] {
        if (onboarding)
            onboarding->back();
    });
}

void PresetTwoPresentation::finishOnboarding()
{
    if (m_isFinishing)
        return;
    setFinishing(true);
    cancelPending();
    stopNarration();
    if (music())
        music()->stop();
    const Duration fade = reduceMotion() ? Duration{} : closingFade;
    setContent(false, fade, easeInOut);
    setDim(0, fade, easeInOut);
    Clock *const clock = this->clock();
    if (reduceMotion() || !clock) {
        if (onboarding())
            onboarding()->finish();
        return;
    }
    // Not kept with the sequences: nothing cancels the completion.
    clock->schedule(completionDelay, onboarding(), [onboarding = QPointer<ProductOnboarding>(onboarding())] {
        if (onboarding)
            onboarding->finish();
    });
}


} // namespace Tessaline
