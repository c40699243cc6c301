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
                for (int c = 0; c < channels; ++c) {
                    float sum = sub.firstBias[c];
                    const float *w = sub.firstConv + c * 9;
                    for (int k = 0; k < 9; ++k)
                        sum += w[k] * taps[k];
                    out[c] = std::max(sum, 0.0f);
                }
            }
    });

    for (const auto &stage : sub.stages) {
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
                            const int k = kt * 3 + kf;
                            for (int c = 0; c < channels; ++c)
                                out[c] += stage.depthwise[c * 9 + k] * in[c];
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

const std::vector<float> &FastConformerEncoder::positions(std::int64_t frames)
{
    if (m_positionFrames == frames)
        return m_positions;
    const std::int64_t d = m_shape.dModel;
    const std::int64_t count = 2 * frames - 1;
    m_positions.assign(static_cast<std::size_t>(count * d), 0.0f);
    for (std::int64_t p = 0; p < count; ++p) {
        const double position = double(frames - 1 - p);
        for (std::int64_t i = 0; i < d / 2; ++i) {
            const double rate = std::exp(double(2 * i) * -(std::log(10000.0) / double(d)));
            m_positions[static_cast<std::size_t>(p * d + 2 * i)] = static_cast<float>(std::sin(position * rate));
            m_positions[static_cast<std::size_t>(p * d + 2 * i + 1)] = static_cast<float>(std::cos(position * rate));
        }
    }
    m_positionFrames = frames;
    return m_positions;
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

void FastConformerEncoder::attention(const ConformerLayer &layer, const float *x, std::int64_t frames, float *out)
{
    const std::int64_t d = m_shape.dModel;
    const int heads = m_shape.heads;
    const std::int64_t size = m_shape.headSize();
    std::vector<float> q(static_cast<std::size_t>(frames * d)), k(q.size()), v(q.size());
    linear(layer.query, x, frames, q.data());
    linear(layer.key, x, frames, k.data());
    linear(layer.value, x, frames, v.data());
    const auto &embeddings = positions(frames);
    const std::int64_t count = 2 * frames - 1;
    std::vector<float> p(static_cast<std::size_t>(count * d));
    linear(layer.position, embeddings.data(), count, p.data());

    const float scale = 1.0f / std::sqrt(static_cast<float>(size));
    const int left = m_shape.leftContext;
    const int right = m_shape.rightContext;
    std::vector<float> context(static_cast<std::size_t>(frames * d));
    m_pool.parallelFor(static_cast<std::size_t>(heads * frames), 8, [&](std::size_t begin, std::size_t end) {
        std::vector<float> scores(static_cast<std::size_t>(frames));
        std::vector<float> withU(static_cast<std::size_t>(size)), withV(static_cast<std::size_t>(size));
        for (std::size_t item = begin; item < end; ++item) {
            const auto h = static_cast<std::int64_t>(item) / frames;
            const auto i = static_cast<std::int64_t>(item) % frames;
            const float *qi = q.data() + i * d + h * size;
            for (std::int64_t c = 0; c < size; ++c) {
                withU[static_cast<std::size_t>(c)] = qi[c] + layer.positionBiasU[h * size + c];
                withV[static_cast<std::size_t>(c)] = qi[c] + layer.positionBiasV[h * size + c];
            }
            const std::int64_t first = left < 0 ? 0 : std::max<std::int64_t>(0, i - left);
            const std::int64_t last = right < 0 ? frames - 1 : std::min<std::int64_t>(frames - 1, i + right);
            float best = -std::numeric_limits<float>::infinity();
            for (std::int64_t j = first; j <= last; ++j) {
                const float content = m_kernels.dot(withU.data(), k.data() + j * d + h * size, size);
                // Position (frames − 1) − i + j holds the relative offset i − j.
                const float relative = m_kernels.dot(withV.data(), p.data() + (frames - 1 - i + j) * d + h * size, size);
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
}

void FastConformerEncoder::convolution(const ConformerLayer &layer, const float *x, std::int64_t frames, float *out)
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
                }
                row[c] = sum;
            }
        }
    });
    if (m_shape.convLayerNorm)
        layerNorm(layer.depthwiseNorm, convolved.data(), convolved.data(), frames);
    forFrames(frames, [&](std::int64_t t) {
        float *row = convolved.data() + t * d;
        for (std::int64_t c = 0; c < d; ++c)
            row[c] = silu(row[c]);
    });
    linear(layer.pointwise2, convolved.data(), frames, out);
}

void FastConformerEncoder::runLayer(const ConformerLayer &layer, std::vector<float> &x, std::int64_t frames)
{
    const std::int64_t d = m_shape.dModel;
    const auto n = static_cast<std::size_t>(frames * d);
    std::vector<float> normed(n), delta(n);
    layerNorm(layer.feedForward1Norm, x.data(), normed.data(), frames);
    feedForward(layer.feedForward1Up, layer.feedForward1Down, normed.data(), frames, delta.data());
    for (std::size_t i = 0; i < n; ++i)
        x[i] += 0.5f * delta[i];
    layerNorm(layer.attentionNorm, x.data(), normed.data(), frames);
    attention(layer, normed.data(), frames, delta.data());
    for (std::size_t i = 0; i < n; ++i)
        x[i] += delta[i];
    layerNorm(layer.convNorm, x.data(), normed.data(), frames);
    convolution(layer, normed.data(), frames, delta.data());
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
    for (const auto &layer : m_weights.layers)
        runLayer(layer, x, encoded);
    return x;
}

} // namespace Tessaline::SpeechModel
