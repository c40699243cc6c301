#include "SpeechModel/TransducerDecoder.h"

#include "LanguageModel/ThreadPool.h"

#include <algorithm>
#include <cmath>

namespace Tessaline::SpeechModel {

namespace {

float sigmoid(float x)
{
    return 1.0f / (1.0f + std::exp(-x));
}

int argmax(const float *values, int count)
{
    int best = 0;
    for (int i = 1; i < count; ++i)
        if (values[i] > values[best])
            best = i;
    return best;
}

} // namespace

TransducerDecoder::TransducerDecoder(DecoderShape shape, DecoderWeights weights, const LanguageModel::Kernels &kernels,
                                     LanguageModel::ThreadPool &pool)
    : m_shape(std::move(shape)), m_weights(std::move(weights)), m_kernels(kernels), m_pool(pool)
{
}

void TransducerDecoder::linear(const Linear &layer, const float *x, float *y) const
{
    m_kernels.matvec(layer.weight, x, y, m_pool);
    if (layer.bias)
        for (std::int64_t i = 0; i < layer.weight.rows; ++i)
            y[i] += layer.bias[i];
}

PredictionState TransducerDecoder::initialState() const
{
    PredictionState state;
    const auto size = static_cast<std::size_t>(m_shape.predictionLayers * m_shape.predictionHidden);
    state.hidden.assign(size, 0.0f);
    state.cell.assign(size, 0.0f);
    return state;
}

// The prediction network one token on from `state`, into the three outputs
// (the state itself moves on only when the token is kept).
void TransducerDecoder::predict(int token, PredictionState &state, std::vector<float> &hidden, std::vector<float> &cell,
                                std::vector<float> &output)
{
    const int h = m_shape.predictionHidden;
    hidden = state.hidden;
    cell = state.cell;
    std::vector<float> input(m_weights.embedding + static_cast<std::ptrdiff_t>(token) * h,
                             m_weights.embedding + static_cast<std::ptrdiff_t>(token + 1) * h);
    std::vector<float> gates(static_cast<std::size_t>(4 * h)), recurrent(gates.size());
    for (int layer = 0; layer < m_shape.predictionLayers; ++layer) {
        float *hl = hidden.data() + layer * h;
        float *cl = cell.data() + layer * h;
        linear(m_weights.lstm[static_cast<std::size_t>(layer)].input, input.data(), gates.data());
        linear(m_weights.lstm[static_cast<std::size_t>(layer)].recurrent, hl, recurrent.data());
        // Gates in the order input, forget, cell, output.
        for (int i = 0; i < h; ++i) {
            const float in = sigmoid(gates[static_cast<std::size_t>(i)] + recurrent[static_cast<std::size_t>(i)]);
            const float forget = sigmoid(gates[static_cast<std::size_t>(h + i)] + recurrent[static_cast<std::size_t>(h + i)]);
            const float candidate = std::tanh(gates[static_cast<std::size_t>(2 * h + i)] + recurrent[static_cast<std::size_t>(2 * h + i)]);
            const float out = sigmoid(gates[static_cast<std::size_t>(3 * h + i)] + recurrent[static_cast<std::size_t>(3 * h + i)]);
            cl[i] = forget * cl[i] + in * candidate;
            hl[i] = out * std::tanh(cl[i]);
        }
        input.assign(hl, hl + h);
    }
    output = std::move(input);
}

std::vector<Emission> TransducerDecoder::decode(std::span<const float> encoded, std::int64_t frames, PredictionState &state)
{
    std::vector<Emission> emissions;
    if (frames <= 0)
        return emissions;
    const int joint = m_shape.jointHidden;
    const int tokens = m_shape.vocabulary + 1;
    const bool withDurations = !m_shape.durations.empty();
    // Every frame's projection at once.
    std::vector<float> projected(static_cast<std::size_t>(frames * joint));
    m_kernels.matmul(m_weights.encoderProjection.weight, encoded.data(), frames, projected.data(), m_pool);
    if (m_weights.encoderProjection.bias)
        for (std::int64_t t = 0; t < frames; ++t)
            for (int i = 0; i < joint; ++i)
                projected[static_cast<std::size_t>(t * joint + i)] += m_weights.encoderProjection.bias[i];

    std::vector<float> hidden, cell, output;
    if (state.output.empty()) {
        predict(m_shape.blank(), state, hidden, cell, output);
        state.output = output;
        state.hidden = hidden;
        state.cell = cell;
    }
    std::vector<float> prediction(static_cast<std::size_t>(joint));
    linear(m_weights.predictionProjection, state.output.data(), prediction.data());
    std::vector<float> sum(static_cast<std::size_t>(joint));
    std::vector<float> logits(static_cast<std::size_t>(m_shape.outputs()));

    std::int64_t t = 0;
    while (t < frames) {
        int emitted = 0;
        while (true) {
            const float *f = projected.data() + t * joint;
            for (int i = 0; i < joint; ++i)
                sum[static_cast<std::size_t>(i)] = std::max(f[i] + prediction[static_cast<std::size_t>(i)], 0.0f);
            linear(m_weights.output, sum.data(), logits.data());
            const int token = argmax(logits.data(), tokens);
            int duration = withDurations
                               ? m_shape.durations[static_cast<std::size_t>(argmax(logits.data() + tokens, static_cast<int>(m_shape.durations.size())))]
                               : 0;
            if (token == m_shape.blank()) {
                // A blank always moves on, at least one frame.
                t += withDurations ? std::max(duration, 1) : 1;
                break;
            }
            emissions.push_back({token, t, duration});
            predict(token, state, hidden, cell, output);
            state.hidden = hidden;
            state.cell = cell;
            state.output = output;
            state.lastToken = token;
            linear(m_weights.predictionProjection, state.output.data(), prediction.data());
            ++emitted;
            if (withDurations && duration > 0) {
                t += duration;
                break;
            }
            if (emitted >= m_shape.maxSymbols) {
                ++t;
                break;
            }
        }
    }
    return emissions;
}

} // namespace Tessaline::SpeechModel
