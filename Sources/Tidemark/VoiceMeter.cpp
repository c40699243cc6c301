#include "Tidemark/VoiceMeter.h"

#include "Drawing/Rounding.h"
#include "Tessaline/Core/SerialQueue.h"

#include <QCoroFuture>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Tidemark {

// ---- SampleRing ----

SampleRing::SampleRing(std::size_t capacity) : m_buffer(std::max<std::size_t>(capacity, 1), 0.0f) {}

void SampleRing::write(const float *samples, std::size_t count)
{
    const std::lock_guard lock(m_lock);
    const std::size_t capacity = m_buffer.size();
    const std::size_t n = std::min(capacity, count);
    const float *from = samples + (count - n);
    std::size_t left = n;
    while (left > 0) {
        const std::size_t run = std::min(capacity - m_writeIndex, left);
        std::memcpy(m_buffer.data() + m_writeIndex, from, run * sizeof(float));
        m_writeIndex = (m_writeIndex + run) % capacity;
        from += run;
        left -= run;
    }
    m_filled = std::min(m_filled + n, capacity);
    m_total += std::int64_t(count);
}

std::vector<float> SampleRing::copyEndingAt(std::size_t end, std::size_t count) const
{
    const std::size_t capacity = m_buffer.size();
    const std::size_t start = (end + capacity - count % capacity) % capacity;
    std::vector<float> result(count);
    const std::size_t first = std::min(capacity - start, count);
    std::memcpy(result.data(), m_buffer.data() + start, first * sizeof(float));
    std::memcpy(result.data() + first, m_buffer.data(), (count - first) * sizeof(float));
    return result;
}

SampleRing::Window SampleRing::latest(std::size_t count) const
{
    const std::lock_guard lock(m_lock);
    const std::size_t n = std::min(m_filled, count);
    if (n == 0)
        return {{}, m_rate};
    return {copyEndingAt(m_writeIndex, n), m_rate};
}

std::optional<std::vector<float>> SampleRing::latest(std::size_t count, std::int64_t endingAt) const
{
    const std::lock_guard lock(m_lock);
    if (count < 1)
        return std::nullopt;
    const std::int64_t lag = m_total - endingAt;
    if (lag < 0 || std::uint64_t(lag) > m_filled || m_filled - std::size_t(lag) < count)
        return std::nullopt;
    const std::size_t capacity = m_buffer.size();
    const std::size_t end = (m_writeIndex + capacity - std::size_t(lag) % capacity) % capacity;
    return copyEndingAt(end, count);
}

SampleRing::Window SampleRing::latest(double seconds) const
{
    const double rate = this->rate();
    if (!(rate > 0))
        return {{}, 0};
    const std::int64_t n = std::max<std::int64_t>(Tessaline::saturatingInt64(seconds * rate), 0);
    return latest(std::size_t(std::min<std::int64_t>(n, std::int64_t(capacity()))));
}

void SampleRing::reset()
{
    const std::lock_guard lock(m_lock);
    m_writeIndex = 0;
    m_filled = 0;
    m_total = 0;
}

double SampleRing::rate() const
{
    const std::lock_guard lock(m_lock);
    return m_rate;
}

void SampleRing::setRate(double rate)
{
    const std::lock_guard lock(m_lock);
    m_rate = rate;
}

std::int64_t SampleRing::total() const
{
    const std::lock_guard lock(m_lock);
    return m_total;
}

std::size_t SampleRing::filled() const
{
    const std::lock_guard lock(m_lock);
    return m_filled;
}

// ---- BufferHandlers ----

QUuid BufferHandlers::add(Handler handler)
{
    const QUuid id = QUuid::createUuid();
    const std::lock_guard lock(m_lock);
    m_handlers.emplace(id, std::move(handler));
    return id;
}

void BufferHandlers::remove(const QUuid &id)
{
    const std::lock_guard lock(m_lock);
    m_handlers.erase(id);
}

void BufferHandlers::dispatch(const MeterBuffer &buffer) const
{
    std::vector<Handler> handlers;
    {
        const std::lock_guard lock(m_lock);
        handlers.reserve(m_handlers.size());
        for (const auto &[id, handler] : m_handlers)
            handlers.push_back(handler);
    }
    for (const Handler &handler : handlers)
        handler(buffer);
}

// ---- VoiceMeter ----

