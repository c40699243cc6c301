#include "Tessaline/Speech/TransducerSpeechDecoder.h"

#include "Tessaline/Core/Logging.h"

#include <QDir>
#include <QElapsedTimer>

namespace Tessaline {

TESSALINE_LOGGING_CATEGORY(lcTransducer, "Parakeet")

TransducerSpeechDecoder::TransducerSpeechDecoder(std::unique_ptr<SpeechModel::TransducerModel> model)
    : m_model(std::move(model))
{
}

std::expected<std::unique_ptr<Platform::SpeechDecoder>, Platform::SpeechDecoderError>
TransducerSpeechDecoder::load(const QString &modelDirectory, const SpeechModel::LoadOptions &options)
{
    const QStringList checkpoints = QDir(modelDirectory).entryList({QStringLiteral("*.nemo")}, QDir::Files, QDir::Name);
    if (checkpoints.isEmpty())
        return std::unexpected(Platform::SpeechDecoderError{SpeechDecoder::couldNotLoad});
    QElapsedTimer timer;
    timer.start();
    auto model = SpeechModel::TransducerModel::load(QDir(modelDirectory).filePath(checkpoints.first()), options);
    if (!model) {
        TESSALINE_LOG_ERROR(lcTransducer, "the transducer did not load: %1", model.error().message);
        return std::unexpected(Platform::SpeechDecoderError{model.error().message});
    }
    qCInfo(lcTransducer) << "the transducer loaded in" << timer.elapsed() << "ms," << (*model)->cache().mappedBytes()
                         << "bytes of weights mapped";
    return std::unique_ptr<Platform::SpeechDecoder>(new TransducerSpeechDecoder(std::move(*model)));
}

std::expected<QString, Platform::SpeechDecoderError> TransducerSpeechDecoder::transcribe(std::span<const float> samples)
{
    QElapsedTimer timer;
    timer.start();
    const auto result = m_model->transcribe(samples);
    qCInfo(lcTransducer).noquote() << QStringLiteral("the transducer transcribed %1 s of audio in %2 ms: %3 tokens, %4 characters")
                                          .arg(double(samples.size()) / Platform::speechSampleRate, 0, 'f', 2)
                                          .arg(timer.elapsed())
                                          .arg(result.emissions.size())
                                          .arg(result.text.size());
    return result.text;
}

} // namespace Tessaline
