#include "Platform/Linux/GLibSessionBus.h"
#include "Platform/Linux/X11DisplayLoss.h"
#include "Tessaline/App/AppDelegate.h"
#include "Tessaline/Kit/Fonts.h"
#include "Tessaline/App/MenuBarExtra.h"
#include "Tessaline/App/NotchViews.h"
#include "Tessaline/App/SingleInstanceGuard.h"
#include "Tessaline/Core/BundleInfo.h"
#include "Tessaline/Core/MachineInfo.h"
#include "Tessaline/Diagnostics/CrashRecords.h"
#include "Tessaline/Diagnostics/CrashWriter.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

int terminationPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(terminationPipe[1], &byte, 1);
}

// SIGTERM and SIGINT (logout, shutdown, Ctrl-C in a terminal) end the
// application through the same termination steps as "Quit".
void routeTerminationSignals(Tessaline::AppDelegate &delegate)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, terminationPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, &delegate);
    QObject::connect(notifier, &QSocketNotifier::activated, &delegate, [&delegate, notifier] {
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(terminationPipe[0], &byte, 1);
        notifier->setEnabled(false);
        delegate.terminate();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

// The speech recogniser's library links the system's BLAS, which is
// OpenBLAS on most installations: loading it starts a pool of one thread per
// processor, which this program never needs (only the clean-up worker, a
// process of its own, does linear algebra). The pool starts as the library
// loads, before main(), whatever the program does first: a request in the
// environment made by an early initialiser of the executable is overwritten
// by the C library's own, which runs later. So main() ends the pool before
// the program starts its own threads; BLAS then runs on the calling thread
// should it ever be called. Another BLAS has no such calls.
void endBlasThreadPool()
{
    using SetThreads = void (*)(int);
    using Shutdown = int (*)();
    const auto setThreads = reinterpret_cast<SetThreads>(::dlsym(RTLD_DEFAULT, "openblas_set_num_threads"));
    const auto shutdown = reinterpret_cast<Shutdown>(::dlsym(RTLD_DEFAULT, "blas_thread_shutdown_"));
    if (!setThreads || !shutdown)
        return;
    setThreads(1);
    shutdown();
}

} // namespace

int main(int argc, char *argv[])
{
    endBlasThreadPool();

    // First of all: a crash from here on leaves a record, which the next
    // launch (this one, for an earlier crash) turns into a crash file.
    const QString crashFolder = Tessaline::CrashWriter::defaultFolder();
    Tessaline::CrashWriter::install({
        .folder = crashFolder,
        .processName = QStringLiteral("Tessaline"),
        .bundleID = QStringLiteral("com.marrowfinches.tessaline"),
        .appVersion = QStringLiteral(TESSALINE_VERSION),
        .build = Tessaline::BundleInfo::declared().build,
        .osVersion = Tessaline::MachineInfo::distribution().description(),
    });
    Tessaline::CrashRecords::convertPending(crashFolder);

    // Tessaline draws over the X11 desktop (input regions, override-redirect
    // windows, XInput2); Wayland sessions run it through XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    if (qgetenv("QT_QPA_PLATFORM") == "xcb" && qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fputs("Tessaline needs an X11 display, and DISPLAY is not set. Start it from a desktop session, "
                   "or run it under Xvfb (xvfb-run -a scripts/run).\n",
                   stderr);
        return 1;
    }

    // Sound files (the onboarding's narration and music) are decoded by Qt
    // Multimedia's FFmpeg backend: Debian's GStreamer backend of Qt 6.4
    // does not load its decoder.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");

    // The web engine, loaded with the settings page's module when the
    // settings first open, shares its GL contexts with Qt Quick, which must
    // be asked for before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    // Losing the session bus leaves the program running, with one line
    // saying so, rather than ending it (GLib's shared connection would).
    Tessaline::Platform::GLibSessionBus::keep();

    QApplication app(argc, argv);
    // Without its X server the program cannot go on: it ends at once with
    // one line and status 1 (Qt's own ending crashes in static destructors).
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        Tessaline::Platform::X11DisplayLoss::watch("Tessaline quits: the connection to the X server (" + qgetenv("DISPLAY").toStdString()
                                                   + ") was lost.");
    Tessaline::importNotchViews();
    QApplication::setApplicationName(QStringLiteral("Tessaline"));
    QApplication::setOrganizationDomain(QStringLiteral("marrowfinches.com"));
    QApplication::setDesktopFileName(QStringLiteral("com.marrowfinches.tessaline"));
    QApplication::setApplicationVersion(QStringLiteral(TESSALINE_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);

    Tessaline::SingleInstanceGuard instance(QStringLiteral("com.marrowfinches.tessaline"));
    switch (instance.claim()) {
    case Tessaline::SingleInstanceGuard::Role::primary:
        break;
    case Tessaline::SingleInstanceGuard::Role::secondary:
        return 0;
    case Tessaline::SingleInstanceGuard::Role::failed:
        std::fputs("Another Tessaline is running but does not answer.\n", stderr);
        return 1;
    }

    Tessaline::Fonts::ensureLoaded();

    Tessaline::AppServices services = Tessaline::makeSystemServices();
    services.releaseSingleInstance = [&instance] { instance.release(); };
    Tessaline::AppDelegate delegate(std::move(services));
    QObject::connect(&instance, &Tessaline::SingleInstanceGuard::reopenRequested, &delegate,
                     [&delegate] { delegate.applicationShouldHandleReopen(false); });

    routeTerminationSignals(delegate);

    delegate.menuBar()->show();
    delegate.applicationDidFinishLaunching();
    return QApplication::exec();
}
