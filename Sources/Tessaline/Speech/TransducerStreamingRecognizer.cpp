#include "Tessaline/Speech/TransducerStreamingRecognizer.h"

#include "Tessaline/Speech/SpeechCaptureDriver.h"
#include "Tessaline/Speech/TransducerSpeechDecoder.h"
#include "Tessaline/Core/Logging.h"

#include "SpeechModel/StreamingTranscriber.h"

namespace Tessaline {

TESSALINE_LOGGING_CATEGORY(lcStreamingTransducer, "Parakeet")

namespace {

// Encoder frames in the debounce: a frame is the mel hop times the
// subsampling's factor (80 ms for Parakeet).
std::int64_t debounceFrames(const SpeechModel::ModelDescription &description)
{
    const std::int64_t frameSamples = std::int64_t(description.mel.hop) << description.encoder.subsamplingStages;
    const std::int64_t samples = std::int64_t(description.sampleRate) * TransducerStreamingRecognizer::debounceMilliseconds / 1000;
    return (samples + frameSamples - 1) / frameSamples;
}

} // namespace

TransducerStreamingRecognizer::TransducerStreamingRecognizer(
    std::unique_ptr<SpeechModel::TransducerModel> model, std::unique_ptr<SpeechModel::StreamingTranscriber> transcriber)
    : m_model(std::move(model)), m_transcriber(std::move(transcriber)), m_debounce(debounceFrames(m_model->description()))
{
}

TransducerStreamingRecognizer::~TransducerStreamingRecognizer() = default;

std::expected<std::unique_ptr<StreamingSpeechRecognizer>, QString>
TransducerStreamingRecognizer::load(const QString &modelDirectory, const SpeechModel::LoadOptions &options)
{
    auto model = loadTransducerIn(modelDirectory, options, "streaming transducer");
    if (!model)
        return std::unexpected(model.error().isEmpty() ? Platform::SpeechDecoder::couldNotLoad
                                                       : model.error());
    auto transcriber = SpeechModel::StreamingTranscriber::create(**model);
    if (!transcriber) {
        TESSALINE_LOG_ERROR(lcStreamingTransducer, "the streaming transducer did not load: %1",
                            transcriber.error().message);
        return std::unexpected(transcriber.error().message);
    }
    return std::unique_ptr<StreamingSpeechRecognizer>(
        new TransducerStreamingRecognizer(std::move(*model), std::move(*transcriber)));
}

void TransducerStreamingRecognizer::reset()
{
    m_transcriber->reset();
    m_resampler.reset();
    m_debounce.reset();
    m_utterances.clear();
    m_lastPartial.clear();
}

QString TransducerStreamingRecognizer::joined(const QString &inProgress) const
{
    QStringList parts = m_utterances;
    if (!inProgress.isEmpty())
        parts << inProgress;
    return parts.join(QLatin1Char(' '));
}

void TransducerStreamingRecognizer::heard(const SpeechModel::StreamingUpdate &update)
{
    const int endOfUtterance = m_transcriber->endOfUtteranceToken();
    const int endOfBlock = m_transcriber->endOfBlockToken();
    for (const SpeechModel::Emission &emission : update.emissions) {
        if (emission.token >= 0 && (emission.token == endOfUtterance || emission.token == endOfBlock))
            m_debounce.tokenAt(emission.frame);
        else
            m_debounce.wordAt(emission.frame);
    }
    if (update.textChanged) {
        const QString partial = joined(update.text);
        if (partial != m_lastPartial) {
            m_lastPartial = partial;
            if (m_onPartial)
                m_onPartial(partial);
        }
    }
    if (!m_debounce.heard(m_transcriber->encoder().encodedFrames()))
        return;
    // The utterance is over: its text stays, and the model hears the next
    // one from a fresh start, as it was trained to.
    const QString text = m_transcriber->text();
    if (!text.isEmpty())
        m_utterances << text;
    m_transcriber->reset();
    if (m_onEndOfUtterance)
        m_onEndOfUtterance(joined({}));
}

std::expected<void, QString> TransducerStreamingRecognizer::process(const SpeechAudioChunk &buffer)
{
    if (buffer.time.sampleRate <= 0)
        return std::unexpected(QStringLiteral("The microphone’s audio has no sample rate."));
    if (!m_resampler || m_resampler->sampleRate() != buffer.time.sampleRate)
        m_resampler.emplace(buffer.time.sampleRate);
    const std::vector<float> samples = m_resampler->process(buffer.samples);
    if (!samples.empty())
        heard(m_transcriber->feed(samples));
    return {};
}

std::expected<QString, QString> TransducerStreamingRecognizer::finish()
{
    if (m_resampler) {
        const std::vector<float> tail = m_resampler->flush();
        if (!tail.empty())
            heard(m_transcriber->feed(tail));
        m_resampler.reset();
    }
    const SpeechModel::StreamingUpdate last = m_transcriber->finish();
    const QString text = joined(last.text);
    m_transcriber->reset();
    m_debounce.reset();
    m_utterances.clear();
    m_lastPartial.clear();
    return text;
}

} // namespace Tessaline
