#pragma once

#include "SpeechModel/MelFrontEnd.h"
#include "SpeechModel/SpeechModelError.h"
#include "SpeechModel/StreamingEncoder.h"
#include "SpeechModel/TransducerDecoder.h"

#include <QString>

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

namespace Tessaline::SpeechModel {

class TransducerModel;

// What one call of a stream brought.
struct StreamingUpdate
{
    QString text;                    // the stream's text so far (never an end-of-utterance piece)
    bool textChanged = false;        // since the call before
    bool endOfUtterance = false;     // the model emitted its end of utterance (or of a block) in this call
    std::int64_t endOfUtteranceFrame = -1; // the encoder frame it was emitted at, counted from the stream's start
    std::vector<Emission> emissions; // this call's tokens, special ones too, frames from the stream's start
};

// A cache-aware transducer heard as the samples arrive: 16 kHz mono in any
// pieces; the mel frames computed as their samples complete (16 ms past
// each frame's centre), the encoder stepped once per attention chunk (160 ms
// of audio for Parakeet Realtime EOU), the prediction network's state
// carried across, and the model's end-of-utterance pieces ("<EOU>",
// "<EOB>") reported as such and kept out of the text.
//
// At finish() the frames still short of samples are computed over zeros
// past the end and run as a last, shorter step, so the final text is that
// of the whole recording under the same limited context (what
// TransducerModel::transcribe gives for it). The model's state goes on
// across an end of utterance; reset() starts afresh.
//
// Runs on the model's threads, one caller at a time, and not while the same
// model transcribes a recording for another.
class StreamingTranscriber
{
public:
    static std::expected<std::unique_ptr<StreamingTranscriber>, SpeechModelError> create(TransducerModel &model);

    // Forgets all audio and text and starts a new stream.
    void reset();
    // The next samples of the stream; nothing once it has finished.
    [[nodiscard]] StreamingUpdate feed(std::span<const float> samples);
    // The end of the stream: what the last samples complete, with the final text.
    [[nodiscard]] StreamingUpdate finish();

    [[nodiscard]] const QString &text() const { return m_text; }
    [[nodiscard]] const StreamingEncoder &encoder() const { return *m_encoder; }
    // The end-of-utterance tokens of the model's vocabulary (none: −1).
    [[nodiscard]] int endOfUtteranceToken() const { return m_endOfUtterance; }
    [[nodiscard]] int endOfBlockToken() const { return m_endOfBlock; }

private:
    StreamingTranscriber(TransducerModel &model, std::unique_ptr<StreamingEncoder> encoder);
    // Runs the encoder's steps the pending frames fill (all of them, the
    // last one short, at the end).
    void run(bool ending, StreamingUpdate &update);

    TransducerModel &m_model;
    std::unique_ptr<StreamingEncoder> m_encoder;
    MelStream m_mel;
    PredictionState m_state;
    std::vector<float> m_pending; // mel frames not yet stepped, [frame][feature]
    std::vector<int> m_tokens;
    QString m_text;
    int m_endOfUtterance = -1;
    int m_endOfBlock = -1;
    bool m_finished = false;
};

} // namespace Tessaline::SpeechModel
