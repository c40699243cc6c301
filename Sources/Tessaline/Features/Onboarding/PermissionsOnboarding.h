#pragma once

#include "Tessaline/Core/Clock.h"

#include <QObject>

#include <cstdint>
#include <QString>
#include <QUrl>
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

// The launch splash shown inside the notch: the logo's clip plays once, and
// the splash ends half a second after the clip reports its end (or after
// the fallback, should it never report). While it is active the notch
// keeps its open content present even when it is not open. Of the steps
// only `splash` is shown. Main thread only.
class PermissionsOnboarding : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The launch splash model is created by the application.")
    Q_PROPERTY(bool isActive READ isActive NOTIFY isActiveChanged)
    Q_PROPERTY(Tessaline::Onboarding::OnboardingStage stage READ stage NOTIFY stageChanged)
    Q_PROPERTY(bool launchSplashPlaybackFinished READ launchSplashPlaybackFinished NOTIFY
                   launchSplashPlaybackFinishedChanged)
    // The logo's clip, "OnboardingVideos/launch-logo.mov" of the resources;
    // empty when it is missing.
    Q_PROPERTY(QUrl launchLogoClip READ launchLogoClip CONSTANT)
public:
    // The splash ends after this long even when its video never reports
    // its end.
    static constexpr Duration launchSplashFallback = std::chrono::seconds(5);
    // From the end of the clip to the end of the splash.
    static constexpr Duration launchSplashCloseDelay = std::chrono::milliseconds(500);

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
    // The splash's clip has ended (or could not be found): the splash
    // closes. Any number of reports; only the first of a splash counts.
    Q_INVOKABLE void splashPlaybackDidFinish();
    [[nodiscard]] bool launchSplashPlaybackFinished() const { return m_launchSplashPlaybackFinished; }
    [[nodiscard]] static QUrl launchLogoClip();

Q_SIGNALS:
    void isActiveChanged();
    void stageChanged();
    void launchSplashPlaybackFinishedChanged();

private:
    Clock &m_clock;
    // Each splash's own: an earlier splash's fallback never ends a later one.
    std::uint64_t m_splashGeneration = 0;
    bool m_launchSplashPlaybackFinished = false;
    bool m_isActive = false;
    OnboardingStage m_stage = OnboardingStage::splash;
    QString m_permission;
    bool m_granted = false;
};

} // namespace Tessaline
