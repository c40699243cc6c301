#pragma once

#include "Tessaline/Features/Updates/UpdateBundle.h"
#include "Tessaline/Features/Updates/UpdateFramework.h"

#include <memory>
#include <optional>

namespace Tessaline::Testing {

// An update framework the test plays: it counts what it is asked and hands
// the test the delegates and drivers the application gave it, so the test
// makes the framework's reports itself.
class ScriptedUpdateFramework final : public UpdateFramework
{
public:
    class ScriptedUpdater final : public Updater
    {
    public:
        int starts = 0;
        int checks = 0;
        bool canCheck = true;
        std::optional<QDateTime> lastCheck;
        bool automatic = false;
        std::optional<Error> startFailure;
        UserDriver *driver = nullptr;
        Delegate *delegate = nullptr;

        std::expected<void, Error> start() override
        {
            ++starts;
            if (startFailure)
                return std::unexpected(*startFailure);
            return {};
        }
        [[nodiscard]] bool canCheckForUpdates() const override { return canCheck; }
        [[nodiscard]] std::optional<QDateTime> lastUpdateCheckDate() const override { return lastCheck; }
        [[nodiscard]] bool automaticallyChecksForUpdates() const override { return automatic; }
        void setAutomaticallyChecksForUpdates(bool enabled) override { automatic = enabled; }
        void checkForUpdates() override { ++checks; }
    };

    class ScriptedController final : public StandardUpdaterController
    {
    public:
        ScriptedUpdater scripted;
        int startUpdaterCalls = 0;
        int checks = 0;

        Updater &updater() override { return scripted; }
        void startUpdater() override
        {
            ++startUpdaterCalls;
            [[maybe_unused]] const auto started = scripted.start();
        }
        void checkForUpdates() override { ++checks; }
    };

    UpdateBundle bundleValue;
    // What the application made; valid while it keeps them.
    ScriptedController *standard = nullptr;
    Delegate *standardDelegate = nullptr;
    StandardUserDriverDelegate *driverDelegate = nullptr;
    ScriptedUpdater *plain = nullptr;
    int controllersMade = 0;
    int updatersMade = 0;
    // Applied to each plain updater as it is made.
    std::optional<Error> plainStartFailure;

    ScriptedUpdateFramework()
    {
        bundleValue.shortVersion = QStringLiteral("1.2.0");
        bundleValue.build = QStringLiteral("120");
        bundleValue.feedURL = QStringLiteral("https://updates.example.com/tessaline/feed.json");
        bundleValue.publicKey = QStringLiteral("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=");
    }

    [[nodiscard]] const UpdateBundle &bundle() const override { return bundleValue; }

    std::unique_ptr<StandardUpdaterController> makeStandardUpdaterController(
        Delegate &delegate, StandardUserDriverDelegate &userDriverDelegate) override
    {
        ++controllersMade;
        auto controller = std::make_unique<ScriptedController>();
        standard = controller.get();
        standardDelegate = &delegate;
        driverDelegate = &userDriverDelegate;
        return controller;
    }

    std::unique_ptr<Updater> makeUpdater(UserDriver &driver, Delegate &delegate) override
    {
        ++updatersMade;
        auto updater = std::make_unique<ScriptedUpdater>();
        updater->driver = &driver;
        updater->delegate = &delegate;
        updater->startFailure = plainStartFailure;
        plain = updater.get();
        return updater;
    }
};

} // namespace Tessaline::Testing
