#pragma once

#include "LanguageModel/Kernels.h"

#include <cstdint>
#include <functional>
#include <span>
#include <utility>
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
    // Frames of attention context to each side; -1: unlimited. In chunks
    // (NeMo's "chunked_limited"), the frames fall in chunks of
    // rightContext + 1 and each sees its own chunk whole and the
    // leftContext / (rightContext + 1) chunks before it; otherwise frame i
    // sees i − leftContext … i + rightContext.
    int leftContext = -1;
    int rightContext = -1;
    bool chunkedContext = false;

    [[nodiscard]] int headSize() const { return dModel / heads; }
    // The frequency bins left after the striding convolutions.
    [[nodiscard]] int subsampledFeatures() const;
    // Encoder frames for `melFrames` valid input frames.
    [[nodiscard]] std::int64_t outputFrames(std::int64_t melFrames) const;
    // Whether attention reaches only a bounded distance either way.
    [[nodiscard]] bool limitedContext() const { return leftContext >= 0 && rightContext >= 0; }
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

// What one conformer layer carries from a stream's step to the next: the
// keys and values of the last `leftContext` attention inputs (how many of
// them are real so far: `filled`, the rest are before the stream began and
// never attended to), and the last kernel − 1 inputs of the causal depthwise
// convolution (zeros before the stream began).
struct LayerCache
{
    std::vector<float> keys;   // [leftContext][d]
    std::vector<float> values; // [leftContext][d]
    std::int64_t filled = 0;
    std::vector<float> convolution; // [kernel − 1][d]
};

// The encoder over a whole utterance: mel features [frames][features] in,
// [encoder frames][d] out. A stream runs it step by step through
// StreamingEncoder.
class FastConformerEncoder
{
public:
    FastConformerEncoder(EncoderShape shape, EncoderWeights weights, const LanguageModel::Kernels &kernels,
                         LanguageModel::ThreadPool &pool);

    [[nodiscard]] const EncoderShape &shape() const { return m_shape; }
    [[nodiscard]] std::vector<float> encode(std::span<const float> mel, std::int64_t frames);

    // The striding convolutions alone: [encoder frames][d], before scaling.
    [[nodiscard]] std::vector<float> subsample(std::span<const float> mel, std::int64_t frames);
    // Conformer layer `index` over x [frames][d], in place; with a cache,
    // the frames follow those the cache holds, and it is moved on past them.
    void runLayer(int index, std::vector<float> &x, std::int64_t frames, LayerCache *cache = nullptr);
    // A layer's cache at the start of a stream.
    [[nodiscard]] LayerCache emptyCache() const;

private:
    void layerNorm(const Norm &norm, const float *x, float *y, std::int64_t frames) const;
    // work(t) for every frame, spread over the pool.
    void forFrames(std::int64_t frames, const std::function<void(std::int64_t)> &work) const;
    void linear(const Linear &layer, const float *x, std::int64_t frames, float *y);
    void attention(int index, const float *x, std::int64_t frames, float *out, LayerCache *cache);
    void convolution(const ConformerLayer &layer, const float *x, std::int64_t frames, float *out, LayerCache *cache);
    void feedForward(const Linear &up, const Linear &down, const float *x, std::int64_t frames, float *out);
    // The distances (query − key) attention may look across, for `frames`
    // queries after `cached` earlier keys: fixed when the context is limited.
    [[nodiscard]] std::pair<std::int64_t, std::int64_t> distances(std::int64_t frames, std::int64_t cached) const;
    // Layer `index`'s projection of the sinusoidal embeddings of distances
    // low … high, [high − low + 1][d] from low up; kept per layer when the
    // context is limited (the same every time).
    [[nodiscard]] const float *projectedPositions(int index, std::int64_t low, std::int64_t high);

    EncoderShape m_shape;
    EncoderWeights m_weights;
    const LanguageModel::Kernels &m_kernels;
    LanguageModel::ThreadPool &m_pool;
    // The subsampling's 3 × 3 kernels tap by tap, [tap][channel], so that a
    // tap runs over the channels in one stride.
    std::vector<float> m_firstByTap;
    std::vector<std::vector<float>> m_stageByTap;
    std::vector<std::vector<float>> m_projected; // per layer, when limited
    std::int64_t m_projectedLow = 0, m_projectedHigh = -1;
    std::vector<float> m_scratchPositions;
};

} // namespace Tessaline::SpeechModel
