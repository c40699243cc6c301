#include "Platform/Linux/PulseAudioOthersRecording.h"

#include "Tessaline/Core/Logging.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop-api.h>
#include <pulse/operation.h>
#include <pulse/proplist.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>
#include <pulse/util.h>

#include <algorithm>
#include <cstring>

#include <unistd.h>

namespace Tessaline::Platform {

TESSALINE_LOGGING_CATEGORY(lcPulseAudioOthers, "PulseAudio")

namespace {

// How much the server gathers before a read of a monitored stream.
constexpr pa_usec_t readInterval = 20 * PA_USEC_PER_MSEC;

std::size_t framesIn(std::chrono::milliseconds span, int sampleRate)
{
    return std::size_t(span.count()) * std::size_t(sampleRate) / 1000;
}

struct Subscribed
{
    pa_threaded_mainloop *mainloop;
    bool success = false;
};

void subscribeDone(pa_context *, int success, void *userdata)
{
    auto *subscribed = static_cast<Subscribed *>(userdata);
    subscribed->success = success != 0;
    PulseAudioContext::signal(subscribed->mainloop);
}

} // namespace

// One other program's sink input and its recording.
struct PulseAudioOthersRecording::Input
{
    PulseAudioOthersRecording *owner = nullptr;
    std::uint32_t index = PA_INVALID_INDEX;
    std::uint32_t sink = PA_INVALID_INDEX;
    pa_stream *stream = nullptr;
    // Arrived and not mixed yet, oldest first.
    std::vector<float> pending;
    // In the mix; otherwise it waits for a lead to gather.
    bool joined = false;
    // Nothing more arrives: the input ended or moved, or its recording
    // failed. What is pending still goes into the mix.
    bool ended = false;
};

PulseAudioOthersRecording::PulseAudioOthersRecording(std::shared_ptr<PulseAudioContext> context, int sampleRate,
                                                     AudioCapture::ReadHandler onRead)
    : m_context(std::move(context)), m_sampleRate(sampleRate), m_onRead(std::move(onRead)),
      m_processID(QByteArray::number(qint64(::getpid())))
{
    char host[256] = {};
    if (pa_get_host_name(host, sizeof host))
        m_host = host;
}

PulseAudioOthersRecording::~PulseAudioOthersRecording()
{
    const PulseAudioContext::Lock lock(*m_context);
    release();
}

std::expected<void, AudioCaptureError> PulseAudioOthersRecording::open()
{
    pa_context *context = m_context->context();
    // Subscribed before listing, so that nothing that appears in between
    // goes unseen; whatever is seen twice is followed once.
    pa_context_set_subscribe_callback(context, eventArrived, this);
    m_subscribed = true;
    Subscribed subscribed{m_context->mainloop()};
    pa_operation *subscribing = pa_context_subscribe(
        context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SINK_INPUT), subscribeDone,
        &subscribed);
    if (!subscribing) {
        const int error = m_context->lastError();
        release();
        return std::unexpected(AudioCaptureError{AudioCaptureError::Kind::noStream, error});
    }
    m_context->finish(subscribing);
    if (!subscribed.success) {
        const int error = m_context->lastError();
        release();
        return std::unexpected(AudioCaptureError{AudioCaptureError::Kind::startFailed, error,
                                                 error == PA_ERR_ACCESS});
    }
    m_start = pa_rtclock_now();
    m_context->finish(pa_context_get_sink_info_list(context, sinkArrived, this));
    m_context->finish(pa_context_get_sink_input_info_list(context, inputArrived, this));
    m_timer = pa_context_rttime_new(context, m_start + pa_usec_t(std::chrono::microseconds(mixInterval).count()),
                                    timerFired, this);
    if (!m_timer) {
        release();
        return std::unexpected(AudioCaptureError{AudioCaptureError::Kind::startFailed, PA_ERR_INTERNAL});
    }
    return {};
}

