#include "Tessaline/Speech/TdtRuntime.h"

#include "Tessaline/Speech/DictationAudioGate.h"
#include "Tessaline/Speech/TransducerSpeechDecoder.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Core/SerialQueue.h"

#include <QPointer>

#include <QCoro/QCoroFuture>

namespace Tessaline {

TESSALINE_LOGGING_CATEGORY(lcTdt, "Parakeet")

TdtRuntime::Loader TdtRuntime::transducerLoader(const SpeechModel::LoadOptions &options)
{
    return [options](const QString &directory) { return TransducerSpeechDecoder::load(directory, options); };
}

TdtRuntime::Loader TdtRuntime::accurateLoader(const QString &grammar)
{
    return [grammar](const QString &directory) {
        auto configuration = Platform::SpeechDecoderConfiguration::fromModelDirectory(
            directory, Platform::SpeechDecoderConfiguration::Tuning::accurate);
        configuration.grammar = grammar;
        return Platform::SpeechDecoder::load(configuration);
    };
}

TdtRuntime::TdtRuntime(LocalSpeechModels &models, Loader loader, QObject *parent)
    : QObject(parent), m_models(models), m_loader(std::move(loader)),
      m_queue(std::make_unique<SerialQueue>(QStringLiteral("speech-accurate")))
{
}

// The queue finishes what was posted before the recogniser goes.
TdtRuntime::~TdtRuntime() = default;

QCoro::Task<TdtRuntime::Loaded> TdtRuntime::recogniser()
{
    if (m_manager)
        co_return m_manager;
    std::shared_ptr<Outcome<Loaded>> outcome = m_loading;
    if (!outcome) {
        outcome = std::make_shared<Outcome<Loaded>>();
        m_loading = outcome;
        load(outcome);
    }
    co_return co_await outcome->wait();
}

QCoro::Task<void> TdtRuntime::load(std::shared_ptr<Outcome<Loaded>> outcome)
{
    const QPointer<TdtRuntime> self(this);
    const auto directory = co_await m_models.ensure(QStringLiteral("dictation"));
    Loaded loaded = std::unexpected(TdtError{TdtError::Kind::load, Platform::SpeechDecoder::couldNotLoad, {}});
    if (!self) {
        outcome->settle(std::move(loaded));
        co_return;
    }
    if (!directory) {
        loaded = std::unexpected(TdtError{TdtError::Kind::models, directory.error().message, directory.error()});
    } else {
        // Named, not a temporary of the co_await (GCC 12 destroys those twice).
        auto loading = m_queue->run(
            [loader = m_loader,
             path = *directory]() -> std::expected<std::shared_ptr<Platform::SpeechDecoder>, Platform::SpeechDecoderError> {
                auto decoder = loader(path);
                if (!decoder)
                    return std::unexpected(decoder.error());
                return std::shared_ptr<Platform::SpeechDecoder>(std::move(*decoder));
            });
        const auto made = co_await loading;
        if (made)
            loaded = *made;
        else
            loaded = std::unexpected(TdtError{TdtError::Kind::load, made.error().message, {}});
    }
    if (self) {
        m_loading.reset();
        if (loaded)
            m_manager = *loaded;
        else
            TESSALINE_LOG_ERROR(lcTdt, "the accurate recogniser did not load: %1", loaded.error().message);
    }
    outcome->settle(std::move(loaded));
}

QCoro::Task<std::expected<void, TdtError>> TdtRuntime::readyManager()
{
    const auto loaded = co_await recogniser();
    if (!loaded)
        co_return std::unexpected(loaded.error());
    co_return {};
}

QCoro::Task<std::expected<QString, TdtError>> TdtRuntime::transcribe(std::vector<float> samples)
{
    if (!DictationAudioGate::hasVoiceEnergy(samples))
        co_return QString();
    const QPointer<TdtRuntime> self(this);
    const auto loaded = co_await recogniser();
    if (!loaded)
        co_return std::unexpected(loaded.error());
    if (!self)
        co_return std::unexpected(TdtError{TdtError::Kind::transcription, Platform::SpeechDecoder::couldNotTranscribe, {}});
    const std::size_t count = samples.size();
    // The queue is the chain of jobs: each starts after the one before it
    // ended, however that ended.
    auto job = m_queue->run([decoder = *loaded, samples = std::move(samples)] { return decoder->transcribe(samples); });
    const auto text = co_await job;
    if (!text)
        co_return std::unexpected(TdtError{TdtError::Kind::transcription, text.error().message, {}});
    qCDebug(lcTdt) << "transcribed" << count << "samples into" << text->size() << "characters";
    co_return text->trimmed();
}

} // namespace Tessaline
