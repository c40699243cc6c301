#pragma once

#include "Tessaline/Speech/LocalSpeechModels.h"
#include "Tessaline/Speech/ParakeetRuntime.h"
#include "Tessaline/Speech/TdtRuntime.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace Tessaline {

class Clock;
class Preferences;
class ProductAnalytics;
class SpeechCaptureDriver;

namespace Platform {
class AudioOutput;
class PrivacyAccess;
class SpeechRecognition;
} // namespace Platform

// Whether the local dictation models are ready, and preparing them (the
// dictation feature's set-up, which lives above the speech room).
struct LocalDictationReadiness
{
    std::function<bool()> isReady;
    // Starts a preparation unless one runs or the models are ready.
    std::function<void()> prepare;
    // The preparation's sentence for the user.
    std::function<QString()> message;
};

// What differs between the desktop and a test in the speech engines: the
// microphones, the desktop's recogniser, how the two on-device recognisers
// are made from their models, where the models live, and the user's locale.
struct SpeechPlatform
{
    // A microphone for one speech service.
    std::function<std::shared_ptr<SpeechCaptureDriver>()> microphone;
    std::shared_ptr<Platform::SpeechRecognition> recognition;
    ParakeetRuntime::Loader streamingLoader;
    TdtRuntime::Loader accurateLoader;
    LocalSpeechModels::Locations modelLocations;
    std::function<QLocale()> locale;
};

// The engines every speech service runs on, made once by the application
// delegate and handed on to every owner of a speech service (the
// conversation, the dictation model, the delegate's card and rewrite
// voices). Copies name the same engines.
struct SpeechEngines
{
    Clock &clock;
    // The streaming recogniser, the accurate one, and their models.
    ParakeetRuntime &streaming;
    TdtRuntime &accurate;
    LocalSpeechModels &models;
    // The audio system: a microphone for one speech service.
    std::function<std::shared_ptr<SpeechCaptureDriver>()> microphone;
    // The desktop's recogniser.
    Platform::SpeechRecognition &recognition;
    // Microphone and speech consent.
    Platform::PrivacyAccess &privacy;
    // The user's current locale.
    std::function<QLocale()> locale;
    LocalDictationReadiness localDictation;
    // The recogniser's hints from the user's dictation vocabulary.
    std::function<QStringList()> contextualStrings;

    // What spoken answers and voice previews need besides the backend.
    struct Speaking
    {
        // Where they play; none: nothing plays (every answer fails).
        Platform::AudioOutput *output = nullptr;
        // Where the voice is chosen ("Tessaline.ttsVoice"); none: the
        // default voice.
        Preferences *defaults = nullptr;
        // Where "Speech Playback Result" goes; none: nowhere.
        ProductAnalytics *analytics = nullptr;
    };
    Speaking speaking;
};

} // namespace Tessaline
