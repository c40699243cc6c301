#include "Platform/Linux/PulseAudioOutput.h"

#include "Platform/PlaybackSchedule.h"
#include "Tessaline/Core/Logging.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop-api.h>
#include <pulse/operation.h>
#include <pulse/proplist.h>
#include <pulse/introspect.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>
#include <pulse/volume.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <vector>

namespace Tessaline::Platform {

TESSALINE_LOGGING_CATEGORY(lcPulseAudioOutput, "PulseAudio")

namespace {

// One playback stream. Its callbacks (state, room to write, timing, the
// position timer) run on the main loop's thread with the lock held;
// everything else takes the lock.
class PulsePlaybackStream final : public AudioPlaybackStream
{
public:
    PulsePlaybackStream(std::shared_ptr<PulseAudioContext> context, const PlaybackFormat &format)
        : m_context(std::move(context)), m_spec{PA_SAMPLE_FLOAT32NE, std::uint32_t(format.sampleRate), 1},
          m_schedule(format.tap, format.tapFrames)
    {
        m_rampFrom = m_rampTo = format.volume;
    }

    ~PulsePlaybackStream() override
    {
        const PulseAudioContext::Lock lock(*m_context);
        release();
    }

    // With the lock held.
    std::expected<void, AudioOutputError> open(const PlaybackFormat &format)
    {
        pa_channel_map map;
        pa_channel_map_init_mono(&map);
        pa_proplist *properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
        const QByteArray name = (format.name.isEmpty() ? QStringLiteral("Tessaline") : format.name).toUtf8();
        m_stream = pa_stream_new_with_proplist(m_context->context(), name.constData(), &m_spec, &map, properties);
        pa_proplist_free(properties);
        if (!m_stream)
            return std::unexpected(AudioOutputError{AudioOutputError::Kind::noStream, m_context->lastError()});
        pa_stream_set_state_callback(m_stream, stateChanged, this);
        pa_stream_set_write_callback(m_stream, writable, this);

        // A small buffer on the server, so that the sink's latency (and
        // with it the gap between a sample leaving us and being heard) stays
        // short; prebuffering of a single frame, so that the read position
        // never runs past what was written when the stream runs dry, and
        // playing resumes with the next write.
        pa_buffer_attr attributes;
        attributes.maxlength = std::uint32_t(-1);
        attributes.tlength = std::uint32_t(pa_usec_to_bytes(pa_usec_t(targetLatency().count()), &m_spec));
        attributes.prebuf = std::uint32_t(pa_frame_size(&m_spec));
        attributes.minreq = std::uint32_t(-1);
        attributes.fragsize = std::uint32_t(-1);
        pa_cvolume volume;
        pa_cvolume_set(&volume, 1, pa_sw_volume_from_linear(format.volume));
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_UNMUTED);
        if (pa_stream_connect_playback(m_stream, nullptr, &attributes, flags, &volume, nullptr) < 0) {
            const int error = m_context->lastError();
            release();
            return std::unexpected(AudioOutputError{AudioOutputError::Kind::connectFailed, error});
        }
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(m_stream);
            if (state == PA_STREAM_READY)
                return {};
            if (!PA_STREAM_IS_GOOD(state)) {
                const int error = m_context->lastError();
                release();
                return std::unexpected(AudioOutputError{AudioOutputError::Kind::startFailed, error});
            }
            pa_threaded_mainloop_wait(m_context->mainloop());
        }
    }

    void write(std::span<const float> samples, Played onPlayed) override
    {
        if (samples.empty())
            return;
        const PulseAudioContext::Lock lock(*m_context);
        if (!m_stream)
            return;
        m_schedule.append(samples, std::move(onPlayed));
        m_backlog.insert(m_backlog.end(), samples.begin(), samples.end());
        m_written.store(m_schedule.written());
        sendBacklog();
        armTimer();
    }

    void flush() override
    {
        const PulseAudioContext::Lock lock(*m_context);
        if (!m_stream)
            return;
        m_backlog.clear();
        m_backlogSent = 0;
        if (pa_operation *operation = pa_stream_flush(m_stream, nullptr, nullptr))
            pa_operation_unref(operation);
        // The server moves its write position back to its read position;
        // where that is, the next timing answer tells.
        m_schedule.flush(std::nullopt);
        m_written.store(m_schedule.written());
        requestTiming();
        armTimer();
    }

    void setVolume(double volume, std::chrono::nanoseconds ramp) override
    {
        const PulseAudioContext::Lock lock(*m_context);
        if (!m_stream)
            return;
        m_rampFrom = currentRampVolume(pa_rtclock_now());
        m_rampTo = std::clamp(volume, 0.0, 1.0);
        m_rampStart = pa_rtclock_now();
        m_rampLength = pa_usec_t(std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::microseconds>(ramp).count()));
        stepVolume();
    }

    [[nodiscard]] std::int64_t writtenFrames() const override { return m_written.load(); }
    [[nodiscard]] std::int64_t playedFrames() const override { return m_played.load(); }

