#include "SpeechModel/FastConformerEncoder.h"

#include "LanguageModel/ThreadPool.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace Tessaline::SpeechModel {

using LanguageModel::ThreadPool;

namespace {

// One stride-2 stage of a 3-wide convolution: padding 1 on each side, or
// for a causal one 2 before and 1 after.
std::int64_t stageLength(std::int64_t length, bool causal)
{
    const std::int64_t padded = length + (causal ? 3 : 2);
    if (padded < 3)
        return 0;
    return (padded - 3) / 2 + 1;
}

float silu(float x)
{
    return x / (1.0f + std::exp(-x));
}

float sigmoid(float x)
{
    return 1.0f / (1.0f + std::exp(-x));
}

} // namespace

int EncoderShape::subsampledFeatures() const
{
    std::int64_t bins = features;
    for (int i = 0; i < subsamplingStages; ++i)
        bins = stageLength(bins, causalSubsampling);
    return static_cast<int>(bins);
}

std::int64_t EncoderShape::outputFrames(std::int64_t melFrames) const
{
    std::int64_t frames = melFrames;
    for (int i = 0; i < subsamplingStages; ++i)
        frames = stageLength(frames, causalSubsampling);
    return frames;
}

FastConformerEncoder::FastConformerEncoder(EncoderShape shape, EncoderWeights weights, const LanguageModel::Kernels &kernels,
                                           ThreadPool &pool)
    : m_shape(shape), m_weights(std::move(weights)), m_kernels(kernels), m_pool(pool)
{
    const int channels = m_shape.subsamplingChannels;
    const auto byTap = [channels](const float *taps) {
        std::vector<float> out(static_cast<std::size_t>(9 * channels));
        if (taps)
            for (int c = 0; c < channels; ++c)
                for (int k = 0; k < 9; ++k)
                    out[static_cast<std::size_t>(k * channels + c)] = taps[c * 9 + k];
        return out;
    };
    m_firstByTap = byTap(m_weights.subsampling.firstConv);
    for (const auto &stage : m_weights.subsampling.stages)
        m_stageByTap.push_back(byTap(stage.depthwise));
}

void FastConformerEncoder::linear(const Linear &layer, const float *x, std::int64_t frames, float *y)
{
    m_kernels.matmul(layer.weight, x, frames, y, m_pool);
    if (!layer.bias)
        return;
    const std::int64_t rows = layer.weight.rows;
    for (std::int64_t t = 0; t < frames; ++t)
        for (std::int64_t i = 0; i < rows; ++i)
            y[t * rows + i] += layer.bias[i];
}

void FastConformerEncoder::layerNorm(const Norm &norm, const float *x, float *y, std::int64_t frames) const
{
    const std::int64_t d = m_shape.dModel;
    forFrames(frames, [&](std::int64_t t) {
        const float *row = x + t * d;
        double mean = 0.0;
        for (std::int64_t i = 0; i < d; ++i)
            mean += row[i];
        mean /= double(d);
        double variance = 0.0;
        for (std::int64_t i = 0; i < d; ++i)
            variance += (row[i] - mean) * (row[i] - mean);
        variance /= double(d);
        const double scale = 1.0 / std::sqrt(variance + 1e-5);
        float *out = y + t * d;
        for (std::int64_t i = 0; i < d; ++i)
            out[i] = static_cast<float>((row[i] - mean) * scale) * norm.weight[i] + norm.bias[i];
    });
}

void FastConformerEncoder::forFrames(std::int64_t frames, const std::function<void(std::int64_t)> &work) const
{
    m_pool.parallelFor(static_cast<std::size_t>(frames), 4, [&](std::size_t begin, std::size_t end) {
        for (auto t = static_cast<std::int64_t>(begin); t < static_cast<std::int64_t>(end); ++t)
            work(t);
    });
}

