#include "LanguageModel/ModelConfig.h"

#include "FileAccess/BoundedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace Tessaline::LanguageModel {

namespace {

// Far beyond any model this decoder is meant for; keeps every product of
// sizes comfortably inside 64 bits.
constexpr double largestDimension = 1 << 24;

std::unexpected<ModelError> malformed(const QString &what)
{
    return std::unexpected(ModelError{ModelErrorKind::malformedConfig, what});
}

} // namespace

QString unreadableModelFile(const QString &name, const FileReadError &error)
{
    switch (error.failure) {
    case FileReadError::Failure::tooLarge:
        return QStringLiteral("“%1” is larger than %2 bytes.").arg(name).arg(error.maximumSize);
    case FileReadError::Failure::notAFile:
        return QStringLiteral("“%1” is not a regular file: it is %2.").arg(name, error.detail);
    case FileReadError::Failure::outsideFolder:
        return QStringLiteral("“%1” lies outside the model directory.").arg(name);
    case FileReadError::Failure::missing:
    case FileReadError::Failure::unreadable:
        break;
    }
    return QStringLiteral("“%1” cannot be read.").arg(name);
}

namespace {

std::expected<QJsonObject, ModelError> readObject(const QString &path, bool required, qint64 maximumSize)
{
    const QString name = QFileInfo(path).fileName();
    const auto bytes = readBoundedFile(path, FileBounds{maximumSize, FileLinks::insideFolder, {}});
    if (!bytes) {
        if (bytes.error().failure == FileReadError::Failure::missing) {
            if (!required)
                return QJsonObject{};
            return std::unexpected(ModelError{ModelErrorKind::missingFile,
                                              QStringLiteral("The model directory has no “%1”.").arg(name)});
        }
        return std::unexpected(ModelError{ModelErrorKind::unreadableFile, unreadableModelFile(name, bytes.error())});
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return malformed(QStringLiteral("“%1” is not a JSON object.").arg(name));
    return document.object();
}

// A positive whole number; `fallback` (when positive) stands in for an absent one.
std::expected<int, ModelError> dimension(const QJsonObject &config, const char *key, int fallback = 0)
{
    const QJsonValue value = config.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) {
        if (fallback > 0)
            return fallback;
        return malformed(QStringLiteral("config.json has no “%1”.").arg(QLatin1String(key)));
    }
    const double number = value.toDouble(-1);
    if (!value.isDouble() || number < 1 || number > largestDimension || std::floor(number) != number)
        return malformed(QStringLiteral("config.json has a “%1” that is not a positive whole number.").arg(QLatin1String(key)));
    return static_cast<int>(number);
}

std::expected<double, ModelError> positiveNumber(const QJsonObject &config, const char *key, double fallback)
{
    const QJsonValue value = config.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return fallback;
    if (!value.isDouble() || !(value.toDouble() > 0) || !std::isfinite(value.toDouble()))
        return malformed(QStringLiteral("config.json has a “%1” that is not a positive number.").arg(QLatin1String(key)));
    return value.toDouble();
}

std::expected<void, ModelError> collectEos(const QJsonValue &value, const QString &file, std::vector<int> &ids)
{
    const auto add = [&](const QJsonValue &id) -> bool {
        const double number = id.toDouble(-1);
        if (!id.isDouble() || number < 0 || number > largestDimension || std::floor(number) != number)
            return false;
        if (std::find(ids.begin(), ids.end(), static_cast<int>(number)) == ids.end())
            ids.push_back(static_cast<int>(number));
        return true;
    };
    if (value.isUndefined() || value.isNull())
        return {};
    bool valid = true;
    if (value.isArray()) {
        for (const QJsonValue id : value.toArray())
            valid = add(id) && valid;
    } else {
        valid = add(value);
    }
    if (!valid)
        return malformed(QStringLiteral("“%1” has an “eos_token_id” that is not a token id or a list of them.").arg(file));
    return {};
}

} // namespace

std::expected<ModelConfig, ModelError> ModelConfig::read(const QString &directory, qint64 maximumSize)
{
    const QDir dir(directory);
    auto config = readObject(dir.filePath(QStringLiteral("config.json")), true, maximumSize);
    if (!config)
        return std::unexpected(config.error());
    auto generation = readObject(dir.filePath(QStringLiteral("generation_config.json")), false, maximumSize);
    if (!generation)
        return std::unexpected(generation.error());
    return fromJson(*config, *generation);
}

