// config.json and generation_config.json of a model folder, fuzzed (the two
// files are the input's fields): they read as a configuration the decoder
// can be built from, or fail with a sentence. A file over the cap (here a
// small one, so inputs cross it) is not read and fails naming its cap.

#include "FuzzSupport.h"

#include "LanguageModel/ModelConfig.h"

#include <cmath>

using namespace Tessaline;
using namespace Tessaline::LanguageModel;

namespace {

Fuzz::Scratch *scratch = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Fuzz::silenceLogging();
    scratch = new Fuzz::Scratch;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    scratch->clear();
    Fuzz::Fields fields(Fuzz::bytes(data, size));
    constexpr qint64 cap = 4096;
    const QByteArray main = fields.next();
    scratch->write(QStringLiteral("config.json"), main);
    if (!fields.atEnd())
        scratch->write(QStringLiteral("generation_config.json"), fields.rest());

    const auto config = ModelConfig::read(scratch->path(), cap);
    if (main.size() > cap) {
        FUZZ_CHECK(!config && config.error().message == QStringLiteral("“config.json” is larger than 4096 bytes."));
        return 0;
    }
    if (!config) {
        FUZZ_CHECK(!config.error().message.isEmpty());
        return 0;
    }
    FUZZ_CHECK(config->hiddenSize > 0 && config->intermediateSize > 0 && config->layerCount > 0);
    FUZZ_CHECK(config->headCount > 0 && config->keyValueHeadCount > 0 && config->headDim > 0);
    FUZZ_CHECK(config->vocabSize > 0 && config->maxPositionEmbeddings > 0);
    FUZZ_CHECK(config->headCount % config->keyValueHeadCount == 0 && config->headDim % 2 == 0);
    FUZZ_CHECK(std::isfinite(config->rmsNormEps) && config->rmsNormEps > 0);
    FUZZ_CHECK(std::isfinite(config->ropeTheta) && config->ropeTheta > 0);
    if (config->ropeScaling) {
        const Llama3RopeScaling &scaling = *config->ropeScaling;
        FUZZ_CHECK(std::isfinite(scaling.factor) && scaling.factor > 0);
        FUZZ_CHECK(std::isfinite(scaling.originalMaxPositions) && scaling.originalMaxPositions > 0);
        FUZZ_CHECK(std::isfinite(scaling.highFrequencyFactor) && scaling.highFrequencyFactor > scaling.lowFrequencyFactor);
        FUZZ_CHECK(scaling.lowFrequencyFactor > 0);
    }
    if (config->quantization)
        FUZZ_CHECK((config->quantization->bits == 4 || config->quantization->bits == 8)
                   && config->quantization->groupSize % (32 / config->quantization->bits) == 0);
    if (config->defaultTemperature)
        FUZZ_CHECK(std::isfinite(*config->defaultTemperature) && *config->defaultTemperature >= 0);
    if (config->defaultTopP)
        FUZZ_CHECK(*config->defaultTopP > 0 && *config->defaultTopP <= 1);
    for (const int id : config->eosTokenIds)
        FUZZ_CHECK(id >= 0);
    return 0;
}
