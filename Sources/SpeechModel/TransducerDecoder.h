#pragma once

#include "SpeechModel/FastConformerEncoder.h"

#include <cstdint>
#include <span>
#include <vector>

namespace Tessaline::SpeechModel {

struct DecoderShape
{
    int vocabulary = 0;           // tokens; the blank is the one after them
    int predictionHidden = 0;
    int predictionLayers = 1;
    int jointHidden = 0;
    int encoderHidden = 0;
    std::vector<int> durations;   // empty: a plain transducer (one frame per blank)
    int maxSymbols = 10;          // emissions at most per encoder frame

    [[nodiscard]] int blank() const { return vocabulary; }
    [[nodiscard]] int outputs() const { return vocabulary + 1 + static_cast<int>(durations.size()); }
};

struct LstmLayer
{
    Linear input;      // [4 h][in], bias b_ih
    Linear recurrent;  // [4 h][h], bias b_hh
};

struct DecoderWeights
{
    const float *embedding = nullptr; // [vocabulary + 1][hidden]
    std::vector<LstmLayer> lstm;
    Linear encoderProjection;         // [joint][encoder]
    Linear predictionProjection;      // [joint][prediction]
    Linear output;                    // [outputs][joint]
};

// What the greedy search emitted: each token with the encoder frame it was
// emitted at and the duration chosen with it.
struct Emission
{
    int token = 0;
    std::int64_t frame = 0;
    int duration = 0;
};

// The prediction network's state between emissions.
struct PredictionState
{
    std::vector<float> hidden; // [layers][h]
    std::vector<float> cell;   // [layers][h]
    std::vector<float> output; // the prediction network's output for the last token
    int lastToken = -1;        // -1: nothing emitted yet (the blank stands first)
};

// The transducer's prediction network and joint over an encoder's output,
// searched greedily: per frame the most likely token, and with durations the
// most likely duration, which moves the search on by that many frames (a
// blank moves it at least one).
class TransducerDecoder
{
public:
    TransducerDecoder(DecoderShape shape, DecoderWeights weights, const LanguageModel::Kernels &kernels,
                      LanguageModel::ThreadPool &pool);

    [[nodiscard]] const DecoderShape &shape() const { return m_shape; }
    [[nodiscard]] PredictionState initialState() const;
    // Searches frames [0, frames) of the encoder's output [frames][encoder],
    // carrying `state` in and out (so that a stream may go on).
    [[nodiscard]] std::vector<Emission> decode(std::span<const float> encoded, std::int64_t frames, PredictionState &state);

private:
    void predict(int token, PredictionState &state, std::vector<float> &hidden, std::vector<float> &cell,
                 std::vector<float> &output);
    void linear(const Linear &layer, const float *x, float *y) const;

    DecoderShape m_shape;
    DecoderWeights m_weights;
    const LanguageModel::Kernels &m_kernels;
    LanguageModel::ThreadPool &m_pool;
};

} // namespace Tessaline::SpeechModel
