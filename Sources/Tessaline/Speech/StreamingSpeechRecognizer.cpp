#include "Tessaline/Speech/StreamingSpeechRecognizer.h"

#include "Tessaline/Speech/SpeechCaptureDriver.h"

namespace Tessaline {

DecoderStreamingRecognizer::DecoderStreamingRecognizer(std::unique_ptr<Platform::SpeechDecoder> decoder)
    : m_decoder(std::move(decoder))
{
    m_pending.reserve(chunkSamples);
}

std::expected<std::unique_ptr<StreamingSpeechRecognizer>, QString>
DecoderStreamingRecognizer::load(const QString &modelDirectory, const QString &grammar)
{
    auto configuration = Platform::SpeechDecoderConfiguration::fromModelDirectory(
        modelDirectory, Platform::SpeechDecoderConfiguration::Tuning::streaming);
    configuration.grammar = grammar;
    configuration.postSpeechMilliseconds = postSpeechMilliseconds;
    auto decoder = Platform::SpeechDecoder::load(configuration);
    if (!decoder)
        return std::unexpected(decoder.error().message);
    return std::make_unique<DecoderStreamingRecognizer>(std::move(*decoder));
}

void DecoderStreamingRecognizer::reset()
{
    if (m_inUtterance)
        (void)m_decoder->endUtterance();
    m_inUtterance = false;
    m_heardSpeech = false;
    m_resampler.reset();
    m_pending.clear();
    m_utterances.clear();
    m_hypothesis.clear();
}

QString DecoderStreamingRecognizer::joined(const QString &inProgress) const
{
    QStringList parts = m_utterances;
    if (!inProgress.isEmpty())
        parts << inProgress;
    return parts.join(QLatin1Char(' '));
}

std::expected<void, QString> DecoderStreamingRecognizer::ensureUtterance()
{
    if (m_inUtterance)
        return {};
    if (const auto started = m_decoder->startUtterance(); !started)
        return std::unexpected(started.error().message);
    m_inUtterance = true;
    m_heardSpeech = false;
    m_hypothesis.clear();
    return {};
}

std::expected<void, QString> DecoderStreamingRecognizer::feed(std::span<const float> samples)
{
    if (const auto started = ensureUtterance(); !started)
        return started;
    const auto progress = m_decoder->continueUtterance(samples);
    if (!progress)
        return std::unexpected(progress.error().message);
    if (progress->inSpeech)
        m_heardSpeech = true;
    if (progress->hypothesis != m_hypothesis) {
        m_hypothesis = progress->hypothesis;
        if (m_onPartial)
            m_onPartial(joined(m_hypothesis));
    }
    // The voice detector stopped hearing speech: the utterance is over.
    if (m_heardSpeech && !progress->inSpeech) {
        const auto text = m_decoder->endUtterance();
        m_inUtterance = false;
        m_heardSpeech = false;
        m_hypothesis.clear();
        if (!text)
            return std::unexpected(text.error().message);
        if (!text->isEmpty())
            m_utterances << *text;
        if (m_onEndOfUtterance)
            m_onEndOfUtterance(joined({}));
    }
    return {};
}

std::expected<void, QString> DecoderStreamingRecognizer::process(const SpeechAudioChunk &buffer)
{
    if (!m_resampler || m_resampler->sampleRate() != buffer.time.sampleRate)
        m_resampler.emplace(buffer.time.sampleRate);
    const std::vector<float> samples = m_resampler->process(buffer.samples);
    std::size_t position = 0;
    while (position < samples.size()) {
        const std::size_t count = std::min(samples.size() - position, chunkSamples - m_pending.size());
        m_pending.insert(m_pending.end(), samples.begin() + std::ptrdiff_t(position),
                         samples.begin() + std::ptrdiff_t(position + count));
        position += count;
        if (m_pending.size() == chunkSamples) {
            const auto fed = feed(m_pending);
            m_pending.clear();
            if (!fed)
                return fed;
        }
    }
    return {};
}

std::expected<QString, QString> DecoderStreamingRecognizer::finish()
{
    if (m_resampler) {
        const std::vector<float> tail = m_resampler->flush();
        m_pending.insert(m_pending.end(), tail.begin(), tail.end());
        m_resampler.reset();
    }
    if (!m_pending.empty()) {
        const auto fed = feed(m_pending);
        m_pending.clear();
        if (!fed)
            return std::unexpected(fed.error());
    }
    if (m_inUtterance) {
        const auto text = m_decoder->endUtterance();
        m_inUtterance = false;
        m_hypothesis.clear();
        if (!text)
            return std::unexpected(text.error().message);
        if (!text->isEmpty())
            m_utterances << *text;
    }
    const QString text = joined({});
    m_utterances.clear();
    return text;
}

} // namespace Tessaline
