#pragma once

#include "Platform/ProductOnboardingAccess.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Features/BrackwelDictation/DictationPasteTarget.h"
#include "Tessaline/Settings/ProductOnboardingStage.h"
#include "Tessaline/Settings/SettingsStore.h"

#include <QDateTime>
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
#include <memory>
#include <optional>

namespace Tessaline {

class OnboardingNarrationPlayer;
class OnboardingUpdater;
class PermissionSetupHelper;
class Preferences;
class ProductAnalytics;

namespace Platform {
class PrivacyAccess;
class PrivacyPanes;
} // namespace Platform

// The narration clips of a stage, one per stage, by clip name.
[[nodiscard]] QStringList narrationResources(ProductOnboardingStage stage);
// The stages of a presentation, in their order.
[[nodiscard]] QList<ProductOnboardingStage> presetStages(ProductOnboardingPreset preset);
[[nodiscard]] std::optional<ProductOnboardingStage> productOnboardingStageNamed(const QString &rawValue);

// The model of the first-run onboarding and of the tour replayed later: the
// stage shown and the stage list of the chosen presentation, the resume
// point kept in the preferences, the sign-in gate, the states of the seven
// privacy permissions with their requests, the practice texts, the two hold
// keys, the narration and the onboarding's update check. The application
// delegate asks it at launch whether it takes over and fills its
// callbacks; the presentations show its stage and call its operations.
// Main thread only.
class ProductOnboarding : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isPresented READ isPresented NOTIFY isPresentedChanged)
    Q_PROPERTY(QString stageName READ stageName NOTIFY stageChanged)
    Q_PROPERTY(QStringList stageNames READ stageNames NOTIFY stageChanged)
    Q_PROPERTY(int stagePosition READ stagePosition NOTIFY stageChanged)
    Q_PROPERTY(bool isLastStage READ isLastStage NOTIFY stageChanged)
    Q_PROPERTY(QString presetName READ presetName NOTIFY presetChanged)
    Q_PROPERTY(bool isReplay READ isReplay NOTIFY stateChanged)
    Q_PROPERTY(bool isAuthenticationGate READ isAuthenticationGate NOTIFY stateChanged)
    Q_PROPERTY(bool isVoicePracticeBlocked READ isVoicePracticeBlocked NOTIFY stateChanged)
    Q_PROPERTY(bool updaterBusy READ updaterBusy NOTIFY stateChanged)
    // The update's phase: "idle", "checking", "downloading", "installing",
    // "done" ("idle" without an updater).
    Q_PROPERTY(QString updaterPhase READ updaterPhase NOTIFY stateChanged)
    // What the update card shows (OnboardingProgressCard::toMap()).
    Q_PROPERTY(QVariantMap updateProgress READ updateProgress NOTIFY stateChanged)
    // The clock the onboarding's views schedule on.
    Q_PROPERTY(QObject *clock READ clockObject CONSTANT)
    Q_PROPERTY(QString practiceText READ practiceText WRITE updatePracticeText NOTIFY practiceTextChanged)
    Q_PROPERTY(QString rewritePracticeText READ rewritePracticeText WRITE setRewritePracticeText NOTIFY rewritePracticeChanged)
    Q_PROPERTY(QString selectedHotkeyName READ selectedHotkeyName NOTIFY hotkeysChanged)
    Q_PROPERTY(QString selectedAssistantHotkeyName READ selectedAssistantHotkeyName NOTIFY hotkeysChanged)
    // Raw value of each permission → case name of its state.
    Q_PROPERTY(QVariantMap access READ accessByRawValue NOTIFY accessChanged)
    Q_PROPERTY(QString localCalendarPlace READ localCalendarPlace CONSTANT)
    Q_PROPERTY(QObject *narration READ narrationObject CONSTANT)
    // The clips of the stage shown.
    Q_PROPERTY(QStringList stageNarration READ stageNarration NOTIFY stageChanged)
    // The name typed on the name stage, as stored.
    Q_PROPERTY(QString firstName READ firstName WRITE setFirstName NOTIFY nameChanged)
    Q_PROPERTY(QString lastName READ lastName WRITE setLastName NOTIFY nameChanged)
    // The language chosen on the wizard's language stage, as stored.
    Q_PROPERTY(QString selectedLanguage READ selectedLanguage WRITE setSelectedLanguage NOTIFY nameChanged)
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
        // The narration; none: one of the onboarding's own with the
        // default clip loader.
        OnboardingNarrationPlayer *narration = nullptr;
        // The first run's update check; none: nothing holds the welcome stage.
        OnboardingUpdater *updater = nullptr;
        // Whether the on-device voice model is ready for the dictation
        // practice; empty: nothing to wait for.
        std::function<bool()> readVoiceReady = {};
        // Where the local calendar's events are, as its choice says once
        // it may be used ("Your desktop's calendars", the calendar folder).
        QString localCalendarPlace = QStringLiteral("On this computer");
    };

    // The four core permissions.
    static constexpr std::array requiredAccess{ProductOnboardingAccess::microphone, ProductOnboardingAccess::speech,
                                               ProductOnboardingAccess::accessibility,
                                               ProductOnboardingAccess::inputMonitoring};
    static inline const QString presetKey = QStringLiteral("Tessaline.onboardingPreset");
    // Set once the onboarding has been completed.
    static inline const QString completedKey = QStringLiteral("Tessaline.onboardingCompleted");
    static inline const QString experienceVersionKey = QStringLiteral("Tessaline.onboardingExperienceVersion");
    static inline const QString experienceStageKey = QStringLiteral("Tessaline.onboardingExperienceStage");
    static inline const QString firstNameKey = QStringLiteral("Tessaline.onboardingFirstName");
    static inline const QString lastNameKey = QStringLiteral("Tessaline.onboardingLastName");
    static inline const QString languageKey = QStringLiteral("Tessaline.onboardingLanguage");
    static constexpr int experienceVersion = 1;
    static inline const QString rewriteSample = QStringLiteral(
        "Hey team, quick heads-up: we found a couple of issues, so the launch is going to be a bit late. We'll "
        "share an update soon.");
    // Between two refreshes of the access monitor.
    static constexpr Duration accessMonitorInterval = std::chrono::seconds(1);

    explicit ProductOnboarding(Services services, QObject *parent = nullptr);
    ~ProductOnboarding() override;

    [[nodiscard]] bool isPresented() const { return m_isPresented; }
    // Hiding it always stops the narration.
    void setPresented(bool presented);
    [[nodiscard]] ProductOnboardingStage stage() const { return m_stage; }
    [[nodiscard]] QString stageName() const { return rawValue(m_stage); }
    [[nodiscard]] ProductOnboardingPreset preset() const { return m_preset; }
    [[nodiscard]] QString presetName() const { return rawValue(m_preset); }
    // The presentation, the replay and gate flags set directly (the
    // operations below set them as the flow goes).
    void setPreset(ProductOnboardingPreset preset);
    void setReplay(bool replay);
    void setAuthenticationGate(bool gate);
    // The onboarding is being replayed from the menu.
    [[nodiscard]] bool isReplay() const { return m_isReplay; }
    // The onboarding is shown as the sign-in gate.
    [[nodiscard]] bool isAuthenticationGate() const { return m_isAuthenticationGate; }
    // The hands-on stages the user has done.
    [[nodiscard]] const QSet<ProductOnboardingStage> &completedLabs() const { return m_completedLabs; }
    void insertCompletedLab(ProductOnboardingStage stage);
    // True while the onboarding has not been completed.
    [[nodiscard]] bool requiresCompletion() const;

    // The current preset's stages; without screen recording granted the
    // point-and-ask stage is left out unless it is the stage shown.
    [[nodiscard]] QList<ProductOnboardingStage> stages() const;
    [[nodiscard]] QStringList stageNames() const;
    // Position of the stage in stages(), from 0; -1 when it is not there.
    [[nodiscard]] int stagePosition() const;
    [[nodiscard]] bool isLastStage() const;

    [[nodiscard]] OnboardingNarrationPlayer &narration() const { return *m_narration; }
    [[nodiscard]] QStringList stageNarration() const { return narrationResources(m_stage); }
    [[nodiscard]] QString firstName() const;
    [[nodiscard]] QString lastName() const;
    void setFirstName(const QString &name);
    void setLastName(const QString &name);
    // "English" until one is chosen.
    [[nodiscard]] QString selectedLanguage() const;
    void setSelectedLanguage(const QString &language);
    [[nodiscard]] QObject *narrationObject() const;
    [[nodiscard]] OnboardingUpdater *updater() const { return m_services.updater; }
    // The update check holds the welcome stage (checking, downloading or
    // installing).
    [[nodiscard]] bool updaterBusy() const;
    [[nodiscard]] QString updaterPhase() const;
    [[nodiscard]] QVariantMap updateProgress() const;
    [[nodiscard]] QObject *clockObject() const;
    // Presented past the welcome stage with the narration playing.
    [[nodiscard]] bool showsNarrationInNotch() const;

    // Launch and sign-in.
    // Whether the onboarding takes over at launch: it is still required
    // (after carrying an old completion over); it then shows the stored
    // stage, or welcome while signed out with the stored stage kept for
    // after the sign-in.
    bool prepareForLaunch(bool isSignedIn);
    // Shows the welcome stage until the user signs in; a gate of its own
    // once the onboarding has been completed.
    void requireAuthentication();
    // A sign-in while shown passes the gate, or moves on to the stage kept
    // for after the sign-in.
    void authDidChange(bool isSignedIn);
    // A first run signed in on the welcome stage starts the update check.
    Q_INVOKABLE void updateAfterSignInIfNeeded(bool isSignedIn);

    // Replay of the tour, from a stage (welcome when it is not listed).
    void replay(ProductOnboardingStage from);
    Q_INVOKABLE void dismissReplay();

    // Navigation.
    Q_INVOKABLE void advance();
    Q_INVOKABLE void back();
    void setStage(ProductOnboardingStage stage);
    Q_INVOKABLE void setStageNamed(const QString &rawValue);

    // The endings.
    Q_INVOKABLE void finish();
    Q_INVOKABLE void windowDidClose();

    // The dictation practice.
    [[nodiscard]] const QString &practiceText() const { return m_practiceText; }
    void updatePracticeText(const QString &text);
    // Appends a finished dictation while the practice stage is shown;
    // whether it did.
    bool insertPracticeText(const QString &text);
    // The dictation practice stage is shown and waits for the voice model.
    [[nodiscard]] bool isVoicePracticeBlocked() const;

    // The rewrite practice.
    [[nodiscard]] const QString &rewritePracticeText() const { return m_rewritePracticeText; }
    // The user's own edit of the rewrite practice's text in its field.
    void setRewritePracticeText(const QString &text);
    [[nodiscard]] const std::optional<DictationPasteTarget::TextSelection> &rewritePracticeSelection() const
    {
        return m_rewritePracticeSelection;
    }
    Q_INVOKABLE void updateRewritePracticeSelection(int location, int length, const QString &text);
    [[nodiscard]] std::optional<DictationPasteTarget> rewritePracticeTarget() const;
    bool replaceRewritePracticeText(const QString &text, const DictationPasteTarget::TextSelection &selection);

    // The two hold keys, which never stay equal.
    [[nodiscard]] HotkeyTrigger selectedHotkey() const { return m_selectedHotkey; }
    [[nodiscard]] HotkeyTrigger selectedAssistantHotkey() const { return m_selectedAssistantHotkey; }
    [[nodiscard]] QString selectedHotkeyName() const { return HotkeyTriggers::rawValue(m_selectedHotkey); }
    [[nodiscard]] QString selectedAssistantHotkeyName() const { return HotkeyTriggers::rawValue(m_selectedAssistantHotkey); }
    void updateHotkey(HotkeyTrigger trigger);
    void updateAssistantHotkey(HotkeyTrigger trigger);
    Q_INVOKABLE void updateHotkeyNamed(const QString &name);
    Q_INVOKABLE void updateAssistantHotkeyNamed(const QString &name);
    // The triggers stored in the preferences may have changed.
    void reloadHotkeys();

    // Access: every kind `unknown` until read.
    [[nodiscard]] const AccessStates &access() const { return m_access; }
    [[nodiscard]] ProductAccessState access(ProductOnboardingAccess kind) const;
    [[nodiscard]] QVariantMap accessByRawValue() const;
    [[nodiscard]] const QString &localCalendarPlace() const { return m_services.localCalendarPlace; }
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
    // The onboarding finished, a replay ended or the sign-in gate was passed.
    std::function<void()> onCompletion;
    // The narration started or stopped playing.
    std::function<void(bool playing)> onNarrationPlaybackChange;
    // The onboarding wants the glow around the screen on or off.
    std::function<void(bool visible)> onScreenGlowChange;
    // The user entered a name.
    std::function<void(const QString &firstName, const QString &lastName)> onNameCommitted;
    // The rewrite practice's selection changed.
    std::function<void(const std::optional<DictationPasteTarget> &target)> onRewritePracticeSelection;

