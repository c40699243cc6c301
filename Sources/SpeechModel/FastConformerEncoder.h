#pragma once

#include "LanguageModel/Kernels.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace Tessaline::LanguageModel {
class ThreadPool;
}

namespace Tessaline::SpeechModel {

// The shape of a FastConformer encoder, as a checkpoint's configuration
// gives it.
struct EncoderShape
{
    int features = 128;          // mel features in
    int layers = 0;
    int dModel = 0;
    int heads = 0;
    int subsamplingChannels = 0; // the striding convolutions' channels
    int subsamplingStages = 3;   // stride-2 stages: a factor of 2^stages
    bool causalSubsampling = false;
    int ffExpansion = 4;
    int convKernel = 9;
    bool causalConv = false;     // the depthwise convolution sees only the past
    bool convLayerNorm = false;  // a layer norm after the depthwise convolution (else a batch norm, folded)
    bool xscaling = true;
    // Frames of attention context to each side; -1: unlimited.
    int leftContext = -1;
    int rightContext = -1;

    [[nodiscard]] int headSize() const { return dModel / heads; }
    // The frequency bins left after the striding convolutions.
    [[nodiscard]] int subsampledFeatures() const;
    // Encoder frames for `melFrames` valid input frames.
    [[nodiscard]] std::int64_t outputFrames(std::int64_t melFrames) const;
};

// A linear layer: weight [out][in] and an optional bias.
struct Linear
{
    LanguageModel::LinearWeight weight;
    const float *bias = nullptr;
};

struct Norm
{
    const float *weight = nullptr;
    const float *bias = nullptr;
};

struct ConformerLayer
{
    Norm feedForward1Norm;
    Linear feedForward1Up, feedForward1Down;
    Norm attentionNorm;
    Linear query, key, value, output;
    Linear position;                        // no bias
    const float *positionBiasU = nullptr;   // [heads][headSize]
    const float *positionBiasV = nullptr;
    Norm convNorm;
    Linear pointwise1;                      // [2 d][d]
    const float *depthwise = nullptr;       // [d][kernel], a batch norm folded in
    const float *depthwiseBias = nullptr;   // [d]
    Norm depthwiseNorm;                     // the layer norm after it (convLayerNorm)
    Linear pointwise2;
    Norm feedForward2Norm;
    Linear feedForward2Up, feedForward2Down;
    Norm outputNorm;
};

struct SubsamplingWeights
{
    const float *firstConv = nullptr;       // [channels][3][3] (one input channel)
    const float *firstBias = nullptr;
    struct Stage
    {
        const float *depthwise = nullptr;   // [channels][3][3]
        const float *depthwiseBias = nullptr;
        Linear pointwise;                   // [channels][channels]
    };
    std::vector<Stage> stages;              // subsamplingStages − 1
    Linear output;                          // [d][channels × subsampled features], channel-major input
};

struct EncoderWeights
{
    SubsamplingWeights subsampling;
    std::vector<ConformerLayer> layers;
};

// The encoder over a whole utterance: mel features [frames][features] in,
// [encoder frames][d] out.
class FastConformerEncoder
{
public:
    FastConformerEncoder(EncoderShape shape, EncoderWeights weights, const LanguageModel::Kernels &kernels,
                         LanguageModel::ThreadPool &pool);

    [[nodiscard]] const EncoderShape &shape() const { return m_shape; }
    [[nodiscard]] std::vector<float> encode(std::span<const float> mel, std::int64_t frames);

    // The striding convolutions alone: [encoder frames][d], before scaling.
    [[nodiscard]] std::vector<float> subsample(std::span<const float> mel, std::int64_t frames);
    // One conformer layer over x [frames][d], in place.
    void runLayer(const ConformerLayer &layer, std::vector<float> &x, std::int64_t frames);

private:
    void layerNorm(const Norm &norm, const float *x, float *y, std::int64_t frames) const;
    // work(t) for every frame, spread over the pool.
    void forFrames(std::int64_t frames, const std::function<void(std::int64_t)> &work) const;
    void linear(const Linear &layer, const float *x, std::int64_t frames, float *y);
    void attention(const ConformerLayer &layer, const float *x, std::int64_t frames, float *out);
    void convolution(const ConformerLayer &layer, const float *x, std::int64_t frames, float *out);
    void feedForward(const Linear &up, const Linear &down, const float *x, std::int64_t frames, float *out);
    // Sinusoidal embeddings of relative positions frames − 1 down to −(frames − 1).
    [[nodiscard]] const std::vector<float> &positions(std::int64_t frames);

    EncoderShape m_shape;
    EncoderWeights m_weights;
    const LanguageModel::Kernels &m_kernels;
    LanguageModel::ThreadPool &m_pool;
    std::vector<float> m_positions;
    std::int64_t m_positionFrames = 0;
};

} // namespace Tessaline::SpeechModel
