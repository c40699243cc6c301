#include "SpeechModel/StreamingTranscriber.h"

#include "SpeechModel/TransducerModel.h"

namespace Tessaline::SpeechModel {

std::expected<std::unique_ptr<StreamingTranscriber>, SpeechModelError> StreamingTranscriber::create(TransducerModel &model)
{
    if (model.description().mel.normalisation != MelSettings::Normalisation::none)
        return std::unexpected(SpeechModelError{SpeechModelErrorKind::unsupportedModel,
                                                QStringLiteral("This voice model can’t listen as you speak (its features are "
                                                               "normalised over whole recordings).")});
    if (!model.description().decoder.durations.empty())
        return std::unexpected(SpeechModelError{SpeechModelErrorKind::unsupportedModel,
                                                QStringLiteral("This voice model can’t listen as you speak (its decoder skips "
                                                               "frames).")});
    auto encoder = StreamingEncoder::create(model.encoder());
    if (!encoder)
        return std::unexpected(encoder.error());
    return std::unique_ptr<StreamingTranscriber>(new StreamingTranscriber(model, std::move(*encoder)));
}

StreamingTranscriber::StreamingTranscriber(TransducerModel &model, std::unique_ptr<StreamingEncoder> encoder)
    : m_model(model), m_encoder(std::move(encoder)), m_mel(model.melFrontEnd())
{
    m_endOfUtterance = model.tokenizer().find(QStringLiteral("<EOU>"));
    m_endOfBlock = model.tokenizer().find(QStringLiteral("<EOB>"));
    reset();
}

void StreamingTranscriber::reset()
{
    m_encoder->reset();
    m_mel.reset();
    m_state = m_model.decoder().initialState();
    m_pending.clear();
    m_tokens.clear();
    m_text.clear();
    m_finished = false;
}

void StreamingTranscriber::run(bool ending, StreamingUpdate &update)
{
    const std::int64_t features = m_model.description().mel.features;
    const std::int64_t d = m_model.description().encoder.dModel;
    std::size_t used = 0;
    while (true) {
        const auto wanted = static_cast<std::size_t>(m_encoder->nextStepFrames() * features);
        const std::size_t available = m_pending.size() - used;
        if (wanted == 0 || available == 0 || (available < wanted && !ending))
            break;
        const std::size_t taken = std::min(wanted, available);
        const std::int64_t first = m_encoder->encodedFrames();
        const auto encoded = m_encoder->step(std::span<const float>(m_pending).subspan(used, taken));
        used += taken;
        const auto frames = static_cast<std::int64_t>(encoded.size()) / d;
        for (auto emission : m_model.decoder().decode(encoded, frames, m_state)) {
            emission.frame += first;
            m_tokens.push_back(emission.token);
            if ((emission.token == m_endOfUtterance || emission.token == m_endOfBlock) && emission.token >= 0) {
                if (!update.endOfUtterance)
                    update.endOfUtteranceFrame = emission.frame;
                update.endOfUtterance = true;
            }
            update.emissions.push_back(emission);
        }
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(used));
    if (!update.emissions.empty()) {
        const QString text = m_model.tokenizer().text(m_tokens).trimmed();
        update.textChanged = text != m_text;
        m_text = text;
    }
    update.text = m_text;
}

StreamingUpdate StreamingTranscriber::feed(std::span<const float> samples)
{
    StreamingUpdate update;
    if (m_finished) {
        update.text = m_text;
        return update;
    }
    const auto frames = m_mel.push(samples);
    m_pending.insert(m_pending.end(), frames.begin(), frames.end());
    run(false, update);
    return update;
}

StreamingUpdate StreamingTranscriber::finish()
{
    StreamingUpdate update;
    if (m_finished) {
        update.text = m_text;
        return update;
    }
    m_finished = true;
    const auto frames = m_mel.finish();
    m_pending.insert(m_pending.end(), frames.begin(), frames.end());
    run(true, update);
    m_pending.clear();
    return update;
}

} // namespace Tessaline::SpeechModel
