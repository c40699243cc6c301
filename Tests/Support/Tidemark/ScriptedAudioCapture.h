#pragma once

#include "Platform/AudioCapture.h"

#include <mutex>
#include <optional>
#include <vector>

namespace Tessaline::Testing {

// A sound server in the test's hands: it lists the route it is given,
// opens a recording unless told to fail, and the test delivers the reads
// itself (on its own thread) through deliver().
class ScriptedAudioCapture final : public Platform::AudioCapture
{
public:
    std::expected<Platform::AudioInputRoute, Platform::AudioCaptureError> route;
    std::optional<Platform::AudioCaptureError> recordFailure;
    int recordings = 0;
    int lastChannels = 0;

    ScriptedAudioCapture() { route = microphone(48000, 1); }

    [[nodiscard]] static Platform::AudioInputRoute microphone(int rate, int channels)
    {
        Platform::AudioInputSource source;
        source.name = QStringLiteral("mic");
        source.sampleRate = rate;
        source.channels = channels;
        Platform::AudioInputRoute route;
        route.defaultSource = source.name;
        route.sources << source;
        return route;
    }

    std::expected<Platform::AudioInputRoute, Platform::AudioCaptureError> inputRoute() override { return route; }

    std::expected<std::unique_ptr<Platform::AudioInputStream>, Platform::AudioCaptureError>
    record(const QString &source, int sampleRate, ReadHandler onRead) override
    {
        return recordChannels(source, sampleRate, 1,
                              [onRead](std::span<const float> s, int, Platform::AudioReadTime t) { onRead(s, t); });
    }

    std::expected<std::unique_ptr<Platform::AudioInputStream>, Platform::AudioCaptureError>
    recordChannels(const QString &, int, int channels, FrameHandler onRead) override
    {
        if (recordFailure)
            return std::unexpected(*recordFailure);
        const std::lock_guard lock(m_lock);
        ++recordings;
        lastChannels = channels;
        m_handler = std::move(onRead);
        return std::make_unique<Stream>(*this);
    }

    // Hands interleaved samples to the running recording, if any.
    void deliver(const std::vector<float> &interleaved)
    {
        const std::lock_guard lock(m_lock);
        if (m_handler)
            m_handler(interleaved, lastChannels, {});
    }
    [[nodiscard]] bool isRecording() const
    {
        const std::lock_guard lock(m_lock);
        return bool(m_handler);
    }

private:
    class Stream final : public Platform::AudioInputStream
    {
    public:
        explicit Stream(ScriptedAudioCapture &capture) : m_capture(capture) {}
        ~Stream() override
        {
            const std::lock_guard lock(m_capture.m_lock);
            m_capture.m_handler = {};
        }

    private:
        ScriptedAudioCapture &m_capture;
    };

    mutable std::recursive_mutex m_lock;
    FrameHandler m_handler;
};

} // namespace Tessaline::Testing