private:
    // Every step of a volume ramp.
    static constexpr pa_usec_t rampStep = 20 * PA_USEC_PER_MSEC;

    [[nodiscard]] double currentRampVolume(pa_usec_t now) const
    {
        if (m_rampLength == 0 || now >= m_rampStart + m_rampLength)
            return m_rampTo;
        const double share = double(now - m_rampStart) / double(m_rampLength);
        return m_rampFrom + (m_rampTo - m_rampFrom) * share;
    }

    // With the lock held: the volume for now, and the next step while the
    // ramp lasts.
    void stepVolume()
    {
        if (!m_stream || pa_stream_get_state(m_stream) != PA_STREAM_READY)
            return;
        const pa_usec_t now = pa_rtclock_now();
        pa_cvolume volume;
        pa_cvolume_set(&volume, 1, pa_sw_volume_from_linear(currentRampVolume(now)));
        if (pa_operation *operation = pa_context_set_sink_input_volume(
                pa_stream_get_context(m_stream), pa_stream_get_index(m_stream), &volume, nullptr, nullptr))
            pa_operation_unref(operation);
        if (now >= m_rampStart + m_rampLength)
            return;
        const pa_usec_t when = now + rampStep;
        if (m_rampTimer)
            pa_context_rttime_restart(pa_stream_get_context(m_stream), m_rampTimer, when);
        else
            m_rampTimer = pa_context_rttime_new(pa_stream_get_context(m_stream), when, rampFired, this);
    }

    static void rampFired(pa_mainloop_api *, pa_time_event *, const timeval *, void *userdata)
    {
        static_cast<PulsePlaybackStream *>(userdata)->stepVolume();
    }

    [[nodiscard]] static std::chrono::microseconds targetLatency() { return PulseAudioOutput::targetLatency; }

    void release()
    {
        if (m_timer) {
            pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_context->mainloop());
            api->time_free(m_timer);
            m_timer = nullptr;
        }
        if (m_rampTimer) {
            pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_context->mainloop());
            api->time_free(m_rampTimer);
            m_rampTimer = nullptr;
        }
        // A timing answer still on its way would otherwise reach this
        // object after it is gone: the operation keeps the stream alive,
        // not us.
        for (pa_operation *operation : m_timingOperations) {
            if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
                pa_operation_cancel(operation);
            pa_operation_unref(operation);
        }
        m_timingOperations.clear();
        PulseAudioContext::endStream(m_stream);
    }

    // Hands the server as much of the backlog as it has room for.
    void sendBacklog()
    {
        if (!m_stream || pa_stream_get_state(m_stream) != PA_STREAM_READY)
            return;
        while (m_backlogSent < m_backlog.size()) {
            const std::size_t room = pa_stream_writable_size(m_stream);
            if (room == std::size_t(-1) || room < sizeof(float))
                break;
            const std::size_t frames = std::min(room / sizeof(float), m_backlog.size() - m_backlogSent);
            if (pa_stream_write(m_stream, m_backlog.data() + m_backlogSent, frames * sizeof(float), nullptr, 0,
                                PA_SEEK_RELATIVE)
                < 0)
                break;
            m_backlogSent += frames;
        }
        if (m_backlogSent == m_backlog.size()) {
            m_backlog.clear();
            m_backlogSent = 0;
        } else if (m_backlogSent > m_backlog.size() / 2) {
            m_backlog.erase(m_backlog.begin(), m_backlog.begin() + std::ptrdiff_t(m_backlogSent));
            m_backlogSent = 0;
        }
    }

    [[nodiscard]] std::int64_t backlogFrames() const { return std::int64_t(m_backlog.size() - m_backlogSent); }

    void armTimer()
    {
        if (m_timerArmed || !m_stream)
            return;
        const pa_usec_t when = pa_rtclock_now() + pa_usec_t(PulseAudioOutput::positionInterval.count());
        if (m_timer)
            pa_context_rttime_restart(pa_stream_get_context(m_stream), m_timer, when);
        else
            m_timer = pa_context_rttime_new(pa_stream_get_context(m_stream), when, timerFired, this);
        m_timerArmed = m_timer != nullptr;
    }

    void requestTiming()
    {
        if (!m_stream || pa_stream_get_state(m_stream) != PA_STREAM_READY)
            return;
        if (pa_operation *operation = pa_stream_update_timing_info(m_stream, timingArrived, this))
            m_timingOperations.push_back(operation);
    }

    // Where the play head is, from the server's timing: the read position
    // less what the sink still holds of this stream. While the stream has
    // run dry the sink's latency is partly silence handed on since then;
    // while it plays after running dry, only what it got since counts.
    void timingArrived()
    {
        // The server answers in the order asked: this answer is the oldest
        // request still running (those before it that ended unanswered, with
        // a failed stream, are dropped first).
        while (!m_timingOperations.empty()
               && pa_operation_get_state(m_timingOperations.front()) != PA_OPERATION_RUNNING) {
            pa_operation_unref(m_timingOperations.front());
            m_timingOperations.pop_front();
        }
        if (!m_timingOperations.empty()) {
            pa_operation_unref(m_timingOperations.front());
            m_timingOperations.pop_front();
        }
        const pa_timing_info *timing = m_stream ? pa_stream_get_timing_info(m_stream) : nullptr;
        if (!timing)
            return;
        const auto frameBytes = std::int64_t(pa_frame_size(&m_spec));
        if (m_schedule.awaitsRebase() && !timing->write_index_corrupt)
            m_schedule.rebase(timing->write_index / frameBytes + backlogFrames());
        if (!timing->read_index_corrupt && !m_schedule.awaitsRebase()) {
            const auto inSink = std::int64_t(pa_usec_to_bytes(timing->sink_usec, &m_spec));
            std::int64_t held = inSink;
            if (timing->since_underrun >= 0)
                held = timing->playing ? std::min(inSink, timing->since_underrun)
                                       : std::max<std::int64_t>(0, inSink - timing->since_underrun);
            const std::int64_t played = std::max<std::int64_t>(0, timing->read_index - held) / frameBytes;
            m_schedule.advance(played);
            m_played.store(m_schedule.played());
        }
    }

    void timerFired()
    {
        m_timerArmed = false;
        if (!m_stream)
            return;
        if (m_timingOperations.empty())
            requestTiming();
        if (m_schedule.hasUnplayed() || m_schedule.awaitsRebase() || backlogFrames() > 0)
            armTimer();
    }

    static void stateChanged(pa_stream *stream, void *userdata)
    {
        auto *self = static_cast<PulsePlaybackStream *>(userdata);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
            TESSALINE_LOG_ERROR(lcPulseAudioOutput, "a playback stream failed (%1)", self->m_context->lastError());
        PulseAudioContext::signal(self->m_context->mainloop());
    }

    static void writable(pa_stream *, std::size_t, void *userdata)
    {
        static_cast<PulsePlaybackStream *>(userdata)->sendBacklog();
    }

    static void timingArrived(pa_stream *, int, void *userdata)
    {
        static_cast<PulsePlaybackStream *>(userdata)->timingArrived();
    }

    static void timerFired(pa_mainloop_api *, pa_time_event *, const timeval *, void *userdata)
    {
        static_cast<PulsePlaybackStream *>(userdata)->timerFired();
    }

    std::shared_ptr<PulseAudioContext> m_context;
    pa_sample_spec m_spec;
    pa_stream *m_stream = nullptr;
    pa_time_event *m_timer = nullptr;
    bool m_timerArmed = false;
    // The volume ramp: from, to, since when and for how long.
    pa_time_event *m_rampTimer = nullptr;
    double m_rampFrom = 1.0;
    double m_rampTo = 1.0;
    pa_usec_t m_rampStart = 0;
    pa_usec_t m_rampLength = 0;
    // The timing requests the server has not answered yet, oldest first.
    std::deque<pa_operation *> m_timingOperations;
    PlaybackSchedule m_schedule;
    // Written by the owner and not yet handed to the server.
    std::vector<float> m_backlog;
    std::size_t m_backlogSent = 0;
    std::atomic<std::int64_t> m_written{0};
    std::atomic<std::int64_t> m_played{0};
};

} // namespace

PulseAudioOutput::PulseAudioOutput(std::shared_ptr<PulseAudioContext> context) : m_context(std::move(context)) {}

std::expected<std::unique_ptr<AudioPlaybackStream>, AudioOutputError> PulseAudioOutput::open(const PlaybackFormat &format)
{
    if (!format.isPlayable())
        return std::unexpected(AudioOutputError{AudioOutputError::Kind::unsupportedFormat, PA_ERR_INVALID});
    if (const auto connected = m_context->connect(); !connected)
        return std::unexpected(AudioOutputError{AudioOutputError::Kind::noServer, connected.error()});
    auto stream = std::make_unique<PulsePlaybackStream>(m_context, format);
    const PulseAudioContext::Lock lock(*m_context);
    if (auto opened = stream->open(format); !opened)
        return std::unexpected(opened.error());
    return stream;
}

} // namespace Tessaline::Platform
