#include "Tessaline/Core/BundleInfo.h"

#include <QCoreApplication>

#ifndef TESSALINE_BUILD_NUMBER
#define TESSALINE_BUILD_NUMBER ""
#endif

namespace Tessaline {

BundleInfo BundleInfo::current()
{
    BundleInfo info;
    const BundleInfo given = declared();
    if (!given.shortVersion.isEmpty())
        info.shortVersion = given.shortVersion;
    if (!given.build.isEmpty())
        info.build = given.build;
    return info;
}

BundleInfo BundleInfo::declared()
{
    return {QCoreApplication::applicationVersion(), QStringLiteral(TESSALINE_BUILD_NUMBER)};
}

} // namespace Tessaline
