#include "Platform/Linux/PulseAudioCapture.h"

#include "Platform/Linux/PulseAudioOthersRecording.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace Tessaline::Platform {

namespace {

// How much the server gathers before a read: small, so that a read's time
// stamp is close to when its audio was heard.
constexpr double readInterval = 0.02;

QString property(const pa_proplist *properties, const char *key)
{
    const char *value = properties ? pa_proplist_gets(properties, key) : nullptr;
    return value ? QString::fromUtf8(value) : QString();
}

struct RouteQuery
{
    pa_threaded_mainloop *mainloop;
    AudioInputRoute route;
};

void serverInfoArrived(pa_context *, const pa_server_info *info, void *userdata)
{
    auto *query = static_cast<RouteQuery *>(userdata);
    if (info && info->default_source_name)
        query->route.defaultSource = QString::fromUtf8(info->default_source_name);
    PulseAudioContext::signal(query->mainloop);
}

void sourceInfoArrived(pa_context *, const pa_source_info *info, int end, void *userdata)
{
    auto *query = static_cast<RouteQuery *>(userdata);
    if (end || !info) {
        PulseAudioContext::signal(query->mainloop);
        return;
    }
    AudioInputSource source;
    source.name = QString::fromUtf8(info->name);
    source.description = QString::fromUtf8(info->description ? info->description : "");
    source.bus = property(info->proplist, PA_PROP_DEVICE_BUS);
    source.formFactor = property(info->proplist, PA_PROP_DEVICE_FORM_FACTOR);
    source.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
    if (info->active_port) {
        switch (info->active_port->available) {
        case PA_PORT_AVAILABLE_YES: source.activePort = AudioInputSource::PortAvailability::available; break;
        case PA_PORT_AVAILABLE_NO: source.activePort = AudioInputSource::PortAvailability::unavailable; break;
        default: break;
        }
    }
    source.sampleRate = int(info->sample_spec.rate);
    source.channels = info->sample_spec.channels;
    query->route.sources << source;
}

// One record stream. Its reads run on the main loop's thread with the lock
// held; everything else takes the lock.
class PulseInputStream final : public AudioInputStream
{
public:
    PulseInputStream(std::shared_ptr<PulseAudioContext> context, int channels, AudioCapture::FrameHandler onRead)
        : m_context(std::move(context)), m_channels(channels), m_onRead(std::move(onRead))
    {
    }

    ~PulseInputStream() override
    {
        const PulseAudioContext::Lock lock(*m_context);
        release();
    }

    // With the lock held.
    std::expected<void, AudioCaptureError> open(const QString &source, int sampleRate)
    {
        const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, std::uint32_t(sampleRate), std::uint8_t(m_channels)};
        pa_channel_map map;
        if (m_channels == 2)
            pa_channel_map_init_stereo(&map);
        else
            pa_channel_map_init_mono(&map);
        m_stream = pa_stream_new(m_context->context(), "Microphone", &format, &map);
        if (!m_stream)
            return std::unexpected(AudioCaptureError{AudioCaptureError::Kind::noStream, m_context->lastError()});
        pa_stream_set_state_callback(m_stream, stateChanged, this);
        pa_stream_set_read_callback(m_stream, readable, this);

        pa_buffer_attr attributes;
        attributes.maxlength = std::uint32_t(-1);
        attributes.tlength = std::uint32_t(-1);
        attributes.prebuf = std::uint32_t(-1);
        attributes.minreq = std::uint32_t(-1);
        attributes.fragsize = std::uint32_t(pa_usec_to_bytes(pa_usec_t(readInterval * PA_USEC_PER_SEC), &format));
        const QByteArray device = source.toUtf8();
        if (pa_stream_connect_record(m_stream, device.constData(), &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
            const int error = m_context->lastError();
            release();
            return std::unexpected(AudioCaptureError{AudioCaptureError::Kind::connectFailed, error, error == PA_ERR_ACCESS});
        }
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(m_stream);
            if (state == PA_STREAM_READY)
                return {};
            if (!PA_STREAM_IS_GOOD(state)) {
                const int error = m_context->lastError();
                release();
                return std::unexpected(AudioCaptureError{AudioCaptureError::Kind::startFailed, error, error == PA_ERR_ACCESS});
            }
            pa_threaded_mainloop_wait(m_context->mainloop());
        }
    }

private:
    void release() { PulseAudioContext::endStream(m_stream); }

