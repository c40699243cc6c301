#pragma once

#include "Tessaline/Core/Clock.h"
#include "Tessaline/Features/Onboarding/OnboardingPresentation.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>

namespace Tessaline {

// The frame of the narrated full-screen presentation: whether the stage
// shows and how it fades, scales and shifts, how dark the layer over the
// wallpaper is, the one pending reveal or stage-change sequence on the
// onboarding's clock, the closing fade, the rewrite nudge, which screen
// stands for the stage. Its view only lays out and animates with the
// values and timings read here. It never sets the stage: it moves through
// the onboarding's advance() and back() and ends through finish() or
// dismissReplay(). Main thread only.
class PresetTwoPresentation : public OnboardingPresentation
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool reduceTransparency READ reduceTransparency WRITE setReduceTransparency NOTIFY transparencyChanged)

    // The dimming layer: where it goes and how it gets there.
    Q_PROPERTY(double dimOpacity READ dimOpacity NOTIFY dimChanged)
    Q_PROPERTY(double dimDuration READ dimDuration NOTIFY dimChanged)
    Q_PROPERTY(int dimEasing READ dimEasing NOTIFY dimChanged)
    Q_PROPERTY(double targetDimOpacity READ targetDimOpacity NOTIFY transparencyChanged)
    // The stage: shown or not, and its opacity, scale and offset with the
    // animation that takes it there.
    Q_PROPERTY(bool contentVisible READ contentVisible NOTIFY contentChanged)
    Q_PROPERTY(double contentOpacity READ contentOpacity NOTIFY contentChanged)
    Q_PROPERTY(double contentScale READ contentScale NOTIFY contentChanged)
    Q_PROPERTY(double contentOffset READ contentOffset NOTIFY contentChanged)
    Q_PROPERTY(double contentDuration READ contentDuration NOTIFY contentChanged)
    Q_PROPERTY(int contentEasing READ contentEasing NOTIFY contentChanged)
    Q_PROPERTY(bool isFinishing READ isFinishing NOTIFY finishingChanged)
    Q_PROPERTY(bool isTransitionPending READ isTransitionPending NOTIFY transitionPendingChanged)
    Q_PROPERTY(bool showsRewritePracticeNudge READ showsRewritePracticeNudge WRITE setShowsRewritePracticeNudge NOTIFY
                   nudgeChanged)
    // The screen that stands for the stage (see stageView()).
    Q_PROPERTY(QString stageView READ stageView NOTIFY routeChanged)
    // The title of a preference stage; empty on the others.
    Q_PROPERTY(QString preferenceTitle READ preferenceTitle NOTIFY routeChanged)
    // Whether the stage's Continue is enabled: the name, the core
    // permissions, a calendar, the tested hold-key, the dictated practice.
    Q_PROPERTY(bool canContinue READ canContinue NOTIFY canContinueChanged)
    // The local voice models are ready for the dictation practice.
    Q_PROPERTY(bool voiceReady READ voiceReady WRITE setVoiceReady NOTIFY canContinueChanged)

public:
    static constexpr double dimmed = 0.87;
    static constexpr double dimmedWithoutTransparency = 0.92;
    static constexpr double hiddenScale = 0.975;
    static constexpr double hiddenOffset = 12;
    static inline const QString nudgeClip = QStringLiteral("rewrite-practice-nudge");

    // The curves the view animates with (QEasingCurve::Type values).
    enum Easing { linear = 0, easeIn = 1, easeOut = 2, easeInOut = 3 };
    Q_ENUM(Easing)

    explicit PresetTwoPresentation(QObject *parent = nullptr);
    ~PresetTwoPresentation() override;

    [[nodiscard]] bool reduceTransparency() const { return m_reduceTransparency; }
    void setReduceTransparency(bool on);

    [[nodiscard]] double dimOpacity() const { return m_dimOpacity; }
    [[nodiscard]] double dimDuration() const { return m_dimDuration; }
    [[nodiscard]] int dimEasing() const { return m_dimEasing; }
    [[nodiscard]] double targetDimOpacity() const;
    [[nodiscard]] bool contentVisible() const { return m_contentVisible; }
    [[nodiscard]] double contentOpacity() const { return m_contentVisible ? 1 : 0; }
    [[nodiscard]] double contentScale() const;
    [[nodiscard]] double contentOffset() const;
    [[nodiscard]] double contentDuration() const { return m_contentDuration; }
    [[nodiscard]] int contentEasing() const { return m_contentEasing; }
    [[nodiscard]] bool isFinishing() const { return m_isFinishing; }
    [[nodiscard]] bool isTransitionPending() const { return m_pending.isPending(); }
    [[nodiscard]] bool showsRewritePracticeNudge() const { return m_showsNudge; }
    void setShowsRewritePracticeNudge(bool shows);

    // The screen of a stage: "welcome", "name", "preference", "empty",
    // "access", "hotkey", "email", "calendar", "assistantDemo",
    // "screenAccess", "pointAndAsk", "appConnections", "brackwelIntro",
    // "brackwelPractice", "speed", "selectionRewrite", "screenGuide", and
    // "rewritePracticeNudge" while the rewrite stage shows its nudge.
    [[nodiscard]] static QString stageView(ProductOnboardingStage stage, bool showsNudge);
    [[nodiscard]] QString stageView() const;
    [[nodiscard]] static QString preferenceTitle(ProductOnboardingStage stage);
    [[nodiscard]] QString preferenceTitle() const;
    [[nodiscard]] bool canContinue() const;
    [[nodiscard]] bool voiceReady() const { return m_voiceReady; }
    void setVoiceReady(bool ready);

    void appear() override;
    Q_INVOKABLE void revealPresentation();
    Q_INVOKABLE void updateBackgroundDimming();
    // Fades the stage out, runs `change`, fades the next stage in.
    void transition(std::function<void()> change);
    Q_INVOKABLE void advance();
    Q_INVOKABLE void back();
    Q_INVOKABLE void finishOnboarding();
    // The rewrite stage's Continue: on after a rewrite, else the nudge.
    Q_INVOKABLE void continueRewrite();
    // The nudge's "Try" (back to the rewrite) and "I got it, skip" (on to
    // the next stage through the onboarding).
    Q_INVOKABLE void tryRewrite();
    Q_INVOKABLE void skipRewrite();
    void stopTransientWork() override;
    // Also clears the rewrite nudge away from its stage.
    void handleStage(ProductOnboardingStage stage) override;

Q_SIGNALS:
    void transparencyChanged();
    void dimChanged();
    void contentChanged();
    void finishingChanged();
    void transitionPendingChanged();
    void nudgeChanged();
    void canContinueChanged();

protected:
    void stageDidChange() override;
    void presentedAgain() override;

private:
    [[nodiscard]] Clock *clock() const;
    void setDim(double opacity, Duration duration, Easing easing);
    void setContent(bool visible, Duration duration, Easing easing);
    void setFinishing(bool finishing);
    void cancelPending();

    bool m_reduceTransparency = false;
    bool m_showsNudge = false;
    double m_dimOpacity = 0;
    double m_dimDuration = 0;
    int m_dimEasing = linear;
    bool m_contentVisible = false;
    double m_contentDuration = 0;
    int m_contentEasing = linear;
    bool m_isFinishing = false;
    bool m_voiceReady = true;
    // The one pending reveal or stage-change step; the generation drops a
    // step of a sequence that was superseded.
    ScheduledWork m_pending;
    std::uint64_t m_generation = 0;
};

} // namespace Tessaline
