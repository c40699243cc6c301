#include "Platform/Linux/PulseAudioContext.h"

#include "Tessaline/Core/Logging.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/operation.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

namespace Tessaline::Platform {

TESSALINE_LOGGING_CATEGORY(lcPulseAudio, "PulseAudio")

namespace {

void contextStateChanged(pa_context *, void *mainloop)
{
    PulseAudioContext::signal(static_cast<pa_threaded_mainloop *>(mainloop));
}

} // namespace

PulseAudioContext::PulseAudioContext(const QString &applicationName)
    : m_mainloop(pa_threaded_mainloop_new()), m_applicationName(applicationName)
{
    pa_threaded_mainloop_set_name(m_mainloop, "pulse-audio");
    if (pa_threaded_mainloop_start(m_mainloop) < 0)
        TESSALINE_LOG_ERROR(lcPulseAudio, "the sound system's thread could not start");
}

PulseAudioContext::~PulseAudioContext()
{
    {
        const Lock lock(*this);
        dropContext();
    }
    pa_threaded_mainloop_stop(m_mainloop);
    pa_threaded_mainloop_free(m_mainloop);
}

void PulseAudioContext::signal(pa_threaded_mainloop *mainloop)
{
    pa_threaded_mainloop_signal(mainloop, 0);
}

void PulseAudioContext::endStream(pa_stream *&stream)
{
    if (!stream)
        return;
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    if (pa_stream_get_state(stream) != PA_STREAM_UNCONNECTED)
        pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
}

void PulseAudioContext::dropContext()
{
    if (!m_context)
        return;
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}

std::expected<void, int> PulseAudioContext::connect()
{
    const std::lock_guard connecting(m_connecting);
    const Lock lock(*this);
    if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY)
        return {};
    dropContext();

    pa_proplist *properties = pa_proplist_new();
    const QByteArray name = m_applicationName.toUtf8();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, name.constData());
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, applicationID);
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_mainloop), name.constData(), properties);
    pa_proplist_free(properties);
    if (!m_context)
        return std::unexpected(int(PA_ERR_INTERNAL));
    pa_context_set_state_callback(m_context, contextStateChanged, m_mainloop);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        const int error = pa_context_errno(m_context);
        dropContext();
        return std::unexpected(error);
    }
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY)
            return {};
        if (!PA_CONTEXT_IS_GOOD(state)) {
            const int error = pa_context_errno(m_context);
            qCInfo(lcPulseAudio) << "no sound server:" << pa_strerror(error);
            dropContext();
            return std::unexpected(error);
        }
        pa_threaded_mainloop_wait(m_mainloop);
    }
}

int PulseAudioContext::lastError() const
{
    return m_context ? pa_context_errno(m_context) : int(PA_ERR_CONNECTIONREFUSED);
}

void PulseAudioContext::finish(pa_operation *operation) const
{
    if (!operation)
        return;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(m_mainloop);
    pa_operation_unref(operation);
}

PulseAudioContext::Lock::Lock(const PulseAudioContext &context) : m_mainloop(context.m_mainloop)
{
    pa_threaded_mainloop_lock(m_mainloop);
}

PulseAudioContext::Lock::~Lock()
{
    pa_threaded_mainloop_unlock(m_mainloop);
}

} // namespace Tessaline::Platform