    static void stateChanged(pa_stream *, void *userdata)
    {
        PulseAudioContext::signal(static_cast<PulseInputStream *>(userdata)->m_context->mainloop());
    }

    static void readable(pa_stream *stream, std::size_t, void *userdata)
    {
        static_cast<PulseInputStream *>(userdata)->read(stream);
    }

    void read(pa_stream *stream)
    {
        while (pa_stream_readable_size(stream) > 0) {
            const void *data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
                return;
            const std::size_t values = bytes / sizeof(float);
            const std::size_t frames = values / std::size_t(m_channels);
            if (data) {
                const AudioReadTime time{std::chrono::duration_cast<Duration>(
                                             std::chrono::steady_clock::now().time_since_epoch()),
                                         m_position};
                // The server's blocks are aligned for their samples as a
                // rule; a block that is not goes through a copy.
                const std::size_t whole = frames * std::size_t(m_channels);
                if (reinterpret_cast<std::uintptr_t>(data) % alignof(float) == 0) {
                    m_onRead(std::span(static_cast<const float *>(data), whole), m_channels, time);
                } else {
                    m_scratch.resize(whole);
                    std::memcpy(m_scratch.data(), data, whole * sizeof(float));
                    m_onRead(std::span<const float>(m_scratch), m_channels, time);
                }
            }
            // A hole in the stream (no data) still moves the position on.
            m_position += std::int64_t(frames);
            pa_stream_drop(stream);
        }
    }

    std::shared_ptr<PulseAudioContext> m_context;
    int m_channels = 1;
    AudioCapture::FrameHandler m_onRead;
    pa_stream *m_stream = nullptr;
    std::int64_t m_position = 0;
    std::vector<float> m_scratch;
};

} // namespace

PulseAudioCapture::PulseAudioCapture(std::shared_ptr<PulseAudioContext> context) : m_context(std::move(context)) {}

std::expected<AudioInputRoute, AudioCaptureError> PulseAudioCapture::inputRoute()
{
    if (const auto connected = m_context->connect(); !connected)
        return std::unexpected(AudioCaptureError{AudioCaptureError::Kind::noServer, connected.error()});
    const PulseAudioContext::Lock lock(*m_context);
    RouteQuery query{m_context->mainloop(), {}};
    m_context->finish(pa_context_get_server_info(m_context->context(), serverInfoArrived, &query));
    m_context->finish(pa_context_get_source_info_list(m_context->context(), sourceInfoArrived, &query));
    return query.route;
}

std::expected<std::unique_ptr<AudioInputStream>, AudioCaptureError>
PulseAudioCapture::record(const QString &source, int sampleRate, ReadHandler onRead)
{
    return recordChannels(source, sampleRate, 1,
                          [onRead = std::move(onRead)](std::span<const float> samples, int, AudioReadTime time) {
                              onRead(samples, time);
                          });
}

std::expected<std::unique_ptr<AudioInputStream>, AudioCaptureError>
PulseAudioCapture::recordChannels(const QString &source, int sampleRate, int channels, FrameHandler onRead)
{
    if (channels != 1 && channels != 2)
        return std::unexpected(AudioCaptureError{AudioCaptureError::Kind::noStream, PA_ERR_INVALID});
    if (const auto connected = m_context->connect(); !connected)
        return std::unexpected(AudioCaptureError{AudioCaptureError::Kind::noServer, connected.error()});
    auto stream = std::make_unique<PulseInputStream>(m_context, channels, std::move(onRead));
    const PulseAudioContext::Lock lock(*m_context);
    if (auto opened = stream->open(source, sampleRate); !opened)
        return std::unexpected(opened.error());
    return stream;
}

std::expected<std::unique_ptr<AudioInputStream>, AudioCaptureError>
PulseAudioCapture::recordOthers(int sampleRate, ReadHandler onRead)
{
    auto connection = std::make_shared<PulseAudioContext>(m_context->applicationName());
    if (const auto connected = connection->connect(); !connected)
        return std::unexpected(AudioCaptureError{AudioCaptureError::Kind::noServer, connected.error()});
    auto recording = std::make_unique<PulseAudioOthersRecording>(connection, sampleRate, std::move(onRead));
    const PulseAudioContext::Lock lock(*connection);
    if (auto opened = recording->open(); !opened)
        return std::unexpected(opened.error());
    return recording;
}

} // namespace Tessaline::Platform
