#include "LanguageModel/Model.h"

#include "FileAccess/BoundedFile.h"

#include "LanguageModel/SafeTensors.h"
#include "LanguageModel/ThreadPool.h"
#include "Tessaline/Core/Logging.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cblas.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

TESSALINE_LOGGING_CATEGORY(lcLanguageModel, "LanguageModel")

namespace Tessaline::LanguageModel {

namespace {

struct LayerWeights
{
    std::vector<float> inputNorm;
    std::vector<float> postAttentionNorm;
    LinearWeight q, k, v, o, gate, up, down;
    std::vector<float> qBias, kBias, vBias, oBias;
    std::vector<float> qNorm, kNorm; // per head, qwen3
};

QString shapeText(const std::vector<std::int64_t> &shape)
{
    QStringList parts;
    for (const std::int64_t extent : shape)
        parts << QString::number(extent);
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Finds tensors by name across the weights files of a directory.
class TensorLookup
{
public:
    std::vector<std::unique_ptr<SafeTensorsFile>> files;
    QHash<QString, const TensorView *> tensors;

    std::expected<const TensorView *, ModelError> require(const QString &name) const
    {
        if (const TensorView *view = tensors.value(name))
            return view;
        return std::unexpected(ModelError{ModelErrorKind::missingTensor,
                                          QStringLiteral("The weights have no tensor “%1”.").arg(name)});
    }
    [[nodiscard]] bool contains(const QString &name) const { return tensors.contains(name); }
};

std::unexpected<ModelError> mismatch(const QString &what)
{
    return std::unexpected(ModelError{ModelErrorKind::tensorMismatch, what});
}

std::expected<void, ModelError> expectShape(const TensorView &view, const std::vector<std::int64_t> &shape)
{
    if (view.shape != shape)
        return mismatch(QStringLiteral("The tensor “%1” has the shape %2 where the configuration needs %3.")
                            .arg(view.name, shapeText(view.shape), shapeText(shape)));
    return {};
}

bool isFloatType(DType type) { return type == DType::f32 || type == DType::f16 || type == DType::bf16; }

std::vector<float> toFloats(const TensorView &view)
{
    std::vector<float> out(static_cast<std::size_t>(view.elementCount()));
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (view.dtype == DType::f32) {
            std::memcpy(&out[i], view.data + i * 4, 4);
        } else {
            std::uint16_t half;
            std::memcpy(&half, view.data + i * 2, 2);
            out[i] = view.dtype == DType::f16 ? halfToFloat(half) : bfloatToFloat(half);
        }
    }
    return out;
}

std::expected<std::vector<float>, ModelError> loadVector(const TensorLookup &lookup, const QString &name, std::int64_t size)
{
    auto view = lookup.require(name);
    if (!view)
        return std::unexpected(view.error());
    if (!isFloatType((*view)->dtype))
        return mismatch(QStringLiteral("The tensor “%1” is %2 where a floating-point vector belongs.").arg(name, dtypeName((*view)->dtype)));
    if (auto shape = expectShape(**view, {size}); !shape)
        return std::unexpected(shape.error());
    return toFloats(**view);
}

// Points at the tensor's bytes, or copies them when the file leaves them
// misaligned for their element type.
const void *alignedData(const TensorView &view, std::vector<std::byte> &owned)
{
    const std::size_t alignment = dtypeSize(view.dtype);
    if (reinterpret_cast<std::uintptr_t>(view.data) % alignment == 0)
        return view.data;
    owned.assign(view.data, view.data + view.byteLength);
    return owned.data();
}

// A linear layer (or embedding table) of [rows][cols]: plain floating-point
// "<prefix>.weight", or quantised "<prefix>.weight" (U32), ".scales" and ".biases".
std::expected<LinearWeight, ModelError> loadLinear(const TensorLookup &lookup, const QString &prefix, std::int64_t rows,
                                                   std::int64_t cols, const std::optional<QuantizationConfig> &quantization)
{
    const QString weightName = prefix + QStringLiteral(".weight");
    auto weightView = lookup.require(weightName);
    if (!weightView)
        return std::unexpected(weightView.error());
    const TensorView &weight = **weightView;
    LinearWeight result;
    result.rows = rows;
    result.cols = cols;

    const QString scalesName = prefix + QStringLiteral(".scales");
    if (!lookup.contains(scalesName)) {
        if (!isFloatType(weight.dtype))
            return mismatch(QStringLiteral("The tensor “%1” is %2 but has no “.scales” beside it.").arg(weightName, dtypeName(weight.dtype)));
        if (auto shape = expectShape(weight, {rows, cols}); !shape)
            return std::unexpected(shape.error());
        result.format = weight.dtype == DType::f32 ? WeightFormat::f32
                        : weight.dtype == DType::f16 ? WeightFormat::f16
                                                     : WeightFormat::bf16;
        result.data = alignedData(weight, result.ownedData);
        return result;
    }

    if (!quantization)
        return mismatch(QStringLiteral("The tensor “%1” is quantised but config.json has no “quantization”.").arg(weightName));
    const int bits = quantization->bits;
    const int groupSize = quantization->groupSize;
    if (weight.dtype != DType::u32)
        return mismatch(QStringLiteral("The quantised tensor “%1” is %2, not U32.").arg(weightName, dtypeName(weight.dtype)));
    if (cols % groupSize != 0 || (cols * bits) % 32 != 0)
        return mismatch(QStringLiteral("The layer “%1” has %2 inputs, which groups of %3 do not divide.").arg(prefix).arg(cols).arg(groupSize));
    if (auto shape = expectShape(weight, {rows, cols * bits / 32}); !shape)
        return std::unexpected(shape.error());
    auto scales = lookup.require(scalesName);
    auto biases = lookup.require(prefix + QStringLiteral(".biases"));
    if (!scales)
        return std::unexpected(scales.error());
    if (!biases)
        return std::unexpected(biases.error());
    for (const TensorView *view : {*scales, *biases}) {
        if (!isFloatType(view->dtype))
            return mismatch(QStringLiteral("The tensor “%1” is %2 where floating-point values belong.").arg(view->name, dtypeName(view->dtype)));
        if (auto shape = expectShape(*view, {rows, cols / groupSize}); !shape)
            return std::unexpected(shape.error());
    }
    result.format = WeightFormat::quantized;
    result.bits = bits;
    result.groupSize = groupSize;
    result.data = alignedData(weight, result.ownedData);
    result.ownedScales = toFloats(**scales);
    result.ownedBiases = toFloats(**biases);
    result.scales = result.ownedScales.data();
    result.biases = result.ownedBiases.data();
    return result;
}

// Once the kernels have their own copy of a weight (the integer kernels'
// tiles, the float kernels' panels), the stored form is read no more: the
// float copies of a quantised weight's scales and biases are freed, and the
// file's pages of its tensors leave the process's memory. A weight the
// kernels read as stored stays in the mapped file.
void dropStoredForm(LinearWeight &weight, const TensorLookup &lookup, const QString &prefix)
{
    const auto release = [&](const QString &suffix) {
        if (const TensorView *view = lookup.tensors.value(prefix + suffix))
            view->releasePages();
    };
    if (weight.isPacked()) {
        weight.data = nullptr;
        weight.scales = nullptr;
        weight.biases = nullptr;
        weight.ownedData = {};
        weight.ownedScales = {};
        weight.ownedBiases = {};
        release(QStringLiteral(".weight"));
        release(QStringLiteral(".scales"));
        release(QStringLiteral(".biases"));
    } else if (weight.hasFloatPanels() && weight.ownedData.empty()) {
        // The stored rows stay mapped for expandRows, read from the file
        // again should anything ask for them.
        release(QStringLiteral(".weight"));
    }
}

bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
           && name != QLatin1String(".") && name != QLatin1String("..");
}

std::expected<TensorLookup, ModelError> openWeights(const QDir &dir)
{
    TensorLookup lookup;
    QStringList fileNames;
    QHash<QString, QString> weightMap; // tensor → file, when an index names them
    const QString indexPath = dir.filePath(QStringLiteral("model.safetensors.index.json"));
    const auto indexBytes = readBoundedFile(indexPath, FileBounds{ModelConfig::maximumFileSize, FileLinks::insideFolder, {}});
    if (!indexBytes && indexBytes.error().failure != FileReadError::Failure::missing)
        return std::unexpected(ModelError{ModelErrorKind::unreadableFile,
                                          unreadableModelFile(QStringLiteral("model.safetensors.index.json"), indexBytes.error())});
    if (indexBytes) {
        const QJsonDocument index = QJsonDocument::fromJson(*indexBytes);
        const QJsonValue map = index.object().value(QLatin1String("weight_map"));
        if (!index.isObject() || !map.isObject())
            return std::unexpected(ModelError{ModelErrorKind::malformedConfig,
                                              QStringLiteral("“model.safetensors.index.json” has no “weight_map” object.")});
        const QJsonObject entries = map.toObject();
        for (auto entry = entries.constBegin(); entry != entries.constEnd(); ++entry) {
            const QString file = entry->toString();
            if (!entry->isString() || !isPlainFileName(file))
                return std::unexpected(ModelError{ModelErrorKind::malformedConfig,
                                                  QStringLiteral("“model.safetensors.index.json” maps “%1” to something other than a file of the directory.")
                                                      .arg(entry.key())});
            weightMap.insert(entry.key(), file);
            if (!fileNames.contains(file))
                fileNames << file;
        }
    } else {
        fileNames = dir.entryList({QStringLiteral("*.safetensors")}, QDir::Files, QDir::Name);
    }
    if (fileNames.isEmpty())
        return std::unexpected(ModelError{ModelErrorKind::missingFile, QStringLiteral("The model directory has no .safetensors weights.")});

    for (const QString &fileName : std::as_const(fileNames)) {
        auto file = SafeTensorsFile::open(dir.filePath(fileName));
        if (!file)
            return std::unexpected(file.error());
        for (const TensorView &view : (*file)->tensors()) {
            if (!weightMap.isEmpty()) {
                if (weightMap.value(view.name) == fileName)
                    lookup.tensors.insert(view.name, &view);
                continue;
            }
            if (lookup.tensors.contains(view.name))
                return std::unexpected(ModelError{ModelErrorKind::malformedTensors,
                                                  QStringLiteral("The tensor “%1” appears in more than one weights file.").arg(view.name)});
            lookup.tensors.insert(view.name, &view);
        }
        lookup.files.push_back(std::move(*file));
    }
    return lookup;
}

void rmsNorm(const float *x, const float *weight, float *out, std::int64_t size, float eps)
{
    // Eight running sums (the same order on every processor), so that the
    // additions do not wait on one another.
    double lanes[8] = {};
    std::int64_t i = 0;
    for (; i + 8 <= size; i += 8)
        for (int j = 0; j < 8; ++j)
            lanes[j] += double{x[i + j]} * x[i + j];
    for (; i < size; ++i)
        lanes[0] += double{x[i]} * x[i];
    const double squares = ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
    const auto scale = static_cast<float>(1.0 / std::sqrt(squares / static_cast<double>(size) + eps));
    for (i = 0; i < size; ++i)
        out[i] = x[i] * scale * weight[i];
}

void addBias(float *rows, const std::vector<float> &bias, std::int64_t n)
{
    const auto width = static_cast<std::int64_t>(bias.size());
    for (std::int64_t r = 0; r < n; ++r)
        for (std::int64_t i = 0; i < width; ++i)
            rows[r * width + i] += bias[static_cast<std::size_t>(i)];
}

// The decoder hands OpenBLAS one share of each product per thread of its
// own pool, so OpenBLAS itself runs single-threaded: its own threads would
// otherwise spin beside the pool's and slow the decode path.
void keepBlasSingleThreaded()
{
    static std::once_flag once;
    std::call_once(once, [] { openblas_set_num_threads(1); });
}

void softmaxInPlace(const Kernels &kernels, float *values, std::int64_t count)
{
    float largest = -std::numeric_limits<float>::infinity();
    for (std::int64_t i = 0; i < count; ++i)
        largest = std::max(largest, values[i]);
    kernels.expShifted(values, count, largest);
    double sum = 0;
    for (std::int64_t i = 0; i < count; ++i)
        sum += values[i];
    const auto inverse = static_cast<float>(1.0 / sum);
    for (std::int64_t i = 0; i < count; ++i)
        values[i] *= inverse;
}

} // namespace

