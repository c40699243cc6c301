#include "SpeechModel/NemoConfig.h"
#include "SpeechModel/TransducerModel.h"

#include <limits>

namespace Tessaline::SpeechModel {

namespace {

std::unexpected<SpeechModelError> unsupported(const QString &what)
{
    return std::unexpected(SpeechModelError{SpeechModelErrorKind::unsupportedModel,
                                            QStringLiteral("This voice model has %1, which Tessaline can’t run.").arg(what)});
}

bool powerOfTwo(int value)
{
    return value > 0 && (value & (value - 1)) == 0;
}

} // namespace

std::expected<ModelDescription, SpeechModelError> ModelDescription::from(const NemoModelConfig &config)
{
    const auto &pre = config.preprocessor;
    const auto &enc = config.encoder;
    ModelDescription description;

    if (pre.sampleRate != 16000)
        return unsupported(QStringLiteral("a sample rate of %1 Hz").arg(pre.sampleRate));
    if (!powerOfTwo(pre.nFft) || pre.windowLength <= 0 || pre.windowLength > pre.nFft || pre.hopLength <= 0)
        return unsupported(QStringLiteral("a transform of %1 points over %2 samples").arg(pre.nFft).arg(pre.windowLength));
    if (pre.frameSplicing != 1 || pre.exactPad)
        return unsupported(QStringLiteral("spliced or exactly padded frames"));
    description.sampleRate = pre.sampleRate;
    description.windowLength = pre.windowLength;
    description.mel.nFft = pre.nFft;
    description.mel.hop = pre.hopLength;
    description.mel.features = pre.features;
    description.mel.preemphasis = pre.preemph.value_or(0.0);
    description.mel.log = pre.log;
    description.mel.logGuard = pre.logZeroGuardValue;
    description.mel.logGuardClamp = pre.logZeroGuardType == NemoPreprocessorConfig::LogZeroGuard::clamp;
    description.mel.magnitudePower = pre.magPower;
    switch (pre.normalize) {
    case NemoPreprocessorConfig::Normalize::perFeature:
        description.mel.normalisation = MelSettings::Normalisation::perFeature;
        break;
    case NemoPreprocessorConfig::Normalize::allFeatures:
        description.mel.normalisation = MelSettings::Normalisation::allFeatures;
        break;
    case NemoPreprocessorConfig::Normalize::none:
        description.mel.normalisation = MelSettings::Normalisation::none;
        break;
    }

    if (enc.subsampling != QLatin1String("dw_striding"))
        return unsupported(QStringLiteral("“%1” subsampling").arg(enc.subsampling));
    if (!powerOfTwo(enc.subsamplingFactor) || enc.subsamplingFactor < 2)
        return unsupported(QStringLiteral("subsampling by %1").arg(enc.subsamplingFactor));
    if (enc.selfAttentionModel != QLatin1String("rel_pos"))
        return unsupported(QStringLiteral("“%1” attention").arg(enc.selfAttentionModel));
    if (!enc.untieBiases || !enc.useBias)
        return unsupported(QStringLiteral("shared position biases or layers without biases"));
    if (enc.featIn != pre.features)
        return unsupported(QStringLiteral("an encoder for %1 features fed %2").arg(enc.featIn).arg(pre.features));
    if (enc.nHeads <= 0 || enc.dModel <= 0 || enc.dModel % enc.nHeads != 0 || enc.dModel % 2 != 0)
        return unsupported(QStringLiteral("%1 heads over %2 dimensions").arg(enc.nHeads).arg(enc.dModel));
    const int kernel = enc.convKernelSize;
    const bool symmetric = enc.convContextSize == std::pair<int, int>{(kernel - 1) / 2, (kernel - 1) / 2};
    const bool causal = enc.convContextSize == std::pair<int, int>{kernel - 1, 0};
    if (kernel <= 0 || kernel % 2 == 0 || !(symmetric || causal))
        return unsupported(QStringLiteral("a convolution of %1 taps (%2 before, %3 after)")
                               .arg(kernel)
                               .arg(enc.convContextSize.first)
                               .arg(enc.convContextSize.second));
    if (enc.convNormType != QLatin1String("batch_norm") && enc.convNormType != QLatin1String("layer_norm"))
        return unsupported(QStringLiteral("a “%1” after its convolutions").arg(enc.convNormType));
    auto &shape = description.encoder;
    shape.features = pre.features;
    shape.layers = enc.nLayers;
    shape.dModel = enc.dModel;
    shape.heads = enc.nHeads;
    shape.subsamplingChannels = enc.subsamplingConvChannels;
    shape.subsamplingStages = 0;
    for (int factor = enc.subsamplingFactor; factor > 1; factor /= 2)
        ++shape.subsamplingStages;
    shape.causalSubsampling = enc.causalDownsampling;
    shape.ffExpansion = enc.ffExpansionFactor;
    shape.convKernel = kernel;
    shape.causalConv = causal && kernel > 1;
    shape.convLayerNorm = enc.convNormType == QLatin1String("layer_norm");
    shape.xscaling = enc.xscaling;
    if (enc.attContextSizes.empty())
        return unsupported(QStringLiteral("no attention context"));
    shape.leftContext = enc.attContextSizes.front().first;
    shape.rightContext = enc.attContextSizes.front().second;
    shape.chunkedContext = enc.attContextStyle == QLatin1String("chunked_limited");
    if (shape.chunkedContext && (shape.leftContext < 0 || shape.rightContext < 0))
        return unsupported(QStringLiteral("chunked attention without a bounded context"));
    if (!shape.chunkedContext && enc.attContextStyle != QLatin1String("regular"))
        return unsupported(QStringLiteral("“%1” attention context").arg(enc.attContextStyle));
    if (shape.subsampledFeatures() <= 0)
        return unsupported(QStringLiteral("%1 features for subsampling by %2").arg(pre.features).arg(enc.subsamplingFactor));

    const auto &dec = config.decoder;
    const auto &joint = config.joint;
    if (!dec.blankAsPad)
        return unsupported(QStringLiteral("a prediction network without the blank as its padding"));
    if (dec.vocabSize <= 0 || dec.vocabSize != joint.numClasses)
        return unsupported(QStringLiteral("a vocabulary of %1 tokens for a joint of %2").arg(dec.vocabSize).arg(joint.numClasses));
    if (joint.activation != QLatin1String("relu"))
        return unsupported(QStringLiteral("a “%1” joint").arg(joint.activation));
    if (joint.encoderHidden != enc.dModel || joint.predHidden != dec.predHidden)
        return unsupported(QStringLiteral("a joint whose sizes differ from its encoder’s and prediction network’s"));
    if (dec.predRnnLayers <= 0 || dec.predHidden <= 0 || joint.jointHidden <= 0)
        return unsupported(QStringLiteral("an empty prediction network"));
    auto &decoder = description.decoder;
    decoder.vocabulary = dec.vocabSize;
    decoder.predictionHidden = dec.predHidden;
    decoder.predictionLayers = dec.predRnnLayers;
    decoder.jointHidden = joint.jointHidden;
    decoder.encoderHidden = enc.dModel;
    if (config.decoding.modelType == NemoDecodingConfig::ModelType::tdt) {
        if (config.decoding.durations.empty() || static_cast<int>(config.decoding.durations.size()) != joint.numExtraOutputs)
            return unsupported(QStringLiteral("%1 durations for %2 duration outputs")
                                   .arg(config.decoding.durations.size())
                                   .arg(joint.numExtraOutputs));
        for (const int duration : config.decoding.durations)
            if (duration < 0)
                return unsupported(QStringLiteral("a negative duration"));
        decoder.durations = config.decoding.durations;
    } else if (joint.numExtraOutputs != 0) {
        return unsupported(QStringLiteral("extra joint outputs without durations"));
    }
    decoder.maxSymbols = config.decoding.maxSymbols.value_or(std::numeric_limits<int>::max());
    if (decoder.maxSymbols <= 0)
        return unsupported(QStringLiteral("no emissions per frame"));
    if (config.tokenizer.modelPath.isEmpty())
        return unsupported(QStringLiteral("no tokenizer model"));
    return description;
}

} // namespace Tessaline::SpeechModel
