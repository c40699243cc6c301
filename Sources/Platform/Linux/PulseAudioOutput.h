#pragma once

#include "Platform/AudioOutput.h"
#include "Platform/Linux/PulseAudioContext.h"

#include <chrono>
#include <memory>

namespace Tessaline::Platform {

// Playback over the sound server's context: one stream of mono 32-bit float
// per open(), at the rate and volume asked for, on the default sink, with a
// small server-side buffer (what does not fit waits on our side and follows
// as the server asks for more). Every `positionInterval` while anything is
// unplayed the stream's timing is read from the server, and the play head
// is the stream's read position less what the sink still holds of it: a
// write counts as played once that position has passed its end.
class PulseAudioOutput final : public AudioOutput
{
public:
    static constexpr std::chrono::microseconds positionInterval{10000};
    // How much the server keeps queued for the stream.
    static constexpr std::chrono::microseconds targetLatency{50000};

    explicit PulseAudioOutput(std::shared_ptr<PulseAudioContext> context);

    [[nodiscard]] std::expected<std::unique_ptr<AudioPlaybackStream>, AudioOutputError>
    open(const PlaybackFormat &format) override;

private:
    std::shared_ptr<PulseAudioContext> m_context;
};

} // namespace Tessaline::Platform