struct Model::Parts
{
    ModelConfig config;
    TensorLookup files;
    LinearWeight embedding;
    std::vector<LayerWeights> layers;
    std::vector<float> finalNorm;
    LinearWeight lmHead; // unused when the embedding is tied
    std::vector<double> inverseFrequencies;
    std::unique_ptr<ThreadPool> pool;
    std::unique_ptr<Kernels> kernels;
    std::int64_t parameterCount = 0;
    mutable std::mutex running;

    // The buffers of a step, kept from step to step (under `running`) so
    // that once they have grown to a chunk's size no step allocates.
    struct Scratch
    {
        std::vector<float> x, cosines, sines, normed, queries, keys, values, attended, projected, gate, up, decodePartials, last;
        // Per key-value head, the single-query attention's blocks not yet done.
        std::unique_ptr<std::atomic<int>[]> blocksLeft;

        // Gives back the rows a chunk of many tokens needed (30 MiB for 512
        // tokens of the Qwen3-0.6B shape): a worker waiting for its next
        // request keeps its weights and cache, not the last prompt's rows.
        void releaseRows()
        {
            for (std::vector<float> *rows : {&x, &cosines, &sines, &normed, &queries, &keys, &values, &attended, &projected,
                                             &gate, &up})
                std::vector<float>().swap(*rows);
        }
    };
    mutable Scratch scratch;

