#pragma once

#include "Platform/SpeechDecoder.h"

#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace Tessaline {

struct SpeechAudioChunk;

// The on-device streaming recogniser with end-of-utterance detection, as
// the streaming runtime drives it: reset to a new stream, fed microphone
// audio in its own format, reporting the text so far and each end of an
// utterance through the callbacks installed last, finished into the text
// of the stream. Used by one thread at a time (the runtime's); callbacks
// are called on that thread, from within process() or finish().
class StreamingSpeechRecognizer
{
public:
    using TextCallback = std::function<void(const QString &text)>;

    virtual ~StreamingSpeechRecognizer() = default;

    // Forgets all audio and text fed so far and starts a new stream.
    virtual void reset() = 0;
    virtual void setPartialCallback(TextCallback callback) = 0;
    virtual void setEndOfUtteranceCallback(TextCallback callback) = 0;
    // One microphone buffer; fails with the reason.
    virtual std::expected<void, QString> process(const SpeechAudioChunk &buffer) = 0;
    // The text of the audio fed since the last reset.
    virtual std::expected<QString, QString> finish() = 0;
};

// The streaming recogniser over the platform's decoder: buffers are brought
// to 16 kHz and fed in chunks of 160 ms; a partial text whenever the
// decoder's best guess changes; an utterance ends when the voice detector
// stops hearing speech (it keeps listening 750 ms past the voice), and the
// next one begins. Every text is the stream's utterances so far joined by
// spaces, the one in progress last.
class DecoderStreamingRecognizer final : public StreamingSpeechRecognizer
{
public:
    static constexpr double chunkSeconds = 0.16;
    static constexpr int postSpeechMilliseconds = 750;
    static constexpr std::size_t chunkSamples = std::size_t(chunkSeconds * Platform::speechSampleRate);

    explicit DecoderStreamingRecognizer(std::unique_ptr<Platform::SpeechDecoder> decoder);

    // The decoder for a role's model directory, tuned for streaming; with
    // `grammar` (JSGF) only the phrases it allows are heard.
    [[nodiscard]] static std::expected<std::unique_ptr<StreamingSpeechRecognizer>, QString>
    load(const QString &modelDirectory, const QString &grammar = {});

    void reset() override;
    void setPartialCallback(TextCallback callback) override { m_onPartial = std::move(callback); }
    void setEndOfUtteranceCallback(TextCallback callback) override { m_onEndOfUtterance = std::move(callback); }
    std::expected<void, QString> process(const SpeechAudioChunk &buffer) override;
    std::expected<QString, QString> finish() override;

private:
    std::expected<void, QString> feed(std::span<const float> samples);
    std::expected<void, QString> ensureUtterance();
    [[nodiscard]] QString joined(const QString &inProgress) const;

    std::unique_ptr<Platform::SpeechDecoder> m_decoder;
    std::optional<Platform::SpeechResampler> m_resampler;
    std::vector<float> m_pending;
    QStringList m_utterances;
    QString m_hypothesis;
    bool m_inUtterance = false;
    bool m_heardSpeech = false;
    TextCallback m_onPartial;
    TextCallback m_onEndOfUtterance;
};

} // namespace Tessaline
