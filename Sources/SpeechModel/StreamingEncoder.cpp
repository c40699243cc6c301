#include "SpeechModel/StreamingEncoder.h"

#include <cmath>

namespace Tessaline::SpeechModel {

namespace {

std::unexpected<SpeechModelError> cannotStream(const QString &why)
{
    return std::unexpected(SpeechModelError{SpeechModelErrorKind::unsupportedModel,
                                            QStringLiteral("This voice model can’t listen as you speak (%1).").arg(why)});
}

} // namespace

std::expected<StreamingSchedule, SpeechModelError> StreamingSchedule::of(const EncoderShape &shape)
{
    if (!shape.chunkedContext || !shape.limitedContext())
        return cannotStream(QStringLiteral("its attention is not in chunks of bounded context"));
    if (!shape.causalSubsampling || !(shape.causalConv || shape.convKernel == 1))
        return cannotStream(QStringLiteral("it looks ahead past its chunks"));
    const int chunk = shape.rightContext + 1;
    // The cached frames must fill whole chunks, so that a step's chunks are
    // the whole utterance's.
    if (shape.leftContext % chunk != 0)
        return cannotStream(QStringLiteral("its context of %1 frames is not a whole number of chunks of %2")
                                .arg(shape.leftContext)
                                .arg(chunk));
    const int factor = 1 << shape.subsamplingStages;
    StreamingSchedule schedule;
    schedule.firstStep = 1 + factor * shape.rightContext;
    schedule.step = factor * chunk;
    schedule.melCache = factor + 1;
    schedule.dropped = 1 + (schedule.melCache - 1) / factor;
    schedule.outputFrames = chunk;
    return schedule;
}

StreamingEncoder::StreamingEncoder(FastConformerEncoder &encoder, StreamingSchedule schedule)
    : m_encoder(encoder), m_schedule(schedule)
{
    reset();
}

std::expected<std::unique_ptr<StreamingEncoder>, SpeechModelError> StreamingEncoder::create(FastConformerEncoder &encoder)
{
    auto schedule = StreamingSchedule::of(encoder.shape());
    if (!schedule)
        return std::unexpected(schedule.error());
    return std::unique_ptr<StreamingEncoder>(new StreamingEncoder(encoder, *schedule));
}

int StreamingEncoder::nextStepFrames() const
{
    if (m_ended)
        return 0;
    return m_steps == 0 ? m_schedule.firstStep : m_schedule.step;
}

void StreamingEncoder::reset()
{
    m_caches.assign(static_cast<std::size_t>(m_encoder.shape().layers), m_encoder.emptyCache());
    m_melCache.clear();
    m_steps = 0;
    m_encoded = 0;
    m_ended = false;
}

std::vector<float> StreamingEncoder::step(std::span<const float> mel)
{
    const EncoderShape &shape = m_encoder.shape();
    const std::int64_t features = shape.features;
    const auto frames = static_cast<std::int64_t>(mel.size()) / features;
    if (m_ended || frames <= 0)
        return {};
    if (frames > nextStepFrames())
        return {};
    if (frames < nextStepFrames())
        m_ended = true;
    // A later step re-reads the frames before it; the subsampled frames
    // that reach back past those are the previous step's, and dropped.
    std::vector<float> input;
    input.reserve(m_melCache.size() + mel.size());
    input.insert(input.end(), m_melCache.begin(), m_melCache.end());
    input.insert(input.end(), mel.begin(), mel.end());
    const std::int64_t inputFrames = static_cast<std::int64_t>(input.size()) / features;
    const int drop = m_steps == 0 ? 0 : m_schedule.dropped;
    std::vector<float> x = m_encoder.subsample(input, inputFrames);
    const std::int64_t d = shape.dModel;
    const std::int64_t subsampled = static_cast<std::int64_t>(x.size()) / d;
    const std::int64_t cache = std::min<std::int64_t>(m_schedule.melCache, inputFrames);
    m_melCache.assign(input.end() - cache * features, input.end());
    ++m_steps;
    if (subsampled <= drop)
        return {};
    x.erase(x.begin(), x.begin() + drop * d);
    const std::int64_t out = subsampled - drop;
    if (shape.xscaling) {
        const float scale = std::sqrt(static_cast<float>(d));
        for (float &value : x)
            value *= scale;
    }
    for (int index = 0; index < shape.layers; ++index)
        m_encoder.runLayer(index, x, out, &m_caches[static_cast<std::size_t>(index)]);
    m_encoded += out;
    return x;
}

} // namespace Tessaline::SpeechModel