    [[nodiscard]] const LinearWeight &output() const { return config.tieWordEmbeddings ? embedding : lmHead; }
};

Model::Model(std::unique_ptr<Parts> parts) : m_parts(std::move(parts)) {}
Model::~Model() = default;

const ModelConfig &Model::config() const { return m_parts->config; }
int Model::threadCount() const { return m_parts->pool->threadCount(); }
std::int64_t Model::parameterCount() const { return m_parts->parameterCount; }

std::expected<std::shared_ptr<Model>, ModelError> Model::load(const QString &directory, const LoadOptions &options)
{
    const QDir dir(directory);
    if (!dir.exists())
        return std::unexpected(ModelError{ModelErrorKind::missingFile, QStringLiteral("The model directory does not exist.")});
    auto config = ModelConfig::read(directory);
    if (!config)
        return std::unexpected(config.error());
    auto lookup = openWeights(dir);
    if (!lookup)
        return std::unexpected(lookup.error());

    auto parts = std::make_unique<Parts>();
    parts->config = *config;
    parts->files = std::move(*lookup);
    const ModelConfig &c = parts->config;
    const TensorLookup &t = parts->files;
    const std::int64_t hidden = c.hiddenSize;
    const std::int64_t queryWidth = std::int64_t{c.headCount} * c.headDim;
    const std::int64_t kvWidth = std::int64_t{c.keyValueHeadCount} * c.headDim;

    std::optional<ModelError> failure;
    const auto linear = [&](const QString &prefix, std::int64_t rows, std::int64_t cols) {
        auto weight = loadLinear(t, prefix, rows, cols, c.quantization);
        if (!weight) {
            if (!failure)
                failure = weight.error();
            return LinearWeight{};
        }
        parts->parameterCount += rows * cols;
        return std::move(*weight);
    };
    const auto vector = [&](const QString &name, std::int64_t size) {
        auto values = loadVector(t, name, size);
        if (!values) {
            if (!failure)
                failure = values.error();
            return std::vector<float>{};
        }
        parts->parameterCount += size;
        return std::move(*values);
    };

    parts->embedding = linear(QStringLiteral("model.embed_tokens"), c.vocabSize, hidden);
    for (int l = 0; l < c.layerCount && !failure; ++l) {
        const QString layer = QStringLiteral("model.layers.%1.").arg(l);
        const QString attention = layer + QStringLiteral("self_attn.");
        const QString mlp = layer + QStringLiteral("mlp.");
        LayerWeights w;
        w.inputNorm = vector(layer + QStringLiteral("input_layernorm.weight"), hidden);
        w.postAttentionNorm = vector(layer + QStringLiteral("post_attention_layernorm.weight"), hidden);
        w.q = linear(attention + QStringLiteral("q_proj"), queryWidth, hidden);
        w.k = linear(attention + QStringLiteral("k_proj"), kvWidth, hidden);
        w.v = linear(attention + QStringLiteral("v_proj"), kvWidth, hidden);
        w.o = linear(attention + QStringLiteral("o_proj"), hidden, queryWidth);
        w.gate = linear(mlp + QStringLiteral("gate_proj"), c.intermediateSize, hidden);
        w.up = linear(mlp + QStringLiteral("up_proj"), c.intermediateSize, hidden);
        w.down = linear(mlp + QStringLiteral("down_proj"), hidden, c.intermediateSize);
        if (c.attentionBias) {
            w.qBias = vector(attention + QStringLiteral("q_proj.bias"), queryWidth);
            w.kBias = vector(attention + QStringLiteral("k_proj.bias"), kvWidth);
            w.vBias = vector(attention + QStringLiteral("v_proj.bias"), kvWidth);
            if (c.architecture == Architecture::llama)
                w.oBias = vector(attention + QStringLiteral("o_proj.bias"), hidden);
        }
        if (c.architecture == Architecture::qwen3) {
            w.qNorm = vector(attention + QStringLiteral("q_norm.weight"), c.headDim);
            w.kNorm = vector(attention + QStringLiteral("k_norm.weight"), c.headDim);
        }
        parts->layers.push_back(std::move(w));
    }
    parts->finalNorm = vector(QStringLiteral("model.norm.weight"), hidden);
    if (!c.tieWordEmbeddings)
        parts->lmHead = linear(QStringLiteral("lm_head"), c.vocabSize, hidden);
    if (failure)
        return std::unexpected(*failure);

    // Rotation frequencies, with the llama3 rescaling of the long wavelengths.
    const int half = c.headDim / 2;
    for (int i = 0; i < half; ++i) {
        double frequency = 1.0 / std::pow(c.ropeTheta, 2.0 * i / c.headDim);
        if (c.ropeScaling) {
            const Llama3RopeScaling &s = *c.ropeScaling;
            const double wavelength = 2.0 * std::numbers::pi / frequency;
            const double lowWavelength = s.originalMaxPositions / s.lowFrequencyFactor;
            const double highWavelength = s.originalMaxPositions / s.highFrequencyFactor;
            if (wavelength > lowWavelength) {
                frequency /= s.factor;
            } else if (wavelength >= highWavelength) {
                const double smooth = (s.originalMaxPositions / wavelength - s.lowFrequencyFactor)
                                      / (s.highFrequencyFactor - s.lowFrequencyFactor);
                frequency = (1.0 - smooth) * frequency / s.factor + smooth * frequency;
            }
        }
        parts->inverseFrequencies.push_back(frequency);
    }

    const int threads = options.threads > 0 ? options.threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    parts->pool = std::make_unique<ThreadPool>(threads);
    parts->scratch.blocksLeft = std::make_unique<std::atomic<int>[]>(static_cast<std::size_t>(c.keyValueHeadCount));
    parts->kernels = std::make_unique<Kernels>(options.kernels);
    // Each weight readied for the kernels, and what they no longer read of
    // it given back right away, so that no weight is held twice.
    const auto prepare = [&](LinearWeight &weight, const QString &prefix, bool chunkProducts) {
        parts->kernels->prepare(weight, *parts->pool, chunkProducts);
        dropStoredForm(weight, t, prefix);
    };
    for (int l = 0; l < c.layerCount; ++l) {
        LayerWeights &layer = parts->layers[static_cast<std::size_t>(l)];
        const QString attention = QStringLiteral("model.layers.%1.self_attn.").arg(l);
        const QString mlp = QStringLiteral("model.layers.%1.mlp.").arg(l);
        prepare(layer.q, attention + QStringLiteral("q_proj"), true);
        prepare(layer.k, attention + QStringLiteral("k_proj"), true);
        prepare(layer.v, attention + QStringLiteral("v_proj"), true);
        prepare(layer.o, attention + QStringLiteral("o_proj"), true);
        prepare(layer.gate, mlp + QStringLiteral("gate_proj"), true);
        prepare(layer.up, mlp + QStringLiteral("up_proj"), true);
        prepare(layer.down, mlp + QStringLiteral("down_proj"), true);
    }
    // The output layer multiplies only the last row of a chunk.
    if (c.tieWordEmbeddings)
        prepare(parts->embedding, QStringLiteral("model.embed_tokens"), false);
    else
        prepare(parts->lmHead, QStringLiteral("lm_head"), false);
    keepBlasSingleThreaded();
    qCDebug(lcLanguageModel) << "loaded" << parts->layers.size() << "layers," << parts->parameterCount << "parameters,"
                             << threads << "threads";
    return std::shared_ptr<Model>(new Model(std::move(parts)));
}

