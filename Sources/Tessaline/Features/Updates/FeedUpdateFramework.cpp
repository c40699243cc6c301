#include "Tessaline/Features/Updates/FeedUpdateFramework.h"

#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/Updates/UpdateFeed.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>

#include <algorithm>
#include <utility>

TESSALINE_LOGGING_CATEGORY(lcFeedUpdates, "Updates")

namespace Tessaline {

using Item = UpdateFramework::Item;
using Error = UpdateFramework::Error;
using CheckKind = UpdateFramework::CheckKind;
using Choice = UpdateFramework::Choice;

// One updater over the feed, reporting to its user driver and delegate.
class FeedUpdater final : public QObject, public UpdateFramework::Updater
{
public:
    FeedUpdater(FeedUpdateFramework &framework, UpdateFramework::UserDriver &driver, UpdateFramework::Delegate &delegate)
        : m_framework(framework), m_driver(driver), m_delegate(delegate)
    {
    }
    ~FeedUpdater() override { m_nextCheck.cancel(); }

    std::expected<void, Error> start() override
    {
        if (!m_framework.m_bundle.isConfigured())
            return std::unexpected(UpdateFeed::error(Error::notConfigured));
        if (!m_started) {
            m_started = true;
            scheduleNextCheck();
        }
        return {};
    }

    [[nodiscard]] bool canCheckForUpdates() const override { return m_started && !m_checking; }

    [[nodiscard]] std::optional<QDateTime> lastUpdateCheckDate() const override
    {
        return defaults().dateValue(FeedUpdateFramework::lastCheckDateKey);
    }

    [[nodiscard]] bool automaticallyChecksForUpdates() const override
    {
        if (defaults().contains(FeedUpdateFramework::automaticChecksKey))
            return defaults().boolValue(FeedUpdateFramework::automaticChecksKey);
        return m_framework.m_bundle.automaticChecks;
    }

    void setAutomaticallyChecksForUpdates(bool enabled) override
    {
        defaults().setBool(FeedUpdateFramework::automaticChecksKey, enabled);
        scheduleNextCheck();
    }

    void checkForUpdates() override { check(CheckKind::userInitiated); }

private:
    [[nodiscard]] Preferences &defaults() const { return m_framework.m_services.defaults; }
    [[nodiscard]] Clock &clock() const { return m_framework.m_services.clock; }

    void scheduleNextCheck()
    {
        m_nextCheck.cancel();
        if (!m_started || !automaticallyChecksForUpdates())
            return;
        Duration delay = m_framework.m_bundle.checkInterval;
        if (const auto last = lastUpdateCheckDate()) {
            const Duration since = std::chrono::milliseconds(last->msecsTo(clock().wallNow()));
            delay = std::clamp(delay - since, Duration::zero(), delay);
        }
        m_nextCheck = clock().schedule(delay, this, [this] {
            if (automaticallyChecksForUpdates())
                check(CheckKind::background);
            else
                scheduleNextCheck();
        });
    }

    void check(CheckKind kind)
    {
        if (!canCheckForUpdates())
            return;
        const bool userInitiated = kind == CheckKind::userInitiated;
        if (const auto refusal = m_delegate.mayPerformUpdateCheck(kind)) {
            qCInfo(lcFeedUpdates) << "update check refused:" << refusal->code;
            m_delegate.didAbortWithError(*refusal);
            if (userInitiated)
                m_driver.showUpdaterError(*refusal, [] {});
            if (!userInitiated)
                scheduleNextCheck();
            return;
        }
        m_checking = true;
        const quint64 generation = ++m_generation;
        if (userInitiated)
            m_driver.showUserInitiatedUpdateCheck([self = QPointer<FeedUpdater>(this), generation] {
                if (!self || self->m_generation != generation || !self->m_checking)
                    return;
                // Cancelled: the answer, whenever it comes, is dropped.
                ++self->m_generation;
                self->m_checking = false;
                self->m_driver.dismissUpdateInstallation();
            });
        [[maybe_unused]] auto running = perform(generation, userInitiated);
    }

    QCoro::Task<void> perform(quint64 generation, bool userInitiated)
    {
        const QPointer<FeedUpdater> self(this);
        const UpdateBundle bundle = m_framework.m_bundle;
        const auto result = co_await UpdateFeed::fetch(m_framework.m_services.http, *bundle.feed(), *bundle.key());
        if (!self || generation != m_generation)
            co_return;
        m_checking = false;
        defaults().setDate(FeedUpdateFramework::lastCheckDateKey, clock().wallNow());
        scheduleNextCheck();
        if (!result) {
            qCInfo(lcFeedUpdates) << "update check failed:" << result.error().code;
            m_delegate.didAbortWithError(result.error());
            if (userInitiated)
                m_driver.showUpdaterError(result.error(), [] {});
            co_return;
        }
        if (!UpdateFeed::isNewer(*result, bundle.shortVersion, bundle.build)) {
            qCInfo(lcFeedUpdates) << "no newer release in the feed";
            const Error none = UpdateFeed::error(Error::noUpdateFound);
            m_delegate.didNotFindUpdate(none);
            if (userInitiated)
                m_driver.showUpdateNotFound(none, [] {});
            co_return;
        }
        qCInfo(lcFeedUpdates) << "release" << result->displayVersion << "is available";
        m_delegate.didFindValidUpdate(*result);
        // Information only: whatever the choice, nothing is installed.
        m_driver.showUpdateFound(*result, [](Choice) {});
    }

