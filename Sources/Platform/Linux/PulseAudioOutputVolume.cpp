#include "Platform/Linux/PulseAudioOutputVolume.h"

#include "Platform/Linux/PulseAudioContext.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/thread-mainloop.h>
#include <pulse/volume.h>

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <string>

namespace Tessaline::Platform {

namespace {

struct Sink
{
    std::string name;
    pa_cvolume volume{};
    bool muted = false;
};

struct Query
{
    pa_threaded_mainloop *mainloop;
    std::string defaultSink;
    std::optional<Sink> sink;
    bool success = false;
};

void serverInfo(pa_context *, const pa_server_info *info, void *data)
{
    auto *query = static_cast<Query *>(data);
    if (info && info->default_sink_name)
        query->defaultSink = info->default_sink_name;
    PulseAudioContext::signal(query->mainloop);
}

void sinkInfo(pa_context *, const pa_sink_info *info, int eol, void *data)
{
    auto *query = static_cast<Query *>(data);
    if (eol == 0 && info && !query->sink)
        query->sink = Sink{info->name ? info->name : "", info->volume, info->mute != 0};
    if (eol != 0)
        PulseAudioContext::signal(query->mainloop);
}

void done(pa_context *, int success, void *data)
{
    auto *query = static_cast<Query *>(data);
    query->success = success != 0;
    PulseAudioContext::signal(query->mainloop);
}

// The default sink as it is now; none without a server or a sink.
std::optional<Sink> defaultSink(PulseAudioContext &context)
{
    if (!context.connect())
        return std::nullopt;
    const PulseAudioContext::Lock lock(context);
    Query query{context.mainloop(), {}, {}, false};
    context.finish(pa_context_get_server_info(context.context(), serverInfo, &query));
    if (query.defaultSink.empty())
        return std::nullopt;
    context.finish(pa_context_get_sink_info_by_name(context.context(), query.defaultSink.c_str(), sinkInfo, &query));
    if (query.sink && !pa_cvolume_valid(&query.sink->volume))
        return std::nullopt;
    return query.sink;
}

pa_volume_t toVolume(double level)
{
    if (!std::isfinite(level) || level <= 0)
        return PA_VOLUME_MUTED;
    return pa_volume_t(std::lround(std::min(level, 1.0) * double(PA_VOLUME_NORM)));
}

bool writeVolume(PulseAudioContext &context, const Sink &sink, const pa_cvolume &volume)
{
    const PulseAudioContext::Lock lock(context);
    Query query{context.mainloop(), {}, {}, false};
    context.finish(pa_context_set_sink_volume_by_name(context.context(), sink.name.c_str(), &volume, done, &query));
    return query.success;
}

} // namespace

PulseAudioOutputVolume::PulseAudioOutputVolume(std::shared_ptr<PulseAudioContext> context) : m_context(std::move(context)) {}

PulseAudioOutputVolume::~PulseAudioOutputVolume() = default;

bool PulseAudioOutputVolume::hasDevice() const
{
    return defaultSink(*m_context).has_value();
}

std::optional<double> PulseAudioOutputVolume::elementVolume(int element) const
{
    const std::optional<Sink> sink = defaultSink(*m_context);
    if (!sink)
        return std::nullopt;
    if (element == 0)
        return double(pa_cvolume_max(&sink->volume)) / double(PA_VOLUME_NORM);
    if (element < 1 || element > 2 || element > sink->volume.channels)
        return std::nullopt;
    return double(sink->volume.values[element - 1]) / double(PA_VOLUME_NORM);
}

bool PulseAudioOutputVolume::setElementVolume(int element, double level)
{
    const std::optional<Sink> sink = defaultSink(*m_context);
    if (!sink)
        return false;
    pa_cvolume volume = sink->volume;
    if (element == 0) {
        // Every channel scaled alike; a sink at silence has no balance left
        // to keep, so all its channels take the level.
        if (pa_cvolume_max(&volume) == PA_VOLUME_MUTED)
            pa_cvolume_set(&volume, volume.channels, toVolume(level));
        else
            pa_cvolume_scale(&volume, toVolume(level));
    } else if (element >= 1 && element <= 2 && element <= volume.channels) {
        volume.values[element - 1] = toVolume(level);
    } else {
        return false;
    }
    return writeVolume(*m_context, *sink, volume);
}

std::optional<bool> PulseAudioOutputVolume::elementMuted(int element) const
{
    if (element != 0)
        return std::nullopt;
    const std::optional<Sink> sink = defaultSink(*m_context);
    return sink ? std::optional(sink->muted) : std::nullopt;
}

bool PulseAudioOutputVolume::setElementMuted(int element, bool muted)
{
    if (element != 0)
        return false;
    const std::optional<Sink> sink = defaultSink(*m_context);
    if (!sink)
        return false;
    const PulseAudioContext::Lock lock(*m_context);
    Query query{m_context->mainloop(), {}, {}, false};
    m_context->finish(pa_context_set_sink_mute_by_name(m_context->context(), sink->name.c_str(), muted, done, &query));
    return query.success;
}

} // namespace Tessaline::Platform
