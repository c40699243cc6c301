#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace Tessaline {

struct UpdateBundle;

// The self-update framework as the application uses it: a standard updater
// controller with the framework's own windows for ordinary use, and plain
// updaters that report every step to a user driver of the application's
// own. The operations below are all the application relies on.
class UpdateFramework
{
public:
    // One update the feed offers.
    struct Item
    {
        QString displayVersion;
        QString build;
        // Where the user reads about the release and gets it.
        QUrl releasePage;
        // Nothing to download: the item only tells of the release.
        bool informationOnly = false;
        friend bool operator==(const Item &, const Item &) = default;
    };

    // A failure in the framework's error domain.
    struct Error
    {
        enum Code : int {
            noUpdateFound = 1001,
            feedUnreadable = 1002,
            feedUnreachable = 2001,
            signatureInvalid = 3001,
            notConfigured = 3002,
            installationCancelled = 4007,
        };
        int code = 0;
        QString localizedDescription;
        friend bool operator==(const Error &, const Error &) = default;
    };

    // The kinds of check, in the framework's order (user-initiated is 0).
    enum class CheckKind : int {
        userInitiated = 0,
        background = 1,
        informationOnly = 2,
    };

    // What the user chose for a found or downloaded update.
    enum class Choice {
        skip,
        install,
        dismiss,
    };

    // The answer to the framework's request for automatic checks.
    struct PermissionResponse
    {
        bool automaticUpdateChecks = false;
        bool sendSystemProfile = false;
    };

    // The updater's delegate: asked and told about checks.
    class Delegate
    {
    public:
        virtual ~Delegate() = default;
        // Whether the updater asks the user for permission to check.
        [[nodiscard]] virtual bool shouldPromptForPermissionToCheck() { return true; }
        // None allows the check; an error refuses it.
        [[nodiscard]] virtual std::optional<Error> mayPerformUpdateCheck(CheckKind kind)
        {
            Q_UNUSED(kind);
            return std::nullopt;
        }
        virtual void didFindValidUpdate(const Item &item) { Q_UNUSED(item); }
        virtual void didNotFindUpdate(const Error &error) { Q_UNUSED(error); }
        virtual void didAbortWithError(const Error &error) { Q_UNUSED(error); }
    };

    // The delegate of the framework's own windows.
    class StandardUserDriverDelegate
    {
    public:
        virtual ~StandardUserDriverDelegate() = default;
        [[nodiscard]] virtual bool supportsGentleScheduledUpdateReminders() { return false; }
        // Whether the framework's windows show an update a scheduled check
        // found (`immediateFocus`: the application is in front).
        [[nodiscard]] virtual bool standardShouldHandleShowingScheduledUpdate(const Item &item, bool immediateFocus)
        {
            Q_UNUSED(item);
            Q_UNUSED(immediateFocus);
            return true;
        }
        // The framework's windows will (or will not) show the update.
        virtual void standardWillHandleShowingUpdate(bool handleShowingUpdate, const Item &item)
        {
            Q_UNUSED(handleShowingUpdate);
            Q_UNUSED(item);
        }
    };

    // Every step of a plain updater, reported to the application.
    class UserDriver
    {
    public:
        virtual ~UserDriver() = default;
        virtual void showUpdatePermissionRequest(std::function<void(PermissionResponse)> reply) = 0;
        virtual void showUserInitiatedUpdateCheck(std::function<void()> cancellation) = 0;
        virtual void showUpdateFound(const Item &item, std::function<void(Choice)> reply) = 0;
        virtual void showUpdateReleaseNotes() = 0;
        virtual void showUpdateReleaseNotesFailedToDownload(const Error &error) = 0;
        virtual void showUpdateNotFound(const Error &error, std::function<void()> acknowledgement) = 0;
        virtual void showUpdaterError(const Error &error, std::function<void()> acknowledgement) = 0;
        virtual void showDownloadInitiated(std::function<void()> cancellation) = 0;
        virtual void showDownloadDidReceiveExpectedContentLength(std::uint64_t expectedContentLength) = 0;
        virtual void showDownloadDidReceiveData(std::uint64_t length) = 0;
        virtual void showDownloadDidStartExtractingUpdate() = 0;
        virtual void showExtractionReceivedProgress(double progress) = 0;
        virtual void showReadyToInstallAndRelaunch(std::function<void(Choice)> reply) = 0;
        virtual void showInstallingUpdate(bool applicationTerminated, std::function<void()> retryTerminatingApplication) = 0;
        virtual void showUpdateInstalledAndRelaunched(bool relaunched, std::function<void()> acknowledgement) = 0;
        virtual void showUpdateInFocus() = 0;
        virtual void dismissUpdateInstallation() = 0;
    };

    class Updater
    {
    public:
        virtual ~Updater() = default;
        // Makes the updater ready to check and begins scheduled checks
        // (when the user enabled them).
        virtual std::expected<void, Error> start() = 0;
        // False while a check or an update is in progress.
        [[nodiscard]] virtual bool canCheckForUpdates() const = 0;
        [[nodiscard]] virtual std::optional<QDateTime> lastUpdateCheckDate() const = 0;
        // Kept by the framework; off unless the user turns it on.
        [[nodiscard]] virtual bool automaticallyChecksForUpdates() const = 0;
        virtual void setAutomaticallyChecksForUpdates(bool enabled) = 0;
        // A user-initiated check.
        virtual void checkForUpdates() = 0;
    };

    class StandardUpdaterController
    {
    public:
        virtual ~StandardUpdaterController() = default;
        [[nodiscard]] virtual Updater &updater() = 0;
        virtual void startUpdater() = 0;
        // A user-initiated check with the framework's own windows.
        virtual void checkForUpdates() = 0;
    };

    virtual ~UpdateFramework() = default;

    // The running build and the feed settings it was built with.
    [[nodiscard]] virtual const UpdateBundle &bundle() const = 0;

    // Nothing runs until the controller's updater is started.
    [[nodiscard]] virtual std::unique_ptr<StandardUpdaterController>
    makeStandardUpdaterController(Delegate &delegate, StandardUserDriverDelegate &driverDelegate) = 0;
    // A plain updater for the running application.
    [[nodiscard]] virtual std::unique_ptr<Updater> makeUpdater(UserDriver &driver, Delegate &delegate) = 0;
};

} // namespace Tessaline
