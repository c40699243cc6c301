#include <gio/gio.h>

#include "Platform/Linux/GLibSessionBus.h"

#include "Tessaline/Core/Logging.h"

TESSALINE_LOGGING_CATEGORY(lcSessionBus, "SessionBus")

namespace Tessaline::Platform::GLibSessionBus {

namespace {

void closed(GDBusConnection *, gboolean remotePeerVanished, GError *error, gpointer)
{
    const QString why = error ? QString::fromUtf8(error->message)
                              : QString::fromLatin1(remotePeerVanished ? "the bus went away" : "closed");
    TESSALINE_LOG_ERROR(lcSessionBus,
                        "the connection to the session bus was lost (%1); the keychain and the desktop's services "
                        "stay out of reach until Tessaline starts again",
                        why);
}

} // namespace

void keep()
{
    static GDBusConnection *shared = nullptr;
    if (shared)
        return;
    GError *error = nullptr;
    // GLib hands every later caller this same object for as long as one
    // reference lives; this one lives as long as the process.
    shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!shared) {
        qCInfo(lcSessionBus).noquote() << "no session bus:" << (error ? error->message : "unknown");
        g_clear_error(&error);
        return;
    }
    g_dbus_connection_set_exit_on_close(shared, FALSE);
    // "closed" arrives on the main context the connection was made on: the
    // default one, which the main thread's event loop runs.
    g_signal_connect(shared, "closed", G_CALLBACK(closed), nullptr);
}

} // namespace Tessaline::Platform::GLibSessionBus
