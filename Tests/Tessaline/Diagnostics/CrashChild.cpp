// A stand-in for the application in CrashWriterTest: it installs the crash
// writer over the folder it is given, as main() does, and then crashes on
// purpose the way it is told, in a function of its own.
//
//   CrashChild <folder> segv|abort|illegal|divide
#include "Tessaline/Diagnostics/CrashWriter.h"

#include <QByteArray>
#include <QString>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int *volatile nowhere = nullptr;
volatile int zero = 0;
volatile int seven = 7;

} // namespace

// Exported and never inlined, so the crash record names it. The sanitized
// build lets the crash happen instead of reporting its undefined behaviour.
[[gnu::noinline, gnu::no_sanitize("undefined")]] int crashOnPurpose(const char *how)
{
    if (std::strcmp(how, "segv") == 0)
        *nowhere = 1;
    else if (std::strcmp(how, "abort") == 0)
        std::abort();
    else if (std::strcmp(how, "illegal") == 0)
        __builtin_trap();
    else if (std::strcmp(how, "divide") == 0)
        return seven / zero;
    return 0;
}

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fputs("usage: CrashChild <folder> segv|abort|illegal|divide\n", stderr);
        return 2;
    }
    const bool installed = Tessaline::CrashWriter::install({
        .folder = QString::fromLocal8Bit(argv[1]),
        .processName = QStringLiteral("Tessaline"),
        .bundleID = QStringLiteral("com.marrowfinches.tessaline"),
        .appVersion = QStringLiteral("9.8.7"),
        .build = QStringLiteral("987"),
        .osVersion = QStringLiteral("Debian GNU/Linux 12"),
    });
    if (!installed)
        return 3;
    std::printf("record %s\n", Tessaline::CrashWriter::recordPath().toLocal8Bit().constData());
    std::fflush(stdout);
    return crashOnPurpose(argv[2]) + 4;
}
