#pragma once

#include "LanguageModel/ModelError.h"

#include <QJsonObject>
#include <QString>

#include <expected>
#include <optional>
#include <vector>

namespace Tessaline {
struct FileReadError;
}

namespace Tessaline::LanguageModel {

// The sentence for a model file that is there but is not read: larger than
// its cap, not a regular file, or a link out of the model directory.
[[nodiscard]] QString unreadableModelFile(const QString &name, const FileReadError &error);

enum class Architecture {
    llama, // "llama"
    qwen2, // "qwen2": biases on the q, k and v projections
    qwen3, // "qwen3": an RMS norm over each query and key head
};

// The "llama3" frequency scaling of rotary embeddings.
struct Llama3RopeScaling
{
    double factor = 8.0;
    double lowFrequencyFactor = 1.0;
    double highFrequencyFactor = 4.0;
    double originalMaxPositions = 8192.0;
};

// Group-wise affine quantisation of linear layers and embeddings.
struct QuantizationConfig
{
    int groupSize = 64;
    int bits = 4;
};

// What config.json and generation_config.json of a model directory say.
struct ModelConfig
{
    Architecture architecture = Architecture::llama;
    int hiddenSize = 0;
    int intermediateSize = 0;
    int layerCount = 0;
    int headCount = 0;
    int keyValueHeadCount = 0;
    int headDim = 0;
    int vocabSize = 0;
    int maxPositionEmbeddings = 0;
    float rmsNormEps = 1e-6f;
    double ropeTheta = 10000.0;
    std::optional<Llama3RopeScaling> ropeScaling;
    bool tieWordEmbeddings = false;
    // Biases on the q, k, v (and for Llama also o) projections.
    bool attentionBias = false;
    std::optional<QuantizationConfig> quantization;
    // Every end-of-sequence id of either file, in first-seen order.
    std::vector<int> eosTokenIds;
    // Sampling defaults the model's authors suggest, when generation_config.json names them.
    std::optional<float> defaultTemperature;
    std::optional<float> defaultTopP;

    // The largest config.json or generation_config.json read (a few
    // kilobytes in practice); a larger one is not read at all.
    static constexpr qint64 maximumFileSize = qint64(16) << 20;

    // Reads config.json and, when present, generation_config.json: regular
    // files of the directory (a link only to a file inside it) of at most
    // `maximumSize` bytes.
    static std::expected<ModelConfig, ModelError> read(const QString &directory, qint64 maximumSize = maximumFileSize);
    static std::expected<ModelConfig, ModelError> fromJson(const QJsonObject &config, const QJsonObject &generation);

    [[nodiscard]] bool isEndOfSequence(int token) const;
};

} // namespace Tessaline::LanguageModel