    FeedUpdateFramework &m_framework;
    UpdateFramework::UserDriver &m_driver;
    UpdateFramework::Delegate &m_delegate;
    bool m_started = false;
    bool m_checking = false;
    quint64 m_generation = 0;
    ScheduledWork m_nextCheck;
};

// The framework's own windows, for the standard controller.
class FeedStandardUserDriver final : public QObject, public UpdateFramework::UserDriver
{
public:
    FeedStandardUserDriver(FeedUpdateFramework &framework, UpdateFramework::StandardUserDriverDelegate &delegate)
        : m_framework(framework), m_delegate(delegate)
    {
    }

    void showUpdatePermissionRequest(std::function<void(UpdateFramework::PermissionResponse)> reply) override
    {
        // Automatic checks stay as the user set them.
        reply({m_framework.m_services.defaults.boolValue(FeedUpdateFramework::automaticChecksKey), false});
    }

    void showUserInitiatedUpdateCheck(std::function<void()> cancellation) override
    {
        window().showChecking(std::move(cancellation));
        m_userInitiated = true;
    }

    void showUpdateFound(const Item &item, std::function<void(Choice)> reply) override
    {
        const bool userInitiated = std::exchange(m_userInitiated, false);
        if (!userInitiated) {
            const bool inFocus = QGuiApplication::applicationState() == Qt::ApplicationActive;
            if (!m_delegate.standardShouldHandleShowingScheduledUpdate(item, inFocus)) {
                m_delegate.standardWillHandleShowingUpdate(false, item);
                reply(Choice::dismiss);
                return;
            }
        }
        // After what the found report set off on the main loop.
        QMetaObject::invokeMethod(this, [self = QPointer<FeedStandardUserDriver>(this), item, reply] {
            if (!self)
                return;
            self->m_delegate.standardWillHandleShowingUpdate(true, item);
            const auto open = [self, item] {
                if (self)
                    self->openReleasePage(item.releasePage);
            };
            self->window().showUpdateFound(item, self->m_framework.m_bundle.shortVersion, open,
                                           [reply] { reply(Choice::dismiss); });
        }, Qt::QueuedConnection);
    }

    void showUpdateReleaseNotes() override {}
    void showUpdateReleaseNotesFailedToDownload(const Error &) override {}

    void showUpdateNotFound(const Error &, std::function<void()> acknowledgement) override
    {
        m_userInitiated = false;
        window().showUpToDate(m_framework.m_bundle.shortVersion, std::move(acknowledgement));
    }

    void showUpdaterError(const Error &error, std::function<void()> acknowledgement) override
    {
        m_userInitiated = false;
        window().showError(error, std::move(acknowledgement));
    }

    // Nothing is ever downloaded or installed here.
    void showDownloadInitiated(std::function<void()>) override {}
    void showDownloadDidReceiveExpectedContentLength(std::uint64_t) override {}
    void showDownloadDidReceiveData(std::uint64_t) override {}
    void showDownloadDidStartExtractingUpdate() override {}
    void showExtractionReceivedProgress(double) override {}
    void showReadyToInstallAndRelaunch(std::function<void(Choice)> reply) override { reply(Choice::dismiss); }
    void showInstallingUpdate(bool, std::function<void()>) override {}
    void showUpdateInstalledAndRelaunched(bool, std::function<void()> acknowledgement) override { acknowledgement(); }
    void showUpdateInFocus() override {}

    void dismissUpdateInstallation() override
    {
        m_userInitiated = false;
        if (m_window)
            m_window->close();
    }

private:
    UpdateWindow &window()
    {
        if (!m_window) {
            const auto &make = m_framework.m_services.makeWindow;
            m_window = make ? make() : UpdateWindow::makeDesktopWindow();
        }
        return *m_window;
    }

    void openReleasePage(const QUrl &page) const
    {
        // Only the feed's https page is ever opened.
        if (page.scheme() != QLatin1String("https"))
            return;
        if (m_framework.m_services.openURL)
            m_framework.m_services.openURL(page);
        else
            QDesktopServices::openUrl(page);
    }

    FeedUpdateFramework &m_framework;
    UpdateFramework::StandardUserDriverDelegate &m_delegate;
    std::unique_ptr<UpdateWindow> m_window;
    bool m_userInitiated = false;
};

namespace {

class FeedStandardController final : public UpdateFramework::StandardUpdaterController
{
public:
    FeedStandardController(FeedUpdateFramework &framework, UpdateFramework::Delegate &delegate,
                           UpdateFramework::StandardUserDriverDelegate &driverDelegate)
        : m_driver(framework, driverDelegate), m_updater(framework, m_driver, delegate)
    {
    }

    UpdateFramework::Updater &updater() override { return m_updater; }

    void startUpdater() override
    {
        if (const auto started = m_updater.start(); !started)
            qCInfo(lcFeedUpdates) << "the updater did not start:" << started.error().code;
    }

    void checkForUpdates() override { m_updater.checkForUpdates(); }

private:
    FeedStandardUserDriver m_driver;
    FeedUpdater m_updater;
};

} // namespace

FeedUpdateFramework::FeedUpdateFramework(UpdateBundle bundle, Services services, QObject *parent)
    : QObject(parent), m_bundle(std::move(bundle)), m_services(std::move(services))
{
}

FeedUpdateFramework::~FeedUpdateFramework() = default;

std::unique_ptr<UpdateFramework::StandardUpdaterController>
FeedUpdateFramework::makeStandardUpdaterController(Delegate &delegate, StandardUserDriverDelegate &driverDelegate)
{
    return std::make_unique<FeedStandardController>(*this, delegate, driverDelegate);
}

std::unique_ptr<UpdateFramework::Updater> FeedUpdateFramework::makeUpdater(UserDriver &driver, Delegate &delegate)
{
    return std::make_unique<FeedUpdater>(*this, driver, delegate);
}

} // namespace Tessaline