namespace {

Tessaline::SerialQueue &meterQueue()
{
    static Tessaline::SerialQueue queue(QStringLiteral("voice-meter"));
    return queue;
}

// What the sound system's thread runs for every read: the samples go into
// the rings (left, then right; a mono input fills both alike), and whole
// blocks of 1024 frames go to the handlers. It holds the rings, and the
// handlers only weakly.
struct Receiver
{
    std::shared_ptr<SampleRing> left;
    std::shared_ptr<SampleRing> right;
    std::weak_ptr<BufferHandlers> handlers;
    int channels = 1;
    double sampleRate = 0;
    std::vector<float> leftScratch;
    std::vector<float> rightScratch;
    std::vector<float> tap;
    std::size_t tapFilled = 0;

    void receive(std::span<const float> interleaved)
    {
        const std::size_t frames = interleaved.size() / std::size_t(channels);
        if (channels == 1) {
            left->write(interleaved.data(), frames);
            right->write(interleaved.data(), frames);
        } else {
            if (leftScratch.size() < frames) {
                leftScratch.resize(frames);
                rightScratch.resize(frames);
            }
            for (std::size_t f = 0; f < frames; ++f) {
                leftScratch[f] = interleaved[f * std::size_t(channels)];
                rightScratch[f] = interleaved[f * std::size_t(channels) + 1];
            }
            left->write(leftScratch.data(), frames);
            right->write(rightScratch.data(), frames);
        }
        const std::shared_ptr<BufferHandlers> listeners = handlers.lock();
        if (!listeners)
            return;
        const std::size_t wanted = VoiceMeter::tapFrames * std::size_t(channels);
        std::size_t offset = 0;
        const std::size_t values = frames * std::size_t(channels);
        while (offset < values) {
            const std::size_t take = std::min(wanted - tapFilled, values - offset);
            std::memcpy(tap.data() + tapFilled, interleaved.data() + offset, take * sizeof(float));
            tapFilled += take;
            offset += take;
            if (tapFilled == wanted) {
                listeners->dispatch(MeterBuffer{std::span<const float>(tap.data(), wanted), channels, sampleRate});
                tapFilled = 0;
            }
        }
    }
};

struct Opening
{
    std::unique_ptr<Tessaline::Platform::AudioInputStream> stream;
    std::optional<VoiceMeter::StartError> error;
    int channels = 0;
};

} // namespace

VoiceMeter::VoiceMeter(std::shared_ptr<Tessaline::Platform::AudioCapture> capture, Tessaline::Platform::PrivacyAccess &privacy,
                       QObject *parent)
    : QObject(parent), m_capture(std::move(capture)), m_privacy(privacy),
      m_left(std::make_shared<SampleRing>(ringCapacity)), m_right(std::make_shared<SampleRing>(ringCapacity)),
      m_handlers(std::make_shared<BufferHandlers>())
{
}

VoiceMeter::~VoiceMeter()
{
    m_stream.reset();
}

void VoiceMeter::setRunning(bool running)
{
    if (m_running == running)
        return;
    m_running = running;
    Q_EMIT isRunningChanged();
}

void VoiceMeter::setStereo(bool stereo)
{
    if (m_stereo == stereo)
        return;
    m_stereo = stereo;
    Q_EMIT isStereoChanged();
}

void VoiceMeter::setStereoInput(const QString &text)
{
    if (m_stereoInput == text)
        return;
    m_stereoInput = text;
    Q_EMIT stereoInputChanged();
}

