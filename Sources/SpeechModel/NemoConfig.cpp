#include "SpeechModel/NemoConfig.h"

#include <yaml-cpp/yaml.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

namespace Tessaline::SpeechModel {

namespace {

// How a reading step gives up inside this file; parse() turns it into its
// result.
struct ConfigFailure
{
    SpeechModelError error;
};

[[noreturn]] void invalid(const QString &field, const QString &what)
{
    throw ConfigFailure{{SpeechModelErrorKind::malformedConfig,
                         QStringLiteral("The voice model’s settings are not valid: “%1” %2.").arg(field, what)}};
}

[[noreturn]] void lacking(const QString &field)
{
    throw ConfigFailure{{SpeechModelErrorKind::malformedConfig,
                         QStringLiteral("The voice model’s settings lack “%1”.").arg(field)}};
}

QString shown(const std::string &text)
{
    QString out;
    for (const QChar c : QString::fromStdString(text)) {
        if (out.size() >= 80) {
            out += QChar(0x2026);
            break;
        }
        out += c.isPrint() ? c : QChar(0xFFFD);
    }
    return out;
}

class Reader
{
public:
    explicit Reader(YAML::Node root) : m_root(std::move(root)) {}

    // The value at `key` of a section, interpolations followed; an
    // undefined node when the section has no such key.
    YAML::Node at(const YAML::Node &section, const std::string &key, const QString &field) const
    {
        if (!section.IsDefined() || !section.IsMap())
            return YAML::Node(YAML::NodeType::Undefined);
        const YAML::Node child = section[key];
        if (!child.IsDefined())
            return YAML::Node(YAML::NodeType::Undefined);
        return resolved(child, field);
    }

    // A whole-value interpolation "${a.b}", followed from the root.
    YAML::Node resolved(YAML::Node node, const QString &field) const
    {
        std::set<std::string> seen;
        while (node.IsScalar()) {
            const std::string &text = node.Scalar();
            const auto start = text.find("${");
            if (start == std::string::npos)
                return node;
            if (start != 0 || text.back() != '}' || text.find("${", 2) != std::string::npos
                || text.find('}') != text.size() - 1)
                invalid(field, QStringLiteral("uses an interpolation inside a text (“%1”), which this reader doesn’t follow")
                                   .arg(shown(text)));
            const std::string path = text.substr(2, text.size() - 3);
            if (!seen.insert(path).second || seen.size() > 32)
                invalid(field, QStringLiteral("refers to itself through “%1”").arg(shown(text)));
            // (reset rebinds the handle; assigning would write into the document)
            node.reset(lookup(path, field, text));
        }
        return node;
    }

private:
    YAML::Node m_root;

    YAML::Node lookup(const std::string &path, const QString &field, const std::string &text) const
    {
        // Steps separated by dots; "[n]" and ".n" index a list.
        std::vector<std::string> steps;
        std::string step;
        for (const char c : path) {
            if (c == '.' || c == '[' || c == ']') {
                if (!step.empty())
                    steps.push_back(step);
                step.clear();
                continue;
            }
            if (c == ':' || c == '$' || c == '{' || c == '}' || c == ' ')
                invalid(field, QStringLiteral("uses an interpolation (“%1”) that is not a path from the top").arg(shown(text)));
            step += c;
        }
        if (!step.empty())
            steps.push_back(step);
        if (steps.empty() || path.starts_with('.'))
            invalid(field, QStringLiteral("uses an interpolation (“%1”) that is not a path from the top").arg(shown(text)));
        YAML::Node node;
        node.reset(m_root);
        for (const std::string &name : steps) {
            const YAML::Node &current = node;
            YAML::Node next(YAML::NodeType::Undefined);
            if (current.IsMap()) {
                if (const YAML::Node found = current[name]; found.IsDefined())
                    next.reset(found);
            } else if (current.IsSequence()) {
                std::size_t index = 0;
                bool number = !name.empty() && name.size() < 10;
                for (const char c : name)
                    number = number && c >= '0' && c <= '9';
                if (number)
                    index = std::stoul(name);
                if (number && index < current.size())
                    next.reset(current[index]);
            }
            if (!next.IsDefined())
                invalid(field, QStringLiteral("refers to “%1”, which is not there").arg(shown(text)));
            node.reset(next);
        }
        return node;
    }
};

class Fields
{
public:
    Fields(const Reader &reader, YAML::Node section, QString name)
        : m_reader(reader), m_section(std::move(section)), m_name(std::move(name))
    {
    }

