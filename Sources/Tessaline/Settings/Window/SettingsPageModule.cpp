#include "Tessaline/Settings/Window/SettingsPageModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <dlfcn.h>
#include <unistd.h>

namespace Tessaline::SettingsPageModule {

bool webEngineCanStart()
{
    if (::geteuid() != 0)
        return true;
    const QByteArray disabled = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    if (!disabled.isEmpty() && disabled != "0")
        return true;
    return qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").split(' ').contains(QByteArrayLiteral("--no-sandbox"));
}

const SettingsPageEntry *load(QString &why)
{
    static const SettingsPageEntry *loaded = nullptr;
    if (loaded)
        return loaded;
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../lib/tessaline/"))
                         + QLatin1String(fileName);
    if (!QFile::exists(path)) {
        why = QDir::cleanPath(path) + QStringLiteral(" is missing");
        return nullptr;
    }
    // Every symbol now, so that a module built against another program fails
    // here, with its reason, rather than on a later call; the module stays
    // loaded for the rest of the process.
    void *module = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        why = QString::fromLocal8Bit(::dlerror());
        return nullptr;
    }
    const auto *entry = static_cast<const SettingsPageEntry *>(::dlsym(module, entrySymbol));
    if (!entry || !entry->registerScheme || !entry->makeWindow) {
        why = QDir::cleanPath(path) + QStringLiteral(" holds no settings page");
        ::dlclose(module);
        return nullptr;
    }
    entry->registerScheme();
    loaded = entry;
    return loaded;
}

} // namespace Tessaline::SettingsPageModule
