#include "SpeechModel/TransducerModel.h"

#include "SpeechModel/NemoArchive.h"
#include "SpeechModel/NemoConfig.h"
#include "SpeechModel/TorchCheckpoint.h"

#include "LanguageModel/ThreadPool.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace Tessaline::SpeechModel {

using LanguageModel::Kernels;
using LanguageModel::ThreadPool;

namespace {

// What the cache's layout is; a cache of another is made again.
constexpr int cacheFormat = 1;

QString precisionName(WeightPrecision precision)
{
    return precision == WeightPrecision::int8 ? QStringLiteral("int8") : QStringLiteral("f32");
}

SpeechModelError error(SpeechModelErrorKind kind, const QString &message)
{
    return SpeechModelError{kind, message};
}

QString shapeText(std::span<const std::int64_t> shape)
{
    QStringList parts;
    for (const auto dimension : shape)
        parts << QString::number(dimension);
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Drops the file's pages that hold only these bytes, once they are read.
void releasePages(std::span<const std::byte> bytes)
{
    if (bytes.empty())
        return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(bytes.data()) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(bytes.data()) + bytes.size()) / page * page;
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_DONTNEED);
}

float halfToFloat(std::uint16_t half)
{
    return LanguageModel::halfToFloat(half);
}

// The tensor as f32 values, whatever floating type it is stored in.
std::optional<std::vector<float>> floatsOf(const SourceTensor &tensor, std::size_t count)
{
    std::vector<float> values(count);
    switch (tensor.type) {
    case SourceTensor::Type::f32:
        if (tensor.data.size() != count * 4)
            return std::nullopt;
        std::memcpy(values.data(), tensor.data.data(), count * 4);
        break;
    case SourceTensor::Type::f64:
        if (tensor.data.size() != count * 8)
            return std::nullopt;
        for (std::size_t i = 0; i < count; ++i) {
            double value;
            std::memcpy(&value, tensor.data.data() + i * 8, 8);
            values[i] = static_cast<float>(value);
        }
        break;
    case SourceTensor::Type::f16:
    case SourceTensor::Type::bf16:
        if (tensor.data.size() != count * 2)
            return std::nullopt;
        for (std::size_t i = 0; i < count; ++i) {
            std::uint16_t half;
            std::memcpy(&half, tensor.data.data() + i * 2, 2);
            values[i] = tensor.type == SourceTensor::Type::f16 ? halfToFloat(half) : LanguageModel::bfloatToFloat(half);
        }
        break;
    default:
        return std::nullopt;
    }
    return values;
}

// A tensor the network needs, read as floats of the expected shape.
class Reader
{
public:
    explicit Reader(const TensorLookup &lookup) : m_lookup(lookup) {}

    std::expected<std::vector<float>, SpeechModelError> read(const std::string &name, std::vector<std::int64_t> shape)
    {
        const auto tensor = m_lookup(name);
        if (!tensor)
            return std::unexpected(error(SpeechModelErrorKind::missingTensor,
                                         QStringLiteral("The voice model has no weight “%1”.").arg(QString::fromStdString(name))));
        if (tensor->shape != shape)
            return std::unexpected(error(SpeechModelErrorKind::tensorMismatch,
                                         QStringLiteral("The voice model’s weight “%1” is %2 where %3 was expected.")
                                             .arg(QString::fromStdString(name), shapeText(tensor->shape), shapeText(shape))));
        std::size_t count = 1;
        for (const auto dimension : shape)
            count *= static_cast<std::size_t>(dimension);
        auto values = floatsOf(*tensor, count);
        if (!values)
            return std::unexpected(error(SpeechModelErrorKind::tensorMismatch,
                                         QStringLiteral("The voice model’s weight “%1” is not stored as floating-point numbers.")
                                             .arg(QString::fromStdString(name))));
        releasePages(tensor->data);
        return std::move(*values);
    }

private:
    const TensorLookup &m_lookup;
};

std::string layerName(int layer, const char *rest)
{
    return "encoder.layers." + std::to_string(layer) + "." + rest;
}