std::vector<float> FastConformerEncoder::subsample(std::span<const float> mel, std::int64_t frames)
{
    const int features = m_shape.features;
    const int channels = m_shape.subsamplingChannels;
    const bool causal = m_shape.causalSubsampling;
    // Each stage sees only the valid frames of the one before, the rest
    // zeros, as the network runs a padded batch.
    const int before = causal ? 2 : 1;

    // Channels last throughout: [time][frequency][channel].
    std::int64_t timeLength = stageLength(frames, causal);
    std::int64_t bins = stageLength(features, causal);
    std::vector<float> current(static_cast<std::size_t>(timeLength * bins * channels));
    const auto &sub = m_weights.subsampling;
    m_pool.parallelFor(static_cast<std::size_t>(timeLength), 4, [&](std::size_t begin, std::size_t end) {
        for (auto t = static_cast<std::int64_t>(begin); t < static_cast<std::int64_t>(end); ++t)
            for (std::int64_t f = 0; f < bins; ++f) {
                float taps[9];
                for (int kt = 0; kt < 3; ++kt)
                    for (int kf = 0; kf < 3; ++kf) {
                        const std::int64_t ti = 2 * t - before + kt;
                        const std::int64_t fi = 2 * f - before + kf;
                        taps[kt * 3 + kf] = (ti >= 0 && ti < frames && fi >= 0 && fi < features)
                                                ? mel[static_cast<std::size_t>(ti * features + fi)]
                                                : 0.0f;
                    }
                float *out = current.data() + (t * bins + f) * channels;
                for (int c = 0; c < channels; ++c)
                    out[c] = sub.firstBias[c];
                for (int k = 0; k < 9; ++k) {
                    const float *w = m_firstByTap.data() + k * channels;
                    const float tap = taps[k];
                    for (int c = 0; c < channels; ++c)
                        out[c] += w[c] * tap;
                }
                for (int c = 0; c < channels; ++c)
                    out[c] = std::max(out[c], 0.0f);
            }
    });

    for (std::size_t stageIndex = 0; stageIndex < sub.stages.size(); ++stageIndex) {
        const auto &stage = sub.stages[stageIndex];
        const float *kernelsByTap = m_stageByTap[stageIndex].data();
        const std::int64_t nextTime = stageLength(timeLength, causal);
        const std::int64_t nextBins = stageLength(bins, causal);
        std::vector<float> depthwise(static_cast<std::size_t>(nextTime * nextBins * channels));
        m_pool.parallelFor(static_cast<std::size_t>(nextTime), 4, [&](std::size_t begin, std::size_t end) {
            for (auto t = static_cast<std::int64_t>(begin); t < static_cast<std::int64_t>(end); ++t)
                for (std::int64_t f = 0; f < nextBins; ++f) {
                    float *out = depthwise.data() + (t * nextBins + f) * channels;
                    for (int c = 0; c < channels; ++c)
                        out[c] = stage.depthwiseBias[c];
                    for (int kt = 0; kt < 3; ++kt) {
                        const std::int64_t ti = 2 * t - before + kt;
                        if (ti < 0 || ti >= timeLength)
                            continue;
                        for (int kf = 0; kf < 3; ++kf) {
                            const std::int64_t fi = 2 * f - before + kf;
                            if (fi < 0 || fi >= bins)
                                continue;
                            const float *in = current.data() + (ti * bins + fi) * channels;
                            const float *w = kernelsByTap + (kt * 3 + kf) * channels;
                            for (int c = 0; c < channels; ++c)
                                out[c] += w[c] * in[c];
                        }
                    }
                }
        });
        std::vector<float> next(depthwise.size());
        linear(stage.pointwise, depthwise.data(), nextTime * nextBins, next.data());
        for (float &value : next)
            value = std::max(value, 0.0f);
        current = std::move(next);
        timeLength = nextTime;
        bins = nextBins;
    }

    // Channel-major rows, [time][channel × frequency], into the output layer.
    const std::int64_t width = channels * bins;
    const std::int64_t kept = timeLength;
    std::vector<float> flat(static_cast<std::size_t>(kept * width));
    for (std::int64_t t = 0; t < kept; ++t)
        for (std::int64_t f = 0; f < bins; ++f)
            for (int c = 0; c < channels; ++c)
                flat[static_cast<std::size_t>(t * width + c * bins + f)] = current[static_cast<std::size_t>((t * bins + f) * channels + c)];
    std::vector<float> out(static_cast<std::size_t>(kept * m_shape.dModel));
    linear(sub.output, flat.data(), kept, out.data());
    return out;
}