Q_SIGNALS:
    void isPresentedChanged();
    void stageChanged();
    void presetChanged();
    void accessChanged();
    void stateChanged();
    void practiceTextChanged();
    void rewritePracticeChanged();
    void hotkeysChanged();
    void nameChanged();

private:
    // Shows the onboarding, reads the permissions and asks for its window.
    void present();
    void persistProgress();
    void setStageDirectly(ProductOnboardingStage stage);
    void dismissPermissionHelper();
    void glow(bool visible);
    [[nodiscard]] std::optional<ProductOnboardingStage> storedStage() const;
    [[nodiscard]] bool coreAccessGranted() const;
    void setAccessStates(const AccessStates &states);
    void setAccessState(ProductOnboardingAccess kind, ProductAccessState state);
    void openSystemSettings(ProductOnboardingAccess kind);
    void reportResult(ProductOnboardingAccess kind, bool granted);
    static QCoro::Task<void> walk(QPointer<ProductOnboarding> onboarding, QList<ProductOnboardingAccess> kinds);
    static QCoro::Task<void> watchAccess(QPointer<ProductOnboarding> onboarding, std::uint64_t generation);

    Services m_services;
    std::unique_ptr<OnboardingNarrationPlayer> m_ownNarration;
    OnboardingNarrationPlayer *m_narration = nullptr;
    bool m_isPresented = false;
    ProductOnboardingStage m_stage = ProductOnboardingStage::welcome;
    ProductOnboardingPreset m_preset = ProductOnboardingPreset::presetTwo;
    AccessStates m_access;
    QSet<ProductOnboardingAccess> m_analyticsPermissions;
    std::uint64_t m_monitorGeneration = 0;
    bool m_isMonitoring = false;
    bool m_isReplay = false;
    bool m_isAuthenticationGate = false;
    QSet<ProductOnboardingStage> m_completedLabs;
    QString m_practiceText;
    QString m_rewritePracticeText = rewriteSample;
    std::optional<DictationPasteTarget::TextSelection> m_rewritePracticeSelection;
    HotkeyTrigger m_selectedHotkey = HotkeyTrigger::fn;
    HotkeyTrigger m_selectedAssistantHotkey = HotkeyTrigger::leftControl;
    std::optional<ProductOnboardingStage> m_resumeAfterAuthentication;
    std::optional<QDateTime> m_analyticsStartedAt;
};

} // namespace Tessaline
