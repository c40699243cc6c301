#pragma once

#include "Platform/AudioCapture.h"
#include "Platform/Linux/PulseAudioContext.h"

#include <memory>

namespace Tessaline::Platform {

// Recording over the sound server's context: the input devices with their
// bus, form factor and port, and record streams of 32-bit float (mono, or
// two interleaved channels) at the rate asked for, read on the context's
// main loop thread. What the other programs play is recorded on a
// connection of its own (PulseAudioOthersRecording).
class PulseAudioCapture final : public AudioCapture
{
public:
    explicit PulseAudioCapture(std::shared_ptr<PulseAudioContext> context);

    [[nodiscard]] std::expected<AudioInputRoute, AudioCaptureError> inputRoute() override;
    [[nodiscard]] std::expected<std::unique_ptr<AudioInputStream>, AudioCaptureError>
    record(const QString &source, int sampleRate, ReadHandler onRead) override;
    [[nodiscard]] std::expected<std::unique_ptr<AudioInputStream>, AudioCaptureError>
    recordChannels(const QString &source, int sampleRate, int channels, FrameHandler onRead) override;
    [[nodiscard]] std::expected<std::unique_ptr<AudioInputStream>, AudioCaptureError>
    recordOthers(int sampleRate, ReadHandler onRead) override;

private:
    std::shared_ptr<PulseAudioContext> m_context;
};

} // namespace Tessaline::Platform
