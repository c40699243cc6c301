#include "VirtualAudioOutput.h"

#include "Platform/PlaybackSchedule.h"

#include <algorithm>

namespace Tessaline::Testing {

struct VirtualAudioOutput::Playing
{
    explicit Playing(const Platform::PlaybackFormat &format)
        : schedule(format.tap, format.tapFrames)
    {
        record.format = format;
    }

    Record record;
    Platform::PlaybackSchedule schedule;
    // Written and not yet played.
    std::deque<float> queued;
    // Where the play head is, and the part of a frame the last step left.
    std::int64_t head = 0;
    std::int64_t carry = 0;
};

namespace {

class VirtualStream final : public Platform::AudioPlaybackStream
{
public:
    VirtualStream(std::recursive_mutex &lock, std::shared_ptr<VirtualAudioOutput::Playing> playing)
        : m_lock(lock), m_playing(std::move(playing))
    {
    }

    ~VirtualStream() override
    {
        const std::lock_guard guard(m_lock);
        m_playing->record.open = false;
    }

    void write(std::span<const float> samples, Played onPlayed) override
    {
        const std::lock_guard guard(m_lock);
        ++m_playing->record.writes;
        m_playing->record.written.insert(m_playing->record.written.end(), samples.begin(), samples.end());
        m_playing->queued.insert(m_playing->queued.end(), samples.begin(), samples.end());
        m_playing->schedule.append(samples, std::move(onPlayed));
    }

    void flush() override
    {
        const std::lock_guard guard(m_lock);
        ++m_playing->record.flushes;
        m_playing->queued.clear();
        m_playing->schedule.flush(m_playing->head);
    }

    [[nodiscard]] std::int64_t writtenFrames() const override
    {
        const std::lock_guard guard(m_lock);
        return m_playing->schedule.written();
    }

    [[nodiscard]] std::int64_t playedFrames() const override
    {
        const std::lock_guard guard(m_lock);
        return m_playing->head;
    }

private:
    std::recursive_mutex &m_lock;
    std::shared_ptr<VirtualAudioOutput::Playing> m_playing;
};

} // namespace

VirtualAudioOutput::VirtualAudioOutput() = default;
VirtualAudioOutput::~VirtualAudioOutput() = default;

std::expected<std::unique_ptr<Platform::AudioPlaybackStream>, Platform::AudioOutputError>
VirtualAudioOutput::open(const Platform::PlaybackFormat &format)
{
    const std::lock_guard guard(m_lock);
    if (!format.isPlayable())
        return std::unexpected(Platform::AudioOutputError{Platform::AudioOutputError::Kind::unsupportedFormat, 0});
    if (!m_failures.empty()) {
        const Platform::AudioOutputError error = m_failures.front();
        m_failures.pop_front();
        return std::unexpected(error);
    }
    auto playing = std::make_shared<Playing>(format);
    m_streams.push_back(playing);
    return std::make_unique<VirtualStream>(m_lock, std::move(playing));
}

void VirtualAudioOutput::failOpens(const QList<Platform::AudioOutputError> &errors)
{
    const std::lock_guard guard(m_lock);
    m_failures.insert(m_failures.end(), errors.begin(), errors.end());
}

void VirtualAudioOutput::advance(Duration duration)
{
    const std::lock_guard guard(m_lock);
    for (const std::shared_ptr<Playing> &playing : m_streams) {
        if (!playing->record.open)
            continue;
        // Frames in nanoseconds × rate, keeping the remainder for the next step.
        const std::int64_t units = playing->carry + duration.count() * playing->record.format.sampleRate;
        const std::int64_t frames = units / 1'000'000'000;
        playing->carry = units % 1'000'000'000;
        const auto heard = std::size_t(std::min<std::int64_t>(frames, std::int64_t(playing->queued.size())));
        if (heard == 0)
            continue;
        playing->record.played.insert(playing->record.played.end(), playing->queued.begin(),
                                      playing->queued.begin() + std::ptrdiff_t(heard));
        playing->queued.erase(playing->queued.begin(), playing->queued.begin() + std::ptrdiff_t(heard));
        playing->head += std::int64_t(heard);
        playing->schedule.advance(playing->head);
    }
}

void VirtualAudioOutput::drain(Duration step, Duration limit)
{
    for (Duration waited{}; waited < limit; waited += step) {
        bool busy = false;
        {
            const std::lock_guard guard(m_lock);
            for (const std::shared_ptr<Playing> &playing : m_streams)
                busy = busy || (playing->record.open && !playing->queued.empty());
        }
        if (!busy)
            return;
        advance(step);
    }
}

QList<VirtualAudioOutput::Record> VirtualAudioOutput::streams() const
{
    const std::lock_guard guard(m_lock);
    QList<Record> records;
    for (const std::shared_ptr<Playing> &playing : m_streams)
        records << playing->record;
    return records;
}

VirtualAudioOutput::Record VirtualAudioOutput::last() const
{
    const std::lock_guard guard(m_lock);
    return m_streams.empty() ? Record{} : m_streams.back()->record;
}

int VirtualAudioOutput::opens() const
{
    const std::lock_guard guard(m_lock);
    return int(m_streams.size());
}

int VirtualAudioOutput::openStreams() const
{
    const std::lock_guard guard(m_lock);
    return int(std::count_if(m_streams.begin(), m_streams.end(),
                             [](const std::shared_ptr<Playing> &playing) { return playing->record.open; }));
}

} // namespace Tessaline::Testing
