#include "Tessaline/Core/BundleInfo.h"

#include <QCoreApplication>

#ifndef TESSALINE_BUILD_NUMBER
#define TESSALINE_BUILD_NUMBER ""
#endif

namespace Tessaline {

BundleInfo BundleInfo::current()
{
    BundleInfo info;
    if (const QString version = QCoreApplication::applicationVersion(); !version.isEmpty())
        info.shortVersion = version;
    if (const QString build = QStringLiteral(TESSALINE_BUILD_NUMBER); !build.isEmpty())
        info.build = build;
    return info;
}

} // namespace Tessaline