namespace {
// Positions a cache holds room for once it holds `positions`: a stretch of
// further ones, so that decoding grows it rarely.
std::size_t positionsWithRoom(std::int64_t positions)
{
    return static_cast<std::size_t>(positions + std::max<std::int64_t>(256, positions / 2));
}
} // namespace

KVState::KVState(const KVState &other)
{
    if (other.m_model)
        other.m_model->copyState(other, *this);
}

KVState &KVState::operator=(const KVState &other)
{
    if (this == &other)
        return *this;
    if (other.m_model) {
        other.m_model->copyState(other, *this);
    } else {
        m_model.reset();
        m_layers.clear();
        m_capacity = 0;
        m_tokens.clear();
        m_logits.clear();
    }
    return *this;
}

void Model::copyState(const KVState &from, KVState &to) const
{
    // The pool runs one caller at a time.
    std::lock_guard lock(m_parts->running);
    to.m_model = from.m_model;
    to.m_tokens = from.m_tokens;
    to.m_logits = from.m_logits;
    to.m_layers.resize(from.m_layers.size());
    to.m_capacity = 0;
    moveCache(from, to, static_cast<std::int64_t>(positionsWithRoom(from.length())));
}

void Model::reserve(KVState &state, std::int64_t positions) const
{
    if (state.m_model.get() != this)
        return;
    std::lock_guard lock(m_parts->running);
    if (state.m_capacity < positions)
        moveCache(state, state, positions);
}

