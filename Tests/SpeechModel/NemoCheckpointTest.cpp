// The voice model's checkpoint as NeMo writes it: a tar of model_config.yaml,
// the tokenizer's files and torch.save's state dict, written here by real
// PyTorch (Tests/Support/SpeechModel/checkpoint_fixture.py). The readers must
// find every tensor with its bytes, the settings with NeMo's defaults, and
// refuse every damaged or hostile file with one sentence: nothing in a
// pickle runs, nothing is read without bound.

#include "SpeechModel/NemoArchive.h"
#include "SpeechModel/NemoConfig.h"
#include "SpeechModel/TorchCheckpoint.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Tessaline::SpeechModel;

Q_DECLARE_METATYPE(Tessaline::SpeechModel::SpeechModelErrorKind)

// QVERIFY2 would build its message even when the value is there.
#define VERIFY_READ(result)                                                  \
    do {                                                                     \
        if (!(result))                                                       \
            QFAIL(qPrintable((result).error().message));                     \
    } while (false)

namespace {

const QString cutShort = QStringLiteral("The voice model file is cut short.");

// The whole chain a loader runs, up to the tensors: the first sentence of
// refusal, or "read".
QString checkpointSays(const QString &path, const QString &scratch)
{
    auto archive = NemoArchive::open(path, scratch);
    if (!archive)
        return archive.error().message;
    const auto yaml = archive->readMember(NemoArchive::configMember, NemoArchive::maximumConfigBytes);
    if (!yaml)
        return yaml.error().message;
    const auto config = NemoModelConfig::parse(*yaml);
    if (!config)
        return config.error().message;
    const auto weights = archive->weights();
    if (!weights)
        return weights.error().message;
    const auto checkpoint = TorchCheckpoint::read(*weights);
    if (!checkpoint)
        return checkpoint.error().message;
    return QStringLiteral("read");
}

// The process's peak resident memory in KiB, and a fresh start for it.
qint64 peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}
void resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// A config with only the keys NeMo has no default for.
const QByteArray minimalConfig = R"(
preprocessor: {}
encoder:
  feat_in: 64
  n_layers: 1
  d_model: 8
decoder:
  vocab_size: 3
  prednet: {pred_hidden: 6, pred_rnn_layers: 1}
joint:
  num_classes: 3
  jointnet: {joint_hidden: 6, activation: relu, encoder_hidden: 8, pred_hidden: 6}
tokenizer: {type: bpe, model_path: "nemo:abc_tokenizer.model"}
)";

} // namespace

class NemoCheckpointTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_fixtures;
    QString m_marker;
    QJsonObject m_reference;

    QString fixture(const QString &name) const { return m_fixtures.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_fixtures.isValid());
        m_marker = m_fixtures.filePath(QStringLiteral("pickle-ran"));
        QProcess python;
        python.start(qEnvironmentVariable("TESSALINE_PYTHON3", QStringLiteral("/usr/bin/python3")),
                     {qEnvironmentVariable("TESSALINE_SOURCE_DIR")
                          + QStringLiteral("/Tests/Support/SpeechModel/checkpoint_fixture.py"),
                      m_fixtures.path(), m_marker});
        QVERIFY(python.waitForFinished(120000));
        QVERIFY2(python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0,
                 python.readAllStandardError().constData());
        QFile reference(fixture(QStringLiteral("reference.json")));
        QVERIFY(reference.open(QIODevice::ReadOnly));
        m_reference = QJsonDocument::fromJson(reference.readAll()).object();
    }

    // Every tensor torch.save wrote, in its order, with its type, shape,
    // strides and bytes; from a plain and a gzip-compressed archive.
    void readsTheCheckpointNemoWrites_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("compressed");
        QTest::newRow("plain tar") << QStringLiteral("good.nemo") << false;
        QTest::newRow("gzip tar") << QStringLiteral("good-gzip.nemo") << true;
        QTest::newRow("zip64 directory") << QStringLiteral("zip64.nemo") << false;
    }
    void readsTheCheckpointNemoWrites()
    {
        QFETCH(QString, file);
        QFETCH(bool, compressed);
        QTemporaryDir scratch;
        auto archive = NemoArchive::open(fixture(file), scratch.path());
        VERIFY_READ(archive);
        QCOMPARE(archive->compressed(), compressed);
        const QString tokenizer = m_reference.value(QLatin1String("tokenizer")).toString();
        QStringList expectedMembers{tokenizer, tokenizer.chopped(6) + QStringLiteral(".vocab"),
                                    QString(tokenizer).replace(QLatin1String("_tokenizer.model"), QLatin1String("_vocab.txt")),
                                    NemoArchive::configMember, NemoArchive::weightsMember};
        QStringList members = archive->members();
        members.sort();
        expectedMembers.sort();
        QCOMPARE(members, expectedMembers);

        const auto yaml = archive->readMember(NemoArchive::configMember, NemoArchive::maximumConfigBytes);
        QVERIFY(yaml);
        const auto config = NemoModelConfig::parse(*yaml);
        VERIFY_READ(config);
        QCOMPARE(config->tokenizer.modelPath, tokenizer);
        const auto model = archive->readMember(config->tokenizer.modelPath, NemoArchive::maximumTokenizerBytes);
        QVERIFY(model);
        QCOMPARE(*model, QByteArray("\x0a\x0bsentencepiece"));

        const auto weights = archive->weights();
        VERIFY_READ(weights);
        QFile saved(fixture(QStringLiteral("model_weights.ckpt")));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        if (!file.startsWith(QLatin1String("zip64")))
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(weights->data()), qsizetype(weights->size())),
                     saved.readAll());
        // A compressed archive's weights are unpacked into the scratch folder
        // and unlinked there at once: nothing stays behind.
        QCOMPARE(QDir(scratch.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
        // The same view again, not a second unpacking.
        QCOMPARE(archive->weights()->data(), weights->data());

        const auto checkpoint = TorchCheckpoint::read(*weights);
        VERIFY_READ(checkpoint);
        const QJsonArray expected = m_reference.value(QLatin1String("tensors")).toArray();
        QCOMPARE(checkpoint->tensors().size(), std::size_t(expected.size()));
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const QJsonObject reference = expected.at(i).toObject();
            const TorchTensor &tensor = checkpoint->tensors()[std::size_t(i)];
            const QString name = reference.value(QLatin1String("name")).toString();
            QCOMPARE(QString::fromStdString(tensor.name), name);
            QCOMPARE(torchDTypeName(tensor.dtype), reference.value(QLatin1String("dtype")).toString());
            std::vector<std::int64_t> shape;
            for (const QJsonValue extent : reference.value(QLatin1String("shape")).toArray())
                shape.push_back(extent.toInteger());
            std::vector<std::int64_t> strides;
            for (const QJsonValue stride : reference.value(QLatin1String("strides")).toArray())
                strides.push_back(stride.toInteger());
            QCOMPARE(tensor.shape, shape);
            QCOMPARE(tensor.strides, strides);
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(tensor.data.data()), qsizetype(tensor.data.size())).toHex(),
                     reference.value(QLatin1String("hex")).toString().toLatin1());
            QCOMPARE(checkpoint->find(tensor.name), &tensor);
            // The tensors are views into the weights, never copies.
            if (!tensor.data.empty()) {
                QVERIFY(tensor.data.data() >= weights->data());
                QVERIFY(tensor.data.data() + tensor.data.size() <= weights->data() + weights->size());
            }
        }
        // The row saved from a larger tensor points into that tensor's bytes.
        const TorchTensor *row = checkpoint->find("encoder.pre_encode.row");
        const TorchTensor *whole = checkpoint->find("encoder.pre_encode.out.weight");
        QVERIFY(row && whole);
        QCOMPARE(row->data.data(), whole->data.data() + 3 * 8 * sizeof(float));
    }

    // The reference generator's checkpoints, laid out as NVIDIA's hub serves
    // Parakeet's (every tensor NeMo names, its settings file in full), read
    // as the reference describes them. Skipped where the generator is not
    // in the tree.
    void readsTheReferenceCheckpoints_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("TDT") << QStringList();
        QTest::newRow("TDT, gzip") << QStringList{QStringLiteral("--compressed")};
        QTest::newRow("TDT, interpolations") << QStringList{QStringLiteral("--yaml-interpolations")};
        QTest::newRow("streaming") << QStringList{QStringLiteral("--streaming")};
    }
    void readsTheReferenceCheckpoints()
    {
        QFETCH(QStringList, options);
        const QString generator = qEnvironmentVariable("TESSALINE_SOURCE_DIR")
            + QStringLiteral("/Tests/Support/SpeechModel/make_nemo.py");
        if (!QFile::exists(generator))
            QSKIP("the reference generator is not in this tree");
        QTemporaryDir out;
        QProcess python;
        python.start(qEnvironmentVariable("TESSALINE_PYTHON3", QStringLiteral("/usr/bin/python3")),
                     QStringList{generator, QStringLiteral("--out"), out.path(), QStringLiteral("--shape"),
                                 QStringLiteral("tiny")} + options);
        QVERIFY(python.waitForFinished(120000));
        QVERIFY2(python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0,
                 python.readAllStandardError().constData());
        QFile file(out.filePath(QStringLiteral("reference.json")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject reference = QJsonDocument::fromJson(file.readAll()).object();

        auto archive = NemoArchive::open(out.filePath(QStringLiteral("model.nemo")), out.path());
        VERIFY_READ(archive);
        const auto yaml = archive->readMember(NemoArchive::configMember, NemoArchive::maximumConfigBytes);
        VERIFY_READ(yaml);
        const auto config = NemoModelConfig::parse(*yaml);
        VERIFY_READ(config);
        const QJsonObject numbers = reference.value(QLatin1String("config")).toObject();
        const auto number = [&](const char *key) { return numbers.value(QLatin1String(key)).toInt(); };
        QCOMPARE(config->preprocessor.features, number("features"));
        QCOMPARE(config->encoder.nLayers, number("nLayers"));
        QCOMPARE(config->encoder.dModel, number("dModel"));
        QCOMPARE(config->encoder.nHeads, number("nHeads"));
        QCOMPARE(config->encoder.subsamplingConvChannels, number("subsamplingConvChannels"));
        QCOMPARE(config->encoder.subsamplingFactor, number("subsamplingFactor"));
        QCOMPARE(config->encoder.ffExpansionFactor, number("ffExpansionFactor"));
        QCOMPARE(config->encoder.convKernelSize, number("convKernelSize"));
        QCOMPARE(config->encoder.attContextSizes.front().first, numbers.value(QLatin1String("attContextSize")).toArray().at(0).toInt());
        QCOMPARE(config->encoder.attContextSizes.front().second, numbers.value(QLatin1String("attContextSize")).toArray().at(1).toInt());
        QCOMPARE(config->decoder.predHidden, number("predHidden"));
        QCOMPARE(config->decoder.predRnnLayers, number("predRnnLayers"));
        QCOMPARE(config->joint.jointHidden, number("jointHidden"));
        QCOMPARE(config->decoder.vocabSize, number("vocabSize"));
        QCOMPARE(config->joint.numClasses + 1 + config->joint.numExtraOutputs, number("jointOutputs"));
        QCOMPARE(config->decoding.maxSymbols, std::optional<int>(number("maxSymbols")));
        std::vector<int> durations;
        for (const QJsonValue duration : numbers.value(QLatin1String("durations")).toArray())
            durations.push_back(duration.toInt());
        QCOMPARE(config->decoding.durations, durations);
        QCOMPARE(config->preprocessor.normalize, numbers.value(QLatin1String("normalize")).toString() == QLatin1String("per_feature")
                                                     ? NemoPreprocessorConfig::Normalize::perFeature
                                                     : NemoPreprocessorConfig::Normalize::none);
        for (const QString &member : {config->tokenizer.modelPath, config->tokenizer.vocabPath, config->tokenizer.speTokenizerVocab})
            QVERIFY2(archive->contains(member), qPrintable(member));

        const auto weights = archive->weights();
        VERIFY_READ(weights);
        const auto checkpoint = TorchCheckpoint::read(*weights);
        VERIFY_READ(checkpoint);
        const QJsonArray tensors = reference.value(QLatin1String("tensors")).toArray();
        QCOMPARE(checkpoint->tensors().size(), std::size_t(tensors.size()));
        const QHash<QString, TorchDType> types{{QStringLiteral("f32"), TorchDType::f32}, {QStringLiteral("i64"), TorchDType::i64},
                                               {QStringLiteral("f16"), TorchDType::f16}, {QStringLiteral("bf16"), TorchDType::bf16}};
        for (qsizetype i = 0; i < tensors.size(); ++i) {
            const QJsonObject expected = tensors.at(i).toObject();
            const TorchTensor &tensor = checkpoint->tensors()[std::size_t(i)];
            QCOMPARE(QString::fromStdString(tensor.name), expected.value(QLatin1String("name")).toString());
            std::vector<std::int64_t> shape;
            for (const QJsonValue extent : expected.value(QLatin1String("shape")).toArray())
                shape.push_back(extent.toInteger());
            const auto found = checkpoint->expect(tensor.name, types.value(expected.value(QLatin1String("dtype")).toString()), shape);
            VERIFY_READ(found);
        }
    }

    // The settings as the loader sees them: interpolations followed, "nemo:"
    // names as members, and every key NeMo defaults given its default.
    void readsTheSettings()
    {
        auto archive = NemoArchive::open(fixture(QStringLiteral("good.nemo")));
        QVERIFY(archive);
        const auto config = NemoModelConfig::parse(*archive->readMember(NemoArchive::configMember, NemoArchive::maximumConfigBytes));
        VERIFY_READ(config);
        QCOMPARE(config->target, QStringLiteral("nemo.collections.asr.models.rnnt_bpe_models.EncDecRNNTBPEModel"));
        QCOMPARE(config->preprocessor.sampleRate, 16000);
        QCOMPARE(config->preprocessor.windowLength, 400);
        QCOMPARE(config->preprocessor.hopLength, 160);
        QCOMPARE(config->preprocessor.padTo, 0);
        QCOMPARE(config->preprocessor.preemph, std::optional<double>(0.97));
        QCOMPARE(config->encoder.featIn, 8);
        QCOMPARE(config->encoder.dModel, 16);
        QCOMPARE(config->encoder.subsampling, QStringLiteral("dw_striding"));
        QCOMPARE(config->encoder.convContextSize, (std::pair<int, int>{4, 4}));
        QCOMPARE(config->encoder.useBias, false);
        QCOMPARE(config->decoder.predHidden, 12);
        QCOMPARE(config->joint.numExtraOutputs, 5);
        QCOMPARE(config->joint.vocabulary,
                 (QStringList{QStringLiteral("<unk>"), QStringLiteral("▁the"), QStringLiteral("s"), QStringLiteral(",")}));
        QCOMPARE(config->decoding.modelType, NemoDecodingConfig::ModelType::tdt);
        QCOMPARE(config->decoding.durations, (std::vector<int>{0, 1, 2, 3, 4}));
        QCOMPARE(config->decoding.maxSymbols, std::optional<int>(10));

        const auto defaults = NemoModelConfig::parse(minimalConfig);
        VERIFY_READ(defaults);
        const NemoPreprocessorConfig &p = defaults->preprocessor;
        QCOMPARE(p.windowLength, 320);
        QCOMPARE(p.hopLength, 160);
        QCOMPARE(p.nFft, 512);
        QCOMPARE(p.features, 64);
        QCOMPARE(p.normalize, NemoPreprocessorConfig::Normalize::perFeature);
        QCOMPARE(p.logZeroGuardValue, 0x1p-24);
        QCOMPARE(p.dither, 1e-5);
        QCOMPARE(p.padTo, 16);
        QCOMPARE(p.magPower, 2.0);
        QCOMPARE(p.melNorm, std::optional<QString>(QStringLiteral("slaney")));
        const NemoEncoderConfig &e = defaults->encoder;
        QCOMPARE(e.subsampling, QStringLiteral("striding"));
        QCOMPARE(e.subsamplingFactor, 4);
        QCOMPARE(e.subsamplingConvChannels, 8);
        QCOMPARE(e.nHeads, 4);
        QCOMPARE(e.attContextSizes, (std::vector<std::pair<int, int>>{{-1, -1}}));
        QCOMPARE(e.convKernelSize, 31);
        QCOMPARE(e.convContextSize, (std::pair<int, int>{15, 15}));
        QCOMPARE(e.xscaling, true);
        QCOMPARE(e.untieBiases, true);
        QCOMPARE(e.useBias, true);
        QCOMPARE(defaults->decoder.blankAsPad, true);
        QCOMPARE(defaults->joint.numExtraOutputs, 0);
        QCOMPARE(defaults->decoding.modelType, NemoDecodingConfig::ModelType::rnnt);
        QCOMPARE(defaults->decoding.maxSymbols, std::optional<int>(10));
        QCOMPARE(defaults->tokenizer.modelPath, QStringLiteral("abc_tokenizer.model"));

        // A TDT model that lists its durations for its loss alone (as NeMo
        // trains them) decodes with those.
        QByteArray lossOnly = minimalConfig;
        lossOnly.replace("  num_classes: 3\n", "  num_classes: 3\n  num_extra_outputs: 3\n");
        lossOnly.append("loss: {loss_name: tdt, tdt_kwargs: {durations: [0, 1, 2]}}\ndecoding: {model_type: tdt}\n");
        const auto fromLoss = NemoModelConfig::parse(lossOnly);
        VERIFY_READ(fromLoss);
        QCOMPARE(fromLoss->decoding.modelType, NemoDecodingConfig::ModelType::tdt);
        QCOMPARE(fromLoss->decoding.durations, (std::vector<int>{0, 1, 2}));

        // A window given in samples, the seconds set to null.
        QByteArray samples = minimalConfig;
        samples.replace("preprocessor: {}", "preprocessor: {window_size: null, n_window_size: 400, n_fft: null}");
        const auto inSamples = NemoModelConfig::parse(samples);
        VERIFY_READ(inSamples);
        QCOMPARE(inSamples->preprocessor.windowLength, 400);
        QCOMPARE(inSamples->preprocessor.windowSize, 0.025);
        QCOMPARE(inSamples->preprocessor.nFft, 512);
    }

    // Settings that NeMo would not build a model from, each named.
    void refusesBadSettings_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QString>("message");
        const auto row = [](const char *name, QByteArray from, QByteArray to, const char *message) {
            QTest::newRow(name) << from << to << QString::fromUtf8(message);
        };
        row("not YAML", "preprocessor: {}", "preprocessor: [}",
            "The voice model’s settings (model_config.yaml) are not valid YAML.");
        row("required key missing", "  d_model: 8\n", "\n", "The voice model’s settings lack “encoder.d_model”.");
        row("text for a number", "d_model: 8", "d_model: eight",
            "The voice model’s settings are not valid: “encoder.d_model” must be a whole number from 1 to 16384.");
        row("heads do not divide", "d_model: 8", "d_model: 8\n  n_heads: 3",
            "The voice model’s settings are not valid: “encoder.n_heads” must divide d_model (8).");
        row("dangling interpolation", "  n_layers: 1\n", "  n_layers: ${sizes.layers}\n",
            "The voice model’s settings are not valid: “encoder.n_layers” refers to “${sizes.layers}”, which is not there.");
        row("interpolation cycle", "  n_layers: 1\n", "  n_layers: ${encoder.n_layers}\n",
            "The voice model’s settings are not valid: “encoder.n_layers” refers to itself through “${encoder.n_layers}”.");
        row("interpolation inside text", "  n_layers: 1\n", "  n_layers: \"x${encoder.d_model}\"\n",
            "The voice model’s settings are not valid: “encoder.n_layers” uses an interpolation inside a text "
            "(“x${encoder.d_model}”), which this reader doesn’t follow.");
        row("resolver", "  n_layers: 1\n", "  n_layers: ${oc.env:HOME}\n",
            "The voice model’s settings are not valid: “encoder.n_layers” uses an interpolation (“${oc.env:HOME}”) "
            "that is not a path from the top.");
        row("parts disagree", "num_classes: 3", "num_classes: 4",
            "The voice model’s settings disagree: “joint.num_classes” and “decoder.vocab_size” must be equal.");
        row("TDT without durations", "tokenizer:", "decoding: {model_type: tdt}\ntokenizer:",
            "The voice model’s settings are not valid: “decoding.durations” must list the durations of a TDT model.");
        row("conv context off the kernel", "d_model: 8", "d_model: 8\n  conv_context_size: [3, 3]",
            "The voice model’s settings are not valid: “encoder.conv_context_size” must add up to conv_kernel_size − 1.");
        row("bad activation", "activation: relu", "activation: gelu",
            "The voice model’s settings are not valid: “joint.jointnet.activation” must be one of relu, tanh, sigmoid.");
        row("window in seconds and samples", "preprocessor: {}", "preprocessor: {n_window_size: 400}",
            "The voice model’s settings are not valid: “preprocessor.n_window_size” can’t be given beside "
            "preprocessor.window_size.");
        row("not a mapping", "preprocessor: {}", "preprocessor: 5",
            "The voice model’s settings are not valid: “preprocessor” must be a group of settings.");
    }
    void refusesBadSettings()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(QString, message);
        QByteArray yaml = minimalConfig;
        QVERIFY(yaml.contains(from));
        yaml.replace(from, to);
        const auto config = NemoModelConfig::parse(yaml);
        QVERIFY(!config);
        QCOMPARE(config.error().kind, SpeechModelErrorKind::malformedConfig);
        QCOMPARE(config.error().message, message);
    }

    // What the loader needs of a tensor, and the sentence when it differs.
    void checksWhatTheModelNeeds()
    {
        auto archive = NemoArchive::open(fixture(QStringLiteral("good.nemo")));
        QVERIFY(archive);
        const auto checkpoint = TorchCheckpoint::read(*archive->weights());
        QVERIFY(checkpoint);
        QVERIFY(checkpoint->expect("encoder.pre_encode.out.weight", TorchDType::f32, {16, 8}));
        const auto missing = checkpoint->expect("encoder.layers.7.conv.weight", TorchDType::f32, {16});
        QCOMPARE(missing.error().kind, SpeechModelErrorKind::missingTensor);
        QCOMPARE(missing.error().message, QStringLiteral("The voice model’s weights lack the tensor “encoder.layers.7.conv.weight”."));
        const auto dtype = checkpoint->expect("encoder.layers.0.norm_out.weight", TorchDType::f32, {16});
        QCOMPARE(dtype.error().kind, SpeechModelErrorKind::tensorMismatch);
        QCOMPARE(dtype.error().message, QStringLiteral("The voice model’s tensor “encoder.layers.0.norm_out.weight” is float16 [16] "
                                                       "where the model needs float32 [16]."));
        const auto shape = checkpoint->expect("encoder.pre_encode.out.weight", TorchDType::f32, {8, 16});
        QCOMPARE(shape.error().message, QStringLiteral("The voice model’s tensor “encoder.pre_encode.out.weight” is float32 [16, 8] "
                                                       "where the model needs float32 [8, 16]."));
    }

    // Damaged and hostile files: one sentence each, nothing run, memory
    // bounded.
    void refusesBadCheckpoints_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        const auto row = [](const char *file, const char *message) {
            QTest::newRow(file) << QString::fromUtf8(file) << QString::fromUtf8(message);
        };
        row("not-a-tar.nemo", "The voice model file is not a model archive.");
        row("endless-member.nemo", "The voice model file is cut short.");
        row("link.nemo", "The voice model file holds a link (“model_weights.ckpt”), which a model never has.");
        row("device.nemo", "The voice model file holds something other than files (“model_config.yaml”).");
        row("parent.nemo", "The voice model file holds a member whose name leaves the archive (“../model_config.yaml”).");
        row("absolute.nemo", "The voice model file holds a member with an absolute name (“/model_config.yaml”), which a model never has.");
        row("duplicate.nemo", "The voice model file holds the member “model_config.yaml” twice.");
        row("many-members.nemo", "The voice model file holds more than 4096 members, more than a model ever has.");
        row("big-config.nemo", "The voice model’s “model_config.yaml” is larger than 16 MiB, more than it ever is.");
        row("compressed-entry.nemo",
            "The voice model’s weights are compressed (“archive/data.pkl”), which a PyTorch checkpoint never is.");
        row("zip-size-past-end.nemo", "The voice model’s weights are damaged: they are cut short.");
        row("strided.nemo", "The voice model’s weights hold a tensor that is not stored in order, which a saved model never has.");
        row("os-system.nemo", "The voice model’s weights name “os.system”, which is not part of a set of tensors; they were not read.");
        row("builtins-eval.nemo",
            "The voice model’s weights name “builtins.eval”, which is not part of a set of tensors; they were not read.");
        row("other-global.nemo",
            "The voice model’s weights name “copyreg._reconstructor”, which is not part of a set of tensors; they were not read.");
        row("not-a-storage.nemo", "The voice model’s weights refer to something other than tensor storage; they were not read.");
        row("deep-nesting.nemo", "The voice model’s weights are more complex than a set of tensors ever is; they were not read.");
        row("huge-memo.nemo", "The voice model’s weights are more complex than a set of tensors ever is; they were not read.");
    }
    void refusesBadCheckpoints()
    {
        QFETCH(QString, file);
        QFETCH(QString, message);
        QTemporaryDir scratch;
        resetPeakResident();
        const qint64 before = peakResidentKiB();
        QCOMPARE(checkpointSays(fixture(file), scratch.path()), message);
        // The reader's own limits keep any input far below this.
        QVERIFY2(peakResidentKiB() - before < 128 * 1024,
                 qPrintable(QStringLiteral("peak grew by %1 KiB").arg(peakResidentKiB() - before)));
        QVERIFY(!QFile::exists(m_marker));
    }

    // An archive cut anywhere: in a header, inside the weights, after the
    // weights but before the end; plain and compressed.
    void refusesCutArchives_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<double>("keep");
        for (const char *file : {"good.nemo", "good-gzip.nemo"})
            for (const double keep : {0.05, 0.2, 0.5, 0.8, 0.97}) {
                QTest::addRow("%s at %.0f%%", file, keep * 100) << QString::fromLatin1(file) << keep;
            }
    }
    void refusesCutArchives()
    {
        QFETCH(QString, file);
        QFETCH(double, keep);
        QFile whole(fixture(file));
        QVERIFY(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        QTemporaryDir folder;
        const QString cut = folder.filePath(QStringLiteral("cut.nemo"));
        QFile out(cut);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes.left(qsizetype(double(bytes.size()) * keep)));
        out.close();
        const QString says = checkpointSays(cut, folder.path());
        // A cut that falls in the zero blocks that end a tar leaves every
        // member whole; anywhere else the reader says the file is cut.
        if (says != QLatin1String("read"))
            QCOMPARE(says, cutShort);
        else
            QVERIFY(!file.contains(QLatin1String("gzip")) && keep > 0.9);
    }

    // The file itself: absent, or something else than a regular file.
    void refusesWhatIsNotAFile()
    {
        QTemporaryDir folder;
        QCOMPARE(NemoArchive::open(folder.filePath(QStringLiteral("absent.nemo"))).error().message,
                 QStringLiteral("The voice model file is not there."));
        QCOMPARE(NemoArchive::open(folder.filePath(QStringLiteral("absent.nemo"))).error().kind,
                 SpeechModelErrorKind::missingFile);
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("folder.nemo")));
        QCOMPARE(NemoArchive::open(folder.filePath(QStringLiteral("folder.nemo"))).error().message,
                 QStringLiteral("The voice model file is not a regular file."));
        const QByteArray fifo = QFile::encodeName(folder.filePath(QStringLiteral("fifo.nemo")));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        QCOMPARE(NemoArchive::open(QString::fromLocal8Bit(fifo)).error().message,
                 QStringLiteral("The voice model file is not a regular file."));
        auto archive = NemoArchive::open(fixture(QStringLiteral("good.nemo")));
        QVERIFY(archive);
        QCOMPARE(archive->readMember(QStringLiteral("absent.txt"), 100).error().message,
                 QStringLiteral("The voice model file lacks its “absent.txt”."));
    }
};

QTEST_GUILESS_MAIN(NemoCheckpointTest)
#include "NemoCheckpointTest.moc"
