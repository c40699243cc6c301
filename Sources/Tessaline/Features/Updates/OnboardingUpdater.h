#pragma once

#include "Tessaline/Core/Clock.h"
#include "Tessaline/Features/Updates/UpdateFramework.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace Tessaline {

class OnboardingUpdater;

// The onboarding updater's user driver: every step of its updater goes to
// the owner, held weakly.
class OnboardingUserDriver final : public QObject, public UpdateFramework::UserDriver
{
    Q_OBJECT
public:
    explicit OnboardingUserDriver(OnboardingUpdater &owner);

    QPointer<OnboardingUpdater> owner;

    void showUpdatePermissionRequest(std::function<void(UpdateFramework::PermissionResponse)> reply) override;
    void showUserInitiatedUpdateCheck(std::function<void()> cancellation) override;
    void showUpdateFound(const UpdateFramework::Item &item, std::function<void(UpdateFramework::Choice)> reply) override;
    void showUpdateReleaseNotes() override {}
    void showUpdateReleaseNotesFailedToDownload(const UpdateFramework::Error &) override {}
    void showUpdateNotFound(const UpdateFramework::Error &error, std::function<void()> acknowledgement) override;
    void showUpdaterError(const UpdateFramework::Error &error, std::function<void()> acknowledgement) override;
    void showDownloadInitiated(std::function<void()> cancellation) override;
    void showDownloadDidReceiveExpectedContentLength(std::uint64_t expectedContentLength) override;
    void showDownloadDidReceiveData(std::uint64_t length) override;
    void showDownloadDidStartExtractingUpdate() override;
    void showExtractionReceivedProgress(double) override {}
    void showReadyToInstallAndRelaunch(std::function<void(UpdateFramework::Choice)> reply) override;
    void showInstallingUpdate(bool applicationTerminated, std::function<void()> retryTerminatingApplication) override;
    void showUpdateInstalledAndRelaunched(bool relaunched, std::function<void()> acknowledgement) override;
    void showUpdateInFocus() override {}
    void dismissUpdateInstallation() override;
};

// The onboarding updater's gate: it lets exactly its one user-initiated
// check through.
class OnboardingUpdaterGate final : public QObject, public UpdateFramework::Delegate
{
    Q_OBJECT
public:
    explicit OnboardingUpdaterGate(OnboardingUpdater &owner);

    QPointer<OnboardingUpdater> owner;

    static inline const QString refusalText = QStringLiteral("Onboarding checks for updates only once.");

    [[nodiscard]] bool shouldPromptForPermissionToCheck() override { return false; }
    [[nodiscard]] std::optional<UpdateFramework::Error> mayPerformUpdateCheck(UpdateFramework::CheckKind kind) override;
};

// The one silent, forced update check of a first run, made right after the
// user signed in on the welcome stage with an updater of its own: an update
// is fetched and installed without asking, and the framework relaunches the
// application; no update, a time-out, a stall or any failure end in `done`
// and the onboarding goes on. Main thread only.
class OnboardingUpdater : public QObject
{
    Q_OBJECT
public:
    struct Downloading
    {
        // The share received, 0…1; none until a length is known.
        std::optional<double> fraction;
        friend bool operator==(const Downloading &, const Downloading &) = default;
    };
    struct Idle
    {
        friend bool operator==(const Idle &, const Idle &) = default;
    };
    struct Checking
    {
        friend bool operator==(const Checking &, const Checking &) = default;
    };
    struct Installing
    {
        friend bool operator==(const Installing &, const Installing &) = default;
    };
    struct Done
    {
        friend bool operator==(const Done &, const Done &) = default;
    };
    // downloading(Double?), idle, checking, installing, done.
    using Phase = std::variant<Downloading, Idle, Checking, Installing, Done>;

    static constexpr Duration defaultCheckTimeout = std::chrono::seconds(12);
    static constexpr Duration defaultStallTimeout = std::chrono::seconds(30);

    // `isConfigured` tells whether a feed is configured (unset: the
    // framework's bundle says); `launch`, when given, replaces the built-in
    // launch and answers whether a check now runs.
    OnboardingUpdater(UpdateFramework &framework, Clock &clock, std::function<bool()> isConfigured = {},
                      std::function<bool(OnboardingUpdater &)> launch = {}, QObject *parent = nullptr);
    ~OnboardingUpdater() override;

    [[nodiscard]] const Phase &phase() const { return m_phase; }
    [[nodiscard]] const std::optional<QString> &version() const { return m_version; }
    Duration checkTimeout = defaultCheckTimeout;
    Duration stallTimeout = defaultStallTimeout;

    // The framework's cancellation of the running check and download.
    std::function<void()> cancelCheck;
    std::function<void()> cancelDownload;
    std::uint64_t expectedBytes = 0;
    std::uint64_t receivedBytes = 0;

    [[nodiscard]] UpdateFramework::Updater *updater() const { return m_updater.get(); }
    [[nodiscard]] OnboardingUserDriver *driver() const { return m_driver.get(); }
    [[nodiscard]] OnboardingUpdaterGate *gate() const { return m_gate.get(); }

    // Only from idle.
    void start();
    // Ends the run; an installation under way is left to the framework.
    void finish();
    // Gives up a running check or download.
    void skip();
    // The driver's reports; the answers say whether to go on.
    bool found(const QString &version, bool informationOnly);
    void downloadStarted(std::function<void()> cancellation);
    void publishDownloadProgress();
    bool readyToInstall();
    // Arms the stall watch again (after download progress).
    void watchForStall();
    // The driver saw the extraction or installation begin.
    void installationBegan();

Q_SIGNALS:
    void phaseChanged();
    void versionChanged();

private:
    [[nodiscard]] bool builtInLaunch();
    void scheduleTimeout();
    void setPhase(const Phase &phase);
    [[nodiscard]] bool isOver() const;

    UpdateFramework &m_framework;
    Clock &m_clock;
    std::function<bool()> m_isConfigured;
    std::function<bool(OnboardingUpdater &)> m_launch;
    Phase m_phase = Idle{};
    std::optional<QString> m_version;
    std::unique_ptr<OnboardingUserDriver> m_driver;
    std::unique_ptr<OnboardingUpdaterGate> m_gate;
    std::unique_ptr<UpdateFramework::Updater> m_updater;
    ScheduledWork m_timeoutTask;
    ScheduledWork m_stallTask;
};

} // namespace Tessaline
