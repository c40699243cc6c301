#pragma once

#include "Tessaline/AppServices.h"
#include "Tessaline/LaunchAtLogin.h"

#include <QObject>

#include <memory>

namespace Tessaline {

class Connectivity;
class HttpSession;
class KeychainStore;
class MenuBarExtra;
class SetupStatusReporter;

// Creates and owns every long-lived object of the application, in a fixed
// order, for the life of the process. Construction only builds; nothing is
// started, shown or subscribed until applicationDidFinishLaunching().
// Components never call the delegate: they expose callbacks that the
// delegate fills with closures holding a QPointer to it.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    explicit AppDelegate(AppServices services, QObject *parent = nullptr);
    ~AppDelegate() override;

    // The launch sequence: hardware, launch at login, preferences, menu, …
    void applicationDidFinishLaunching();
    // The application is about to end: stop what must be stopped.
    void applicationWillTerminate();
    // Closing the last window never ends the application.
    [[nodiscard]] bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }
    // The application was launched again while it runs.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);

    // Menu actions.
    void openSettings();
    void showProductTour();
    void checkForUpdates();
    void toggleNotch();
    void relaunch();
    void requestQuit();

    [[nodiscard]] Clock &clock() { return *m_services.clock; }
    [[nodiscard]] Preferences &defaults() { return *m_services.defaults; }
    [[nodiscard]] LaunchAtLogin &launchAtLogin() { return m_launchAtLogin; }
    [[nodiscard]] MenuBarExtra *menuBar() const { return m_menuBar.get(); }
    [[nodiscard]] bool didRestoreAuthentication() const { return m_didRestoreAuthentication; }
    // The shared HTTP session of the main thread.
    [[nodiscard]] HttpSession &http() { return *m_http; }
    [[nodiscard]] SetupStatusReporter &setupStatusReporter() { return *m_setupStatusReporter; }
    // The one keychain store and the one connectivity monitor, made on first use.
    [[nodiscard]] KeychainStore &keychainStore();
    [[nodiscard]] Connectivity &connectivity();

    // Ends the application: the termination steps, then the event loop with
    // status 0. Also what a termination request of the system (SIGTERM) does.
    void terminate();

private:
    [[nodiscard]] bool canPresentQuitFeedback() const;

    AppServices m_services;
    LaunchAtLogin m_launchAtLogin;
    std::unique_ptr<MenuBarExtra> m_menuBar;
    std::unique_ptr<HttpSession> m_http;
    std::unique_ptr<SetupStatusReporter> m_setupStatusReporter;
    std::unique_ptr<KeychainStore> m_keychainStore;
    std::unique_ptr<Connectivity> m_connectivity;
    bool m_didRestoreAuthentication = false;
    bool m_terminating = false;
};

} // namespace Tessaline