    [[nodiscard]] QString field(const std::string &key) const
    {
        return m_name.isEmpty() ? QString::fromStdString(key) : m_name + u'.' + QString::fromStdString(key);
    }
    [[nodiscard]] YAML::Node value(const std::string &key) const { return m_reader.at(m_section, key, field(key)); }
    [[nodiscard]] bool present(const std::string &key) const
    {
        const YAML::Node node = value(key);
        return node.IsDefined() && !node.IsNull();
    }
    [[nodiscard]] Fields section(const std::string &key) const
    {
        const YAML::Node node = value(key);
        if (node.IsDefined() && !node.IsNull() && !node.IsMap())
            invalid(field(key), QStringLiteral("must be a group of settings"));
        return Fields(m_reader, node, field(key));
    }

    int integer(const std::string &key, std::optional<int> fallback, int lowest, int highest) const
    {
        const YAML::Node node = value(key);
        if (!node.IsDefined() || node.IsNull()) {
            if (!fallback)
                lacking(field(key));
            return *fallback;
        }
        return integerOf(node, field(key), lowest, highest);
    }
    static int integerOf(const YAML::Node &node, const QString &name, int lowest, int highest)
    {
        long long number = 0;
        if (!node.IsScalar() || !YAML::convert<long long>::decode(node, number) || number < lowest || number > highest)
            invalid(name, QStringLiteral("must be a whole number from %1 to %2").arg(lowest).arg(highest));
        return int(number);
    }
    double real(const std::string &key, std::optional<double> fallback, double lowest, double highest) const
    {
        const YAML::Node node = value(key);
        if (!node.IsDefined() || node.IsNull()) {
            if (!fallback)
                lacking(field(key));
            return *fallback;
        }
        double number = 0;
        if (!node.IsScalar() || !YAML::convert<double>::decode(node, number) || !std::isfinite(number)
            || number < lowest || number > highest)
            invalid(field(key), QStringLiteral("must be a number from %1 to %2").arg(lowest).arg(highest));
        return number;
    }
    bool flag(const std::string &key, std::optional<bool> fallback) const
    {
        const YAML::Node node = value(key);
        if (!node.IsDefined() || node.IsNull()) {
            if (!fallback)
                lacking(field(key));
            return *fallback;
        }
        bool on = false;
        if (!node.IsScalar() || !YAML::convert<bool>::decode(node, on))
            invalid(field(key), QStringLiteral("must be true or false"));
        return on;
    }
    // Text, or nullopt where the file has null or nothing.
    std::optional<QString> text(const std::string &key) const
    {
        const YAML::Node node = value(key);
        if (!node.IsDefined() || node.IsNull())
            return std::nullopt;
        if (!node.IsScalar())
            invalid(field(key), QStringLiteral("must be a text"));
        return QString::fromStdString(node.Scalar());
    }
    QString choice(const std::string &key, std::optional<QString> fallback, const QStringList &allowed) const
    {
        const std::optional<QString> found = text(key);
        if (!found) {
            if (!fallback)
                lacking(field(key));
            return *fallback;
        }
        if (!allowed.isEmpty() && !allowed.contains(*found))
            invalid(field(key), QStringLiteral("must be one of %1").arg(allowed.join(QStringLiteral(", "))));
        return *found;
    }

private:
    const Reader &m_reader;
    YAML::Node m_section;
    QString m_name;
};

std::pair<int, int> contextPair(const Reader &reader, const YAML::Node &node, const QString &name, int lowest)
{
    if (!node.IsSequence() || node.size() != 2)
        invalid(name, QStringLiteral("must be a pair of whole numbers"));
    return {Fields::integerOf(reader.resolved(node[0], name), name, lowest, 1 << 20),
            Fields::integerOf(reader.resolved(node[1], name), name, lowest, 1 << 20)};
}

// A tokenizer file named in the settings: a member of the archive.
QString memberOf(const std::optional<QString> &path)
{
    if (!path)
        return {};
    if (path->startsWith(QLatin1String("nemo:")))
        return path->mid(5);
    // Files saved before the "nemo:" names are found by their file name.
    return path->section(u'/', -1);
}

NemoModelConfig read(const YAML::Node &document)
{
    const Reader reader(document);
    YAML::Node modelNode;
    modelNode.reset(document);
    if (document.IsMap() && document["model"].IsDefined() && document["model"].IsMap())
        modelNode.reset(document["model"]);
    if (!modelNode.IsMap())
        throw ConfigFailure{{SpeechModelErrorKind::malformedConfig,
                             QStringLiteral("The voice model’s settings are not a group of settings.")}};
    const Fields model(reader, modelNode, QString());
    NemoModelConfig config;
    config.target = model.text("target").value_or(QString());

    // The front end.
    {
        const Fields section = model.section("preprocessor");
        NemoPreprocessorConfig &p = config.preprocessor;
        p.sampleRate = section.integer("sample_rate", 16000, 1000, 192000);
        // In seconds, or (with the seconds set to null) in samples; NeMo
        // refuses both at once, and an absent window_size is its default.
        const auto samplesOr = [&](const std::string &seconds, const std::string &samples, double fallback,
                                   double &inSeconds, int &inSamples) {
            const bool secondsNull = section.value(seconds).IsDefined() && section.value(seconds).IsNull();
            if (section.present(samples)) {
                if (!secondsNull)
                    invalid(section.field(samples), QStringLiteral("can’t be given beside %1").arg(section.field(seconds)));
                inSamples = section.integer(samples, std::nullopt, 1, 1 << 20);
                inSeconds = double(inSamples) / p.sampleRate;
                return;
            }
            inSeconds = section.real(seconds, fallback, 0, 1);
            inSamples = int(inSeconds * p.sampleRate);
        };
        samplesOr("window_size", "n_window_size", 0.02, p.windowSize, p.windowLength);
        samplesOr("window_stride", "n_window_stride", 0.01, p.windowStride, p.hopLength);
        if (p.windowLength < 1)
            invalid(section.field("window_size"), QStringLiteral("must span at least one sample"));
        if (p.hopLength < 1)
            invalid(section.field("window_stride"), QStringLiteral("must span at least one sample"));
        p.window = section.choice("window", QStringLiteral("hann"),
                                  {QStringLiteral("hann"), QStringLiteral("hamming"), QStringLiteral("blackman"),
                                   QStringLiteral("bartlett"), QStringLiteral("none"), QStringLiteral("ones")});
        int smallest = 1;
        while (smallest < p.windowLength)
            smallest *= 2;
        p.nFft = section.integer("n_fft", smallest, 1, 65536);
        if (p.nFft < p.windowLength)
            invalid(section.field("n_fft"), QStringLiteral("must be at least the window’s %1 samples").arg(p.windowLength));
        p.features = section.integer("features", 64, 1, 1024);
        const QString normalize = section.text("normalize").value_or(QStringLiteral("per_feature"));
        p.normalize = normalize == QLatin1String("per_feature")    ? NemoPreprocessorConfig::Normalize::perFeature
                      : normalize == QLatin1String("all_features") ? NemoPreprocessorConfig::Normalize::allFeatures
                                                                   : NemoPreprocessorConfig::Normalize::none;
        if (!section.present("normalize") && section.value("normalize").IsDefined())
            p.normalize = NemoPreprocessorConfig::Normalize::none;
        p.log = section.flag("log", true);
        p.logZeroGuardType = section.choice("log_zero_guard_type", QStringLiteral("add"),
                                            {QStringLiteral("add"), QStringLiteral("clamp")})
                                     == QLatin1String("add")
                                 ? NemoPreprocessorConfig::LogZeroGuard::add
                                 : NemoPreprocessorConfig::LogZeroGuard::clamp;
        const YAML::Node guard = section.value("log_zero_guard_value");
        if (guard.IsDefined() && guard.IsScalar() && guard.Scalar() == "tiny")
            p.logZeroGuardValue = double(std::numeric_limits<float>::min());
        else if (guard.IsDefined() && guard.IsScalar() && guard.Scalar() == "eps")
            p.logZeroGuardValue = double(std::numeric_limits<float>::epsilon());
        else
            p.logZeroGuardValue = section.real("log_zero_guard_value", 0x1p-24, 0, 1e6);
        p.dither = section.real("dither", 1e-5, 0, 1);
        if (section.value("preemph").IsDefined() && section.value("preemph").IsNull())
            p.preemph = std::nullopt;
        else
            p.preemph = section.real("preemph", 0.97, 0, 1);
        p.padTo = section.integer("pad_to", 16, 0, 1024);
        p.padValue = section.real("pad_value", 0, -1e6, 1e6);
        p.magPower = section.real("mag_power", 2.0, 1e-3, 8);
        p.exactPad = section.flag("exact_pad", false);
        p.frameSplicing = section.integer("frame_splicing", 1, 1, 16);
        if (section.value("mel_norm").IsDefined() && section.value("mel_norm").IsNull())
            p.melNorm = std::nullopt;
        else
            p.melNorm = section.choice("mel_norm", QStringLiteral("slaney"), {QStringLiteral("slaney")});
    }

    // The encoder.
    {
        const Fields section = model.section("encoder");
        NemoEncoderConfig &e = config.encoder;
        e.featIn = section.integer("feat_in", std::nullopt, 1, 1024);
        e.nLayers = section.integer("n_layers", std::nullopt, 1, 256);
        e.dModel = section.integer("d_model", std::nullopt, 1, 16384);
        e.subsampling = section.text("subsampling").value_or(QString());
        if (!section.value("subsampling").IsDefined())
            e.subsampling = QStringLiteral("striding");
        e.subsamplingFactor = section.integer("subsampling_factor", 4, 1, 64);
        if ((e.subsamplingFactor & (e.subsamplingFactor - 1)) != 0)
            invalid(section.field("subsampling_factor"), QStringLiteral("must be a power of two"));
        const int channels = section.integer("subsampling_conv_channels", -1, -1, 16384);
        if (channels == 0)
            invalid(section.field("subsampling_conv_channels"), QStringLiteral("must be -1 or a count of channels"));
        e.subsamplingConvChannels = channels == -1 ? e.dModel : channels;
        e.causalDownsampling = section.flag("causal_downsampling", false);
        e.ffExpansionFactor = section.integer("ff_expansion_factor", 4, 1, 64);
        e.selfAttentionModel = section.choice("self_attention_model", QStringLiteral("rel_pos"), {});
        e.nHeads = section.integer("n_heads", 4, 1, 256);
        if (e.dModel % e.nHeads != 0)
            invalid(section.field("n_heads"), QStringLiteral("must divide d_model (%1)").arg(e.dModel));
        const YAML::Node context = section.value("att_context_size");
        if (context.IsDefined() && !context.IsNull()) {
            const QString name = section.field("att_context_size");
            if (!context.IsSequence() || context.size() == 0 || context.size() > 64)
                invalid(name, QStringLiteral("must be a pair of whole numbers or a list of pairs"));
            e.attContextSizes.clear();
            if (reader.resolved(context[0], name).IsSequence()) {
                for (std::size_t i = 0; i < context.size(); ++i)
                    e.attContextSizes.push_back(contextPair(reader, reader.resolved(context[i], name), name, -1));
            } else {
                e.attContextSizes.push_back(contextPair(reader, context, name, -1));
            }
        }
        e.attContextStyle = section.choice("att_context_style", QStringLiteral("regular"),
                                           {QStringLiteral("regular"), QStringLiteral("chunked_limited")});
        e.xscaling = section.flag("xscaling", true);
        e.untieBiases = section.flag("untie_biases", true);
        e.posEmbMaxLen = section.integer("pos_emb_max_len", 5000, 1, 1 << 20);
        e.convKernelSize = section.integer("conv_kernel_size", 31, 1, 1023);
        e.convNormType = section.choice("conv_norm_type", QStringLiteral("batch_norm"), {});
        const YAML::Node convContext = section.value("conv_context_size");
        const QString convName = section.field("conv_context_size");
        if (!convContext.IsDefined() || convContext.IsNull()) {
            if ((e.convKernelSize - 1) % 2 != 0)
                invalid(section.field("conv_kernel_size"), QStringLiteral("must be odd for a centred convolution"));
            e.convContextSize = {(e.convKernelSize - 1) / 2, (e.convKernelSize - 1) / 2};
        } else if (convContext.IsScalar() && convContext.Scalar() == "causal") {
            e.convContextSize = {e.convKernelSize - 1, 0};
        } else {
            e.convContextSize = contextPair(reader, convContext, convName, 0);
            if (e.convContextSize.first + e.convContextSize.second + 1 != e.convKernelSize)
                invalid(convName, QStringLiteral("must add up to conv_kernel_size − 1"));
        }
        e.useBias = section.flag("use_bias", true);
    }

    // The prediction and joint networks.
    {
        const Fields section = model.section("decoder");
        NemoDecoderConfig &d = config.decoder;
        d.vocabSize = section.integer("vocab_size", std::nullopt, 1, 1 << 20);
        d.blankAsPad = section.flag("blank_as_pad", true);
        const Fields prednet = section.section("prednet");
        d.predHidden = prednet.integer("pred_hidden", std::nullopt, 1, 16384);
        d.predRnnLayers = prednet.integer("pred_rnn_layers", std::nullopt, 1, 64);
    }
    {
        const Fields section = model.section("joint");
        NemoJointConfig &j = config.joint;
        j.numClasses = section.integer("num_classes", std::nullopt, 1, 1 << 20);
        j.numExtraOutputs = section.integer("num_extra_outputs", 0, 0, 1024);
        const Fields jointnet = section.section("jointnet");
        j.jointHidden = jointnet.integer("joint_hidden", std::nullopt, 1, 16384);
        j.activation = jointnet.choice("activation", std::nullopt,
                                       {QStringLiteral("relu"), QStringLiteral("tanh"), QStringLiteral("sigmoid")});
        j.encoderHidden = jointnet.integer("encoder_hidden", std::nullopt, 1, 16384);
        j.predHidden = jointnet.integer("pred_hidden", std::nullopt, 1, 16384);
        const YAML::Node vocabulary = section.value("vocabulary");
        if (vocabulary.IsDefined() && !vocabulary.IsNull()) {
            const QString name = section.field("vocabulary");
            if (!vocabulary.IsSequence() || vocabulary.size() > (1u << 20))
                invalid(name, QStringLiteral("must be a list of tokens"));
            for (std::size_t i = 0; i < vocabulary.size(); ++i) {
                const YAML::Node token = reader.resolved(vocabulary[i], name);
                if (!token.IsScalar())
                    invalid(name, QStringLiteral("must be a list of tokens"));
                j.vocabulary << QString::fromStdString(token.Scalar());
            }
        }
    }

    // Decoding.
    {
        const Fields section = model.section("decoding");
        NemoDecodingConfig &d = config.decoding;
        // The durations are the decoding's; a file that lists them only for
        // its loss (as NeMo's TDT models are trained: loss_name "tdt",
        // tdt_kwargs.durations) decodes with those.
        YAML::Node durations = section.value("durations");
        QString name = section.field("durations");
        if (!durations.IsDefined() || durations.IsNull()) {
            const Fields loss = model.section("loss");
            const Fields kwargs = loss.section("tdt_kwargs");
            if (loss.text("loss_name") == QStringLiteral("tdt") && kwargs.present("durations")) {
                durations = kwargs.value("durations");
                name = kwargs.field("durations");
            }
        }
        if (durations.IsDefined() && !durations.IsNull()) {
            if (!durations.IsSequence() || durations.size() > 1024)
                invalid(name, QStringLiteral("must be a list of whole numbers"));
            for (std::size_t i = 0; i < durations.size(); ++i)
                d.durations.push_back(Fields::integerOf(reader.resolved(durations[i], name), name, 0, 1024));
        }
        const std::optional<QString> type = section.text("model_type");
        if (type && *type != QLatin1String("tdt") && *type != QLatin1String("rnnt"))
            invalid(section.field("model_type"), QStringLiteral("must be one of tdt, rnnt"));
        const bool tdt = type ? *type == QLatin1String("tdt") : !d.durations.empty();
        d.modelType = tdt ? NemoDecodingConfig::ModelType::tdt : NemoDecodingConfig::ModelType::rnnt;
        if (tdt && d.durations.empty())
            invalid(section.field("durations"), QStringLiteral("must list the durations of a TDT model"));
        // NeMo takes max_symbols where it is set, else max_symbols_per_step
        // (10 unless the file says otherwise; null for no limit).
        const Fields greedy = section.section("greedy");
        if (greedy.present("max_symbols")) {
            d.maxSymbols = greedy.integer("max_symbols", std::nullopt, 1, 1000);
        } else if (greedy.value("max_symbols_per_step").IsDefined()) {
            d.maxSymbols = greedy.present("max_symbols_per_step")
                ? std::optional<int>(greedy.integer("max_symbols_per_step", std::nullopt, 1, 1000))
                : std::nullopt;
        } else {
            d.maxSymbols = 10;
        }
    }

    // The tokenizer's files.
    {
        const Fields section = model.section("tokenizer");
        NemoTokenizerConfig &t = config.tokenizer;
        t.type = section.choice("type", std::nullopt, {QStringLiteral("bpe"), QStringLiteral("wpe")});
        t.modelPath = memberOf(section.text("model_path"));
        t.vocabPath = memberOf(section.text("vocab_path"));
        t.speTokenizerVocab = memberOf(section.text("spe_tokenizer_vocab"));
        if (t.type == QLatin1String("bpe") && t.modelPath.isEmpty())
            lacking(section.field("model_path"));
    }

    // The parts must fit one another.
    const auto disagree = [](const QString &first, const QString &second) {
        throw ConfigFailure{{SpeechModelErrorKind::malformedConfig,
                             QStringLiteral("The voice model’s settings disagree: “%1” and “%2” must be equal.")
                                 .arg(first, second)}};
    };
    if (config.encoder.featIn != config.preprocessor.features * config.preprocessor.frameSplicing)
        disagree(QStringLiteral("encoder.feat_in"), QStringLiteral("preprocessor.features"));
    if (config.joint.numClasses != config.decoder.vocabSize)
        disagree(QStringLiteral("joint.num_classes"), QStringLiteral("decoder.vocab_size"));
    if (config.joint.encoderHidden != config.encoder.dModel)
        disagree(QStringLiteral("joint.jointnet.encoder_hidden"), QStringLiteral("encoder.d_model"));
    if (config.joint.predHidden != config.decoder.predHidden)
        disagree(QStringLiteral("joint.jointnet.pred_hidden"), QStringLiteral("decoder.prednet.pred_hidden"));
    if (config.decoding.modelType == NemoDecodingConfig::ModelType::tdt
        && config.joint.numExtraOutputs != int(config.decoding.durations.size()))
        disagree(QStringLiteral("joint.num_extra_outputs"), QStringLiteral("the number of decoding.durations"));
    if (!config.joint.vocabulary.isEmpty() && config.joint.vocabulary.size() != config.joint.numClasses)
        disagree(QStringLiteral("the number of joint.vocabulary"), QStringLiteral("joint.num_classes"));
    return config;
}

} // namespace

std::expected<NemoModelConfig, SpeechModelError> NemoModelConfig::parse(const QByteArray &yaml)
{
    try {
        return read(YAML::Load(yaml.toStdString()));
    } catch (const ConfigFailure &failure) {
        return std::unexpected(failure.error);
    } catch (const std::exception &) {
        // yaml-cpp's parser errors, its depth guard, bad conversions.
        return std::unexpected(SpeechModelError{SpeechModelErrorKind::malformedConfig,
                                                QStringLiteral("The voice model’s settings (model_config.yaml) are not valid YAML.")});
    }
}

} // namespace Tessaline::SpeechModel
