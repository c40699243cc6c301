#pragma once

#include <QString>

namespace Tessaline {

// The application's side of the clean-up worker BrackwelCleanup.
class LocalCleanupRuntime
{
public:
    // The worker program: "../libexec/tessaline/BrackwelCleanup" from the
    // application's folder, installed and in the build tree alike; the
    // environment variable TESSALINE_CLEANUP_WORKER names another one (for
    // tests). The path is given whether or not a program is there.
    [[nodiscard]] static QString workerExecutable();
};

} // namespace Tessaline