void Model::moveCache(const KVState &from, KVState &to, std::int64_t capacity) const
{
    const ModelConfig &c = m_parts->config;
    const std::int64_t headDim = c.headDim;
    const std::int64_t heads = c.keyValueHeadCount;
    const std::int64_t length = from.length();
    const std::int64_t fromCapacity = from.m_capacity;
    const auto size = static_cast<std::size_t>(heads * capacity * headDim);
    // Each layer's keys, then its values: page faults and copying of a long
    // prefix spread over the threads. A layer moved within one state keeps
    // its old rows until its new ones are filled.
    m_parts->pool->parallelFor(2 * from.m_layers.size(), 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t item = begin; item < end; ++item) {
            const KVState::Rows &source = item % 2 == 0 ? from.m_layers[item / 2].keys : from.m_layers[item / 2].values;
            KVState::Rows &target = item % 2 == 0 ? to.m_layers[item / 2].keys : to.m_layers[item / 2].values;
            KVState::Rows rows(size);
            for (std::int64_t h = 0; h < heads && length > 0; ++h)
                std::memcpy(rows.data() + h * capacity * headDim, source.data() + h * fromCapacity * headDim,
                            static_cast<std::size_t>(length * headDim) * sizeof(float));
            target = std::move(rows);
        }
    });
    to.m_capacity = capacity;
}

void KVState::truncate(int length)
{
    // The rows past the new end stay where they are until positions overwrite them.
    m_tokens.resize(static_cast<std::size_t>(std::clamp(length, 0, this->length())));
    m_logits.clear();
}

void KVState::releaseRoom()
{
    if (!m_model)
        return;
    const std::int64_t headDim = m_model->config().headDim;
    const std::int64_t heads = m_model->config().keyValueHeadCount;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::int64_t used = length();
    for (Layer &layer : m_layers)
        for (Rows *rows : {&layer.keys, &layer.values}) {
            if (static_cast<std::int64_t>(rows->size()) < heads * m_capacity * headDim)
                continue;
            // Each head's room, the whole pages inside it.
            for (std::int64_t h = 0; h < heads; ++h) {
                auto begin = reinterpret_cast<std::uintptr_t>(rows->data() + (h * m_capacity + used) * headDim);
                auto end = reinterpret_cast<std::uintptr_t>(rows->data() + (h + 1) * m_capacity * headDim);
                begin = (begin + page - 1) / page * page;
                end = end / page * page;
                if (end > begin)
                    madvise(reinterpret_cast<void *>(begin), end - begin, MADV_DONTNEED);
            }
        }
}

KVState Model::emptyState() const
{
    KVState state;
    state.m_model = shared_from_this();
    state.m_layers.resize(m_parts->layers.size());
    return state;
}

std::expected<KVState, ModelError> Model::prefill(std::span<const int> tokens, int step) const
{
    KVState state = emptyState();
    if (auto extended = extend(state, tokens, step); !extended)
        return std::unexpected(extended.error());
    return state;
}

std::expected<void, ModelError> Model::extend(KVState &state, std::span<const int> tokens, int step) const
{
    if (state.m_model.get() != this)
        return std::unexpected(ModelError{ModelErrorKind::invalidInput, QStringLiteral("The state belongs to another model.")});
    for (const int token : tokens)
        if (token < 0 || token >= m_parts->config.vocabSize)
            return std::unexpected(ModelError{ModelErrorKind::invalidInput,
                                              QStringLiteral("The token id %1 is outside the model's vocabulary of %2.")
                                                  .arg(token).arg(m_parts->config.vocabSize)});
    std::lock_guard lock(m_parts->running);
    // Room for all of them at once (with a stretch more, unless the caller
    // made room beforehand), rather than chunk after chunk.
    const auto total = static_cast<std::int64_t>(state.length() + tokens.size());
    if (state.m_capacity < total)
        moveCache(state, state, static_cast<std::int64_t>(positionsWithRoom(total)));
    const std::size_t chunk = static_cast<std::size_t>(std::max(step, 1));
    for (std::size_t begin = 0; begin < tokens.size(); begin += chunk) {
        const std::size_t count = std::min(chunk, tokens.size() - begin);
        runChunk(state, tokens.subspan(begin, count), begin + count == tokens.size());
    }
    // One token's rows are small and come again at the next step.
    if (tokens.size() > 1)
        m_parts->scratch.releaseRows();
    return {};
}

