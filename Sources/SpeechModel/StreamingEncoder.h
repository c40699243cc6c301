#pragma once

#include "SpeechModel/FastConformerEncoder.h"
#include "SpeechModel/SpeechModelError.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

namespace Tessaline::SpeechModel {

// How a cache-aware encoder is stepped through a stream, as NeMo's
// streaming buffer steps it, from the encoder's own attention context: a
// step gives one attention chunk (rightContext + 1 encoder frames). The
// first step takes 1 + factor · rightContext mel frames; every later one
// takes factor · (rightContext + 1) new frames after the last factor + 1 of
// the frames before (the causal subsampling's reach) and drops the
// subsampled frames that reach back past those, the first
// 1 + (factor + 1 − 1) / factor. For att_context_size [70, 1] and subsampling by 8:
// 9 mel frames, then 16 new after 9 re-read, 2 dropped, 2 encoder frames a
// step (160 ms of audio).
struct StreamingSchedule
{
    int firstStep = 0;    // mel frames of the first step
    int step = 0;         // new mel frames of each later step
    int melCache = 0;     // earlier mel frames a later step re-reads
    int dropped = 0;      // subsampled frames a later step drops
    int outputFrames = 0; // encoder frames of a whole step

    // The schedule of an encoder shape, or why it cannot run as a stream.
    static std::expected<StreamingSchedule, SpeechModelError> of(const EncoderShape &shape);
};

// A FastConformer encoder run on a stream, step by step over the same
// weights, carrying per layer the keys and values of the last leftContext
// attention inputs and the last kernel − 1 inputs of the causal depthwise
// convolution, and the mel frames the next step's subsampling re-reads.
// Its output is the whole utterance's under the same limited context,
// frame for frame. One caller at a time, and not while the encoder runs a
// whole utterance for another.
class StreamingEncoder
{
public:
    static std::expected<std::unique_ptr<StreamingEncoder>, SpeechModelError> create(FastConformerEncoder &encoder);

    [[nodiscard]] const StreamingSchedule &schedule() const { return m_schedule; }
    // The mel frames the next step takes (0 once the stream has ended).
    [[nodiscard]] int nextStepFrames() const;
    // Forgets the stream.
    void reset();
    // One step over the next mel frames, [frames][features]:
    // nextStepFrames() of them, or fewer for the stream's last step (after
    // which steps give nothing until reset). Returns the step's encoder
    // output, [frames][d].
    [[nodiscard]] std::vector<float> step(std::span<const float> mel);
    [[nodiscard]] std::int64_t encodedFrames() const { return m_encoded; }

private:
    StreamingEncoder(FastConformerEncoder &encoder, StreamingSchedule schedule);

    FastConformerEncoder &m_encoder;
    StreamingSchedule m_schedule;
    std::vector<LayerCache> m_caches;
    std::vector<float> m_melCache; // [frames][features], the last melCache frames
    std::int64_t m_steps = 0;
    std::int64_t m_encoded = 0;
    bool m_ended = false;
};

} // namespace Tessaline::SpeechModel
