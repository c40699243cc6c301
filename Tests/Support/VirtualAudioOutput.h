#pragma once

#include "Platform/AudioOutput.h"
#include "Tessaline/Core/Clock.h"

#include <QList>

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace Tessaline::Platform {
class PlaybackSchedule;
} // namespace Tessaline::Platform

namespace Tessaline::Testing {

// An output device whose time the test moves: every open stream plays its
// samples at its rate as the test advances time, and what played is kept.
// A stream that has played everything waits, as a real one does, and goes
// on with the next write. The played callbacks and the taps run inside
// advance(), on the test's thread. Any thread may open and write.
class VirtualAudioOutput final : public Platform::AudioOutput
{
public:
    // What one stream was asked to do and what it played.
    struct Record
    {
        Platform::PlaybackFormat format;
        // Every sample written, in order (also those a flush dropped).
        std::vector<float> written;
        // What was heard: the samples the play head passed, in order.
        std::vector<float> played;
        int writes = 0;
        int flushes = 0;
        bool open = true;
    };

    VirtualAudioOutput();
    ~VirtualAudioOutput() override;

    [[nodiscard]] std::expected<std::unique_ptr<Platform::AudioPlaybackStream>, Platform::AudioOutputError>
    open(const Platform::PlaybackFormat &format) override;

    // The next opens fail with these errors, in order.
    void failOpens(const QList<Platform::AudioOutputError> &errors);
    // Every open stream plays `duration` further.
    void advance(Duration duration);
    // Plays until every open stream has played all it was given, at most
    // `limit` of time, in steps of `step`.
    void drain(Duration step = std::chrono::milliseconds(10), Duration limit = std::chrono::seconds(60));

    // Every stream opened so far, oldest first (copies of their records).
    [[nodiscard]] QList<Record> streams() const;
    [[nodiscard]] Record last() const;
    [[nodiscard]] int opens() const;
    [[nodiscard]] int openStreams() const;

    struct Playing;

private:
    mutable std::recursive_mutex m_lock;
    std::deque<QList<Platform::AudioOutputError>::value_type> m_failures;
    std::vector<std::shared_ptr<Playing>> m_streams;
};

} // namespace Tessaline::Testing
