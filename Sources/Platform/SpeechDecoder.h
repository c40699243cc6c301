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
    // How long the voice detector keeps hearing speech after the voice
    // stops, for streaming; 0: the recogniser's own default.
    int postSpeechMilliseconds = 0;

    [[nodiscard]] static SpeechDecoderConfiguration fromModelDirectory(const QString &directory, Tuning tuning);
};

// Where a streamed utterance stands after the samples fed so far: the
// recogniser's best text, and whether its voice detector hears speech now.
struct SpeechDecoderProgress
{
    QString hypothesis;
    bool inSpeech = false;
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

    // An utterance fed as it comes, in pieces of 16 kHz mono samples: start
    // it, continue it with each piece (the progress after it), end it (its
    // text). A recogniser that cannot stream fails every step.
    [[nodiscard]] virtual std::expected<void, SpeechDecoderError> startUtterance();
    [[nodiscard]] virtual std::expected<SpeechDecoderProgress, SpeechDecoderError>
    continueUtterance(std::span<const float> samples);
    [[nodiscard]] virtual std::expected<QString, SpeechDecoderError> endUtterance();

    // The recogniser of this platform, loaded from its configuration.
    [[nodiscard]] static std::expected<std::unique_ptr<SpeechDecoder>, SpeechDecoderError>
    load(const SpeechDecoderConfiguration &configuration);
};

// Mono samples at `sampleRate` as mono samples at the recognisers' rate.
[[nodiscard]] std::vector<float> resampleForSpeech(std::span<const float> samples, double sampleRate);

// The same for audio that arrives piece by piece: keeps the filter's state
// between pieces, so that the joins are seamless; flush() gives what the
// filter still holds at the end. One thread at a time.
class SpeechResampler
{
public:
    explicit SpeechResampler(double sampleRate);
    ~SpeechResampler();
    SpeechResampler(const SpeechResampler &) = delete;
    SpeechResampler &operator=(const SpeechResampler &) = delete;

    [[nodiscard]] double sampleRate() const { return m_sampleRate; }
    [[nodiscard]] std::vector<float> process(std::span<const float> samples);
    [[nodiscard]] std::vector<float> flush();

private:
    std::vector<float> run(const float *samples, std::size_t count);

    double m_sampleRate;
    // The resampler of libsoxr; none when no conversion is needed (or the
    // rate is unusable: then nothing comes out).
    void *m_resampler = nullptr;
};

} // namespace Tessaline::Platform
