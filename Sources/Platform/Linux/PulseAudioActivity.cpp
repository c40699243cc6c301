#include "Platform/Linux/PulseAudioActivity.h"

#include "Platform/Linux/PulseAudioContext.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

#include <QSet>

namespace Tessaline::Platform {

namespace {

QString property(const pa_proplist *properties, const char *key)
{
    const char *value = properties ? pa_proplist_gets(properties, key) : nullptr;
    return value ? QString::fromUtf8(value) : QString();
}

AudioActivityStream streamOf(const pa_proplist *properties, bool input)
{
    AudioActivityStream stream;
    stream.pid = property(properties, PA_PROP_APPLICATION_PROCESS_ID).toLongLong();
    stream.portalID = property(properties, "pipewire.access.portal.app_id");
    stream.applicationID = property(properties, PA_PROP_APPLICATION_ID);
    stream.binary = property(properties, PA_PROP_APPLICATION_PROCESS_BINARY);
    stream.input = input;
    return stream;
}

struct Query
{
    pa_threaded_mainloop *mainloop;
    QSet<quint32> monitors;
    QList<AudioActivityStream> streams;
};

void sourceArrived(pa_context *, const pa_source_info *info, int end, void *userdata)
{
    auto *query = static_cast<Query *>(userdata);
    if (end || !info) {
        PulseAudioContext::signal(query->mainloop);
        return;
    }
    if (info->monitor_of_sink != PA_INVALID_INDEX)
        query->monitors.insert(info->index);
}

void sourceOutputArrived(pa_context *, const pa_source_output_info *info, int end, void *userdata)
{
    auto *query = static_cast<Query *>(userdata);
    if (end || !info) {
        PulseAudioContext::signal(query->mainloop);
        return;
    }
    if (info->corked || query->monitors.contains(info->source))
        return;
    query->streams << streamOf(info->proplist, true);
}

void sinkInputArrived(pa_context *, const pa_sink_input_info *info, int end, void *userdata)
{
    auto *query = static_cast<Query *>(userdata);
    if (end || !info) {
        PulseAudioContext::signal(query->mainloop);
        return;
    }
    if (info->corked)
        return;
    query->streams << streamOf(info->proplist, false);
}

void operationDone(pa_context *, int, void *userdata)
{
    PulseAudioContext::signal(static_cast<pa_threaded_mainloop *>(userdata));
}

} // namespace

// What the subscription calls; the context outlives a watch through the
// shared pointer it holds.
struct PulseAudioActivity::Watch
{
    std::mutex lock;
    std::function<void()> changed;

    static void event(pa_context *, pa_subscription_event_type_t, uint32_t, void *userdata)
    {
        auto *watch = static_cast<Watch *>(userdata);
        std::function<void()> changed;
        {
            const std::lock_guard guard(watch->lock);
            changed = watch->changed;
        }
        if (changed)
            changed();
    }
};

PulseAudioActivity::PulseAudioActivity(std::shared_ptr<PulseAudioContext> context)
    : m_context(std::move(context)), m_watch(std::make_shared<Watch>())
{
}

PulseAudioActivity::~PulseAudioActivity()
{
    watch({});
}

std::expected<QList<AudioActivityStream>, int> PulseAudioActivity::streams()
{
    if (const auto connected = m_context->connect(); !connected)
        return std::unexpected(connected.error());
    const PulseAudioContext::Lock lock(*m_context);
    Query query{m_context->mainloop(), {}, {}};
    m_context->finish(pa_context_get_source_info_list(m_context->context(), sourceArrived, &query));
    m_context->finish(pa_context_get_source_output_info_list(m_context->context(), sourceOutputArrived, &query));
    m_context->finish(pa_context_get_sink_input_info_list(m_context->context(), sinkInputArrived, &query));
    return query.streams;
}

void PulseAudioActivity::watch(std::function<void()> changed)
{
    const bool on = static_cast<bool>(changed);
    {
        const std::lock_guard guard(m_watch->lock);
        m_watch->changed = std::move(changed);
    }
    if (on && !m_context->connect())
        return;
    const PulseAudioContext::Lock lock(*m_context);
    pa_context *context = m_context->context();
    if (!context)
        return;
    if (!on) {
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        m_context->finish(pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_NULL, operationDone, m_context->mainloop()));
        return;
    }
    pa_context_set_subscribe_callback(context, &Watch::event, m_watch.get());
    const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT | PA_SUBSCRIPTION_MASK_SINK_INPUT
                                             | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
    m_context->finish(pa_context_subscribe(context, mask, operationDone, m_context->mainloop()));
}

} // namespace Tessaline::Platform