std::pair<std::int64_t, std::int64_t> FastConformerEncoder::distances(std::int64_t frames, std::int64_t cached) const
{
    const int left = m_shape.leftContext;
    const int right = m_shape.rightContext;
    if (m_shape.chunkedContext && m_shape.limitedContext()) {
        // Back to the start of the chunk leftContext / chunk chunks before,
        // on to the end of a frame's own chunk.
        const std::int64_t chunk = right + 1;
        return {-(chunk - 1), (left / chunk) * chunk + chunk - 1};
    }
    return {right < 0 ? -(frames - 1) : -std::int64_t(right), left < 0 ? cached + frames - 1 : std::int64_t(left)};
}

const float *FastConformerEncoder::projectedPositions(int index, std::int64_t low, std::int64_t high)
{
    const bool kept = m_shape.limitedContext();
    if (kept && low == m_projectedLow && high == m_projectedHigh && !m_projected[static_cast<std::size_t>(index)].empty())
        return m_projected[static_cast<std::size_t>(index)].data();
    if (kept && (low != m_projectedLow || high != m_projectedHigh)) {
        m_projected.assign(m_weights.layers.size(), {});
        m_projectedLow = low;
        m_projectedHigh = high;
    }
    const std::int64_t d = m_shape.dModel;
    const std::int64_t count = high - low + 1;
    std::vector<float> embeddings(static_cast<std::size_t>(count * d));
    for (std::int64_t row = 0; row < count; ++row) {
        const double distance = double(low + row);
        for (std::int64_t i = 0; i < d / 2; ++i) {
            const double rate = std::exp(double(2 * i) * -(std::log(10000.0) / double(d)));
            embeddings[static_cast<std::size_t>(row * d + 2 * i)] = static_cast<float>(std::sin(distance * rate));
            embeddings[static_cast<std::size_t>(row * d + 2 * i + 1)] = static_cast<float>(std::cos(distance * rate));
        }
    }
    std::vector<float> &target = kept ? m_projected[static_cast<std::size_t>(index)] : m_scratchPositions;
    target.assign(static_cast<std::size_t>(count * d), 0.0f);
    linear(m_weights.layers[static_cast<std::size_t>(index)].position, embeddings.data(), count, target.data());
    return target.data();
}

void FastConformerEncoder::feedForward(const Linear &up, const Linear &down, const float *x, std::int64_t frames, float *out)
{
    const std::int64_t width = up.weight.rows;
    std::vector<float> hidden(static_cast<std::size_t>(frames * width));
    linear(up, x, frames, hidden.data());
    forFrames(frames, [&](std::int64_t t) {
        float *row = hidden.data() + t * width;
        for (std::int64_t i = 0; i < width; ++i)
            row[i] = silu(row[i]);
    });
    linear(down, hidden.data(), frames, out);
}

