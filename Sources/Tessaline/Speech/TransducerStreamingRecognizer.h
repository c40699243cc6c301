#pragma once

#include "Tessaline/Speech/StreamingSpeechRecognizer.h"

#include "Platform/SpeechDecoder.h"
#include "SpeechModel/TransducerModel.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

namespace Tessaline {

namespace SpeechModel {
class StreamingTranscriber;
struct StreamingUpdate;
} // namespace SpeechModel

// When an end-of-utterance token really ends the utterance: the token is
// held until `frames` encoder frames past it have been heard with no word in
// them; a word inside that time means the speaker went on, and the token is
// forgotten.
class EndOfUtteranceDebounce
{
public:
    explicit EndOfUtteranceDebounce(std::int64_t frames) : m_frames(frames) {}

    void tokenAt(std::int64_t frame)
    {
        if (m_pending < 0)
            m_pending = frame;
    }
    void wordAt(std::int64_t frame)
    {
        if (m_pending >= 0 && frame >= m_pending)
            m_pending = -1;
    }
    // True once, when `encodedFrames` frames of the stream have been heard
    // and the held token is old enough.
    [[nodiscard]] bool heard(std::int64_t encodedFrames)
    {
        if (m_pending < 0 || encodedFrames - (m_pending + 1) < m_frames)
            return false;
        m_pending = -1;
        return true;
    }
    void reset() { m_pending = -1; }

private:
    std::int64_t m_frames;
    std::int64_t m_pending = -1; // the held token's frame; −1: none
};

// The streaming recogniser over a cache-aware transducer checkpoint of the
// role's directory (the one `.nemo` file there): microphone audio brought to
// 16 kHz and heard as it arrives, the encoder stepped once per 160 ms of
// audio; a partial text whenever the words change; an utterance ends when
// the model says so with its end-of-utterance token and then hears no word
// for 750 ms. The model then starts afresh on the next utterance. Every text
// is the stream's utterances so far joined by spaces, the one in progress
// last.
class TransducerStreamingRecognizer final : public StreamingSpeechRecognizer
{
public:
    static constexpr int debounceMilliseconds = 750;

    [[nodiscard]] static std::expected<std::unique_ptr<StreamingSpeechRecognizer>, QString>
    load(const QString &modelDirectory, const SpeechModel::LoadOptions &options = {});
    ~TransducerStreamingRecognizer() override;

    void reset() override;
    void setPartialCallback(TextCallback callback) override { m_onPartial = std::move(callback); }
    void setEndOfUtteranceCallback(TextCallback callback) override { m_onEndOfUtterance = std::move(callback); }
    std::expected<void, QString> process(const SpeechAudioChunk &buffer) override;
    std::expected<QString, QString> finish() override;

private:
    TransducerStreamingRecognizer(std::unique_ptr<SpeechModel::TransducerModel> model,
                                  std::unique_ptr<SpeechModel::StreamingTranscriber> transcriber);
    void heard(const SpeechModel::StreamingUpdate &update);
    [[nodiscard]] QString joined(const QString &inProgress) const;

    std::unique_ptr<SpeechModel::TransducerModel> m_model;
    std::unique_ptr<SpeechModel::StreamingTranscriber> m_transcriber;
    std::optional<Platform::SpeechResampler> m_resampler;
    EndOfUtteranceDebounce m_debounce;
    QStringList m_utterances;
    QString m_lastPartial;
    TextCallback m_onPartial;
    TextCallback m_onEndOfUtterance;
};

} // namespace Tessaline
