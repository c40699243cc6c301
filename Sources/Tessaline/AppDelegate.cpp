#include "Tessaline/AppDelegate.h"

#include "Tessaline/Backend/Connectivity.h"
#include "Tessaline/Backend/SetupStatusReporter.h"
#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Features/Integrations/KeychainStore.h"
#include "Tessaline/MenuBarExtra.h"
#include "Tessaline/Settings/SettingsStore.h"

#include <QPointer>

TESSALINE_LOGGING_CATEGORY(lcAppDelegate, "AppDelegate")

namespace Tessaline {

namespace {
const QString launchAtLoginDefaultApplied = QStringLiteral("Tessaline.launchAtLogin.defaultApplied");
const QString onboardingCompleted = QStringLiteral("Tessaline.onboardingCompleted");
const QString currentIdentifier = QStringLiteral("com.marrowfinches.tessaline");
} // namespace

AppDelegate::AppDelegate(AppServices services, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_launchAtLogin(*m_services.loginItems)
{
    const QPointer<AppDelegate> self(this);
    auto call = [self](void (AppDelegate::*method)()) {
        return [self, method] {
            if (self)
                (self.data()->*method)();
        };
    };
    m_menuBar = std::make_unique<MenuBarExtra>(MenuBarExtra::Actions{
        .openSettings = call(&AppDelegate::openSettings),
        .showProductTour = call(&AppDelegate::showProductTour),
        .checkForUpdates = call(&AppDelegate::checkForUpdates),
        .toggleNotch = call(&AppDelegate::toggleNotch),
        .relaunch = call(&AppDelegate::relaunch),
        .requestQuit = call(&AppDelegate::requestQuit),
    });
    m_http = std::make_unique<HttpSession>(clock());
    m_setupStatusReporter = std::make_unique<SetupStatusReporter>(*m_http, defaults());
}

AppDelegate::~AppDelegate() = default;

KeychainStore &AppDelegate::keychainStore()
{
    if (!m_keychainStore)
        m_keychainStore = std::make_unique<KeychainStore>(*m_services.keychain);
    return *m_keychainStore;
}

Connectivity &AppDelegate::connectivity()
{
    if (!m_connectivity)
        m_connectivity = std::make_unique<Connectivity>(*m_services.networkPathMonitor);
    return *m_connectivity;
}

void AppDelegate::applicationDidFinishLaunching()
{
    // An accessory application: Tessaline never has a taskbar entry or a
    // main window on Linux either, so there is nothing to switch here.

    // Launch at login, once, on the first run of a fresh installation. The
    // test looks at stored values only: defaults are not registered yet.
    if (!defaults().boolValue(launchAtLoginDefaultApplied)) {
        defaults().setBool(launchAtLoginDefaultApplied, true);
        if (!defaults().contains(onboardingCompleted))
            m_launchAtLogin.setEnabled(true);
    }

    BundleIdentifierMigration::migratePreferences(defaults(), m_services.bundleIdentifier,
                                                  BundleIdentifierMigration::formerIdentifier, currentIdentifier);
    DefaultsKey::registerDefaults(defaults());
    qCInfo(lcAppDelegate) << "launched";
}

void AppDelegate::applicationWillTerminate()
{
    qCInfo(lcAppDelegate) << "terminating";
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    Q_UNUSED(hasVisibleWindows);
    qCInfo(lcAppDelegate) << "reopen";
    // Until the launch task has restored the account session there is
    // nothing to bring forward.
    if (!m_didRestoreAuthentication)
        return true;
    openSettings();
    return false;
}

void AppDelegate::openSettings()
{
    qCInfo(lcAppDelegate) << "settings requested";
}

void AppDelegate::showProductTour()
{
    qCInfo(lcAppDelegate) << "product tour requested";
}

void AppDelegate::checkForUpdates()
{
    qCInfo(lcAppDelegate) << "update check requested";
}

void AppDelegate::toggleNotch()
{
    qCInfo(lcAppDelegate) << "toggle notch requested";
}

void AppDelegate::relaunch()
{
    // Outside an application bundle the program file itself is started again.
    if (m_services.executablePath.isEmpty()) {
        terminate();
        return;
    }
    if (m_services.releaseSingleInstance)
        m_services.releaseSingleInstance();
    if (!m_services.startDetached || !m_services.startDetached(m_services.executablePath, {}))
        qCWarning(lcAppDelegate) << "the new instance could not be started";
    terminate();
}

bool AppDelegate::canPresentQuitFeedback() const
{
    // The parting note needs the notch window on screen; until it exists
    // "Quit" always quits at once.
    return false;
}

void AppDelegate::requestQuit()
{
    if (canPresentQuitFeedback())
        return;
    terminate();
}

void AppDelegate::terminate()
{
    if (m_terminating)
        return;
    m_terminating = true;
    applicationWillTerminate();
    if (m_services.terminate)
        m_services.terminate(0);
}

} // namespace Tessaline
