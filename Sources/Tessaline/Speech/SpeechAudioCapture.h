#pragma once

#include "Tessaline/Speech/SpeechCaptureDriver.h"
#include "Tessaline/Core/Coroutines.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Tessaline {

class SerialQueue;

// Starts and stops the microphone of one user of the voice. Every start and
// stop of every instance runs, in the order issued, on one thread shared by
// all of them ("speech-capture"), so a stop issued while a start is being
// built takes effect after it. A start overtaken by a later start or stop
// yields `cancelled`: it opens nothing, or closes what it opened.
class SpeechAudioCapture
{
public:
    explicit SpeechAudioCapture(std::shared_ptr<SpeechCaptureDriver> driver);
    // Stops capture.
    ~SpeechAudioCapture();
    SpeechAudioCapture(const SpeechAudioCapture &) = delete;
    SpeechAudioCapture &operator=(const SpeechAudioCapture &) = delete;

    // Returns at once; the task's value is the result of this start (it never
    // fails). Chunks reach `tap` on the capture's delivery thread.
    [[nodiscard]] QCoro::Task<SpeechCaptureResult> start(SpeechCaptureTap tap);
    // Returns at once; the microphone closes on the start/stop thread.
    void stop();

    // The start/stop thread of every capture.
    [[nodiscard]] static SerialQueue &queue();

private:
    std::shared_ptr<SpeechCaptureDriver> m_driver;
    // Raised by every start and stop; a start is current while it holds
    // the value it raised it to.
    std::shared_ptr<std::atomic<std::uint64_t>> m_generation;
};

} // namespace Tessaline