void FastConformerEncoder::attention(int index, const float *x, std::int64_t frames, float *out, LayerCache *cache)
{
    const ConformerLayer &layer = m_weights.layers[static_cast<std::size_t>(index)];
    const std::int64_t d = m_shape.dModel;
    const int heads = m_shape.heads;
    const std::int64_t size = m_shape.headSize();
    // Keys and values: the cached ones (a stream's earlier frames), then
    // this step's.
    const std::int64_t cached = cache ? static_cast<std::int64_t>(cache->keys.size()) / d : 0;
    const std::int64_t keys = cached + frames;
    std::vector<float> q(static_cast<std::size_t>(frames * d));
    std::vector<float> k(static_cast<std::size_t>(keys * d)), v(k.size());
    linear(layer.query, x, frames, q.data());
    linear(layer.key, x, frames, k.data() + cached * d);
    linear(layer.value, x, frames, v.data() + cached * d);
    if (cached > 0) {
        std::copy(cache->keys.begin(), cache->keys.end(), k.begin());
        std::copy(cache->values.begin(), cache->values.end(), v.begin());
    }
    // Cached slots not filled yet lie before the stream's start.
    const std::int64_t firstValid = cache ? cached - cache->filled : 0;
    const auto [low, high] = distances(frames, cached);
    const float *p = projectedPositions(index, low, high);

    const float scale = 1.0f / std::sqrt(static_cast<float>(size));
    const std::int64_t left = m_shape.leftContext;
    const std::int64_t right = m_shape.rightContext;
    const bool chunked = m_shape.chunkedContext && m_shape.limitedContext();
    const std::int64_t chunk = right + 1;
    std::vector<float> context(static_cast<std::size_t>(frames * d));
    m_pool.parallelFor(static_cast<std::size_t>(heads * frames), 8, [&](std::size_t begin, std::size_t end) {
        std::vector<float> scores(static_cast<std::size_t>(keys));
        std::vector<float> withU(static_cast<std::size_t>(size)), withV(static_cast<std::size_t>(size));
        for (std::size_t item = begin; item < end; ++item) {
            const auto h = static_cast<std::int64_t>(item) / frames;
            const auto i = static_cast<std::int64_t>(item) % frames;
            const std::int64_t at = cached + i; // the query among the keys
            const float *qi = q.data() + i * d + h * size;
            for (std::int64_t c = 0; c < size; ++c) {
                withU[static_cast<std::size_t>(c)] = qi[c] + layer.positionBiasU[h * size + c];
                withV[static_cast<std::size_t>(c)] = qi[c] + layer.positionBiasV[h * size + c];
            }
            std::int64_t first = firstValid, last = keys - 1;
            if (chunked) {
                const std::int64_t own = at / chunk;
                first = std::max(first, (own - left / chunk) * chunk);
                last = std::min(last, own * chunk + chunk - 1);
            } else {
                if (left >= 0)
                    first = std::max(first, at - left);
                if (right >= 0)
                    last = std::min(last, at + right);
            }
            float best = -std::numeric_limits<float>::infinity();
            for (std::int64_t j = first; j <= last; ++j) {
                const float content = m_kernels.dot(withU.data(), k.data() + j * d + h * size, size);
                const float relative = m_kernels.dot(withV.data(), p + (at - j - low) * d + h * size, size);
                const float score = (content + relative) * scale;
                scores[static_cast<std::size_t>(j)] = score;
                best = std::max(best, score);
            }
            double total = 0.0;
            for (std::int64_t j = first; j <= last; ++j) {
                const float e = std::exp(scores[static_cast<std::size_t>(j)] - best);
                scores[static_cast<std::size_t>(j)] = e;
                total += e;
            }
            float *ctx = context.data() + i * d + h * size;
            std::fill(ctx, ctx + size, 0.0f);
            for (std::int64_t j = first; j <= last; ++j)
                m_kernels.axpy(static_cast<float>(scores[static_cast<std::size_t>(j)] / total), v.data() + j * d + h * size, ctx, size);
        }
    });
    linear(layer.output, context.data(), frames, out);
    if (cache && cached > 0) {
        // The last `cached` keys and values stay for the next step.
        std::copy(k.end() - cached * d, k.end(), cache->keys.begin());
        std::copy(v.end() - cached * d, v.end(), cache->values.begin());
        cache->filled = std::min(cached, cache->filled + frames);
    }
}

