#pragma once

#include "SpeechModel/FastConformerEncoder.h"
#include "SpeechModel/MelFrontEnd.h"
#include "SpeechModel/SpeechModelError.h"
#include "SpeechModel/SpeechTokenizer.h"
#include "SpeechModel/TransducerDecoder.h"
#include "SpeechModel/WeightCache.h"

#include "LanguageModel/Kernels.h"

#include <QString>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Tessaline::LanguageModel {
class ThreadPool;
}

namespace Tessaline::SpeechModel {

struct NemoModelConfig;

// What a checkpoint's configuration says of the network, in the runtime's
// terms.
struct ModelDescription
{
    int sampleRate = 16000;
    int windowLength = 400;
    MelSettings mel;
    EncoderShape encoder;
    DecoderShape decoder;

    // The network the configuration describes, or why this runtime does not
    // run it.
    static std::expected<ModelDescription, SpeechModelError> from(const NemoModelConfig &config);
};

// One tensor of a checkpoint as the converter reads it.
struct SourceTensor
{
    enum class Type { f32, f16, bf16, f64, i64, other };
    Type type = Type::f32;
    std::vector<std::int64_t> shape;
    std::span<const std::byte> data;
};
using TensorLookup = std::function<std::optional<SourceTensor>(const std::string &name)>;

struct LoadOptions
{
    WeightPrecision precision = WeightPrecision::int8;
    // Threads of the model's pool, counting the caller's; 0: one per core.
    int threads = 0;
    LanguageModel::KernelChoice kernels = LanguageModel::KernelChoice::best;
    // Where the weight cache is kept; empty: beside the checkpoint.
    QString cacheFolder;
};

struct Transcription
{
    QString text;
    std::vector<Emission> emissions;
};

// A transducer speech model loaded from NVIDIA's NeMo checkpoint (a `.nemo`
// file): the mel front end, the FastConformer encoder, the prediction
// network and joint, greedy search and the tokenizer. The first load writes
// the weights into a cache file beside the checkpoint (8-bit rows where the
// precision asks for them); every load maps that file. One caller at a time.
class TransducerModel
{
public:
    static std::expected<std::unique_ptr<TransducerModel>, SpeechModelError> load(const QString &checkpoint,
                                                                                  const LoadOptions &options = {});
    ~TransducerModel();

    // Where the cache of `checkpoint` is kept for `options`.
    [[nodiscard]] static QString cachePath(const QString &checkpoint, const LoadOptions &options);

    [[nodiscard]] const ModelDescription &description() const { return m_description; }
    [[nodiscard]] const SpeechTokenizer &tokenizer() const { return *m_tokenizer; }
    [[nodiscard]] const WeightCache &cache() const { return *m_cache; }

    // The mel features of 16 kHz mono samples, [frame][feature].
    [[nodiscard]] std::vector<float> features(std::span<const float> samples) const;
    // The encoder over features, [encoder frame][d].
    [[nodiscard]] std::vector<float> encode(std::span<const float> features);
    [[nodiscard]] std::vector<Emission> decode(std::span<const float> encoded);
    [[nodiscard]] Transcription transcribe(std::span<const float> samples);

    [[nodiscard]] const MelFrontEnd &melFrontEnd() const { return *m_mel; }
    [[nodiscard]] FastConformerEncoder &encoder() { return *m_encoder; }
    [[nodiscard]] TransducerDecoder &decoder() { return *m_decoder; }

    // Writes the cache from a checkpoint's tensors (used by load; public for
    // the tools that make one ahead).
    static std::expected<void, SpeechModelError> writeCache(const QString &path, const ModelDescription &description,
                                                            const TensorLookup &tensors, const QByteArray &configuration,
                                                            const QByteArray &tokenizer, const QJsonObject &identity,
                                                            const LoadOptions &options);

private:
    TransducerModel() = default;
    std::expected<void, SpeechModelError> build(const LoadOptions &options);

    ModelDescription m_description;
    std::unique_ptr<WeightCache> m_cache;
    std::unique_ptr<LanguageModel::ThreadPool> m_pool;
    std::unique_ptr<LanguageModel::Kernels> m_kernels;
    std::unique_ptr<MelFrontEnd> m_mel;
    std::unique_ptr<FastConformerEncoder> m_encoder;
    std::unique_ptr<TransducerDecoder> m_decoder;
    std::unique_ptr<SpeechTokenizer> m_tokenizer;
};

} // namespace Tessaline::SpeechModel
