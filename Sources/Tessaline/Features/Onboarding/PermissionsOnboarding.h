#pragma once

#include "Tessaline/Core/Clock.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace Tessaline {

namespace Onboarding {
Q_NAMESPACE
QML_NAMED_ELEMENT(OnboardingStages)

// The steps the launch splash and the permission walkthrough show in the
// notch. `requesting` and `resolved` name a permission
// (PermissionsOnboarding::permission()); `resolved` also whether it was
// granted.
enum class OnboardingStage { requesting, resolved, splash, intro, googleSignIn, done };
Q_ENUM_NS(OnboardingStage)

} // namespace Onboarding

using Onboarding::OnboardingStage;

// The launch splash and the permission steps shown inside the notch. While
// it is active the notch keeps its open content present even when it is not
// open. Main thread only.
class PermissionsOnboarding : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The launch splash model is created by the application.")
    Q_PROPERTY(bool isActive READ isActive NOTIFY isActiveChanged)
    Q_PROPERTY(Tessaline::Onboarding::OnboardingStage stage READ stage NOTIFY stageChanged)
    Q_PROPERTY(bool launchSplashPlaybackFinished READ launchSplashPlaybackFinished NOTIFY
                   launchSplashPlaybackFinishedChanged)
public:
    // The splash ends after this long even when its video never reports
    // its end.
    static constexpr Duration launchSplashFallback = std::chrono::seconds(5);

    explicit PermissionsOnboarding(Clock &clock, QObject *parent = nullptr);
    ~PermissionsOnboarding() override;

    [[nodiscard]] bool isActive() const { return m_isActive; }
    void setActive(bool active);
    [[nodiscard]] OnboardingStage stage() const { return m_stage; }
    [[nodiscard]] const QString &permission() const { return m_permission; }
    [[nodiscard]] bool granted() const { return m_granted; }
    void setStage(OnboardingStage stage, const QString &permission = {}, bool granted = false);

    // Shows the launch splash alone and arms its fallback.
    void showLaunchSplash();
    // The splash's video has finished: the splash is over.
    void finishLaunchSplash();
    [[nodiscard]] bool launchSplashPlaybackFinished() const { return m_launchSplashPlaybackFinished; }

Q_SIGNALS:
    void isActiveChanged();
    void stageChanged();
    void launchSplashPlaybackFinishedChanged();

private:
    Clock &m_clock;
    ScheduledWork m_splashFallback;
    bool m_launchSplashPlaybackFinished = false;
    bool m_isActive = false;
    OnboardingStage m_stage = OnboardingStage::splash;
    QString m_permission;
    bool m_granted = false;
};

} // namespace Tessaline
