#include "Tessaline/Settings/SettingsChrome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace Tessaline::AppResources {

QString root()
{
    const QString overridden = qEnvironmentVariable("TESSALINE_RESOURCES_DIR");
    if (!overridden.isEmpty())
        return QFileInfo(overridden).isDir() ? QDir(overridden).absolutePath() : QString();
    const QDir programFolder(QCoreApplication::applicationDirPath());
    const QString candidate = programFolder.absoluteFilePath(QStringLiteral("../share/tessaline"));
    return QFileInfo(candidate).isDir() ? QDir(candidate).canonicalPath() : QString();
}

} // namespace Tessaline::AppResources
