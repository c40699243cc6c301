#pragma once

#include "SpeechModel/SpeechModelError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <expected>
#include <optional>
#include <utility>
#include <vector>

namespace Tessaline::SpeechModel {

// The mel front end (NeMo's AudioToMelSpectrogramPreprocessor). Each field
// missing from the file takes the default of NeMo's constructor.
struct NemoPreprocessorConfig
{
    enum class Normalize { perFeature, allFeatures, none };
    enum class LogZeroGuard { add, clamp };

    int sampleRate = 16000;
    double windowSize = 0.02;   // seconds
    double windowStride = 0.01; // seconds
    // The same in samples, as NeMo computes them: int(seconds × rate), or
    // n_window_size / n_window_stride where the file gives those instead.
    int windowLength = 320;
    int hopLength = 160;
    QString window = QStringLiteral("hann");
    // Absent, the smallest power of two that holds the window.
    int nFft = 512;
    int features = 64;
    Normalize normalize = Normalize::perFeature;
    bool log = true;
    LogZeroGuard logZeroGuardType = LogZeroGuard::add;
    // A number, or "tiny" / "eps" of float32 as NeMo reads them.
    double logZeroGuardValue = 0x1p-24;
    double dither = 1e-5;
    // Null turns pre-emphasis off.
    std::optional<double> preemph = 0.97;
    int padTo = 16;
    double padValue = 0;
    double magPower = 2.0;
    bool exactPad = false;
    int frameSplicing = 1;
    // "slaney", or null for an unnormalised filterbank.
    std::optional<QString> melNorm = QStringLiteral("slaney");
};

// The FastConformer encoder (NeMo's ConformerEncoder).
struct NemoEncoderConfig
{
    int featIn = 0;
    int nLayers = 0;
    int dModel = 0;
    QString subsampling = QStringLiteral("striding");
    int subsamplingFactor = 4;
    // -1 in the file means d_model; this is the resolved count.
    int subsamplingConvChannels = 0;
    bool causalDownsampling = false;
    int ffExpansionFactor = 4;
    QString selfAttentionModel = QStringLiteral("rel_pos");
    int nHeads = 4;
    // One (left, right) pair, or several for a multi-context model; -1 is
    // unlimited. The first is the one a model runs with.
    std::vector<std::pair<int, int>> attContextSizes{{-1, -1}};
    QString attContextStyle = QStringLiteral("regular");
    bool xscaling = true;
    bool untieBiases = true;
    int posEmbMaxLen = 5000;
    int convKernelSize = 31;
    QString convNormType = QStringLiteral("batch_norm");
    // (left, right) of the depthwise convolution, resolved from null
    // (symmetric), "causal" (kernel − 1, 0) or the pair in the file.
    std::pair<int, int> convContextSize{15, 15};
    bool useBias = true;
};

// The prediction network (NeMo's RNNTDecoder).
struct NemoDecoderConfig
{
    int vocabSize = 0; // without the blank
    bool blankAsPad = true;
    int predHidden = 0;
    int predRnnLayers = 0;
};

// The joint network (NeMo's RNNTJoint).
struct NemoJointConfig
{
    int numClasses = 0; // without the blank
    int numExtraOutputs = 0; // the durations of a TDT model
    int jointHidden = 0;
    QString activation;
    int encoderHidden = 0;
    int predHidden = 0;
    QStringList vocabulary;
};

struct NemoDecodingConfig
{
    enum class ModelType { rnnt, tdt };

    ModelType modelType = ModelType::rnnt;
    std::vector<int> durations;
    // At most this many tokens per frame; none means no limit.
    std::optional<int> maxSymbols = 10;
};

// The tokenizer's files, as member names of the archive ("nemo:" removed).
struct NemoTokenizerConfig
{
    QString type; // "bpe" (SentencePiece) or "wpe"
    QString modelPath;
    QString vocabPath;
    QString speTokenizerVocab;
};

// model_config.yaml of a NeMo transducer. Whole values of the form
// "${a.b.c}" (OmegaConf's interpolations) are followed from the root of the
// file, through further interpolations, a cycle refused; a file whose root
// holds `model:` is read from there. Every field is checked for its type and
// range; a field that is absent takes NeMo's default where NeMo has one, and
// is an error where NeMo requires it.
struct NemoModelConfig
{
    QString target;
    NemoPreprocessorConfig preprocessor;
    NemoEncoderConfig encoder;
    NemoDecoderConfig decoder;
    NemoJointConfig joint;
    NemoDecodingConfig decoding;
    NemoTokenizerConfig tokenizer;

    static std::expected<NemoModelConfig, SpeechModelError> parse(const QByteArray &yaml);
};

} // namespace Tessaline::SpeechModel
