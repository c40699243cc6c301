#include "LanguageModel/Generator.h"
#include "LanguageModel/Model.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace Tessaline::LanguageModel;

Q_DECLARE_METATYPE(Tessaline::LanguageModel::KernelChoice)

namespace {

// What the generator's float64 pass computed for one model directory.
struct Reference
{
    std::vector<int> prompt;
    std::vector<float> logits;
    std::vector<int> greedy;
    // With every quantised layer's input quantised to 8 bits as the integer
    // kernels do it; empty for float weights.
    std::vector<float> quantizedLogits;
    std::vector<int> quantizedGreedy;
    std::vector<int> eos;
    int prefixLength = 0;
};

std::vector<int> ints(const QJsonValue &value)
{
    std::vector<int> out;
    for (const QJsonValue item : value.toArray())
        out.push_back(item.toInt());
    return out;
}

Reference readReference(const QString &directory)
{
    QFile file(QDir(directory).filePath(QStringLiteral("reference.json")));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no reference.json in %s", qPrintable(directory));
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    Reference reference;
    reference.prompt = ints(object.value(QLatin1String("prompt")));
    reference.greedy = ints(object.value(QLatin1String("greedy")));
    reference.eos = ints(object.value(QLatin1String("eos")));
    reference.prefixLength = object.value(QLatin1String("prefix_length")).toInt();
    for (const QJsonValue value : object.value(QLatin1String("logits")).toArray())
        reference.logits.push_back(static_cast<float>(value.toDouble()));
    reference.quantizedGreedy = ints(object.value(QLatin1String("quantized_greedy")));
    for (const QJsonValue value : object.value(QLatin1String("quantized_logits")).toArray())
        reference.quantizedLogits.push_back(static_cast<float>(value.toDouble()));
    return reference;
}

float largestDifference(std::span<const float> a, std::span<const float> b)
{
    if (a.size() != b.size())
        return INFINITY;
    float largest = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        largest = std::max(largest, std::abs(a[i] - b[i]));
    return largest;
}

bool runGenerator(const QStringList &arguments)
{
    QProcess process;
    const QString python = qEnvironmentVariable("TESSALINE_PYTHON3", QStringLiteral("/usr/bin/python3"));
    process.start(python, QStringList{qEnvironmentVariable("TESSALINE_SOURCE_DIR")
                                      + QStringLiteral("/Tests/Support/LanguageModel/make_model.py")}
                              + arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << "make_model.py failed:" << process.readAllStandardError();
        return false;
    }
    return true;
}

std::shared_ptr<Model> loadOrFail(const QString &directory, LoadOptions options = {4, KernelChoice::best})
{
    auto model = Model::load(directory, options);
    if (!model) {
        qWarning().noquote() << model.error().message;
        return nullptr;
    }
    return *model;
}

void rewriteJson(const QString &path, const std::function<void(QJsonObject &)> &change)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    change(object);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(object).toJson());
}

} // namespace

class DecoderTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_models;
    QString variant(const QString &name) const { return m_models.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_models.isValid());
        QVERIFY(runGenerator({QStringLiteral("suite"), m_models.path()}));
    }

    // Every weight format and architecture against the independent float64
    // pass: the logits after the prompt, and the greedy continuation. The
    // integer kernels for quantised weights (every variant this processor
    // has, on one thread and on several) against the pass that quantises the
    // layers' inputs as they do; the dequantising loops against the plain one.
    void matchesReference_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("threads");
        QTest::addColumn<KernelChoice>("kernels");
        for (const QString &name : QStringList{"llama-f32", "llama-f32-sharded", "qwen2-f16", "qwen3-bf16"}) {
            QTest::newRow(qPrintable(name)) << name << 4 << KernelChoice::best;
            QTest::newRow(qPrintable(name + QStringLiteral(", one thread, portable loops"))) << name << 1 << KernelChoice::portable;
        }
        for (const QString &name : QStringList{"llama-q4", "qwen3-q8", "qwen2-q4-g32"}) {
            QTest::newRow(qPrintable(name)) << name << 4 << KernelChoice::best;
            QTest::newRow(qPrintable(name + QStringLiteral(", one thread, portable loops"))) << name << 1 << KernelChoice::portable;
            QTest::newRow(qPrintable(name + QStringLiteral(", portable loops"))) << name << 4 << KernelChoice::portable;
            QTest::newRow(qPrintable(name + QStringLiteral(", one thread, AVX2"))) << name << 1 << KernelChoice::avx2;
            QTest::newRow(qPrintable(name + QStringLiteral(", AVX2"))) << name << 4 << KernelChoice::avx2;
            QTest::newRow(qPrintable(name + QStringLiteral(", one thread, AVX-512 VNNI"))) << name << 1 << KernelChoice::avx512;
            QTest::newRow(qPrintable(name + QStringLiteral(", AVX-512 VNNI"))) << name << 4 << KernelChoice::avx512;
            QTest::newRow(qPrintable(name + QStringLiteral(", dequantising loops"))) << name << 4 << KernelChoice::dequantizing;
        }
    }

    void matchesReference()
    {
        QFETCH(QString, name);
        QFETCH(int, threads);
        QFETCH(KernelChoice, kernels);
        if (!Kernels::supports(kernels))
            QSKIP("This processor lacks the instructions of these loops.");
        const Reference reference = readReference(variant(name));
        const auto model = loadOrFail(variant(name), {threads, kernels});
        QVERIFY(model);
        QCOMPARE(model->threadCount(), threads);
        const bool integer = !reference.quantizedLogits.empty() && kernels != KernelChoice::dequantizing;
        const std::vector<float> &logits = integer ? reference.quantizedLogits : reference.logits;
        const std::vector<int> &greedy = integer ? reference.quantizedGreedy : reference.greedy;

        Generator generator(model);
        QVERIFY(generator.prefill(reference.prompt).has_value());
        const float difference = largestDifference(generator.logits(), logits);
        QVERIFY2(difference <= 1e-4f, qPrintable(QStringLiteral("largest logit difference %1").arg(difference)));

        GenerationParameters parameters;
        parameters.maxNewTokens = static_cast<int>(greedy.size());
        const auto generation = generator.generate({}, parameters);
        QVERIFY(generation.has_value());
        QCOMPARE(generation->tokens, greedy);
    }

    // A prompt processed in chunks, or one token at a time (the decode path),
    // ends in the same state as one processed in a single step.
    void chunkedPrefillMatchesTokenByToken_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("f32") << "llama-f32";
        QTest::newRow("bf16, q/k norms") << "qwen3-bf16";
        QTest::newRow("4-bit") << "llama-q4";
    }

    void chunkedPrefillMatchesTokenByToken()
    {
        QFETCH(QString, name);
        const Reference reference = readReference(variant(name));
        const auto model = loadOrFail(variant(name));
        QVERIFY(model);
        const auto whole = model->prefill(reference.prompt, 512);
        const auto chunked = model->prefill(reference.prompt, 7);
        const auto single = model->prefill(reference.prompt, 1);
        QVERIFY(whole && chunked && single);
        QCOMPARE(chunked->tokens(), reference.prompt);
        // Chunks of other sizes sum in another order, and the single-token
        // path takes other kernels (matrix-vector loops rather than sgemm):
        // only float rounding may differ, on logits of magnitude ~10.
        const float chunkDifference = largestDifference(chunked->logits(), whole->logits());
        const float singleDifference = largestDifference(single->logits(), whole->logits());
        QVERIFY2(chunkDifference <= 5e-5f, qPrintable(QString::number(chunkDifference)));
        QVERIFY2(singleDifference <= 5e-5f, qPrintable(QString::number(singleDifference)));

        // The cached keys and values agree too: continuing either gives the same tokens.
        GenerationParameters parameters;
        parameters.maxNewTokens = 6;
        auto fromChunked = Generator::fromPrefix(*chunked, {});
        auto fromSingle = Generator::fromPrefix(*single, {});
        QVERIFY(fromChunked && fromSingle);
        QCOMPARE(fromSingle->generate({}, parameters)->tokens, fromChunked->generate({}, parameters)->tokens);
    }

    // A prompt longer than the room a state first makes for its keys and
    // values: the cache moves while it grows, chunk by chunk or token by
    // token, and the single query's attention runs over many blocks of
    // positions, merged by whichever thread ends a head's last one.
    void aLongPromptGrowsTheCache_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("threads");
        // Float weights: with the activations quantised to 8 bits, one
        // rounding that falls the other way early in 900 positions moves the
        // last logits by more than float rounding does.
        QTest::newRow("bf16, q/k norms, 4 threads") << "qwen3-bf16" << 4;
        QTest::newRow("f32, 4 threads") << "llama-f32" << 4;
        QTest::newRow("f32, 1 thread") << "llama-f32" << 1;
    }

    void aLongPromptGrowsTheCache()
    {
        QFETCH(QString, name);
        QFETCH(int, threads);
        const auto model = loadOrFail(variant(name), {threads, KernelChoice::best});
        QVERIFY(model);
        std::vector<int> prompt(900);
        for (std::size_t i = 0; i < prompt.size(); ++i)
            prompt[i] = static_cast<int>((i * 7919 + 13) % static_cast<std::size_t>(model->config().vocabSize));
        const auto whole = model->prefill(prompt, 512);
        const auto stepped = model->prefill(prompt, 100);
        const auto single = model->prefill(prompt, 1);
        QVERIFY(whole && stepped && single);
        QCOMPARE(single->tokens(), prompt);
        const float steppedDifference = largestDifference(stepped->logits(), whole->logits());
        const float singleDifference = largestDifference(single->logits(), whole->logits());
        QVERIFY2(steppedDifference <= 1e-4f, qPrintable(QString::number(steppedDifference)));
        QVERIFY2(singleDifference <= 1e-4f, qPrintable(QString::number(singleDifference)));

        // A copy of the grown state, and the state cut back and extended
        // again, continue alike.
        GenerationParameters parameters;
        parameters.maxNewTokens = 6;
        const std::vector<int> expected = Generator::fromPrefix(*whole, {})->generate({}, parameters)->tokens;
        QCOMPARE(Generator::fromPrefix(*single, {})->generate({}, parameters)->tokens, expected);
        auto continued = Generator::continuing(*stepped, std::span<const int>(prompt).first(600));
        QVERIFY(continued);
        KVState extended = continued->state();
        QVERIFY(model->extend(extended, std::span<const int>(prompt).subspan(600), 7));
        QCOMPARE(extended.tokens(), prompt);
        QVERIFY(largestDifference(extended.logits(), whole->logits()) <= 1e-4f);
    }

    // A request that starts from a snapshot of a computed prefix gives what a
    // run over the whole prompt gives, and leaves the snapshot as it was.
    void prefixCacheMatchesUncachedRun()
    {
        const Reference reference = readReference(variant(QStringLiteral("qwen2-f16")));
        const auto model = loadOrFail(variant(QStringLiteral("qwen2-f16")));
        QVERIFY(model);
        const std::span<const int> prompt(reference.prompt);
        const auto prefix = model->prefill(prompt.first(static_cast<std::size_t>(reference.prefixLength)));
        QVERIFY(prefix);
        const std::vector<float> prefixLogits(prefix->logits().begin(), prefix->logits().end());

        GenerationParameters parameters;
        parameters.maxNewTokens = static_cast<int>(reference.greedy.size());
        for (int request = 0; request < 2; ++request) {
            auto generator = Generator::fromPrefix(*prefix, prompt.subspan(static_cast<std::size_t>(reference.prefixLength)));
            QVERIFY(generator);
            QCOMPARE(generator->state().length(), static_cast<int>(prompt.size()));
            QVERIFY(largestDifference(generator->logits(), reference.logits) <= 1e-4f);
            QCOMPARE(generator->generate({}, parameters)->tokens, reference.greedy);
        }
        // A copy assigned over a longer state holds the prefix alone.
        KVState reused = Generator::fromPrefix(*prefix, prompt.subspan(static_cast<std::size_t>(reference.prefixLength)))->state();
        reused = *prefix;
        QCOMPARE(reused.length(), reference.prefixLength);
        auto again = Generator::fromPrefix(reused, prompt.subspan(static_cast<std::size_t>(reference.prefixLength)));
        QVERIFY(again);
        QVERIFY(largestDifference(again->logits(), reference.logits) <= 1e-4f);
        QCOMPARE(again->generate({}, parameters)->tokens, reference.greedy);
        QCOMPARE(prefix->length(), reference.prefixLength);
        QCOMPARE(largestDifference(prefix->logits(), prefixLogits), 0.0f);
    }

    // A prompt that shares only part of a cached state (or all of it) reuses
    // that part and still ends where a fresh run over the prompt ends.
    void continuingReusesTheSharedPart_data()
    {
        QTest::addColumn<int>("divergeAt"); // first prompt position that differs from the cache
        QTest::addColumn<int>("promptLength");
        QTest::newRow("prompt extends the cache") << 40 << 40;
        QTest::newRow("prompt leaves the cache early") << 18 << 40;
        QTest::newRow("prompt is the cache") << 40 << 25;
        QTest::newRow("nothing shared") << 0 << 40;
    }

    void continuingReusesTheSharedPart()
    {
        QFETCH(int, divergeAt);
        QFETCH(int, promptLength);
        const Reference reference = readReference(variant(QStringLiteral("qwen3-bf16")));
        const auto model = loadOrFail(variant(QStringLiteral("qwen3-bf16")));
        QVERIFY(model);
        const auto cached = model->prefill(std::span<const int>(reference.prompt).first(25));
        QVERIFY(cached);
        std::vector<int> prompt(reference.prompt.begin(), reference.prompt.begin() + promptLength);
        for (int i = divergeAt; i < promptLength; ++i)
            prompt[static_cast<std::size_t>(i)] = (prompt[static_cast<std::size_t>(i)] + 1) % model->config().vocabSize;
        const auto fresh = model->prefill(prompt);
        auto continued = Generator::continuing(*cached, prompt);
        QVERIFY(fresh && continued);
        QCOMPARE(continued->state().tokens(), prompt);
        QVERIFY(largestDifference(continued->logits(), fresh->logits()) <= 5e-5f);
        QCOMPARE(cached->length(), 25);
    }

    void samplingIsSeededAndHonoursTopP()
    {
        // Probabilities 0.5, 0.3, 0.2 at temperature 1: a top-p of 0.6 keeps the first two only.
        const std::vector<float> logits{std::log(0.5f), std::log(0.3f), std::log(0.2f)};
        Sampler nucleus(1.0f, 0.6f, 42);
        Sampler full(1.0f, 1.0f, 42);
        Sampler again(1.0f, 1.0f, 42);
        std::array<int, 3> nucleusCounts{}, fullCounts{};
        for (int i = 0; i < 400; ++i) {
            ++nucleusCounts[static_cast<std::size_t>(nucleus.next(logits))];
            const int token = full.next(logits);
            ++fullCounts[static_cast<std::size_t>(token)];
            QCOMPARE(again.next(logits), token);
        }
        QCOMPARE(nucleusCounts[2], 0);
        QVERIFY(nucleusCounts[0] > 0 && nucleusCounts[1] > 0);
        QVERIFY(fullCounts[0] > fullCounts[1] && fullCounts[1] > fullCounts[2] && fullCounts[2] > 0);
        // A nucleus of hundreds of tokens: the most likely ones up to half of
        // the probability, and never one beyond.
        std::vector<float> gentle(1000);
        double norm = 0;
        for (std::size_t i = 0; i < gentle.size(); ++i) {
            gentle[i] = -0.002f * static_cast<float>(i);
            norm += std::exp(double{gentle[i]});
        }
        std::size_t boundary = 0;
        for (double cumulative = 0; cumulative < 0.5; ++boundary)
            cumulative += std::exp(double{gentle[boundary]}) / norm;
        Sampler wide(1.0f, 0.5f, 7);
        int furthest = 0;
        for (int i = 0; i < 400; ++i)
            furthest = std::max(furthest, wide.next(gentle));
        QVERIFY(furthest < static_cast<int>(boundary));
        QVERIFY(furthest > static_cast<int>(boundary) * 3 / 4);

        // Greedy takes the first of equal logits.
        Sampler greedy(0.0f, 1.0f, 0);
        QCOMPARE(greedy.next(std::vector<float>{1.0f, 3.0f, 3.0f}), 1);

        // Whole generations repeat with the seed.
        const Reference reference = readReference(variant(QStringLiteral("llama-f32")));
        const auto model = loadOrFail(variant(QStringLiteral("llama-f32")));
        QVERIFY(model);
        GenerationParameters parameters;
        parameters.maxNewTokens = 10;
        parameters.temperature = 1.5f;
        parameters.topP = 0.95f;
        parameters.seed = 5;
        const auto first = Generator(model).generate(reference.prompt, parameters);
        const auto second = Generator(model).generate(reference.prompt, parameters);
        QVERIFY(first && second);
        QCOMPARE(first->tokens, second->tokens);
        QVERIFY(first->tokens != reference.greedy);
    }

    void stopsAtEndOfSequenceLimitAndCancellation()
    {
        const Reference reference = readReference(variant(QStringLiteral("llama-q4")));
        const auto model = loadOrFail(variant(QStringLiteral("llama-q4")));
        QVERIFY(model);
        // config.json's list and generation_config.json's ids together.
        QCOMPARE(model->config().eosTokenIds, reference.eos);
        const std::vector<int> &greedy = reference.quantizedGreedy;

        GenerationParameters parameters;
        parameters.maxNewTokens = 12;
        parameters.stopTokens = {greedy[3]};
        auto stopped = Generator(model).generate(reference.prompt, parameters);
        QVERIFY(stopped);
        QCOMPARE(stopped->stopReason, StopReason::endOfSequence);
        QCOMPARE(stopped->tokens, std::vector<int>(greedy.begin(), greedy.begin() + 3));

        parameters.stopTokens.clear();
        parameters.maxNewTokens = 5;
        std::vector<int> streamed;
        auto limited = Generator(model).generate(reference.prompt, parameters, [&](int token) {
            streamed.push_back(token);
            return true;
        });
        QVERIFY(limited);
        QCOMPARE(limited->stopReason, StopReason::maximumTokens);
        QCOMPARE(limited->tokens, std::vector<int>(greedy.begin(), greedy.begin() + 5));
        QCOMPARE(streamed, limited->tokens);

        auto halted = Generator(model).generate(reference.prompt, parameters, [&](int) { return false; });
        QCOMPARE(halted->stopReason, StopReason::cancelled);
        QCOMPARE(halted->tokens.size(), std::size_t{1});

        std::atomic<bool> cancel{true};
        auto cancelled = Generator(model).generate(reference.prompt, parameters, {}, &cancel);
        QCOMPARE(cancelled->stopReason, StopReason::cancelled);
        QVERIFY(cancelled->tokens.empty());
    }

    void rejectsTokensOutsideTheVocabulary()
    {
        const auto model = loadOrFail(variant(QStringLiteral("llama-f32")));
        QVERIFY(model);
        Generator generator(model);
        QVERIFY(generator.prefill(std::vector<int>{1, 2}).has_value());
        const auto error = generator.prefill(std::vector<int>{3, model->config().vocabSize});
        QVERIFY(!error);
        QCOMPARE(error.error().kind, ModelErrorKind::invalidInput);
        QCOMPARE(generator.state().length(), 2);
        QVERIFY(!generator.step(-1));
    }

    // Directories that are wrong in one way each fail to load with an error
    // that says so.
    void rejectsModelsItCannotRun_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<ModelErrorKind>("kind");
        QTest::addColumn<QString>("phrase");
        QTest::newRow("unknown architecture") << "model_type" << ModelErrorKind::unsupportedModel << "“mistral”";
        QTest::newRow("other rope scaling") << "rope_scaling" << ModelErrorKind::unsupportedModel << "“yarn”";
        QTest::newRow("3-bit quantisation") << "bits" << ModelErrorKind::unsupportedModel << "3-bit";
        QTest::newRow("groups smaller than a word") << "groups" << ModelErrorKind::unsupportedModel << "whole 32-bit words";
        QTest::newRow("more layers than weights") << "layers" << ModelErrorKind::missingTensor << "model.layers.2.";
        QTest::newRow("wider than the weights") << "intermediate" << ModelErrorKind::tensorMismatch << "needs [192, 8]";
        QTest::newRow("indivisible heads") << "heads" << ModelErrorKind::malformedConfig << "key-value heads";
        QTest::newRow("no config.json") << "no config" << ModelErrorKind::missingFile << "config.json";
        QTest::newRow("truncated weights") << "truncate" << ModelErrorKind::malformedTensors << "ends at byte";
        QTest::newRow("index leaves the directory") << "index" << ModelErrorKind::malformedConfig << "other than a file of the directory";
    }

    void rejectsModelsItCannotRun()
    {
        QFETCH(QString, change);
        QFETCH(ModelErrorKind, kind);
        QFETCH(QString, phrase);
        QTemporaryDir scratch;
        const QString dir = scratch.filePath(QStringLiteral("model"));
        const bool sharded = change == QLatin1String("index");
        QVERIFY(runGenerator({QStringLiteral("write"), dir, sharded ? QStringLiteral("llama-f32-sharded") : QStringLiteral("llama-q4")}));
        const QString config = QDir(dir).filePath(QStringLiteral("config.json"));
        if (change == QLatin1String("model_type"))
            rewriteJson(config, [](QJsonObject &o) { o[QStringLiteral("model_type")] = QStringLiteral("mistral"); });
        else if (change == QLatin1String("rope_scaling"))
            rewriteJson(config, [](QJsonObject &o) {
                o[QStringLiteral("rope_scaling")] = QJsonObject{{QStringLiteral("rope_type"), QStringLiteral("yarn")},
                                                                {QStringLiteral("factor"), 4.0}};
            });
        else if (change == QLatin1String("bits"))
            rewriteJson(config, [](QJsonObject &o) {
                o[QStringLiteral("quantization")] = QJsonObject{{QStringLiteral("group_size"), 64}, {QStringLiteral("bits"), 3}};
            });
        else if (change == QLatin1String("groups"))
            rewriteJson(config, [](QJsonObject &o) {
                o[QStringLiteral("quantization")] = QJsonObject{{QStringLiteral("group_size"), 4}, {QStringLiteral("bits"), 4}};
            });
        else if (change == QLatin1String("layers"))
            rewriteJson(config, [](QJsonObject &o) { o[QStringLiteral("num_hidden_layers")] = 3; });
        else if (change == QLatin1String("intermediate"))
            rewriteJson(config, [](QJsonObject &o) { o[QStringLiteral("intermediate_size")] = 192; });
        else if (change == QLatin1String("heads"))
            rewriteJson(config, [](QJsonObject &o) { o[QStringLiteral("num_key_value_heads")] = 3; });
        else if (change == QLatin1String("no config"))
            QVERIFY(QFile::remove(config));
        else if (change == QLatin1String("truncate"))
            QVERIFY(QFile::resize(QDir(dir).filePath(QStringLiteral("model.safetensors")), 40000));
        else if (change == QLatin1String("index"))
            rewriteJson(QDir(dir).filePath(QStringLiteral("model.safetensors.index.json")), [](QJsonObject &o) {
                QJsonObject map = o[QStringLiteral("weight_map")].toObject();
                map[QStringLiteral("model.norm.weight")] = QStringLiteral("../model-00001-of-00002.safetensors");
                o[QStringLiteral("weight_map")] = map;
            });

        const auto model = Model::load(dir);
        QVERIFY(!model);
        QCOMPARE(model.error().kind, kind);
        QVERIFY2(model.error().message.contains(phrase), qPrintable(model.error().message));
    }
};

QTEST_GUILESS_MAIN(DecoderTest)
#include "DecoderTest.moc"