std::expected<ModelConfig, ModelError> ModelConfig::fromJson(const QJsonObject &config, const QJsonObject &generation)
{
    ModelConfig result;
    const QString modelType = config.value(QLatin1String("model_type")).toString();
    if (modelType == QLatin1String("llama"))
        result.architecture = Architecture::llama;
    else if (modelType == QLatin1String("qwen2"))
        result.architecture = Architecture::qwen2;
    else if (modelType == QLatin1String("qwen3"))
        result.architecture = Architecture::qwen3;
    else
        return std::unexpected(ModelError{ModelErrorKind::unsupportedModel,
                                          QStringLiteral("The model type “%1” is not supported; Llama, Qwen2 and Qwen3 models are.")
                                              .arg(modelType)});

    const auto take = [](std::expected<int, ModelError> value, int &into) -> std::optional<ModelError> {
        if (!value)
            return value.error();
        into = *value;
        return std::nullopt;
    };
    for (const auto &error : {take(dimension(config, "hidden_size"), result.hiddenSize),
                              take(dimension(config, "intermediate_size"), result.intermediateSize),
                              take(dimension(config, "num_hidden_layers"), result.layerCount),
                              take(dimension(config, "num_attention_heads"), result.headCount),
                              take(dimension(config, "vocab_size"), result.vocabSize)})
        if (error)
            return std::unexpected(*error);
    if (auto error = take(dimension(config, "num_key_value_heads", result.headCount), result.keyValueHeadCount))
        return std::unexpected(*error);
    if (auto error = take(dimension(config, "max_position_embeddings", 2048), result.maxPositionEmbeddings))
        return std::unexpected(*error);
    const int derivedHeadDim = result.hiddenSize % result.headCount == 0 ? result.hiddenSize / result.headCount : 0;
    if (auto error = take(dimension(config, "head_dim", derivedHeadDim), result.headDim))
        return std::unexpected(*error);
    if (result.headCount % result.keyValueHeadCount != 0)
        return malformed(QStringLiteral("config.json has %1 attention heads, which %2 key-value heads do not divide.")
                             .arg(result.headCount).arg(result.keyValueHeadCount));
    if (result.headDim % 2 != 0)
        return malformed(QStringLiteral("config.json has an odd head size, which rotary embeddings cannot split."));

    auto eps = positiveNumber(config, "rms_norm_eps", 1e-6);
    auto theta = positiveNumber(config, "rope_theta", 10000.0);
    if (!eps)
        return std::unexpected(eps.error());
    if (!theta)
        return std::unexpected(theta.error());
    // The norm adds it in single precision: it must stay a positive float.
    if (!(static_cast<float>(*eps) > 0) || !std::isfinite(static_cast<float>(*eps)))
        return malformed(QStringLiteral("config.json has a “rms_norm_eps” that is not a positive number."));
    result.rmsNormEps = static_cast<float>(*eps);
    result.ropeTheta = *theta;

    const QJsonValue scaling = config.value(QLatin1String("rope_scaling"));
    if (scaling.isObject()) {
        const QJsonObject fields = scaling.toObject();
        QString type = fields.value(QLatin1String("rope_type")).toString();
        if (type.isEmpty())
            type = fields.value(QLatin1String("type")).toString();
        if (type == QLatin1String("llama3")) {
            Llama3RopeScaling llama3;
            auto factor = positiveNumber(fields, "factor", llama3.factor);
            auto low = positiveNumber(fields, "low_freq_factor", llama3.lowFrequencyFactor);
            auto high = positiveNumber(fields, "high_freq_factor", llama3.highFrequencyFactor);
            auto original = positiveNumber(fields, "original_max_position_embeddings", llama3.originalMaxPositions);
            for (const auto *value : {&factor, &low, &high, &original})
                if (!*value)
                    return std::unexpected(value->error());
            if (!(*high > *low))
                return malformed(QStringLiteral("config.json has a llama3 rope scaling whose high frequency factor is not above its low one."));
            result.ropeScaling = Llama3RopeScaling{*factor, *low, *high, *original};
        } else if (type != QLatin1String("default")) {
            return std::unexpected(ModelError{ModelErrorKind::unsupportedModel,
                                              QStringLiteral("The rotary scaling “%1” is not supported; only “llama3” is.").arg(type)});
        }
    } else if (!scaling.isUndefined() && !scaling.isNull()) {
        return malformed(QStringLiteral("config.json has a “rope_scaling” that is not an object."));
    }

    result.tieWordEmbeddings = config.value(QLatin1String("tie_word_embeddings")).toBool(false);
    result.attentionBias = result.architecture == Architecture::qwen2
                               || (result.architecture == Architecture::llama
                                   && config.value(QLatin1String("attention_bias")).toBool(false));

    const QJsonValue quantization = config.value(QLatin1String("quantization"));
    if (quantization.isObject()) {
        const QJsonObject fields = quantization.toObject();
        QuantizationConfig quant;
        if (auto error = take(dimension(fields, "group_size"), quant.groupSize))
            return std::unexpected(*error);
        if (auto error = take(dimension(fields, "bits"), quant.bits))
            return std::unexpected(*error);
        if (quant.bits != 4 && quant.bits != 8)
            return std::unexpected(ModelError{ModelErrorKind::unsupportedModel,
                                              QStringLiteral("%1-bit quantised weights are not supported; 4-bit and 8-bit are.").arg(quant.bits)});
        if (quant.groupSize % (32 / quant.bits) != 0)
            return std::unexpected(ModelError{ModelErrorKind::unsupportedModel,
                                              QStringLiteral("Quantisation groups of %1 values do not fill whole 32-bit words of %2-bit values.")
                                                  .arg(quant.groupSize).arg(quant.bits)});
        result.quantization = quant;
    } else if (!quantization.isUndefined() && !quantization.isNull()) {
        return malformed(QStringLiteral("config.json has a “quantization” that is not an object."));
    }

    if (auto eos = collectEos(config.value(QLatin1String("eos_token_id")), QStringLiteral("config.json"), result.eosTokenIds); !eos)
        return std::unexpected(eos.error());
    if (auto eos = collectEos(generation.value(QLatin1String("eos_token_id")), QStringLiteral("generation_config.json"),
                              result.eosTokenIds);
        !eos)
        return std::unexpected(eos.error());
    if (const QJsonValue t = generation.value(QLatin1String("temperature"));
        t.isDouble() && t.toDouble() >= 0 && std::isfinite(static_cast<float>(t.toDouble())))
        result.defaultTemperature = static_cast<float>(t.toDouble());
    if (const QJsonValue p = generation.value(QLatin1String("top_p"));
        p.isDouble() && static_cast<float>(p.toDouble()) > 0 && p.toDouble() <= 1)
        result.defaultTopP = static_cast<float>(p.toDouble());
    return result;
}

bool ModelConfig::isEndOfSequence(int token) const
{
    return std::find(eosTokenIds.begin(), eosTokenIds.end(), token) != eosTokenIds.end();
}

} // namespace Tessaline::LanguageModel
