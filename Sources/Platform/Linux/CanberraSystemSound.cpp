#include "Platform/Linux/CanberraSystemSound.h"

#include "Tessaline/Core/Logging.h"

#include <canberra.h>

TESSALINE_LOGGING_CATEGORY(lcSystemSound, "SystemSound")

namespace Tessaline::Platform {

CanberraSystemSound::CanberraSystemSound() = default;

CanberraSystemSound::~CanberraSystemSound()
{
    if (m_context)
        ca_context_destroy(m_context);
}

QString CanberraSystemSound::eventFor(const QString &name)
{
    if (name == QLatin1String("Glass"))
        return QStringLiteral("complete");
    return {};
}

void CanberraSystemSound::play(const QString &name)
{
    const QByteArray event = eventFor(name).toUtf8();
    if (event.isEmpty()) {
        TESSALINE_LOG_ERROR(lcSystemSound, "no sound for %1", name);
        return;
    }
    // The context connects to the sound server on first use.
    if (!m_context) {
        if (ca_context_create(&m_context) != CA_SUCCESS) {
            m_context = nullptr;
            TESSALINE_LOG_ERROR(lcSystemSound, "the sound context could not be made");
            return;
        }
        ca_context_change_props(m_context, CA_PROP_APPLICATION_NAME, "Tessaline", CA_PROP_APPLICATION_ID,
                                "com.marrowfinches.tessaline", nullptr);
    }
    const int played = ca_context_play(m_context, 0, CA_PROP_EVENT_ID, event.constData(), nullptr);
    if (played != CA_SUCCESS)
        qCInfo(lcSystemSound) << "the sound" << name << "did not play:" << ca_strerror(played);
}

} // namespace Tessaline::Platform
