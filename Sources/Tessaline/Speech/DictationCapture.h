#pragma once

#include "Tessaline/Speech/AdaptiveSpeechActivity.h"
#include "Tessaline/Speech/SpeechCaptureDriver.h"
#include "Tessaline/Core/Coroutines.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace Tessaline {

class AudioLevelMonitor;
class SpeechAudioCapture;

// The microphone of one speech service's dictations: opens and closes it,
// meters every chunk into `levels` and tells when voice is heard.
//
// A chunk goes first to the recogniser's tap given at the start (on the
// capture's delivery thread); then its level hops to the main thread, where
// it counts only while the dictation that opened the microphone is still
// current (the owner's `isCurrent` of the token given at the start). The
// voice test is fixed (two levels in a row of 0.14 or more) or, for the
// dictation feature's instance, adaptive to the background noise;
// `voiceHeard` comes at most once between two resets. Main thread only.
class DictationCapture : public QObject
{
    Q_OBJECT
public:
    // The fixed voice test.
    static constexpr double voiceLevel = 0.14;
    static constexpr int voiceFramesNeeded = 2;

    // `microphone`: none stands for a microphone that cannot start.
    // `adaptive`: the adaptive voice test instead of the fixed one.
    DictationCapture(std::shared_ptr<SpeechCaptureDriver> microphone, bool adaptive, AudioLevelMonitor &levels,
                     std::function<bool(std::uint64_t token)> isCurrent, QObject *parent = nullptr);
    ~DictationCapture() override;

    // A new dictation: no voice heard yet.
    void reset();
    // Opens the microphone for the dictation of `token`, `audio` receiving
    // its chunks on the capture's delivery thread. Returns at once; the
    // task's value is the result of this start. A caller awaiting it names
    // the task first (GCC 12 destroys temporaries of a co_await twice).
    [[nodiscard]] QCoro::Task<SpeechCaptureResult> start(SpeechCaptureTap audio, std::uint64_t token);
    // Returns at once; the microphone closes on the capture's start/stop
    // thread. A chunk already on its way may still reach the tap.
    void stop();

    // The level of a buffer for the meters: its RMS in decibels, −50 dB
    // and below as 0, −8 dB and above as 1.
    [[nodiscard]] static double meterLevel(std::span<const float> samples);

Q_SIGNALS:
    void voiceHeard();

private:
    void observe(double level);

    std::unique_ptr<SpeechAudioCapture> m_capture;
    const bool m_adaptive;
    AudioLevelMonitor &m_levels;
    const std::function<bool(std::uint64_t)> m_isCurrent;
    bool m_heard = false;
    std::int64_t m_consecutiveVoiceFrames = 0;
    AdaptiveSpeechActivity m_adaptiveActivity;
};

} // namespace Tessaline