QCoro::Task<std::expected<void, VoiceMeter::StartError>> VoiceMeter::start(bool stereo)
{
    Q_UNUSED(stereo);
    if (m_running || m_starting)
        co_return {};
    m_starting = true;
    const std::uint64_t generation = ++m_generation;
    QPointer<VoiceMeter> self(this);

    const bool granted = co_await m_privacy.request(Tessaline::Platform::PrivacyAccess::Kind::microphone);
    if (!self || generation != m_generation)
        co_return {};
    if (!granted) {
        m_starting = false;
        co_return std::unexpected(StartError(MeterError::permissionDenied));
    }

    auto receiver = std::make_shared<Receiver>();
    receiver->left = m_left;
    receiver->right = m_right;
    receiver->handlers = m_handlers;
    auto job = meterQueue().run([capture = m_capture, receiver]() -> std::shared_ptr<Opening> {
        auto opening = std::make_shared<Opening>();
        const auto route = capture->inputRoute();
        if (!route) {
            opening->error = StartError(route.error());
            return opening;
        }
        const Tessaline::Platform::AudioInputSource *source = route->defaultSource.isEmpty() ? nullptr
                                                                                   : route->find(route->defaultSource);
        if (!source || source->sampleRate <= 0 || source->channels <= 0) {
            opening->error = StartError(MeterError::noInput);
            return opening;
        }
        const int channels = std::min(source->channels, 2);
        receiver->channels = channels;
        receiver->sampleRate = source->sampleRate;
        receiver->tap.assign(VoiceMeter::tapFrames * std::size_t(channels), 0.0f);
        for (SampleRing *ring : {receiver->left.get(), receiver->right.get()}) {
            ring->reset();
            ring->setRate(source->sampleRate);
        }
        auto stream = capture->recordChannels(source->name, source->sampleRate, channels,
                                              [receiver](std::span<const float> samples, int,
                                                         Tessaline::Platform::AudioReadTime) { receiver->receive(samples); });
        if (!stream) {
            opening->error = stream.error().accessDenied ? StartError(MeterError::permissionDenied)
                                                         : StartError(stream.error());
            receiver->left->reset();
            receiver->right->reset();
            return opening;
        }
        opening->stream = std::move(*stream);
        opening->channels = channels;
        return opening;
    });
    const std::shared_ptr<Opening> opening = co_await job;
    if (!self || generation != m_generation) {
        // Gone or stopped meanwhile: the recording ends here (the future
        // keeps its result alive a while longer, the stream must not).
        opening->stream.reset();
        co_return {};
    }
    m_starting = false;
    if (opening->error)
        co_return std::unexpected(*opening->error);

    m_stream = std::move(opening->stream);
    m_stereoFlag = opening->channels > 1;
    m_channelSign = 1;
    setStereo(m_stereoFlag);
    setStereoInput({});
    setRunning(true);
    co_return {};
}

void VoiceMeter::stop()
{
    if (m_starting) {
        // A start that waits ends without metering.
        m_starting = false;
        ++m_generation;
    }
    if (!m_running)
        return;
    m_stream.reset();
    m_left->reset();
    m_right->reset();
    m_stereoFlag = false;
    setRunning(false);
    setStereo(false);
    setStereoInput({});
}

QUuid VoiceMeter::addBufferHandler(BufferHandlers::Handler handler)
{
    return m_handlers->add(std::move(handler));
}

void VoiceMeter::removeBufferHandler(const QUuid &id)
{
    m_handlers->remove(id);
}

std::optional<MeterReading> VoiceMeter::read()
{
    const std::size_t n = m_analyser.fftSize();
    const SampleRing::Window window = m_left->latest(n);
    if (window.samples.size() < n || !(window.sampleRate > 0))
        return std::nullopt;
    return m_analyser.analyse(window.samples, window.sampleRate);
}

double VoiceMeter::update()
{
    const std::optional<MeterReading> reading = read();
    return reading ? reading->rms : 0;
}

double VoiceMeter::currentRMS() const
{
    const SampleRing::Window window = m_left->latest(std::size_t(1024));
    if (window.samples.empty())
        return 0;
    double squares = 0;
    for (const float s : window.samples)
        squares += double(s) * double(s);
    return std::sqrt(squares / double(window.samples.size()));
}

SampleRing::Window VoiceMeter::recentSamples(double seconds) const
{
    return m_left->latest(seconds);
}

VoiceMeter::StereoWindow VoiceMeter::recentStereo(double seconds) const
{
    const double rate = m_left->rate();
    const std::int64_t end = std::min(m_left->total(), m_right->total());
    const std::int64_t n = Tessaline::saturatingInt64(seconds * rate);
    if (n < 1)
        return {{}, {}, rate};
    const auto count = std::size_t(std::min<std::int64_t>(n, std::int64_t(ringCapacity)));
    auto left = m_left->latest(count, end);
    auto right = m_right->latest(count, end);
    if (!left || !right)
        return {{}, {}, rate};
    return {std::move(*left), std::move(*right), rate};
}

std::optional<StereoFrame> VoiceMeter::stereoFrame()
{
    const double rate = m_left->rate();
    if (!m_stereoFlag || !(rate > 0))
        return std::nullopt;
    const std::int64_t end = std::min(m_left->total(), m_right->total());
    const std::size_t n = m_analyser.fftSize();
    const auto left = m_left->latest(n, end);
    const auto right = m_right->latest(n, end);
    if (!left || !right)
        return std::nullopt;
    StereoFrame frame = m_analyser.stereoFrame(*left, *right, rate);
    if (m_channelSign < 0)
        frame.mirror();
    return frame;
}

} // namespace Tidemark