// The names the tensors have in the cache, beside their checkpoint names.
struct Names
{
    static std::string stageConv(int index) { return "encoder.pre_encode.conv." + std::to_string(index); }
};

} // namespace

TransducerModel::~TransducerModel() = default;

QString TransducerModel::cachePath(const QString &checkpoint, const LoadOptions &options)
{
    const QFileInfo info(checkpoint);
    const QString folder = options.cacheFolder.isEmpty() ? info.absolutePath() : options.cacheFolder;
    return QDir(folder).filePath(info.fileName() + QLatin1Char('.') + precisionName(options.precision)
                                 + QStringLiteral(".weights"));
}

std::expected<void, SpeechModelError> TransducerModel::writeCache(const QString &path, const ModelDescription &description,
                                                                  const TensorLookup &tensors, const QByteArray &configuration,
                                                                  const QByteArray &tokenizer, const QJsonObject &identity,
                                                                  const LoadOptions &options)
{
    const Kernels kernels(options.kernels);
    ThreadPool pool(options.threads > 0 ? options.threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    WeightCache::Writer writer(path);
    const auto cannotWrite = [&path](const QString &reason) {
        return std::unexpected(error(SpeechModelErrorKind::unreadableFile,
                                     QStringLiteral("The voice model couldn’t be prepared in %1 (%2).")
                                         .arg(QFileInfo(path).absolutePath(), reason)));
    };
    if (!writer.open())
        return cannotWrite(QStringLiteral("it cannot be written"));
    Reader reader(tensors);
    const auto &encoder = description.encoder;
    const auto &decoder = description.decoder;
    const std::int64_t d = encoder.dModel;
    const std::int64_t channels = encoder.subsamplingChannels;
    const std::int64_t bins = description.mel.nFft / 2 + 1;
    const WeightPrecision precision = options.precision;

    const auto floats = [&](const std::string &name, std::vector<std::int64_t> shape,
                            std::vector<std::int64_t> stored = {}) -> std::expected<void, SpeechModelError> {
        auto values = reader.read(name, shape);
        if (!values)
            return std::unexpected(values.error());
        writer.addFloats(name, stored.empty() ? shape : stored, *values);
        return {};
    };
    const auto linear = [&](const std::string &name, std::int64_t rows, std::int64_t cols, int trailingOnes,
                            bool bias) -> std::expected<void, SpeechModelError> {
        std::vector<std::int64_t> shape{rows, cols};
        for (int i = 0; i < trailingOnes; ++i)
            shape.push_back(1);
        auto values = reader.read(name + ".weight", shape);
        if (!values)
            return std::unexpected(values.error());
        writer.addLinear(name + ".weight", rows, cols, *values, precision, kernels, pool);
        if (bias)
            return floats(name + ".bias", {rows});
        return {};
    };
    const auto norm = [&](const std::string &name, std::int64_t size) -> std::expected<void, SpeechModelError> {
        if (auto done = floats(name + ".weight", {size}); !done)
            return done;
        return floats(name + ".bias", {size});
    };
#define TESSALINE_TRY(expression)                                                                                                     \
    if (auto done = (expression); !done)                                                                                             \
        return std::unexpected(done.error());

    TESSALINE_TRY(floats("preprocessor.featurizer.window", {description.windowLength}));
    TESSALINE_TRY(floats("preprocessor.featurizer.fb", {1, description.mel.features, bins}, {description.mel.features, bins}));

    TESSALINE_TRY(floats(Names::stageConv(0) + ".weight", {channels, 1, 3, 3}));
    TESSALINE_TRY(floats(Names::stageConv(0) + ".bias", {channels}));
    for (int stage = 1; stage < encoder.subsamplingStages; ++stage) {
        TESSALINE_TRY(floats(Names::stageConv(3 * stage - 1) + ".weight", {channels, 1, 3, 3}));
        TESSALINE_TRY(floats(Names::stageConv(3 * stage - 1) + ".bias", {channels}));
        TESSALINE_TRY(linear(Names::stageConv(3 * stage), channels, channels, 2, true));
    }
    TESSALINE_TRY(linear("encoder.pre_encode.out", d, channels * encoder.subsampledFeatures(), 0, true));

    const std::int64_t hidden = d * encoder.ffExpansion;
    const std::int64_t kernel = encoder.convKernel;
    for (int layer = 0; layer < encoder.layers; ++layer) {
        TESSALINE_TRY(norm(layerName(layer, "norm_feed_forward1"), d));
        TESSALINE_TRY(linear(layerName(layer, "feed_forward1.linear1"), hidden, d, 0, true));
        TESSALINE_TRY(linear(layerName(layer, "feed_forward1.linear2"), d, hidden, 0, true));
        TESSALINE_TRY(norm(layerName(layer, "norm_self_att"), d));
        for (const char *projection : {"self_attn.linear_q", "self_attn.linear_k", "self_attn.linear_v", "self_attn.linear_out"})
            TESSALINE_TRY(linear(layerName(layer, projection), d, d, 0, true));
        TESSALINE_TRY(linear(layerName(layer, "self_attn.linear_pos"), d, d, 0, false));
        TESSALINE_TRY(floats(layerName(layer, "self_attn.pos_bias_u"), {encoder.heads, encoder.headSize()}));
        TESSALINE_TRY(floats(layerName(layer, "self_attn.pos_bias_v"), {encoder.heads, encoder.headSize()}));
        TESSALINE_TRY(norm(layerName(layer, "norm_conv"), d));
        TESSALINE_TRY(linear(layerName(layer, "conv.pointwise_conv1"), 2 * d, d, 1, true));
        {
            auto weight = reader.read(layerName(layer, "conv.depthwise_conv.weight"), {d, 1, kernel});
            if (!weight)
                return std::unexpected(weight.error());
            auto bias = reader.read(layerName(layer, "conv.depthwise_conv.bias"), {d});
            if (!bias)
                return std::unexpected(bias.error());
            if (encoder.convLayerNorm) {
                TESSALINE_TRY(norm(layerName(layer, "conv.batch_norm"), d));
            } else {
                // The batch norm folded into the convolution before it:
                // w' = w · γ / √(σ² + ε), b' = (b − μ) · γ / √(σ² + ε) + β.
                auto gamma = reader.read(layerName(layer, "conv.batch_norm.weight"), {d});
                auto beta = gamma ? reader.read(layerName(layer, "conv.batch_norm.bias"), {d}) : gamma;
                auto mean = beta ? reader.read(layerName(layer, "conv.batch_norm.running_mean"), {d}) : beta;
                auto variance = mean ? reader.read(layerName(layer, "conv.batch_norm.running_var"), {d}) : mean;
                if (!variance)
                    return std::unexpected(variance.error());
                for (std::int64_t c = 0; c < d; ++c) {
                    const double factor = double((*gamma)[static_cast<std::size_t>(c)])
                                          / std::sqrt(double((*variance)[static_cast<std::size_t>(c)]) + 1e-5);
                    for (std::int64_t j = 0; j < kernel; ++j)
                        (*weight)[static_cast<std::size_t>(c * kernel + j)] =
                            static_cast<float>(double((*weight)[static_cast<std::size_t>(c * kernel + j)]) * factor);
                    (*bias)[static_cast<std::size_t>(c)] = static_cast<float>(
                        (double((*bias)[static_cast<std::size_t>(c)]) - double((*mean)[static_cast<std::size_t>(c)])) * factor
                        + double((*beta)[static_cast<std::size_t>(c)]));
                }
            }
            const std::int64_t shape[] = {d, kernel};
            writer.addFloats(layerName(layer, "conv.depthwise_conv.weight"), shape, *weight);
            const std::int64_t biasShape[] = {d};
            writer.addFloats(layerName(layer, "conv.depthwise_conv.bias"), biasShape, *bias);
        }
        TESSALINE_TRY(linear(layerName(layer, "conv.pointwise_conv2"), d, d, 1, true));
        TESSALINE_TRY(norm(layerName(layer, "norm_feed_forward2"), d));
        TESSALINE_TRY(linear(layerName(layer, "feed_forward2.linear1"), hidden, d, 0, true));
        TESSALINE_TRY(linear(layerName(layer, "feed_forward2.linear2"), d, hidden, 0, true));
        TESSALINE_TRY(norm(layerName(layer, "norm_out"), d));
    }

    const std::int64_t h = decoder.predictionHidden;
    TESSALINE_TRY(floats("decoder.prediction.embed.weight", {decoder.vocabulary + 1, h}));
    for (int layer = 0; layer < decoder.predictionLayers; ++layer) {
        const std::string suffix = "_l" + std::to_string(layer);
        const std::string base = "decoder.prediction.dec_rnn.lstm.";
        for (const char *kind : {"weight_ih", "weight_hh"}) {
            auto values = reader.read(base + kind + suffix, {4 * h, h});
            if (!values)
                return std::unexpected(values.error());
            writer.addLinear(base + kind + suffix, 4 * h, h, *values, precision, kernels, pool);
        }
        TESSALINE_TRY(floats(base + "bias_ih" + suffix, {4 * h}));
        TESSALINE_TRY(floats(base + "bias_hh" + suffix, {4 * h}));
    }
    TESSALINE_TRY(linear("joint.pred", decoder.jointHidden, h, 0, true));
    TESSALINE_TRY(linear("joint.enc", decoder.jointHidden, decoder.encoderHidden, 0, true));
    TESSALINE_TRY(linear("joint.joint_net.2", decoder.outputs(), decoder.jointHidden, 0, true));
#undef TESSALINE_TRY

    writer.addBlob("configuration", configuration);
    writer.addBlob("tokenizer", tokenizer);
    QJsonObject stamped = identity;
    stamped.insert(QStringLiteral("format"), cacheFormat);
    stamped.insert(QStringLiteral("precision"), precisionName(precision));
    if (auto committed = writer.commit(stamped); !committed)
        return cannotWrite(committed.error());
    return {};
}

std::expected<void, SpeechModelError> TransducerModel::build(const LoadOptions &options)
{
    const int threads = options.threads > 0 ? options.threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    m_pool = std::make_unique<ThreadPool>(threads);
    m_kernels = std::make_unique<Kernels>(options.kernels);
    const auto &cache = *m_cache;
    const auto &shape = m_description.encoder;
    const std::int64_t d = shape.dModel;
    const std::int64_t channels = shape.subsamplingChannels;
    const std::int64_t kernel = shape.convKernel;
    const std::int64_t hidden = d * shape.ffExpansion;
    const std::int64_t bins = m_description.mel.nFft / 2 + 1;
    const auto stale = [] {
        return std::unexpected(error(SpeechModelErrorKind::unreadableFile,
                                     QStringLiteral("The voice model’s prepared weights are damaged. Tessaline will prepare them again.")));
    };
    const auto floats = [&](const std::string &name, std::initializer_list<std::int64_t> dims) -> const float * {
        const std::vector<std::int64_t> wanted(dims);
        const auto values = cache.floats(name, wanted);
        return values.empty() ? nullptr : values.data();
    };
    bool missing = false;
    const auto need = [&](const float *values) {
        if (!values)
            missing = true;
        return values;
    };
    const auto linear = [&](const std::string &name, std::int64_t rows, std::int64_t cols, bool bias) {
        Linear layer;
        auto weight = cache.linear(name + ".weight", rows, cols, *m_kernels, *m_pool);
        if (!weight) {
            missing = true;
            return layer;
        }
        layer.weight = std::move(*weight);
        if (bias)
            layer.bias = need(floats(name + ".bias", {rows}));
        return layer;
    };
    const auto norm = [&](const std::string &name, std::int64_t size) {
        return Norm{need(floats(name + ".weight", {size})), need(floats(name + ".bias", {size}))};
    };

    const float *window = need(floats("preprocessor.featurizer.window", {m_description.windowLength}));
    const float *filterbank = need(floats("preprocessor.featurizer.fb", {m_description.mel.features, bins}));
    if (missing)
        return stale();
    m_mel = std::make_unique<MelFrontEnd>(
        m_description.mel, std::vector<float>(window, window + m_description.windowLength),
        std::vector<float>(filterbank, filterbank + static_cast<std::ptrdiff_t>(m_description.mel.features * bins)));

    EncoderWeights encoder;
    encoder.subsampling.firstConv = need(floats(Names::stageConv(0) + ".weight", {channels, 1, 3, 3}));
    encoder.subsampling.firstBias = need(floats(Names::stageConv(0) + ".bias", {channels}));
    for (int stage = 1; stage < shape.subsamplingStages; ++stage) {
        SubsamplingWeights::Stage weights;
        weights.depthwise = need(floats(Names::stageConv(3 * stage - 1) + ".weight", {channels, 1, 3, 3}));
        weights.depthwiseBias = need(floats(Names::stageConv(3 * stage - 1) + ".bias", {channels}));
        weights.pointwise = linear(Names::stageConv(3 * stage), channels, channels, true);
        encoder.subsampling.stages.push_back(std::move(weights));
    }
    encoder.subsampling.output = linear("encoder.pre_encode.out", d, channels * shape.subsampledFeatures(), true);
    for (int i = 0; i < shape.layers; ++i) {
        ConformerLayer layer;
        layer.feedForward1Norm = norm(layerName(i, "norm_feed_forward1"), d);
        layer.feedForward1Up = linear(layerName(i, "feed_forward1.linear1"), hidden, d, true);
        layer.feedForward1Down = linear(layerName(i, "feed_forward1.linear2"), d, hidden, true);
        layer.attentionNorm = norm(layerName(i, "norm_self_att"), d);
        layer.query = linear(layerName(i, "self_attn.linear_q"), d, d, true);
        layer.key = linear(layerName(i, "self_attn.linear_k"), d, d, true);
        layer.value = linear(layerName(i, "self_attn.linear_v"), d, d, true);
        layer.output = linear(layerName(i, "self_attn.linear_out"), d, d, true);
        layer.position = linear(layerName(i, "self_attn.linear_pos"), d, d, false);
        layer.positionBiasU = need(floats(layerName(i, "self_attn.pos_bias_u"), {shape.heads, shape.headSize()}));
        layer.positionBiasV = need(floats(layerName(i, "self_attn.pos_bias_v"), {shape.heads, shape.headSize()}));
        layer.convNorm = norm(layerName(i, "norm_conv"), d);
        layer.pointwise1 = linear(layerName(i, "conv.pointwise_conv1"), 2 * d, d, true);
        layer.depthwise = need(floats(layerName(i, "conv.depthwise_conv.weight"), {d, kernel}));
        layer.depthwiseBias = need(floats(layerName(i, "conv.depthwise_conv.bias"), {d}));
        if (shape.convLayerNorm)
            layer.depthwiseNorm = norm(layerName(i, "conv.batch_norm"), d);
        layer.pointwise2 = linear(layerName(i, "conv.pointwise_conv2"), d, d, true);
        layer.feedForward2Norm = norm(layerName(i, "norm_feed_forward2"), d);
        layer.feedForward2Up = linear(layerName(i, "feed_forward2.linear1"), hidden, d, true);
        layer.feedForward2Down = linear(layerName(i, "feed_forward2.linear2"), d, hidden, true);
        layer.outputNorm = norm(layerName(i, "norm_out"), d);
        encoder.layers.push_back(std::move(layer));
    }

    const auto &decoderShape = m_description.decoder;
    const std::int64_t h = decoderShape.predictionHidden;
    DecoderWeights decoder;
    decoder.embedding = need(floats("decoder.prediction.embed.weight", {decoderShape.vocabulary + 1, h}));
    for (int layer = 0; layer < decoderShape.predictionLayers; ++layer) {
        const std::string suffix = "_l" + std::to_string(layer);
        const std::string base = "decoder.prediction.dec_rnn.lstm.";
        LstmLayer lstm;
        auto input = cache.linear(base + "weight_ih" + suffix, 4 * h, h, *m_kernels, *m_pool);
        auto recurrent = cache.linear(base + "weight_hh" + suffix, 4 * h, h, *m_kernels, *m_pool);
        if (!input || !recurrent)
            return stale();
        lstm.input.weight = std::move(*input);
        lstm.recurrent.weight = std::move(*recurrent);
        lstm.input.bias = need(floats(base + "bias_ih" + suffix, {4 * h}));
        lstm.recurrent.bias = need(floats(base + "bias_hh" + suffix, {4 * h}));
        decoder.lstm.push_back(std::move(lstm));
    }
    decoder.predictionProjection = linear("joint.pred", decoderShape.jointHidden, h, true);
    decoder.encoderProjection = linear("joint.enc", decoderShape.jointHidden, decoderShape.encoderHidden, true);
    decoder.output = linear("joint.joint_net.2", decoderShape.outputs(), decoderShape.jointHidden, true);
    if (missing)
        return stale();

    auto tokenizer = SpeechTokenizer::fromModel(cache.blob("tokenizer"));
    if (!tokenizer)
        return std::unexpected(error(SpeechModelErrorKind::malformedArchive,
                                     QStringLiteral("The voice model’s tokenizer couldn’t be read (%1).").arg(tokenizer.error())));
    m_tokenizer = std::move(*tokenizer);
    if (m_tokenizer->size() != decoderShape.vocabulary)
        return std::unexpected(error(SpeechModelErrorKind::tensorMismatch,
                                     QStringLiteral("The voice model’s tokenizer has %1 pieces where the network has %2.")
                                         .arg(m_tokenizer->size())
                                         .arg(decoderShape.vocabulary)));
    m_encoder = std::make_unique<FastConformerEncoder>(shape, std::move(encoder), *m_kernels, *m_pool);
    m_decoder = std::make_unique<TransducerDecoder>(decoderShape, std::move(decoder), *m_kernels, *m_pool);
    return {};
}

namespace {

SourceTensor::Type sourceType(TorchDType type)
{
    switch (type) {
    case TorchDType::f32:
        return SourceTensor::Type::f32;
    case TorchDType::f16:
        return SourceTensor::Type::f16;
    case TorchDType::bf16:
        return SourceTensor::Type::bf16;
    case TorchDType::f64:
        return SourceTensor::Type::f64;
    case TorchDType::i64:
        return SourceTensor::Type::i64;
    default:
        return SourceTensor::Type::other;
    }
}

// What a cache was made from: the checkpoint as it is on disk now.
QJsonObject sourceIdentity(const QFileInfo &checkpoint)
{
    return QJsonObject{{QStringLiteral("source"), checkpoint.fileName()},
                       {QStringLiteral("bytes"), checkpoint.size()},
                       {QStringLiteral("modified"), checkpoint.lastModified().toMSecsSinceEpoch()}};
}

bool sameSource(const QJsonObject &cached, const QJsonObject &source, const LoadOptions &options)
{
    for (auto it = source.begin(); it != source.end(); ++it)
        if (cached.value(it.key()) != it.value())
            return false;
    return cached.value(QStringLiteral("format")).toInt() == cacheFormat
           && cached.value(QStringLiteral("precision")).toString() == precisionName(options.precision);
}

std::expected<ModelDescription, SpeechModelError> describe(const QByteArray &yaml)
{
    const auto config = NemoModelConfig::parse(yaml);
    if (!config)
        return std::unexpected(config.error());
    return ModelDescription::from(*config);
}

// Reads the checkpoint and writes its cache.
std::expected<void, SpeechModelError> convert(const QString &checkpoint, const QString &cache, const QJsonObject &identity,
                                              const LoadOptions &options)
{
    auto archive = NemoArchive::open(checkpoint, QFileInfo(cache).absolutePath());
    if (!archive)
        return std::unexpected(archive.error());
    const auto yaml = archive->readMember(NemoArchive::configMember, NemoArchive::maximumConfigBytes);
    if (!yaml)
        return std::unexpected(yaml.error());
    const auto config = NemoModelConfig::parse(*yaml);
    if (!config)
        return std::unexpected(config.error());
    const auto description = ModelDescription::from(*config);
    if (!description)
        return std::unexpected(description.error());
    const auto tokenizer = archive->readMember(config->tokenizer.modelPath, NemoArchive::maximumTokenizerBytes);
    if (!tokenizer)
        return std::unexpected(tokenizer.error());
    const auto weights = archive->weights();
    if (!weights)
        return std::unexpected(weights.error());
    const auto state = TorchCheckpoint::read(*weights);
    if (!state)
        return std::unexpected(state.error());
    const TensorLookup lookup = [&state](const std::string &name) -> std::optional<SourceTensor> {
        const TorchTensor *tensor = state->find(name);
        // The joint's output layer is the third of its sequence when it has a
        // dropout, the second when it has none.
        if (!tensor && name.starts_with("joint.joint_net.2."))
            tensor = state->find("joint.joint_net.1." + name.substr(std::string_view("joint.joint_net.2.").size()));
        if (!tensor)
            return std::nullopt;
        return SourceTensor{sourceType(tensor->dtype), tensor->shape, tensor->data};
    };
    return TransducerModel::writeCache(cache, *description, lookup, *yaml, *tokenizer, identity, options);
}

} // namespace

std::expected<std::unique_ptr<TransducerModel>, SpeechModelError> TransducerModel::load(const QString &checkpoint,
                                                                                        const LoadOptions &options)
{
    const QFileInfo info(checkpoint);
    if (!info.isFile())
        return std::unexpected(error(SpeechModelErrorKind::missingFile,
                                     QStringLiteral("The voice model file %1 is missing.").arg(info.fileName())));
    const QString path = cachePath(checkpoint, options);
    const QJsonObject identity = sourceIdentity(info);
    // A cache of this checkpoint is used as it is; one of another, or a
    // damaged one, is made again once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto cache = WeightCache::open(path);
        const bool fresh = !cache || !sameSource((*cache)->identity(), identity, options);
        if (fresh) {
            cache = {};
            if (auto converted = convert(checkpoint, path, identity, options); !converted)
                return std::unexpected(converted.error());
            cache = WeightCache::open(path);
            if (!cache)
                break;
        }
        std::unique_ptr<TransducerModel> model(new TransducerModel);
        auto description = describe((*cache)->blob("configuration"));
        std::expected<void, SpeechModelError> built = description ? std::expected<void, SpeechModelError>{}
                                                                  : std::unexpected(description.error());
        if (built) {
            model->m_description = std::move(*description);
            model->m_cache = std::move(*cache);
            built = model->build(options);
            if (built)
                return model;
        }
        // What was just made from the checkpoint says what is wrong with it;
        // an older cache is made again.
        if (fresh)
            return std::unexpected(built.error());
        QFile::remove(path);
    }
    return std::unexpected(error(SpeechModelErrorKind::unreadableFile,
                                 QStringLiteral("The voice model’s prepared weights couldn’t be read.")));
}

std::vector<float> TransducerModel::features(std::span<const float> samples) const
{
    return m_mel->compute(samples);
}

std::vector<float> TransducerModel::encode(std::span<const float> features)
{
    const std::int64_t frames = static_cast<std::int64_t>(features.size()) / m_description.mel.features;
    return m_encoder->encode(features, frames);
}

std::vector<Emission> TransducerModel::decode(std::span<const float> encoded)
{
    auto state = m_decoder->initialState();
    return m_decoder->decode(encoded, static_cast<std::int64_t>(encoded.size()) / m_description.encoder.dModel, state);
}

Transcription TransducerModel::transcribe(std::span<const float> samples)
{
    const auto mel = features(samples);
    const auto encoded = encode(mel);
    Transcription result;
    result.emissions = decode(encoded);
    std::vector<int> tokens;
    tokens.reserve(result.emissions.size());
    for (const auto &emission : result.emissions)
        tokens.push_back(emission.token);
    result.text = m_tokenizer->text(tokens).trimmed();
    return result;
}

} // namespace Tessaline::SpeechModel
