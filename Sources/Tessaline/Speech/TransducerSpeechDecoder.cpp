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

std::expected<std::unique_ptr<SpeechModel::TransducerModel>, QString>
loadTransducerIn(const QString &modelDirectory, const SpeechModel::LoadOptions &options, const char *what)
{
    const QStringList checkpoints = QDir(modelDirectory).entryList({QStringLiteral("*.nemo")}, QDir::Files, QDir::Name);
    if (checkpoints.isEmpty())
        return std::unexpected(QString());
    QElapsedTimer timer;
    timer.start();
    auto model = SpeechModel::TransducerModel::load(QDir(modelDirectory).filePath(checkpoints.first()), options);
    if (!model) {
        TESSALINE_LOG_ERROR(lcTransducer, "the %1 did not load: %2", QString::fromLatin1(what), model.error().message);
        return std::unexpected(model.error().message);
    }
    qCInfo(lcTransducer).noquote() << QStringLiteral("the %1 loaded in %2 ms, %3 bytes of weights mapped")
                                          .arg(QString::fromLatin1(what))
                                          .arg(timer.elapsed())
                                          .arg((*model)->cache().mappedBytes());
    return std::move(*model);
}

std::expected<std::unique_ptr<Platform::SpeechDecoder>, Platform::SpeechDecoderError>
TransducerSpeechDecoder::load(const QString &modelDirectory, const SpeechModel::LoadOptions &options)
{
    auto model = loadTransducerIn(modelDirectory, options, "transducer");
    if (!model)
        return std::unexpected(Platform::SpeechDecoderError{model.error().isEmpty() ? SpeechDecoder::couldNotLoad
                                                                                    : model.error()});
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
