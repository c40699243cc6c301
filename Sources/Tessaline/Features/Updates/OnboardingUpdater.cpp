#include "Tessaline/Features/Updates/OnboardingUpdater.h"

#include "Tessaline/Core/Logging.h"
#include "Tessaline/Features/Updates/UpdateBundle.h"

#include <algorithm>

TESSALINE_LOGGING_CATEGORY(lcOnboardingUpdater, "Updates")

namespace Tessaline {

using Choice = UpdateFramework::Choice;

OnboardingUserDriver::OnboardingUserDriver(OnboardingUpdater &updater) : owner(&updater) {}

void OnboardingUserDriver::showUpdatePermissionRequest(std::function<void(UpdateFramework::PermissionResponse)> reply)
{
    reply({true, false});
}

void OnboardingUserDriver::showUserInitiatedUpdateCheck(std::function<void()> cancellation)
{
    if (owner)
        owner->cancelCheck = std::move(cancellation);
}

void OnboardingUserDriver::showUpdateFound(const UpdateFramework::Item &item, std::function<void(Choice)> reply)
{
    const bool install = owner && owner->found(item.displayVersion, item.informationOnly);
    reply(install ? Choice::install : Choice::dismiss);
}

void OnboardingUserDriver::showUpdateNotFound(const UpdateFramework::Error &, std::function<void()> acknowledgement)
{
    if (owner)
        owner->finish();
    acknowledgement();
}

void OnboardingUserDriver::showUpdaterError(const UpdateFramework::Error &, std::function<void()> acknowledgement)
{
    if (owner)
        owner->finish();
    acknowledgement();
}

void OnboardingUserDriver::showDownloadInitiated(std::function<void()> cancellation)
{
    if (owner)
        owner->downloadStarted(std::move(cancellation));
}

void OnboardingUserDriver::showDownloadDidReceiveExpectedContentLength(std::uint64_t expectedContentLength)
{
    if (!owner)
        return;
    owner->expectedBytes = expectedContentLength;
    owner->receivedBytes = 0;
    owner->publishDownloadProgress();
    owner->watchForStall();
}

void OnboardingUserDriver::showDownloadDidReceiveData(std::uint64_t length)
{
    if (!owner)
        return;
    owner->receivedBytes += length;
    owner->publishDownloadProgress();
    owner->watchForStall();
}

void OnboardingUserDriver::showDownloadDidStartExtractingUpdate()
{
    if (owner)
        owner->installationBegan();
}

void OnboardingUserDriver::showReadyToInstallAndRelaunch(std::function<void(Choice)> reply)
{
    const bool install = owner && owner->readyToInstall();
    reply(install ? Choice::install : Choice::dismiss);
}

void OnboardingUserDriver::showInstallingUpdate(bool, std::function<void()>)
{
    // The framework retries the termination itself.
    if (owner)
        owner->installationBegan();
}

void OnboardingUserDriver::showUpdateInstalledAndRelaunched(bool, std::function<void()> acknowledgement)
{
    acknowledgement();
}

void OnboardingUserDriver::dismissUpdateInstallation()
{
    if (owner)
        owner->finish();
}

OnboardingUpdaterGate::OnboardingUpdaterGate(OnboardingUpdater &updater) : owner(&updater) {}

std::optional<UpdateFramework::Error> OnboardingUpdaterGate::mayPerformUpdateCheck(UpdateFramework::CheckKind kind)
{
    if (kind == UpdateFramework::CheckKind::userInitiated && owner
        && std::holds_alternative<OnboardingUpdater::Checking>(owner->phase()))
        return std::nullopt;
    return UpdateFramework::Error{UpdateFramework::Error::noUpdateFound, refusalText};
}

OnboardingUpdater::OnboardingUpdater(UpdateFramework &framework, Clock &clock, std::function<bool()> isConfigured,
                                     std::function<bool(OnboardingUpdater &)> launch, QObject *parent)
    : QObject(parent), m_framework(framework), m_clock(clock), m_isConfigured(std::move(isConfigured)),
      m_launch(std::move(launch))
{
    if (!m_isConfigured)
        m_isConfigured = [&framework] { return framework.bundle().isConfigured(); };
}

OnboardingUpdater::~OnboardingUpdater()
{
    m_timeoutTask.cancel();
    m_stallTask.cancel();
}

void OnboardingUpdater::setPhase(const Phase &phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    Q_EMIT phaseChanged();
}

bool OnboardingUpdater::isOver() const
{
    return std::holds_alternative<Idle>(m_phase) || std::holds_alternative<Done>(m_phase);
}

void OnboardingUpdater::start()
{
    if (!std::holds_alternative<Idle>(m_phase))
        return;
    if (!m_isConfigured()) {
        setPhase(Done{});
        return;
    }
    setPhase(Checking{});
    const bool running = m_launch ? m_launch(*this) : builtInLaunch();
    if (running)
        scheduleTimeout();
    else
        finish();
}

bool OnboardingUpdater::builtInLaunch()
{
    m_driver = std::make_unique<OnboardingUserDriver>(*this);
    m_gate = std::make_unique<OnboardingUpdaterGate>(*this);
    m_updater = m_framework.makeUpdater(*m_driver, *m_gate);
    if (const auto started = m_updater->start(); !started) {
        qCInfo(lcOnboardingUpdater) << "the onboarding updater did not start:" << started.error().code;
        return false;
    }
    m_updater->checkForUpdates();
    return true;
}

void OnboardingUpdater::scheduleTimeout()
{
    m_timeoutTask.cancel();
    m_timeoutTask = m_clock.schedule(checkTimeout, this, [this] {
        if (!std::holds_alternative<Checking>(m_phase))
            return;
        qCInfo(lcOnboardingUpdater) << "the onboarding update check timed out";
        if (cancelCheck)
            cancelCheck();
        finish();
    });
}

void OnboardingUpdater::watchForStall()
{
    m_stallTask.cancel();
    m_stallTask = m_clock.schedule(stallTimeout, this, [this] {
        if (!std::holds_alternative<Downloading>(m_phase))
            return;
        qCInfo(lcOnboardingUpdater) << "the onboarding update stalled";
        skip();
    });
}

void OnboardingUpdater::finish()
{
    m_timeoutTask.cancel();
    m_stallTask.cancel();
    cancelCheck = nullptr;
    cancelDownload = nullptr;
    if (!std::holds_alternative<Installing>(m_phase))
        setPhase(Done{});
}

void OnboardingUpdater::skip()
{
    if (!std::holds_alternative<Checking>(m_phase) && !std::holds_alternative<Downloading>(m_phase))
        return;
    // finish() drops the cancellations; they are called first.
    const auto download = cancelDownload;
    const auto check = cancelCheck;
    if (download)
        download();
    if (check)
        check();
    finish();
}

bool OnboardingUpdater::found(const QString &version, bool informationOnly)
{
    if (isOver() || informationOnly) {
        finish();
        return false;
    }
    m_timeoutTask.cancel();
    if (m_version != version) {
        m_version = version;
        Q_EMIT versionChanged();
    }
    setPhase(Downloading{});
    watchForStall();
    return true;
}

void OnboardingUpdater::downloadStarted(std::function<void()> cancellation)
{
    cancelDownload = std::move(cancellation);
    if (isOver())
        return;
    expectedBytes = 0;
    receivedBytes = 0;
    setPhase(Downloading{});
    watchForStall();
}

void OnboardingUpdater::publishDownloadProgress()
{
    if (!std::holds_alternative<Downloading>(m_phase) || expectedBytes == 0)
        return;
    setPhase(Downloading{std::min(1.0, double(receivedBytes) / double(expectedBytes))});
}

bool OnboardingUpdater::readyToInstall()
{
    if (isOver())
        return false;
    m_stallTask.cancel();
    setPhase(Installing{});
    return true;
}

void OnboardingUpdater::installationBegan()
{
    if (std::holds_alternative<Checking>(m_phase) || std::holds_alternative<Downloading>(m_phase)
        || std::holds_alternative<Installing>(m_phase))
        setPhase(Installing{});
}

} // namespace Tessaline
