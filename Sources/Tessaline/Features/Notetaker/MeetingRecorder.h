#pragma once

#include "Tessaline/Features/Notetaker/MeetingAudioLane.h"

#include <QString>

#include <expected>
#include <functional>
#include <memory>

namespace Tessaline {

namespace Platform {
class AudioCapture;
class AudioInputStream;
} // namespace Platform

// A meeting recorded in two lanes of 16 kHz mono float, resampled by the
// sound server: the default input device (the user) and what the other
// programs play (the call, and whatever else plays; Tessaline's own sounds
// left out), silence while nothing plays. Made for one meeting: started,
// then stopped, on the main thread; the lanes fill on the sound server's
// thread.
class MeetingRecorder
{
public:
    static inline const QString noMicrophoneMessage = QStringLiteral("No microphone is available to record the meeting.");
    static constexpr int sampleRate = 16000;

    struct Services
    {
        Platform::AudioCapture *capture = nullptr;
        // The user's consent to the microphone.
        std::function<bool()> microphoneAllowed;
    };

    explicit MeetingRecorder(Services services);
    virtual ~MeetingRecorder();

    // The microphone (without consent, without a default input or with a
    // monitor as the default input: noMicrophoneMessage), then the call's
    // audio, whose absence is no failure.
    [[nodiscard]] virtual std::expected<void, QString> start();
    // Ends both recordings; samples still held stay in the lanes.
    virtual void stop();

    [[nodiscard]] MeetingAudioLane &microphone() { return m_microphone; }
    [[nodiscard]] MeetingAudioLane &system() { return m_system; }
    [[nodiscard]] bool capturesSystemAudio() const { return m_capturesSystemAudio; }

protected:
    bool m_capturesSystemAudio = false;

private:
    Services m_services;
    MeetingAudioLane m_microphone;
    MeetingAudioLane m_system;
    std::unique_ptr<Platform::AudioInputStream> m_microphoneStream;
    std::unique_ptr<Platform::AudioInputStream> m_systemStream;
};

} // namespace Tessaline
