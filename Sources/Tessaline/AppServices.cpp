#include "Tessaline/AppServices.h"

#include "Platform/Linux/QtNetworkPathMonitor.h"
#include "Platform/Linux/SecretServiceKeychain.h"
#include "Platform/Linux/XdgAutostartLoginItems.h"
#include "Tessaline/Core/JsonFilePreferencesStore.h"

#include <QCoreApplication>
#include <QProcess>

namespace Tessaline {

namespace {
const QString applicationIdentifier = QStringLiteral("com.marrowfinches.tessaline");
}

AppServices makeSystemServices()
{
    AppServices services;
    services.clock = std::make_unique<SystemClock>();
    services.defaults = std::make_unique<Preferences>(std::make_shared<JsonFilePreferencesStore>(), applicationIdentifier);
    services.executablePath = QCoreApplication::applicationFilePath();
    services.loginItems = std::make_unique<Platform::XdgAutostartLoginItems>(services.executablePath);
    services.keychain = std::make_unique<Platform::SecretServiceKeychain>();
    services.networkPathMonitor = std::make_unique<Platform::QtNetworkPathMonitor>();
    services.bundleIdentifier = applicationIdentifier;
    services.terminate = [](int status) { QCoreApplication::exit(status); };
    services.startDetached = [](const QString &program, const QStringList &arguments) {
        return QProcess::startDetached(program, arguments);
    };
    return services;
}

} // namespace Tessaline
