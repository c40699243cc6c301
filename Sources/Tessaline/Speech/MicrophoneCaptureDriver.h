#pragma once

#include "Platform/AudioCapture.h"
#include "Tessaline/Speech/SpeechCaptureDriver.h"

#include <QMetaObject>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace Tessaline {

class Preferences;

// Opens the microphone through the platform's audio capture: chooses the
// device afresh at every start, records mono 32-bit float at the device's
// own rate and gathers the reads into 100 ms chunks (SpeechCaptureDelivery).
// Called on SpeechAudioCapture's start/stop thread only.
class MicrophoneCaptureDriver final : public SpeechCaptureDriver
{
public:
    // The device to record from, given the server's devices; none: no
    // usable route.
    using ChooseSource = std::function<std::optional<QString>(const Platform::AudioInputRoute &route)>;

    // Sentences for the user, shown unchanged.
    static inline const QString noAudioInputComponent = QStringLiteral("No audio input component");
    static inline const QString couldNotCreateAudioInput = QStringLiteral("Couldn't create the audio input");
    [[nodiscard]] static QString couldNotOpenMicrophone(int code);
    [[nodiscard]] static QString couldNotStartMicrophone(int code);

    // Chooses with MicrophoneSelection, following
    // "Tessaline.preferBuiltInMicrophone" (main-thread preferences; the
    // driver keeps the value it last announced).
    MicrophoneCaptureDriver(Platform::AudioCapture &capture, Preferences &defaults);
    MicrophoneCaptureDriver(Platform::AudioCapture &capture, ChooseSource chooseSource);
    ~MicrophoneCaptureDriver() override;

    SpeechCaptureResult start(SpeechCaptureTap tap) override;
    void stop() override;

private:
    Platform::AudioCapture &m_capture;
    ChooseSource m_chooseSource;
    std::shared_ptr<std::atomic<bool>> m_preferBuiltIn;
    QMetaObject::Connection m_preferenceWatch;
    std::unique_ptr<Platform::AudioInputStream> m_stream;
    std::shared_ptr<SpeechCaptureDelivery> m_delivery;
};

} // namespace Tessaline
