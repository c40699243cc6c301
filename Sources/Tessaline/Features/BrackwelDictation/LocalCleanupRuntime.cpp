#include "Tessaline/Features/BrackwelDictation/LocalCleanupRuntime.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace Tessaline {

QString LocalCleanupRuntime::workerExecutable()
{
    const QString overridden = qEnvironmentVariable("TESSALINE_CLEANUP_WORKER");
    if (!overridden.isEmpty())
        return QFileInfo(overridden).absoluteFilePath();
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../libexec/tessaline/BrackwelCleanup"));
}

} // namespace Tessaline