void FastConformerEncoder::convolution(const ConformerLayer &layer, const float *x, std::int64_t frames, float *out,
                                       LayerCache *cache)
{
    const std::int64_t d = m_shape.dModel;
    std::vector<float> doubled(static_cast<std::size_t>(frames * 2 * d));
    linear(layer.pointwise1, x, frames, doubled.data());
    // The gated linear unit: the first half times the sigmoid of the second.
    std::vector<float> gated(static_cast<std::size_t>(frames * d));
    forFrames(frames, [&](std::int64_t t) {
        for (std::int64_t c = 0; c < d; ++c)
            gated[static_cast<std::size_t>(t * d + c)] =
                doubled[static_cast<std::size_t>(t * 2 * d + c)] * sigmoid(doubled[static_cast<std::size_t>(t * 2 * d + d + c)]);
    });
    const int kernel = m_shape.convKernel;
    const int before = m_shape.causalConv ? kernel - 1 : (kernel - 1) / 2;
    // A stream's causal convolution reads the inputs before this step from
    // the cache (zeros before the stream began), as if they stood at
    // frames −before … −1.
    const std::int64_t history = cache ? static_cast<std::int64_t>(cache->convolution.size()) / d : 0;
    std::vector<float> convolved(static_cast<std::size_t>(frames * d));
    m_pool.parallelFor(static_cast<std::size_t>(frames), 8, [&](std::size_t begin, std::size_t end) {
        for (auto t = static_cast<std::int64_t>(begin); t < static_cast<std::int64_t>(end); ++t) {
            float *row = convolved.data() + t * d;
            for (std::int64_t c = 0; c < d; ++c) {
                float sum = layer.depthwiseBias[c];
                const float *w = layer.depthwise + c * kernel;
                for (int j = 0; j < kernel; ++j) {
                    const std::int64_t ti = t - before + j;
                    if (ti >= 0 && ti < frames)
                        sum += w[j] * gated[static_cast<std::size_t>(ti * d + c)];
                    else if (ti < 0 && ti >= -history)
                        sum += w[j] * cache->convolution[static_cast<std::size_t>((history + ti) * d + c)];
                }
                row[c] = sum;
            }
        }
    });
    if (history > 0) {
        // The last `history` inputs, this step's and the cache's, for the next.
        std::vector<float> next(cache->convolution.size());
        for (std::int64_t r = 0; r < history; ++r) {
            const std::int64_t ti = frames - history + r;
            const float *from = ti >= 0 ? gated.data() + ti * d : cache->convolution.data() + (history + ti) * d;
            std::copy(from, from + d, next.begin() + r * d);
        }
        cache->convolution = std::move(next);
    }
    if (m_shape.convLayerNorm)
        layerNorm(layer.depthwiseNorm, convolved.data(), convolved.data(), frames);
    forFrames(frames, [&](std::int64_t t) {
        float *row = convolved.data() + t * d;
        for (std::int64_t c = 0; c < d; ++c)
            row[c] = silu(row[c]);
    });
    linear(layer.pointwise2, convolved.data(), frames, out);
}

LayerCache FastConformerEncoder::emptyCache() const
{
    const std::int64_t d = m_shape.dModel;
    LayerCache cache;
    const std::int64_t left = std::max(0, m_shape.leftContext);
    cache.keys.assign(static_cast<std::size_t>(left * d), 0.0f);
    cache.values.assign(cache.keys.size(), 0.0f);
    const std::int64_t history = m_shape.causalConv ? m_shape.convKernel - 1 : 0;
    cache.convolution.assign(static_cast<std::size_t>(history * d), 0.0f);
    return cache;
}

void FastConformerEncoder::runLayer(int index, std::vector<float> &x, std::int64_t frames, LayerCache *cache)
{
    const ConformerLayer &layer = m_weights.layers[static_cast<std::size_t>(index)];
    const std::int64_t d = m_shape.dModel;
    const auto n = static_cast<std::size_t>(frames * d);
    std::vector<float> normed(n), delta(n);
    layerNorm(layer.feedForward1Norm, x.data(), normed.data(), frames);
    feedForward(layer.feedForward1Up, layer.feedForward1Down, normed.data(), frames, delta.data());
    for (std::size_t i = 0; i < n; ++i)
        x[i] += 0.5f * delta[i];
    layerNorm(layer.attentionNorm, x.data(), normed.data(), frames);
    attention(index, normed.data(), frames, delta.data(), cache);
    for (std::size_t i = 0; i < n; ++i)
        x[i] += delta[i];
    layerNorm(layer.convNorm, x.data(), normed.data(), frames);
    convolution(layer, normed.data(), frames, delta.data(), cache);
    for (std::size_t i = 0; i < n; ++i)
        x[i] += delta[i];
    layerNorm(layer.feedForward2Norm, x.data(), normed.data(), frames);
    feedForward(layer.feedForward2Up, layer.feedForward2Down, normed.data(), frames, delta.data());
    for (std::size_t i = 0; i < n; ++i)
        x[i] += 0.5f * delta[i];
    layerNorm(layer.outputNorm, x.data(), x.data(), frames);
}

std::vector<float> FastConformerEncoder::encode(std::span<const float> mel, std::int64_t frames)
{
    std::vector<float> x = subsample(mel, frames);
    const std::int64_t encoded = static_cast<std::int64_t>(x.size()) / m_shape.dModel;
    if (encoded == 0)
        return x;
    if (m_shape.xscaling) {
        const float scale = std::sqrt(static_cast<float>(m_shape.dModel));
        for (float &value : x)
            value *= scale;
    }
    for (int index = 0; index < static_cast<int>(m_weights.layers.size()); ++index)
        runLayer(index, x, encoded);
    return x;
}

} // namespace Tessaline::SpeechModel
