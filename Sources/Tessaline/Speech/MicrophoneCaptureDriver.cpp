#include "Tessaline/Speech/MicrophoneCaptureDriver.h"

#include "Tessaline/Speech/MicrophoneSelection.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Settings/SettingsStore.h"

namespace Tessaline {

TESSALINE_LOGGING_CATEGORY(lcMicrophone, "SpeechService")

QString MicrophoneCaptureDriver::couldNotOpenMicrophone(int code)
{
    return QStringLiteral("Couldn't open the microphone (%1)").arg(code);
}

QString MicrophoneCaptureDriver::couldNotStartMicrophone(int code)
{
    return QStringLiteral("Couldn't start the microphone (%1)").arg(code);
}

MicrophoneCaptureDriver::MicrophoneCaptureDriver(Platform::AudioCapture &capture, ChooseSource chooseSource)
    : m_capture(capture), m_chooseSource(std::move(chooseSource))
{
}

MicrophoneCaptureDriver::MicrophoneCaptureDriver(Platform::AudioCapture &capture, Preferences &defaults)
    : m_capture(capture),
      m_preferBuiltIn(std::make_shared<std::atomic<bool>>(defaults.boolValue(DefaultsKey::preferBuiltInMicrophone)))
{
    // The preferences live on the main thread and the device is chosen on
    // the capture's thread: the driver follows every announced change.
    m_preferenceWatch = QObject::connect(&defaults, &Preferences::changed, &defaults,
                                         [&defaults, prefer = m_preferBuiltIn](const QString &key) {
                                             if (key == DefaultsKey::preferBuiltInMicrophone)
                                                 prefer->store(defaults.boolValue(key));
                                         });
    m_chooseSource = [prefer = m_preferBuiltIn](const Platform::AudioInputRoute &route) {
        return MicrophoneSelection::inputSource(prefer->load(), route);
    };
}

MicrophoneCaptureDriver::~MicrophoneCaptureDriver()
{
    QObject::disconnect(m_preferenceWatch);
    stop();
}

SpeechCaptureResult MicrophoneCaptureDriver::start(SpeechCaptureTap tap)
{
    stop();
    const auto route = m_capture.inputRoute();
    if (!route)
        return SpeechCaptureResult::failed(noAudioInputComponent);
    const std::optional<QString> source = m_chooseSource ? m_chooseSource(*route) : std::nullopt;
    if (!source)
        return SpeechCaptureResult::routeUnavailable();
    const Platform::AudioInputSource *device = route->find(*source);
    if (!device || device->sampleRate <= 0 || device->channels <= 0)
        return SpeechCaptureResult::routeUnavailable();

    const double rate = device->sampleRate;
    auto delivery = std::make_shared<SpeechCaptureDelivery>(rate, std::move(tap));
    auto stream = m_capture.record(*source, device->sampleRate,
                                   [delivery, rate](std::span<const float> samples, Platform::AudioReadTime time) {
                                       delivery->post(std::vector<float>(samples.begin(), samples.end()),
                                                      SpeechCaptureTime{time.monotonic, time.framePosition, rate});
                                   });
    if (!stream) {
        using Kind = Platform::AudioCaptureError::Kind;
        switch (stream.error().kind) {
        case Kind::noServer:
            return SpeechCaptureResult::failed(noAudioInputComponent);
        case Kind::noStream:
            return SpeechCaptureResult::failed(couldNotCreateAudioInput);
        case Kind::connectFailed:
            return SpeechCaptureResult::failed(couldNotOpenMicrophone(stream.error().code));
        case Kind::startFailed:
            return SpeechCaptureResult::failed(couldNotStartMicrophone(stream.error().code));
        }
    }
    qCInfo(lcMicrophone) << "recording from" << *source << "at" << device->sampleRate << "Hz";
    m_stream = std::move(*stream);
    m_delivery = std::move(delivery);
    return SpeechCaptureResult::started();
}

void MicrophoneCaptureDriver::stop()
{
    m_stream.reset();
    m_delivery.reset();
}

} // namespace Tessaline
