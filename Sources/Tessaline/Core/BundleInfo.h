#pragma once

#include <QString>

namespace Tessaline {

// The application's version as reports to the backend give it: the short
// version ("0.1.0") and the build number, each "0" when the build has none.
struct BundleInfo
{
    QString shortVersion = QStringLiteral("0");
    QString build = QStringLiteral("0");

    // The running program's: QCoreApplication's version and the build number
    // the build was configured with.
    [[nodiscard]] static BundleInfo current();
    // The same two values as the program declares them, each empty when it
    // declares none (the crash and diagnostics reports send them so).
    [[nodiscard]] static BundleInfo declared();
};

} // namespace Tessaline
