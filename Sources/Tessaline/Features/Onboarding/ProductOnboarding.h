#pragma once

#include "Platform/ProductOnboardingAccess.h"
#include "Tessaline/Settings/ProductOnboardingStage.h"

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace Tessaline {

class Preferences;

// The onboarding's state machine as the notch and the application delegate
// see it: whether the onboarding is shown, the stage it shows and its
// presentation, whether it is a replay or the sign-in gate, the permission
// states, and the calls with which the launch and the sign-in check hand it
// the screen. The onboarding's own flow drives the setters. Main thread only.
class ProductOnboarding : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isPresented READ isPresented NOTIFY isPresentedChanged)
public:
    using AccessStates = QMap<ProductOnboardingAccess, ProductAccessState>;

    // Set once the onboarding has been completed.
    static inline const QString completedKey = QStringLiteral("Tessaline.onboardingCompleted");

    explicit ProductOnboarding(Preferences &defaults, QObject *parent = nullptr);
    ~ProductOnboarding() override;

    [[nodiscard]] bool isPresented() const { return m_isPresented; }
    void setPresented(bool presented);
    [[nodiscard]] ProductOnboardingStage stage() const { return m_stage; }
    void setStage(ProductOnboardingStage stage);
    [[nodiscard]] ProductOnboardingPreset preset() const { return m_preset; }
    void setPreset(ProductOnboardingPreset preset);
    // The onboarding is being replayed from the menu.
    [[nodiscard]] bool isReplay() const { return m_isReplay; }
    void setReplay(bool replay);
    // The onboarding is shown as the sign-in gate.
    [[nodiscard]] bool isAuthenticationGate() const { return m_isAuthenticationGate; }
    void setAuthenticationGate(bool gate);
    // The stages whose practice the user has done.
    [[nodiscard]] const QSet<ProductOnboardingStage> &completedLabs() const { return m_completedLabs; }
    void insertCompletedLab(ProductOnboardingStage stage);
    // True while the onboarding has not been completed.
    [[nodiscard]] bool requiresCompletion() const;

    // The permission states as last read.
    [[nodiscard]] const AccessStates &access() const { return m_access; }
    // Reads every permission state; unset: each is unknown.
    std::function<AccessStates()> readAccess;
    // Re-reads every permission state and reports a change.
    void refreshAccess();

    // The dictation practice text.
    [[nodiscard]] const QString &practiceText() const { return m_practiceText; }
    // Appends dictated text to the practice text while the dictation
    // practice stage is shown; whether it did.
    bool insertPracticeText(const QString &text);

    // When the onboarding is still required: the stage to come back to is
    // remembered, the onboarding is shown (at welcome while signed out) and
    // the answer is true; otherwise false.
    bool prepareForLaunch(bool isSignedIn);
    // Shows the onboarding at its welcome stage as the sign-in gate.
    void requireAuthentication();
    // A sign-in while shown closes the sign-in gate, or moves on to the
    // stage remembered for after the sign-in.
    void authDidChange(bool isSignedIn);

    // Filled by the application delegate; all on the main thread.
    // The onboarding wants its window shown.
    std::function<void()> onRequestPresentation;
    // The setup status (completion, permissions) changed.
    std::function<void()> onSetupStatusChanged;
    // The onboarding finished (also the sign-in gate closing).
    std::function<void()> onCompletion;
    // The narration started or stopped playing.
    std::function<void(bool playing)> onNarrationPlaybackChange;
    // The onboarding wants the glow around the screen on or off.
    std::function<void(bool visible)> onScreenGlowChange;
    // The user entered a name.
    std::function<void(const QString &firstName, const QString &lastName)> onNameCommitted;

Q_SIGNALS:
    void isPresentedChanged();
    void stageChanged();
    void presetChanged();
    void accessChanged();

private:
    void present();

    Preferences &m_defaults;
    bool m_isPresented = false;
    ProductOnboardingStage m_stage = ProductOnboardingStage::welcome;
    ProductOnboardingPreset m_preset = ProductOnboardingPreset::presetOne;
    bool m_isReplay = false;
    bool m_isAuthenticationGate = false;
    QSet<ProductOnboardingStage> m_completedLabs;
    AccessStates m_access;
    QString m_practiceText;
    std::optional<ProductOnboardingStage> m_resumeStage;
};

} // namespace Tessaline