bool PulseAudioOthersRecording::isOwn(const pa_proplist *properties) const
{
    const char *application = pa_proplist_gets(properties, PA_PROP_APPLICATION_ID);
    if (application && std::strcmp(application, PulseAudioContext::applicationID) == 0)
        return true;
    const char *process = pa_proplist_gets(properties, PA_PROP_APPLICATION_PROCESS_ID);
    if (!process || m_processID != process)
        return false;
    // The same process number on another machine is another program.
    const char *host = pa_proplist_gets(properties, PA_PROP_APPLICATION_PROCESS_HOST);
    return !host || m_host.isEmpty() || m_host == host;
}

PulseAudioOthersRecording::Input *PulseAudioOthersRecording::following(std::uint32_t index) const
{
    for (const auto &input : m_inputs)
        if (input->index == index && !input->ended)
            return input.get();
    return nullptr;
}

void PulseAudioOthersRecording::follow(const pa_sink_input_info &info)
{
    Input *current = following(info.index);
    if (isOwn(info.proplist)) {
        if (current)
            end(*current);
        return;
    }
    if (current) {
        if (current->sink == info.sink)
            return;
        // Moved to another sink: its recording there went with the move.
        end(*current);
    }
    record(info.index, info.sink);
}

void PulseAudioOthersRecording::record(std::uint32_t index, std::uint32_t sink)
{
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, std::uint32_t(m_sampleRate), 1};
    pa_channel_map map;
    pa_channel_map_init_mono(&map);
    auto input = std::make_unique<Input>();
    input->owner = this;
    input->index = index;
    input->sink = sink;
    input->stream = pa_stream_new(m_context->context(), "Meeting call", &format, &map);
    if (!input->stream || pa_stream_set_monitor_stream(input->stream, index) < 0) {
        qCInfo(lcPulseAudioOthers) << "a playback could not be followed:" << m_context->lastError();
        releaseStream(*input);
        return;
    }
    pa_stream_set_state_callback(input->stream, streamChanged, input.get());
    pa_stream_set_read_callback(input->stream, readable, input.get());
    pa_buffer_attr attributes;
    attributes.maxlength = std::uint32_t(-1);
    attributes.tlength = std::uint32_t(-1);
    attributes.prebuf = std::uint32_t(-1);
    attributes.minreq = std::uint32_t(-1);
    attributes.fragsize = std::uint32_t(pa_usec_to_bytes(readInterval, &format));
    // The sink's monitor, where it is known; else the server takes the
    // monitor of the input's sink itself.
    const auto monitor = m_monitors.find(sink);
    const QByteArray device = monitor != m_monitors.end() ? QByteArray::number(monitor->second) : QByteArray();
    const auto flags = pa_stream_flags_t(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(input->stream, device.isEmpty() ? nullptr : device.constData(), &attributes, flags)
        < 0) {
        qCInfo(lcPulseAudioOthers) << "a playback could not be followed:" << m_context->lastError();
        releaseStream(*input);
        return;
    }
    m_inputs.push_back(std::move(input));
}

void PulseAudioOthersRecording::end(Input &input)
{
    input.ended = true;
    releaseStream(input);
}

void PulseAudioOthersRecording::releaseStream(Input &input)
{
    PulseAudioContext::endStream(input.stream);
}

void PulseAudioOthersRecording::track(pa_operation *operation)
{
    std::erase_if(m_operations, [](pa_operation *done) {
        if (pa_operation_get_state(done) == PA_OPERATION_RUNNING)
            return false;
        pa_operation_unref(done);
        return true;
    });
    if (operation)
        m_operations.push_back(operation);
}

void PulseAudioOthersRecording::release()
{
    if (m_timer) {
        pa_threaded_mainloop_get_api(m_context->mainloop())->time_free(m_timer);
        m_timer = nullptr;
    }
    // Answers still on their way would reach this object after it is gone.
    for (pa_operation *operation : m_operations) {
        if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
            pa_operation_cancel(operation);
        pa_operation_unref(operation);
    }
    m_operations.clear();
    for (const auto &input : m_inputs)
        releaseStream(*input);
    m_inputs.clear();
    if (m_subscribed && m_context->context())
        pa_context_set_subscribe_callback(m_context->context(), nullptr, nullptr);
    m_subscribed = false;
}

