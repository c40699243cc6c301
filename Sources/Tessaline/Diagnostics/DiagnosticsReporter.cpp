#include "Tessaline/Diagnostics/DiagnosticsReporter.h"

#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Core/Logging.h"

TESSALINE_LOGGING_CATEGORY(lcDiagnostics, "Diagnostics")

namespace Tessaline {

DiagnosticsReporter::DiagnosticsReporter(Clock &clock, QObject *parent) : QObject(parent), m_clock(clock) {}

DiagnosticsReporter::~DiagnosticsReporter()
{
    m_nextPass.cancel();
}

void DiagnosticsReporter::start(AuthStore &auth)
{
    if (m_started)
        return;
    m_started = true;
    m_auth = &auth;
    m_nextPass = m_clock.schedule(firstPassDelay, this, [this] { pass(); });
}

void DiagnosticsReporter::pass()
{
    ++m_passes;
    // The reports to upload are collected here; none is collected yet.
    qCDebug(lcDiagnostics) << "diagnostics pass" << m_passes;
    m_nextPass = m_clock.schedule(passInterval, this, [this] { pass(); });
}

} // namespace Tessaline
