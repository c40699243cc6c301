#pragma once

#include "Platform/ProductOnboardingAccess.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Settings/ProductOnboardingStage.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace Tessaline {

class PermissionSetupHelper;
class Preferences;
class ProductAnalytics;

namespace Platform {
class PrivacyAccess;
class PrivacyPanes;
} // namespace Platform

// The onboarding's state machine as the notch and the application delegate
// see it: whether the onboarding is shown, the stage it shows and its
// presentation, whether it is a replay or the sign-in gate, the states of
// the seven privacy permissions with their requests, and the calls with
// which the launch and the sign-in check hand it the screen. The
// onboarding's own flow drives the setters. Main thread only.
class ProductOnboarding : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isPresented READ isPresented NOTIFY isPresentedChanged)
    // Raw value of each permission → case name of its state.
    Q_PROPERTY(QVariantMap access READ accessByRawValue NOTIFY accessChanged)
public:
    using AccessStates = QHash<ProductOnboardingAccess, ProductAccessState>;
    using ReadAccess = std::function<ProductAccessState(ProductOnboardingAccess)>;

    struct Services
    {
        Clock &clock;
        // Where the onboarding keeps its progress.
        Preferences &defaults;
        ProductAnalytics &analytics;
        // Reads and requests the permissions.
        Platform::PrivacyAccess &privacy;
        // Opens a permission's privacy place after a refusal.
        Platform::PrivacyPanes &panes;
        // The one guide panel of the process; none: no panel is shown.
        PermissionSetupHelper *permissionHelper = nullptr;
        // How a permission's state is read; empty: currentAccessState().
        ReadAccess readAccess = {};
    };

    // The four core permissions.
    static constexpr std::array requiredAccess{ProductOnboardingAccess::microphone, ProductOnboardingAccess::speech,
                                               ProductOnboardingAccess::accessibility,
                                               ProductOnboardingAccess::inputMonitoring};
    // Set once the onboarding has been completed.
    static inline const QString completedKey = QStringLiteral("Tessaline.onboardingCompleted");
    // Between two refreshes of the access monitor.
    static constexpr Duration accessMonitorInterval = std::chrono::seconds(1);

    explicit ProductOnboarding(Services services, QObject *parent = nullptr);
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

    // The dictation practice text.
    [[nodiscard]] const QString &practiceText() const { return m_practiceText; }
    // Appends dictated text to the practice text while the dictation
    // practice stage is shown; whether it did.
    bool insertPracticeText(const QString &text);
    // The dictation practice stage is shown and waits for the on-device
    // voice model (readVoiceReady answers false).
    [[nodiscard]] bool isVoicePracticeBlocked() const;

    // When the onboarding is still required: the stage to come back to is
    // remembered, the onboarding is shown (at welcome while signed out) and
    // the answer is true; otherwise false.
    bool prepareForLaunch(bool isSignedIn);
    // Shows the onboarding at its welcome stage as the sign-in gate.
    void requireAuthentication();
    // A sign-in while shown closes the sign-in gate, or moves on to the
    // stage remembered for after the sign-in.
    void authDidChange(bool isSignedIn);

    // Access: every kind `unknown` until read.
    [[nodiscard]] const AccessStates &access() const { return m_access; }
    [[nodiscard]] ProductAccessState access(ProductOnboardingAccess kind) const;
    [[nodiscard]] QVariantMap accessByRawValue() const;
    // Kinds requested whose grant has not been reported yet.
    [[nodiscard]] const QSet<ProductOnboardingAccess> &analyticsPermissions() const { return m_analyticsPermissions; }

    // What the desktop reports for the kind now, without asking the user.
    [[nodiscard]] static ProductAccessState currentAccessState(const Platform::PrivacyAccess &privacy,
                                                               ProductOnboardingAccess kind);

    // Re-reads every state but the files', lets the guide panel go when its
    // permission is granted, brings the onboarding forward when the core
    // four have just become granted on the access stage, forgets a refused
    // files request and reports grants that were waiting.
    Q_INVOKABLE void refreshAccess();
    // Refreshes once a second while the onboarding shows the access or the
    // screen-access stage; ends on its own when it leaves them. A second call
    // replaces a monitor that runs.
    Q_INVOKABLE void monitorAccess();
    [[nodiscard]] bool isMonitoringAccess() const { return m_isMonitoring; }
    // Asks for the kinds in order, from the event loop: granted kinds are
    // skipped and the walk stops at the first refusal. Returns at once.
    void request(ProductOnboardingAccess kind);
    void request(const QList<ProductOnboardingAccess> &kinds);
    // The same by raw values, for the views; unknown names are left out.
    Q_INVOKABLE void request(const QStringList &kinds);

    // How each state is read: the services' reader, else what the desktop
    // reports (currentAccessState()).
    ReadAccess readAccess;
    // Whether the on-device voice model is ready for the dictation
    // practice; absent: nothing to wait for.
    std::function<bool()> readVoiceReady;

    // Filled by the application delegate; all on the main thread.
    // The onboarding window should come to the front.
    std::function<void()> onRequestPresentation;
    // The access states were read again, or the onboarding finished.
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
    // Shows the onboarding, reads the permissions and asks for its window.
    void present();
    [[nodiscard]] bool coreAccessGranted() const;
    void setAccessStates(const AccessStates &states);
    void setAccessState(ProductOnboardingAccess kind, ProductAccessState state);
    void openSystemSettings(ProductOnboardingAccess kind);
    void reportResult(ProductOnboardingAccess kind, bool granted);
    static QCoro::Task<void> walk(QPointer<ProductOnboarding> onboarding, QList<ProductOnboardingAccess> kinds);
    static QCoro::Task<void> watchAccess(QPointer<ProductOnboarding> onboarding, std::uint64_t generation);

    Services m_services;
    bool m_isPresented = false;
    ProductOnboardingStage m_stage = ProductOnboardingStage::welcome;
    ProductOnboardingPreset m_preset = ProductOnboardingPreset::presetOne;
    AccessStates m_access;
    QSet<ProductOnboardingAccess> m_analyticsPermissions;
    std::uint64_t m_monitorGeneration = 0;
    bool m_isMonitoring = false;
    bool m_isReplay = false;
    bool m_isAuthenticationGate = false;
    QSet<ProductOnboardingStage> m_completedLabs;
    QString m_practiceText;
    std::optional<ProductOnboardingStage> m_resumeStage;
};

} // namespace Tessaline
