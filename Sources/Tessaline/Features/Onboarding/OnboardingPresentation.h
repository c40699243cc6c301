#pragma once

#include "Platform/GlobalInput.h"
#include "Tessaline/Backend/ManagedIntegrations.h"
#include "Tessaline/Features/Onboarding/OnboardingNarrationPlayer.h"
#include "Tessaline/Features/Onboarding/ProductOnboarding.h"
#include "Tessaline/Settings/HotkeyRecorder.h"
#include "Tessaline/Settings/ProductOnboardingStage.h"
#include "Tessaline/Settings/SettingsStore.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace Tessaline {

// What both presentations of the onboarding hold beside the onboarding
// model: their own key probe watching the hold-key of the stage shown,
// the background music ducked while that key is held, the narration of
// each stage, the two hold-key test flags, the choices the stage screens
// make, and the close of the window that hosts them. The reactions run
// only once the view has appeared. Main thread only.
class OnboardingPresentation : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QObject *onboarding READ onboardingObject WRITE setOnboardingObject NOTIFY onboardingChanged)
    Q_PROPERTY(QObject *music READ musicObject WRITE setMusicObject NOTIFY musicChanged)
    // The desktop's key input the presentation's own key probe watches.
    Q_PROPERTY(QObject *input READ inputObject WRITE setInputObject NOTIFY probeChanged)
    Q_PROPERTY(QObject *keyProbe READ keyProbeObject NOTIFY probeChanged)
    // The window that hosts the presentation: its close ends the show.
    Q_PROPERTY(QWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY accessibilityChanged)

    Q_PROPERTY(bool requestedScreenAccess MEMBER m_requestedScreenAccess NOTIFY choicesChanged)
    Q_PROPERTY(QString selectedMail MEMBER m_selectedMail NOTIFY choicesChanged)
    Q_PROPERTY(QString selectedCalendar MEMBER m_selectedCalendar NOTIFY choicesChanged)
    Q_PROPERTY(bool didTestAssistantHotkey READ didTestAssistantHotkey NOTIFY hotkeyTestsChanged)
    Q_PROPERTY(bool didTestBrackwelHotkey READ didTestBrackwelHotkey NOTIFY hotkeyTestsChanged)
    // The cancel control of a replay of a completed onboarding.
    Q_PROPERTY(bool showsCancelButton READ showsCancelButton NOTIFY routeChanged)
    // The app connections the mail and calendar stages offer.
    Q_PROPERTY(QObject *managed READ managedObject WRITE setManagedObject NOTIFY connectionsChanged)
    // The label of the selected account of each toolkit that has one
    // ("gmail", "googlecalendar", "outlook").
    Q_PROPERTY(QVariantMap accountLabels READ accountLabels NOTIFY connectionsChanged)
    // Whether the calendar stage can be left forward.
    Q_PROPERTY(bool calendarChosen READ calendarChosen NOTIFY connectionsChanged)

public:
    explicit OnboardingPresentation(QObject *parent = nullptr);
    ~OnboardingPresentation() override;

    void setOnboarding(ProductOnboarding *onboarding);
    [[nodiscard]] ProductOnboarding *onboarding() const { return m_onboarding; }
    void setMusic(OnboardingMusicPlayer *music);
    [[nodiscard]] OnboardingMusicPlayer *music() const { return m_music; }
    // Makes the presentation's own key probe over `input`.
    void setInput(Platform::GlobalInput *input);
    [[nodiscard]] HotkeyKeyProbe *keyProbe() const { return m_probe.get(); }
    void setWindow(QWindow *window);
    [[nodiscard]] QWindow *window() const { return m_window; }
    [[nodiscard]] bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool on);

    [[nodiscard]] bool requestedScreenAccess() const { return m_requestedScreenAccess; }
    [[nodiscard]] QString selectedMail() const { return m_selectedMail; }
    [[nodiscard]] QString selectedCalendar() const { return m_selectedCalendar; }
    [[nodiscard]] bool didTestAssistantHotkey() const { return m_didTestAssistantHotkey; }
    [[nodiscard]] bool didTestBrackwelHotkey() const { return m_didTestBrackwelHotkey; }
    [[nodiscard]] bool showsCancelButton() const;

    void setManaged(ManagedIntegrations *managed);
    [[nodiscard]] ManagedIntegrations *managed() const { return m_managed; }
    // The selected account of a toolkit, none without the integrations.
    [[nodiscard]] std::optional<ManagedIntegrations::Account> account(const QString &toolkit) const;
    [[nodiscard]] QVariantMap accountLabels() const;
    // A Google Calendar account, else a pressed calendar, else the local
    // calendar's access granted.
    [[nodiscard]] bool calendarChosen() const;
    // A mail choice was pressed ("gmail", "outlook"): it is recorded, and
    // its connection starts unless the toolkit already has an account.
    Q_INVOKABLE void selectMail(const QString &id);
    // A calendar choice was pressed ("appleCalendar", "googleCalendar",
    // "outlookCalendar"): it is recorded; the local calendar becomes the
    // source and its access is asked for, the others connect unless they
    // already have an account.
    Q_INVOKABLE void selectCalendar(const QString &id);
    // The short key label of a trigger (by case name) for the titles.
    Q_INVOKABLE [[nodiscard]] static QString shortLabel(const QString &trigger);

    // The view appeared / disappeared.
    Q_INVOKABLE virtual void appear();
    Q_INVOKABLE void disappear();
    // Stops what runs on its own: the key probe, the narration, the music.
    Q_INVOKABLE virtual void stopTransientWork();
    // Music ducking and the key probe for `stage`.
    virtual void handleStage(ProductOnboardingStage stage);

    [[nodiscard]] QObject *onboardingObject() const;
    void setOnboardingObject(QObject *object);
    [[nodiscard]] QObject *musicObject() const;
    void setMusicObject(QObject *object);
    [[nodiscard]] QObject *inputObject() const;
    void setInputObject(QObject *object);
    [[nodiscard]] QObject *keyProbeObject() const;
    [[nodiscard]] QObject *managedObject() const;
    void setManagedObject(QObject *object);

Q_SIGNALS:
    void onboardingChanged();
    void musicChanged();
    void probeChanged();
    void windowChanged();
    void accessibilityChanged();
    void choicesChanged();
    void hotkeyTestsChanged();
    void routeChanged();
    void connectionsChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    [[nodiscard]] bool hasAppeared() const { return m_appeared; }
    void restartNarration(ProductOnboardingStage stage);
    void stopNarration();
    // The model moved to another stage / was shown again.
    virtual void stageDidChange();
    virtual void presentedAgain();

private:
    void presentedDidChange();
    void hotkeysDidChange();
    void heldDidChange();
    void windowClosed();

    QPointer<ProductOnboarding> m_onboarding;
    QPointer<OnboardingMusicPlayer> m_music;
    QPointer<Platform::GlobalInput> m_input;
    std::unique_ptr<HotkeyKeyProbe> m_probe;
    QPointer<QWindow> m_window;
    QPointer<ManagedIntegrations> m_managed;
    bool m_reduceMotion = false;
    bool m_appeared = false;
    bool m_requestedScreenAccess = false;
    QString m_selectedMail;
    QString m_selectedCalendar;
    bool m_didTestAssistantHotkey = false;
    bool m_didTestBrackwelHotkey = false;
    HotkeyTrigger m_knownHotkey = HotkeyTrigger::fn;
    HotkeyTrigger m_knownAssistantHotkey = HotkeyTrigger::leftControl;
};

} // namespace Tessaline
