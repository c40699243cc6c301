#include "Platform/PlaybackSchedule.h"

#include <algorithm>

namespace Tessaline::Platform {

PlaybackSchedule::PlaybackSchedule(std::function<void(std::span<const float>)> tap, int tapFrames)
    : m_tap(std::move(tap)), m_tapFrames(std::max(1, tapFrames))
{
    if (m_tap)
        m_block.reserve(std::size_t(m_tapFrames));
}

void PlaybackSchedule::append(std::span<const float> samples, AudioPlaybackStream::Played onPlayed)
{
    if (samples.empty())
        return;
    Write write;
    write.start = m_relative;
    write.end = m_relative + std::int64_t(samples.size());
    if (m_tap)
        write.samples.assign(samples.begin(), samples.end());
    write.onPlayed = std::move(onPlayed);
    m_relative = write.end;
    m_writes.push_back(std::move(write));
}

void PlaybackSchedule::advance(std::int64_t played)
{
    if (!m_origin) {
        // Where the writes since the flush lie is not known yet; the play
        // head still moves on.
        m_played = std::max(m_played, played);
        return;
    }
    const std::int64_t origin = *m_origin;
    played = std::clamp(played, m_played, std::max(m_played, origin + m_relative));
    m_played = played;
    if (m_tap)
        tapUpTo(played);
    std::vector<AudioPlaybackStream::Played> finished;
    while (!m_writes.empty() && origin + m_writes.front().end <= played) {
        if (m_writes.front().onPlayed)
            finished.push_back(std::move(m_writes.front().onPlayed));
        m_writes.pop_front();
    }
    for (const AudioPlaybackStream::Played &callback : finished)
        callback();
}

void PlaybackSchedule::tapUpTo(std::int64_t played)
{
    const std::int64_t origin = *m_origin;
    m_tapped = std::max(m_tapped, origin);
    for (const Write &write : m_writes) {
        if (m_tapped >= played)
            break;
        const std::int64_t start = origin + write.start;
        const std::int64_t end = std::min(origin + write.end, played);
        if (end <= m_tapped)
            continue;
        std::int64_t from = std::max(m_tapped, start);
        while (from < end) {
            const std::int64_t room = m_tapFrames - std::int64_t(m_block.size());
            const std::int64_t take = std::min(room, end - from);
            const auto first = write.samples.begin() + (from - start);
            m_block.insert(m_block.end(), first, first + take);
            from += take;
            if (std::int64_t(m_block.size()) == m_tapFrames) {
                m_tap(m_block);
                m_block.clear();
            }
        }
        m_tapped = end;
    }
    // Everything written has been played: the rest is the last block.
    if (played == origin + m_relative && !m_block.empty()) {
        m_tap(m_block);
        m_block.clear();
    }
}

void PlaybackSchedule::flush(std::optional<std::int64_t> resumeAt)
{
    m_writes.clear();
    m_block.clear();
    m_relative = 0;
    m_origin = resumeAt;
    if (resumeAt) {
        m_played = std::min(m_played, *resumeAt);
        m_tapped = *resumeAt;
    }
}

void PlaybackSchedule::rebase(std::int64_t writtenEnd)
{
    if (m_origin)
        return;
    m_origin = writtenEnd - m_relative;
    m_tapped = *m_origin;
}

} // namespace Tessaline::Platform