void Model::runChunk(KVState &state, std::span<const int> tokens, bool wantLogits) const
{
    const Parts &p = *m_parts;
    const ModelConfig &c = p.config;
    const Kernels &kernels = *p.kernels;
    ThreadPool &pool = *p.pool;
    const auto n = static_cast<std::int64_t>(tokens.size());
    const std::int64_t start = state.length();
    const std::int64_t total = start + n;
    const std::int64_t hidden = c.hiddenSize;
    const std::int64_t headDim = c.headDim;
    const std::int64_t half = headDim / 2;
    const std::int64_t queryWidth = c.headCount * headDim;
    const std::int64_t kvWidth = c.keyValueHeadCount * headDim;
    const std::int64_t groupSize = c.headCount / c.keyValueHeadCount;
    const auto scoreScale = static_cast<float>(1.0 / std::sqrt(static_cast<double>(headDim)));

    Parts::Scratch &scratch = p.scratch;
    const auto sized = [](std::vector<float> &buffer, std::int64_t size) -> std::vector<float> & {
        buffer.resize(static_cast<std::size_t>(size));
        return buffer;
    };
    std::vector<float> &x = sized(scratch.x, n * hidden);
    for (std::int64_t i = 0; i < n; ++i)
        kernels.expandRows(p.embedding, tokens[static_cast<std::size_t>(i)], 1, x.data() + i * hidden);

    std::vector<float> &cosines = sized(scratch.cosines, n * half);
    std::vector<float> &sines = sized(scratch.sines, n * half);
    for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t f = 0; f < half; ++f) {
            const double angle = static_cast<double>(start + i) * p.inverseFrequencies[static_cast<std::size_t>(f)];
            cosines[static_cast<std::size_t>(i * half + f)] = static_cast<float>(std::cos(angle));
            sines[static_cast<std::size_t>(i * half + f)] = static_cast<float>(std::sin(angle));
        }
    const auto rotate = [&](float *head, std::int64_t row) {
        const float *cs = cosines.data() + row * half;
        const float *sn = sines.data() + row * half;
        for (std::int64_t f = 0; f < half; ++f) {
            const float a = head[f];
            const float b = head[f + half];
            head[f] = a * cs[f] - b * sn[f];
            head[f + half] = b * cs[f] + a * sn[f];
        }
    };

    std::vector<float> &normed = sized(scratch.normed, n * hidden);
    std::vector<float> &queries = sized(scratch.queries, n * queryWidth);
    std::vector<float> &keys = sized(scratch.keys, n * kvWidth);
    std::vector<float> &values = sized(scratch.values, n * kvWidth);
    std::vector<float> &attended = sized(scratch.attended, n * queryWidth);
    std::vector<float> &projected = sized(scratch.projected, n * hidden);
    std::vector<float> &gate = sized(scratch.gate, n * c.intermediateSize);
    std::vector<float> &up = sized(scratch.up, n * c.intermediateSize);
    // Blocks of positions for the single-query attention: about eight for
    // every thread (a block streams its head's keys and values from memory,
    // so the last ones decide when the attention ends), none shorter than 64
    // positions.
    const std::int64_t decodeBlocks = std::clamp<std::int64_t>(
        std::min<std::int64_t>((total + 63) / 64, (8 * pool.threadCount() + c.keyValueHeadCount - 1) / c.keyValueHeadCount), 1,
        total);
    const std::int64_t decodeBlockLength = (total + decodeBlocks - 1) / decodeBlocks;
    // Per head and block: the largest score, the sum of exponentials, the weighted values.
    std::vector<float> &decodePartials = sized(scratch.decodePartials, n == 1 ? c.headCount * decodeBlocks * (headDim + 2) : 0);
    // Row-wise work of a chunk, spread over the pool.
    const auto forRows = [&](const auto &work) {
        pool.parallelFor(static_cast<std::size_t>(n), 16, [&](std::size_t begin, std::size_t end) {
            for (auto i = static_cast<std::int64_t>(begin); i < static_cast<std::int64_t>(end); ++i)
                work(i);
        });
    };
    const auto normRows = [&](const float *in, const float *weight, float *out) {
        forRows([&](std::int64_t i) { rmsNorm(in + i * hidden, weight, out + i * hidden, hidden, c.rmsNormEps); });
    };

    // Room for a stretch of further positions at once, so that decoding
    // moves the cache rarely.
    if (state.m_capacity < total)
        moveCache(state, state, static_cast<std::int64_t>(positionsWithRoom(total)));
    const std::int64_t capacity = state.m_capacity;
    // Where position `position` of key-value head `head` lies in a layer's keys or values.
    const auto cached = [&](std::int64_t head, std::int64_t position) { return (head * capacity + position) * headDim; };

    for (std::size_t l = 0; l < p.layers.size(); ++l) {
        const LayerWeights &w = p.layers[l];
        KVState::Layer &cache = state.m_layers[l];

        normRows(x.data(), w.inputNorm.data(), normed.data());
        // Head h of row i of the queries (part 0), keys (1) or values (2),
        // once computed: its bias, its norm and rotation, and its place in
        // the cache.
        const auto finishHead = [&](std::size_t part, std::int64_t i, std::int64_t h) {
            const std::vector<float> &bias = part == 0 ? w.qBias : part == 1 ? w.kBias : w.vBias;
            float *head = part == 0 ? queries.data() + i * queryWidth + h * headDim
                                    : (part == 1 ? keys.data() : values.data()) + i * kvWidth + h * headDim;
            if (!bias.empty())
                for (std::int64_t d = 0; d < headDim; ++d)
                    head[d] += bias[static_cast<std::size_t>(h * headDim + d)];
            if (part == 2) {
                std::memcpy(cache.values.data() + cached(h, start + i), head, static_cast<std::size_t>(headDim) * sizeof(float));
                return;
            }
            const std::vector<float> &norm = part == 0 ? w.qNorm : w.kNorm;
            if (!norm.empty())
                rmsNorm(head, norm.data(), head, headDim, c.rmsNormEps);
            rotate(head, i);
            if (part == 1)
                std::memcpy(cache.keys.data() + cached(h, start + i), head, static_cast<std::size_t>(headDim) * sizeof(float));
        };
        {
            const MatvecTask projections[] = {{&w.q, normed.data(), queries.data()},
                                              {&w.k, normed.data(), keys.data()},
                                              {&w.v, normed.data(), values.data()}};
            if (n == 1) {
                // Each head is finished by the thread that completes it,
                // while the others go on with the products.
                const RowSegments heads{headDim, false, [&](std::size_t part, std::int64_t h) { finishHead(part, 0, h); }};
                kernels.matvec(projections, pool, &heads);
            } else {
                kernels.matmul(projections, n, pool);
                forRows([&](std::int64_t i) {
                    for (std::int64_t h = 0; h < c.headCount; ++h)
                        finishHead(0, i, h);
                    for (std::int64_t h = 0; h < c.keyValueHeadCount; ++h) {
                        finishHead(1, i, h);
                        finishHead(2, i, h);
                    }
                });
            }
        }

        if (n == 1) {
            // One query. The positions are split into blocks, and each block
            // of each key-value head is one piece: the heads of the group
            // read every cached row once, while it is in the core's cache,
            // and keep their own maximum, sum of exponentials and weighted
            // values. The piece that finishes a key-value head's last block
            // merges its blocks, so that no thread merges them all alone.
            for (std::int64_t kv = 0; kv < c.keyValueHeadCount; ++kv)
                scratch.blocksLeft[static_cast<std::size_t>(kv)].store(static_cast<int>(decodeBlocks), std::memory_order_relaxed);
            const auto merge = [&](std::int64_t h) {
                const float *partials = decodePartials.data() + h * decodeBlocks * (headDim + 2);
                float largest = -std::numeric_limits<float>::infinity();
                for (std::int64_t b = 0; b * decodeBlockLength < total; ++b)
                    largest = std::max(largest, partials[b * (headDim + 2)]);
                float *out = attended.data() + h * headDim;
                std::fill(out, out + headDim, 0.0f);
                double sum = 0;
                for (std::int64_t b = 0; b * decodeBlockLength < total; ++b) {
                    const float *partial = partials + b * (headDim + 2);
                    const auto rescale = static_cast<float>(std::exp(partial[0] - largest));
                    sum += double{rescale} * partial[1];
                    kernels.axpy(rescale, partial + 2, out, headDim);
                }
                const auto inverse = static_cast<float>(1.0 / sum);
                for (std::int64_t d = 0; d < headDim; ++d)
                    out[d] *= inverse;
            };
            const auto runBlock = [&](std::int64_t kv, std::int64_t block, std::vector<float> &weights) {
                const std::int64_t first = block * decodeBlockLength;
                const std::int64_t count = std::min(decodeBlockLength, total - first);
                if (count <= 0)
                    return;
                for (std::int64_t j = 0; j < count; ++j) {
                    const float *key = cache.keys.data() + cached(kv, first + j);
                    for (std::int64_t g = 0; g < groupSize; ++g)
                        weights[static_cast<std::size_t>(g * count + j)] =
                            kernels.dot(queries.data() + (kv * groupSize + g) * headDim, key, headDim) * scoreScale;
                }
                for (std::int64_t g = 0; g < groupSize; ++g) {
                    float *scores = weights.data() + g * count;
                    float *partial = decodePartials.data() + ((kv * groupSize + g) * decodeBlocks + block) * (headDim + 2);
                    const float largest = *std::max_element(scores, scores + count);
                    kernels.expShifted(scores, count, largest);
                    double sum = 0;
                    for (std::int64_t j = 0; j < count; ++j)
                        sum += scores[j];
                    partial[0] = largest;
                    partial[1] = static_cast<float>(sum);
                }
                const float *blockValues = cache.values.data() + cached(kv, first);
                for (std::int64_t g = 0; g < groupSize; ++g) {
                    float *partial = decodePartials.data() + ((kv * groupSize + g) * decodeBlocks + block) * (headDim + 2);
                    std::fill_n(partial + 2, headDim, 0.0f);
                    kernels.weightedSum(weights.data() + g * count, count, blockValues, headDim, partial + 2, headDim);
                }
            };
            pool.parallelFor(static_cast<std::size_t>(c.keyValueHeadCount * decodeBlocks), 1, [&](std::size_t begin, std::size_t end) {
                thread_local std::vector<float> weights;
                weights.resize(static_cast<std::size_t>(groupSize * decodeBlockLength));
                for (auto item = static_cast<std::int64_t>(begin); item < static_cast<std::int64_t>(end); ++item) {
                    const std::int64_t kv = item / decodeBlocks;
                    runBlock(kv, item % decodeBlocks, weights);
                    // The last block's piece sees every other block's partials.
                    if (scratch.blocksLeft[static_cast<std::size_t>(kv)].fetch_sub(1, std::memory_order_acq_rel) == 1)
                        for (std::int64_t g = 0; g < groupSize; ++g)
                            merge(kv * groupSize + g);
                }
            });
        } else {
            // A chunk of queries, in blocks of rows per head: scores = Q Kᵀ and
            // out = softmax(scores) V through sgemm, the query at position
            // start + i seeing keys 0 … start + i only.
            // About eight blocks per thread, each claimed alone, the blocks of
            // the last rows (which see the most keys) handed out first, so
            // that the short ones even out the end. None is shorter than 64
            // rows: each block's products pack the keys and values its rows
            // see, which for a short chunk after a long prefix costs more
            // than the products themselves.
            const std::int64_t blocksPerHead =
                std::clamp<std::int64_t>((8 * pool.threadCount() + c.headCount - 1) / c.headCount, 1, (n + 63) / 64);
            const std::int64_t blockRows = (n + blocksPerHead - 1) / blocksPerHead;
            pool.parallelFor(static_cast<std::size_t>(c.headCount * blocksPerHead), 1, [&](std::size_t first, std::size_t last) {
                thread_local std::vector<float> scores;
                scores.resize(static_cast<std::size_t>(blockRows * total));
                for (auto item = static_cast<std::int64_t>(first); item < static_cast<std::int64_t>(last); ++item) {
                    const std::int64_t h = item % c.headCount;
                    const std::int64_t firstRow = (blocksPerHead - 1 - item / c.headCount) * blockRows;
                    const std::int64_t rows = std::min(blockRows, n - firstRow);
                    if (rows <= 0)
                        continue;
                    const std::int64_t seen = start + firstRow + rows; // keys the block's last query sees
                    const std::int64_t kvOffset = cached(h / groupSize, 0);
                    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<blasint>(rows), static_cast<blasint>(seen),
                                static_cast<blasint>(headDim), scoreScale, queries.data() + firstRow * queryWidth + h * headDim,
                                static_cast<blasint>(queryWidth), cache.keys.data() + kvOffset, static_cast<blasint>(headDim),
                                0.0f, scores.data(), static_cast<blasint>(seen));
                    for (std::int64_t i = 0; i < rows; ++i) {
                        float *row = scores.data() + i * seen;
                        const std::int64_t visible = start + firstRow + i + 1;
                        softmaxInPlace(kernels, row, visible);
                        std::fill(row + visible, row + seen, 0.0f);
                    }
                    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, static_cast<blasint>(rows), static_cast<blasint>(headDim),
                                static_cast<blasint>(seen), 1.0f, scores.data(), static_cast<blasint>(seen),
                                cache.values.data() + kvOffset, static_cast<blasint>(headDim), 0.0f,
                                attended.data() + firstRow * queryWidth + h * headDim, static_cast<blasint>(queryWidth));
                }
            }, 16);
        }

        if (w.oBias.empty()) {
            kernels.matmul(w.o, attended.data(), n, x.data(), pool, true);
        } else {
            kernels.matmul(w.o, attended.data(), n, projected.data(), pool);
            addBias(projected.data(), w.oBias, n);
            for (std::size_t i = 0; i < x.size(); ++i)
                x[i] += projected[i];
        }

        normRows(x.data(), w.postAttentionNorm.data(), normed.data());
        {
            const MatvecTask projections[] = {{&w.gate, normed.data(), gate.data()}, {&w.up, normed.data(), up.data()}};
            if (n == 1) {
                // gate · sigmoid(gate) · up for each stretch of rows once
                // both products have written it.
                constexpr std::int64_t stretch = 128;
                const RowSegments halves{stretch, true, [&](std::size_t, std::int64_t s) {
                                             const std::int64_t first = s * stretch;
                                             kernels.siluMultiply(gate.data() + first, up.data() + first,
                                                                  std::min(stretch, c.intermediateSize - first));
                                         }};
                kernels.matvec(projections, pool, &halves);
            } else {
                kernels.matmul(projections, n, pool);
                forRows([&](std::int64_t i) {
                    float *g = gate.data() + i * c.intermediateSize;
                    const float *u = up.data() + i * c.intermediateSize;
                    kernels.siluMultiply(g, u, c.intermediateSize);
                });
            }
        }
        kernels.matmul(w.down, gate.data(), n, x.data(), pool, true);
    }

    state.m_tokens.insert(state.m_tokens.end(), tokens.begin(), tokens.end());
    if (!wantLogits)
        return;
    std::vector<float> &last = sized(scratch.last, hidden);
    rmsNorm(x.data() + (n - 1) * hidden, p.finalNorm.data(), last.data(), hidden, c.rmsNormEps);
    state.m_logits.resize(static_cast<std::size_t>(c.vocabSize));
    kernels.matvec(p.output(), last.data(), state.m_logits.data(), pool);
}

} // namespace Tessaline::LanguageModel
