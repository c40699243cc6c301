#pragma once

#include "Platform/SpeechDecoder.h"
#include "SpeechModel/TransducerModel.h"
#include "Tessaline/Speech/LocalSpeechModels.h"
#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Core/Outcome.h"

#include <QObject>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Tessaline {

class SerialQueue;

// Why an accurate transcription failed: the models could not be provided
// (the store's error), the recogniser could not load, or it failed on the
// recording. The message is shown unchanged.
struct TdtError
{
    enum class Kind { models, load, transcription };
    Kind kind = Kind::load;
    QString message;
    // For `models`: the store's own error.
    std::optional<LocalSpeechError> cause;
};

// The accurate on-device recogniser: a whole recording (16 kHz mono) in,
// its text out. The recogniser loads once, from the "dictation" models of
// the model store, shared by every caller that asks meanwhile; a failed
// load is tried again by the next call. Transcriptions run strictly one
// after another, in the order they were asked for, each as a fresh
// utterance, on the runtime's own thread; a silent recording never loads
// or runs the recogniser. Main thread.
class TdtRuntime : public QObject
{
    Q_OBJECT
public:
    // Makes the recogniser from the role's model directory (on the
    // runtime's thread).
    using Loader = std::function<std::expected<std::unique_ptr<Platform::SpeechDecoder>, Platform::SpeechDecoderError>(
        const QString &modelDirectory)>;

    // The transducer of the role's checkpoint (NVIDIA's Parakeet TDT), its
    // weights 8-bit (unless `options` says otherwise) and mapped from the
    // cache made beside it on first use.
    [[nodiscard]] static Loader transducerLoader(const SpeechModel::LoadOptions &options = {});
    // The desktop's recogniser (pocketsphinx), tuned for accuracy; with
    // `grammar` (JSGF) only the phrases it allows are heard.
    [[nodiscard]] static Loader accurateLoader(const QString &grammar = {});

    explicit TdtRuntime(LocalSpeechModels &models, Loader loader = transducerLoader(), QObject *parent = nullptr);
    ~TdtRuntime() override;

    // Loads the recogniser unless it is loaded.
    [[nodiscard]] QCoro::Task<std::expected<void, TdtError>> readyManager();
    // The text of the samples, trimmed; empty when they hold no voice.
    [[nodiscard]] QCoro::Task<std::expected<QString, TdtError>> transcribe(std::vector<float> samples);

private:
    using Loaded = std::expected<std::shared_ptr<Platform::SpeechDecoder>, TdtError>;
    QCoro::Task<void> load(std::shared_ptr<Outcome<Loaded>> outcome);
    QCoro::Task<Loaded> recogniser();

    LocalSpeechModels &m_models;
    Loader m_loader;
    std::shared_ptr<Platform::SpeechDecoder> m_manager;
    std::shared_ptr<Outcome<Loaded>> m_loading;
    // The recogniser's thread: loads and jobs run here, one at a time.
    std::unique_ptr<SerialQueue> m_queue;
};

} // namespace Tessaline
