#pragma once

#include <QString>

#include <expected>
#include <memory>
#include <span>
#include <vector>

namespace Tessaline::Platform {

// The rate every recogniser takes its audio at.
inline constexpr int speechSampleRate = 16000;

struct SpeechDecoderError
{
    QString message;
};

// How a recogniser is set up from a role's model directory: the acoustic
// model ("en-us"), the language model ("en-us.lm.bin") and the pronouncing
// dictionary ("cmudict-en-us.dict"), tuned for streaming (narrow beams, one
// pass) or for accuracy (wide beams, every pass). A JSGF grammar, when
// given, replaces the language model's free text.
struct SpeechDecoderConfiguration
{
    enum class Tuning { streaming, accurate };

    QString acousticModel;
    QString languageModel;
    QString dictionary;
    Tuning tuning = Tuning::accurate;
    QString grammar;

    [[nodiscard]] static SpeechDecoderConfiguration fromModelDirectory(const QString &directory, Tuning tuning);
};

// One loaded recogniser. Used by one thread at a time.
class SpeechDecoder
{
public:
    static inline const QString couldNotLoad = QStringLiteral("The local voice model couldn’t be loaded.");
    static inline const QString couldNotTranscribe = QStringLiteral("The recording couldn’t be transcribed.");

    virtual ~SpeechDecoder() = default;
    // The text of 16 kHz mono samples, decoded as one fresh utterance.
    [[nodiscard]] virtual std::expected<QString, SpeechDecoderError> transcribe(std::span<const float> samples) = 0;

    // The recogniser of this platform, loaded from its configuration.
    [[nodiscard]] static std::expected<std::unique_ptr<SpeechDecoder>, SpeechDecoderError>
    load(const SpeechDecoderConfiguration &configuration);
};

// Mono samples at `sampleRate` as mono samples at the recognisers' rate.
[[nodiscard]] std::vector<float> resampleForSpeech(std::span<const float> samples, double sampleRate);

} // namespace Tessaline::Platform
