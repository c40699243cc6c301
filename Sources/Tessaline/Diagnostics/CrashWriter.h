#pragma once

#include <QString>

namespace Tessaline {

// Nothing on Linux writes crash reports for an application, so Tessaline
// writes its own. install() runs first thing in main(): it prepares
// everything the handlers need (the record's path, its header lines, an
// alternate signal stack, a warmed-up backtrace) and catches SIGSEGV,
// SIGBUS, SIGILL, SIGFPE and SIGABRT. A handler does only
// async-signal-safe work: it writes a raw crash record (the prepared
// header, the signal, its code and address, the time, the thread's name and
// the frames through backtrace_symbols_fd) and then lets the default
// action end the process. At the next launch CrashRecords turns the record
// into a crash file that CrashReport reads.
namespace CrashWriter {

struct Configuration
{
    // Where records and crash files go (created when missing).
    QString folder;
    // The start of every crash file's name and the process it names.
    QString processName = QStringLiteral("Tessaline");
    QString bundleID;
    QString appVersion;
    QString build;
    // The system as reports name it ("Debian GNU/Linux 12").
    QString osVersion;
};

// The raw records' extension; the crash files' is "ips".
inline const QString recordSuffix = QStringLiteral("crashrecord");

// The crash folder: "Tessaline/DiagnosticReports" in the XDG state folder
// ($XDG_STATE_HOME when it is an absolute path, else ~/.local/state).
[[nodiscard]] QString defaultFolder();

// Installs the handlers once per process; false when the folder cannot be
// made or the handlers cannot be installed (the application then runs
// without them). A second call changes nothing and answers false.
bool install(const Configuration &configuration);

// The record this process would write (for tests and the converter's
// own-process check); empty before install().
[[nodiscard]] QString recordPath();

} // namespace CrashWriter

} // namespace Tessaline
