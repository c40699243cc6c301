#pragma once

namespace Tessaline::Platform {

// GLib's shared connection to the session bus: libsecret (the keychain),
// Evolution Data Server and GIO's launching of applications all take it.
// GLib makes that connection end the whole process (it raises SIGTERM,
// which the program reads as a request to quit) once the bus goes away.
// The program goes on without the bus instead: keep() takes the shared
// connection for the rest of the process, with exit-on-close off, and
// writes one line when it is lost. Call once, on the main thread, before
// anything else uses the session bus through GLib.
namespace GLibSessionBus {

void keep();

} // namespace GLibSessionBus

} // namespace Tessaline::Platform