// One block for the time since the last: each joined input's pending
// samples, as many as the block holds, added up.
void PulseAudioOthersRecording::mix()
{
    const pa_usec_t now = pa_rtclock_now();
    const std::int64_t due =
        std::int64_t((now - m_start) * std::uint64_t(m_sampleRate) / PA_USEC_PER_SEC) - m_mixed;
    if (due > 0) {
        const auto frames = std::size_t(due);
        const std::size_t leadFrames = framesIn(lead, m_sampleRate);
        m_block.assign(frames, 0.0f);
        for (const auto &input : m_inputs) {
            if (input->ended)
                releaseStream(*input);
            if (!input->joined && (input->pending.size() >= leadFrames || (input->ended && !input->pending.empty())))
                input->joined = true;
            if (!input->joined)
                continue;
            const std::size_t taken = std::min(frames, input->pending.size());
            for (std::size_t i = 0; i < taken; ++i)
                m_block[i] += input->pending[i];
            input->pending.erase(input->pending.begin(), input->pending.begin() + std::ptrdiff_t(taken));
            if (taken < frames)
                input->joined = false;
        }
        std::erase_if(m_inputs, [](const auto &input) { return input->ended && input->pending.empty(); });
        for (float &sample : m_block)
            sample = std::clamp(sample, -1.0f, 1.0f);
        const AudioReadTime time{
            std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch()), m_mixed};
        m_onRead(std::span<const float>(m_block), time);
        m_mixed += due;
    }
    pa_context_rttime_restart(m_context->context(), m_timer,
                              now + pa_usec_t(std::chrono::microseconds(mixInterval).count()));
}

void PulseAudioOthersRecording::eventArrived(pa_context *context, pa_subscription_event_type_t type,
                                             std::uint32_t index, void *userdata)
{
    auto *self = static_cast<PulseAudioOthersRecording *>(userdata);
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const bool removed = (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE;
    if (facility == PA_SUBSCRIPTION_EVENT_SINK) {
        if (removed)
            self->m_monitors.erase(index);
        else
            self->track(pa_context_get_sink_info_by_index(context, index, sinkArrived, self));
    } else if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT) {
        if (removed) {
            if (Input *input = self->following(index))
                self->end(*input);
        } else {
            self->track(pa_context_get_sink_input_info(context, index, inputArrived, self));
        }
    }
}

void PulseAudioOthersRecording::sinkArrived(pa_context *, const pa_sink_info *info, int end, void *userdata)
{
    auto *self = static_cast<PulseAudioOthersRecording *>(userdata);
    if (end || !info) {
        PulseAudioContext::signal(self->m_context->mainloop());
        return;
    }
    self->m_monitors[info->index] = info->monitor_source;
}

void PulseAudioOthersRecording::inputArrived(pa_context *, const pa_sink_input_info *info, int end, void *userdata)
{
    auto *self = static_cast<PulseAudioOthersRecording *>(userdata);
    if (end || !info) {
        PulseAudioContext::signal(self->m_context->mainloop());
        return;
    }
    self->follow(*info);
}

void PulseAudioOthersRecording::streamChanged(pa_stream *stream, void *userdata)
{
    // The stream goes when its input ends or moves; the mix lets it go.
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        static_cast<Input *>(userdata)->ended = true;
}

void PulseAudioOthersRecording::readable(pa_stream *stream, std::size_t, void *userdata)
{
    auto *input = static_cast<Input *>(userdata);
    while (pa_stream_readable_size(stream) > 0) {
        const void *data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            return;
        const std::size_t frames = bytes / sizeof(float);
        const std::size_t at = input->pending.size();
        // A hole in the stream is silence.
        input->pending.resize(at + frames, 0.0f);
        if (data)
            std::memcpy(input->pending.data() + at, data, frames * sizeof(float));
        pa_stream_drop(stream);
    }
    const std::size_t most = framesIn(mostBehind, input->owner->m_sampleRate);
    if (input->pending.size() > most) {
        const std::size_t kept = framesIn(lead, input->owner->m_sampleRate);
        input->pending.erase(input->pending.begin(), input->pending.end() - std::ptrdiff_t(kept));
    }
}

void PulseAudioOthersRecording::timerFired(pa_mainloop_api *, pa_time_event *, const timeval *, void *userdata)
{
    static_cast<PulseAudioOthersRecording *>(userdata)->mix();
}

} // namespace Tessaline::Platform
