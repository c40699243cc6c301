#pragma once

#include "Tessaline/Features/Updates/UpdateFramework.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <variant>

namespace Tessaline {

class Clock;
class ProductAnalytics;
class UpdateController;

// The update framework's delegate of the update controller: it answers the
// framework's questions and carries its reports to the controller, which it
// holds weakly.
class UpdaterDelegate final : public QObject,
                              public UpdateFramework::Delegate,
                              public UpdateFramework::StandardUserDriverDelegate
{
    Q_OBJECT
public:
    explicit UpdaterDelegate(UpdateController *owner);

    QPointer<UpdateController> owner;

    [[nodiscard]] bool shouldPromptForPermissionToCheck() override { return false; }
    void didFindValidUpdate(const UpdateFramework::Item &item) override;
    void didNotFindUpdate(const UpdateFramework::Error &error) override;
    void didAbortWithError(const UpdateFramework::Error &error) override;

    [[nodiscard]] bool supportsGentleScheduledUpdateReminders() override { return true; }
    [[nodiscard]] bool standardShouldHandleShowingScheduledUpdate(const UpdateFramework::Item &item,
                                                                  bool immediateFocus) override;
    void standardWillHandleShowingUpdate(bool handleShowingUpdate, const UpdateFramework::Item &item) override;
};

// The application's updates for ordinary use: starts the framework's
// standard updater when the launch allows it, runs a check when the user
// asks, and publishes what the settings page and the proactive reminder
// read. Main thread only; one for the process.
class UpdateController : public QObject
{
    Q_OBJECT
public:
    struct Idle
    {
        friend bool operator==(const Idle &, const Idle &) = default;
    };
    struct Checking
    {
        friend bool operator==(const Checking &, const Checking &) = default;
    };
    struct Found
    {
        QString version;
        friend bool operator==(const Found &, const Found &) = default;
    };
    struct UpToDate
    {
        friend bool operator==(const UpToDate &, const UpToDate &) = default;
    };
    struct Failed
    {
        QString message;
        friend bool operator==(const Failed &, const Failed &) = default;
    };
    // idle, checking, found(version:), upToDate, failed(_:).
    using Status = std::variant<Idle, Checking, Found, UpToDate, Failed>;

    // The update that was found and not yet handed to the framework's window.
    struct Available
    {
        QString version;
        QDateTime foundAt;
        friend bool operator==(const Available &, const Available &) = default;
    };

    // "—" stands for a version or build the build has none of.
    static inline const QString missingValue = QStringLiteral("—");

    UpdateController(UpdateFramework &framework, ProductAnalytics &analytics, Clock &clock, bool startAutomatically,
                     QObject *parent = nullptr);
    ~UpdateController() override;

    [[nodiscard]] const Status &status() const { return m_status; }
    [[nodiscard]] const std::optional<Available> &available() const { return m_available; }
    void setAvailable(const std::optional<Available> &available);
    [[nodiscard]] const std::optional<QDateTime> &lastChecked() const { return m_lastChecked; }
    // Absent when no update feed is configured.
    [[nodiscard]] UpdateFramework::StandardUpdaterController *controller() const { return m_controller.get(); }
    [[nodiscard]] UpdaterDelegate &delegate() const { return *m_delegate; }
    [[nodiscard]] bool hasStarted() const { return m_hasStarted; }

    // Starts the framework's updater, once.
    void start();
    // A check the user asked for; the framework's window shows its progress
    // and outcome. Nothing when no feed is configured or a check runs.
    void checkForUpdates();

    [[nodiscard]] QString currentVersion() const;
    [[nodiscard]] QString buildNumber() const;
    [[nodiscard]] bool isConfigured() const;

Q_SIGNALS:
    // Before any published field changes.
    void willChange();
    void changed();

private:
    friend class UpdaterDelegate;

    void didFindUpdate(const QString &version);
    void didFinishWithoutUpdate();
    void didFail(const QString &message);
    void setStatus(const Status &status);
    void refreshLastChecked();
    void setLastChecked(const std::optional<QDateTime> &date);

    UpdateFramework &m_framework;
    ProductAnalytics &m_analytics;
    Clock &m_clock;
    Status m_status = Idle{};
    std::optional<Available> m_available;
    std::optional<QDateTime> m_lastChecked;
    std::unique_ptr<UpdaterDelegate> m_delegate;
    std::unique_ptr<UpdateFramework::StandardUpdaterController> m_controller;
    bool m_hasStarted = false;
};

} // namespace Tessaline
