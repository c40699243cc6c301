// The cache-aware streaming runtime against the PyTorch reference's own
// chunk-by-chunk pass (Tests/Support/SpeechModel/make_nemo.py --streaming,
// Parakeet Realtime EOU's architecture at a small shape, random weights):
// the whole-utterance encoder under the limited attention context, the
// streamed encoder chunk by chunk and against the whole utterance, the
// tokens of each chunk with the prediction network carried across, the mel
// frames computed as samples arrive, and the transcriber's partials and end
// of utterance on real speech.

#include "ReferenceFiles.h"

#include "SpeechModel/StreamingEncoder.h"
#include "SpeechModel/StreamingTranscriber.h"
#include "SpeechModel/TransducerModel.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstring>

using namespace Tessaline::SpeechModel;
using namespace Tessaline::Testing;

Q_DECLARE_METATYPE(Tessaline::SpeechModel::WeightPrecision)

namespace {

// What the checkpoint made with --say says, then "<EOU>".
const QString spokenText = QStringLiteral("please send the quarterly report to anna before friday morning");

QJsonArray tokensOf(const std::vector<Emission> &emissions)
{
    QJsonArray tokens;
    for (const auto &emission : emissions)
        tokens.append(emission.token);
    return tokens;
}

QJsonArray framesOf(const std::vector<Emission> &emissions)
{
    QJsonArray frames;
    for (const auto &emission : emissions)
        frames.append(static_cast<qint64>(emission.frame));
    return frames;
}

std::span<const float> rows(const std::vector<float> &values, std::int64_t first, std::int64_t count, std::int64_t width)
{
    return std::span<const float>(values).subspan(static_cast<std::size_t>(first * width), static_cast<std::size_t>(count * width));
}

} // namespace

class StreamingEncoderTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_folder;
    QJsonObject m_reference;
    QJsonObject m_sayReference;
    QStringList m_cases;

    QString path(const QString &name) const { return m_folder.filePath(name); }
    QJsonObject reference(const QString &name) const
    {
        return m_reference.value(QLatin1String("cases")).toObject().value(name).toObject();
    }
    int eouId() const { return m_reference.value(QLatin1String("config")).toObject().value(QLatin1String("eouId")).toInt(); }

    std::unique_ptr<TransducerModel> load(const QString &checkpoint, WeightPrecision precision = WeightPrecision::f32)
    {
        LoadOptions options;
        options.precision = precision;
        options.threads = 4;
        auto model = TransducerModel::load(checkpoint, options);
        if (!model)
            qWarning().noquote() << model.error().message;
        return model ? std::move(*model) : nullptr;
    }
    std::unique_ptr<TransducerModel> loadRandom(WeightPrecision precision = WeightPrecision::f32)
    {
        return load(path(QStringLiteral("random/model.nemo")), precision);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        const QList<std::pair<QString, QString>> phrases{
            {QStringLiteral("slt"), QStringLiteral("Please send the quarterly report to Anna before Friday.")},
            {QStringLiteral("rms"), QStringLiteral("What is the weather like in Lisbon tomorrow morning?")},
        };
        QStringList audio;
        for (const auto &[voice, text] : phrases) {
            const QString raw = path(voice + QStringLiteral("-raw.wav"));
            const QString wave = path(voice + QStringLiteral(".wav"));
            QVERIFY(run(QStringLiteral("flite"), {QStringLiteral("-voice"), voice, QStringLiteral("-t"), text, QStringLiteral("-o"), raw}));
            QVERIFY(run(QStringLiteral("sox"), {raw, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                                                QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), wave}));
            audio << QStringLiteral("--audio") << voice + QLatin1Char('=') + wave;
            m_cases << voice;
        }
        const QString python = qEnvironmentVariable("TESSALINE_PYTHON3", QStringLiteral("/usr/bin/python3"));
        const QString generator = qEnvironmentVariable("TESSALINE_SOURCE_DIR") + QStringLiteral("/Tests/Support/SpeechModel/make_nemo.py");
        // Random weights whose end-of-utterance output is raised so that
        // the speech emits it somewhere.
        QVERIFY(run(python, QStringList{generator, QStringLiteral("--out"), path(QStringLiteral("random")), QStringLiteral("--shape"),
                                        QStringLiteral("tiny"), QStringLiteral("--streaming"), QStringLiteral("--int8-reference"),
                                        QStringLiteral("--eou-bias"), QStringLiteral("14")}
                                + audio));
        QVERIFY(run(python, QStringList{generator, QStringLiteral("--out"), path(QStringLiteral("say")), QStringLiteral("--shape"),
                                        QStringLiteral("tiny"), QStringLiteral("--streaming"), QStringLiteral("--say"), spokenText}
                                + audio));
        for (auto [target, folder] : {std::pair{&m_reference, QStringLiteral("random")}, std::pair{&m_sayReference, QStringLiteral("say")}}) {
            QFile file(path(folder + QStringLiteral("/reference.json")));
            QVERIFY(file.open(QIODevice::ReadOnly));
            *target = QJsonDocument::fromJson(file.readAll()).object();
            QVERIFY(!target->isEmpty());
        }
        bool emitsEndOfUtterance = false;
        for (const QString &name : m_cases)
            emitsEndOfUtterance |= !reference(name).value(QLatin1String("eouFrames")).toArray().isEmpty();
        QVERIFY2(emitsEndOfUtterance, "the raised end-of-utterance bias made no speech emit it");
    }

    // The offline path over the streaming checkpoint: unnormalised
    // features, causal subsampling, chunked attention (each pair of frames
    // sees itself and 70 frames back) and the causal convolution with its
    // layer norm, against the reference's whole utterance.
    void wholeUtteranceFollowsTheReference_data()
    {
        QTest::addColumn<WeightPrecision>("precision");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<double>("tolerance");
        QTest::newRow("f32") << WeightPrecision::f32 << QStringLiteral(".encoder.f32") << 1e-4;
        QTest::newRow("int8") << WeightPrecision::int8 << QStringLiteral(".encoder-q8.f32") << 0.05;
    }

    void wholeUtteranceFollowsTheReference()
    {
        QFETCH(WeightPrecision, precision);
        QFETCH(QString, suffix);
        QFETCH(double, tolerance);
        auto model = loadRandom(precision);
        QVERIFY(model);
        const auto &shape = model->description().encoder;
        QVERIFY(shape.chunkedContext && shape.causalSubsampling && shape.causalConv && shape.convLayerNorm);
        QCOMPARE(shape.leftContext, 70);
        QCOMPARE(shape.rightContext, 1);
        const std::int64_t d = shape.dModel;
        for (const QString &name : m_cases) {
            const auto samples = readWave(path(name + QStringLiteral(".wav")));
            const auto expectedMel = readFloats(path(QStringLiteral("random/") + name + QStringLiteral(".mel.f32")));
            const auto mel = model->features(samples);
            QVERIFY2(worstRowError(mel, expectedMel, 128) < 1e-5, qPrintable(name));
            const auto encoded = model->encode(mel);
            QCOMPARE(static_cast<qint64>(encoded.size()) / d, reference(name).value(QLatin1String("encoderFrames")).toInteger());
            const double worst = worstRowError(encoded, readFloats(path(QStringLiteral("random/") + name + suffix)), d);
            qInfo().noquote() << name << "whole utterance: worst frame" << worst;
            QVERIFY2(worst < tolerance, qPrintable(QStringLiteral("%1: a frame differs by %2").arg(name).arg(worst)));
        }
    }

    void wholeUtteranceDecodesToTheReferenceTokens()
    {
        auto model = loadRandom();
        QVERIFY(model);
        for (const QString &name : m_cases) {
            const QJsonObject expected = reference(name);
            const auto result = model->transcribe(readWave(path(name + QStringLiteral(".wav"))));
            QCOMPARE(tokensOf(result.emissions), expected.value(QLatin1String("tokens")).toArray());
            QCOMPARE(framesOf(result.emissions), expected.value(QLatin1String("frames")).toArray());
            // The reference's text is SentencePiece's own decode, which
            // writes the end-of-utterance pieces out.
            QString text = expected.value(QLatin1String("text")).toString();
            text.remove(QStringLiteral("<EOU>")).remove(QStringLiteral("<EOB>"));
            QCOMPARE(result.text, text.trimmed());
        }
    }

    // Step by step as the reference's streaming buffer cuts the mel: each
    // step's frames equal the reference's streamed ones and the runtime's
    // whole utterance (a cache that forgot, misplaced or mis-masked a frame
    // shows here); a last short step gives the whole utterance's last frames.
    void streamedEncoderEqualsTheReferenceAndTheWholeUtterance_data()
    {
        QTest::addColumn<WeightPrecision>("precision");
        QTest::newRow("f32") << WeightPrecision::f32;
        QTest::newRow("int8") << WeightPrecision::int8;
    }

    void streamedEncoderEqualsTheReferenceAndTheWholeUtterance()
    {
        QFETCH(WeightPrecision, precision);
        auto model = loadRandom(precision);
        QVERIFY(model);
        auto streaming = StreamingEncoder::create(model->encoder());
        QVERIFY2(streaming, streaming ? "" : qPrintable(streaming.error().message));
        auto &encoder = **streaming;
        QCOMPARE(encoder.schedule().firstStep, 9);
        QCOMPARE(encoder.schedule().step, 16);
        QCOMPARE(encoder.schedule().melCache, 9);
        QCOMPARE(encoder.schedule().dropped, 2);
        const std::int64_t d = model->description().encoder.dModel;
        for (const QString &name : m_cases) {
            const auto mel = readFloats(path(QStringLiteral("random/") + name + QStringLiteral(".mel.f32")));
            const auto whole = model->encode(mel);
            const auto expected = readFloats(path(QStringLiteral("random/") + name + QStringLiteral(".stream-encoder.f32")));
            encoder.reset();
            std::int64_t melAt = 0, encodedAt = 0;
            double worstReference = 0.0, worstWhole = 0.0;
            for (const auto &item : reference(name).value(QLatin1String("chunks")).toArray()) {
                const QJsonObject chunk = item.toObject();
                const std::int64_t melFrames = chunk.value(QLatin1String("melFrames")).toInteger();
                const std::int64_t frames = chunk.value(QLatin1String("encoderFrames")).toInteger();
                QCOMPARE(encoder.nextStepFrames(), int(melFrames));
                const auto out = encoder.step(rows(mel, melAt, melFrames, 128));
                QCOMPARE(static_cast<qint64>(out.size()) / d, frames);
                if (precision == WeightPrecision::f32)
                    worstReference = std::max(worstReference, worstRowError(out, rows(expected, encodedAt, frames, d), d));
                worstWhole = std::max(worstWhole, worstRowError(out, rows(whole, encodedAt, frames, d), d));
                melAt += melFrames;
                encodedAt += frames;
            }
            QCOMPARE(static_cast<qint64>(encodedAt), reference(name).value(QLatin1String("streamEncoderFrames")).toInteger());
            // The frames the reference's buffer leaves, as the stream's last step.
            const auto rest = encoder.step(rows(mel, melAt, static_cast<std::int64_t>(mel.size()) / 128 - melAt, 128));
            const std::int64_t restFrames = static_cast<std::int64_t>(rest.size()) / d;
            QCOMPARE(static_cast<qint64>(encodedAt + restFrames), static_cast<qint64>(whole.size()) / d);
            if (restFrames > 0)
                worstWhole = std::max(worstWhole, worstRowError(rest, rows(whole, encodedAt, restFrames, d), d));
            QCOMPARE(encoder.nextStepFrames(), 0);
            // (The reference's streamed frames are f32 only; 8-bit ones are held to the whole utterance's.)
            qInfo().noquote() << name << "streamed: worst frame against the reference" << worstReference << "and the whole utterance"
                              << worstWhole;
            QVERIFY2(worstReference < 1e-4, qPrintable(QStringLiteral("%1: a streamed frame differs from the reference's by %2").arg(name).arg(worstReference)));
            QVERIFY2(worstWhole < 1e-4, qPrintable(QStringLiteral("%1: a streamed frame differs from the whole utterance by %2").arg(name).arg(worstWhole)));
        }
    }

    void streamedTokensFollowTheReferenceChunkByChunk()
    {
        auto model = loadRandom();
        QVERIFY(model);
        auto streaming = StreamingEncoder::create(model->encoder());
        QVERIFY(streaming);
        const std::int64_t d = model->description().encoder.dModel;
        for (const QString &name : m_cases) {
            const auto mel = readFloats(path(QStringLiteral("random/") + name + QStringLiteral(".mel.f32")));
            (*streaming)->reset();
            auto state = model->decoder().initialState();
            std::int64_t melAt = 0;
            int chunks = 0, withTokens = 0;
            for (const auto &item : reference(name).value(QLatin1String("chunks")).toArray()) {
                const QJsonObject chunk = item.toObject();
                const std::int64_t melFrames = chunk.value(QLatin1String("melFrames")).toInteger();
                const auto out = (*streaming)->step(rows(mel, melAt, melFrames, 128));
                melAt += melFrames;
                const auto emissions = model->decoder().decode(out, static_cast<std::int64_t>(out.size()) / d, state);
                QVERIFY2(tokensOf(emissions) == chunk.value(QLatin1String("tokens")).toArray(),
                         qPrintable(QStringLiteral("%1: chunk %2 emitted other tokens").arg(name).arg(chunks)));
                withTokens += emissions.empty() ? 0 : 1;
                ++chunks;
            }
            QVERIFY(withTokens >= 2);
        }
    }

    // Frames computed as the samples come, in pieces of any size, are the
    // whole recording's exactly; each is given once its samples are in.
    void melFramesComeAsTheirSamplesArrive_data()
    {
        QTest::addColumn<int>("piece");
        QTest::newRow("160 ms") << 2560;
        QTest::newRow("one sample") << 1;
        QTest::newRow("odd pieces") << 997;
        QTest::newRow("all at once") << (1 << 24);
    }

    void melFramesComeAsTheirSamplesArrive()
    {
        QFETCH(int, piece);
        auto model = loadRandom();
        QVERIFY(model);
        for (const QString &name : m_cases) {
            const auto samples = readWave(path(name + QStringLiteral(".wav")));
            const std::size_t size = piece == (1 << 24) ? samples.size() : static_cast<std::size_t>(piece);
            MelStream stream(model->melFrontEnd());
            std::vector<float> streamed;
            for (std::size_t at = 0; at < samples.size(); at += size) {
                const auto chunk = std::span<const float>(samples).subspan(at, std::min(size, samples.size() - at));
                const auto frames = stream.push(chunk);
                streamed.insert(streamed.end(), frames.begin(), frames.end());
                // Frame t needs the samples up to 160 t + 256.
                const std::int64_t taken = static_cast<std::int64_t>(at + chunk.size());
                QCOMPARE(stream.framesGiven(), taken >= 256 ? (taken - 256) / 160 + 1 : 0);
            }
            const auto last = stream.finish();
            streamed.insert(streamed.end(), last.begin(), last.end());
            const auto whole = model->features(samples);
            QCOMPARE(streamed.size(), whole.size());
            QVERIFY2(std::memcmp(streamed.data(), whole.data(), whole.size() * sizeof(float)) == 0, qPrintable(name));
        }
    }

    // Speech in 160 ms pieces, as the microphone gives it, through the
    // checkpoint that says a known text: the partials grow piece by piece,
    // the end of utterance comes once at the frame the reference has it,
    // and no text shows "<EOU>".
    void theTranscriberReportsPartialsAndOneEndOfUtterance()
    {
        auto model = load(path(QStringLiteral("say/model.nemo")));
        QVERIFY(model);
        auto transcriber = StreamingTranscriber::create(*model);
        QVERIFY2(transcriber, transcriber ? "" : qPrintable(transcriber.error().message));
        auto &stream = **transcriber;
        QVERIFY(stream.endOfUtteranceToken() >= 0);
        QVERIFY(stream.endOfBlockToken() >= 0);
        const QJsonObject expected = m_sayReference.value(QLatin1String("cases")).toObject().value(QLatin1String("slt")).toObject();
        const auto samples = readWave(path(QStringLiteral("slt.wav")));
        for (int round = 0; round < 2; ++round) {
            // A second stream after reset hears the same.
            stream.reset();
            QStringList partials;
            int ends = 0;
            std::int64_t endFrame = -1;
            for (std::size_t at = 0; at < samples.size(); at += 2560) {
                const auto update = stream.feed(std::span<const float>(samples).subspan(at, std::min<std::size_t>(2560, samples.size() - at)));
                if (update.textChanged)
                    partials << update.text;
                if (update.endOfUtterance) {
                    ++ends;
                    endFrame = update.endOfUtteranceFrame;
                }
                QVERIFY(!update.text.contains(QLatin1Char('<')));
            }
            const auto last = stream.finish();
            ends += last.endOfUtterance ? 1 : 0;
            qInfo().noquote() << "partials:" << partials.join(QStringLiteral(" | "));
            QVERIFY2(partials.size() >= 2, "the text came in one piece");
            for (qsizetype i = 1; i < partials.size(); ++i)
                QVERIFY2(partials[i].startsWith(partials[i - 1]) && partials[i] != partials[i - 1], qPrintable(partials[i]));
            QCOMPARE(partials.last(), spokenText);
            QCOMPARE(ends, 1);
            QCOMPARE(static_cast<qint64>(endFrame), expected.value(QLatin1String("eouFrames")).toArray().first().toInteger());
            QCOMPARE(last.text, spokenText);
            QCOMPARE(stream.text(), spokenText);
        }
    }

    // Fed in pieces of any size and finished, a stream's tokens are the
    // whole recording's (the last short step included), each end of
    // utterance reported in the call that emitted it.
    void theFinishedStreamIsTheWholeRecording_data()
    {
        QTest::addColumn<int>("piece");
        QTest::newRow("160 ms") << 2560;
        QTest::newRow("odd pieces") << 777;
    }

    void theFinishedStreamIsTheWholeRecording()
    {
        QFETCH(int, piece);
        auto model = loadRandom();
        QVERIFY(model);
        auto transcriber = StreamingTranscriber::create(*model);
        QVERIFY(transcriber);
        auto &stream = **transcriber;
        for (const QString &name : m_cases) {
            const auto samples = readWave(path(name + QStringLiteral(".wav")));
            const auto whole = model->transcribe(samples);
            stream.reset();
            std::vector<Emission> emissions;
            QString text;
            const auto take = [&](const StreamingUpdate &update) {
                const bool ends = std::any_of(update.emissions.begin(), update.emissions.end(),
                                              [&](const Emission &e) { return e.token == eouId(); });
                QCOMPARE(update.endOfUtterance, ends);
                emissions.insert(emissions.end(), update.emissions.begin(), update.emissions.end());
                QCOMPARE(update.textChanged, update.text != text);
                text = update.text;
            };
            for (std::size_t at = 0; at < samples.size(); at += static_cast<std::size_t>(piece))
                take(stream.feed(std::span<const float>(samples).subspan(at, std::min<std::size_t>(piece, samples.size() - at))));
            take(stream.finish());
            QCOMPARE(tokensOf(emissions), tokensOf(whole.emissions));
            QCOMPARE(framesOf(emissions), framesOf(whole.emissions));
            QCOMPARE(text, whole.text);
            // A finished stream takes nothing more.
            const auto after = stream.feed(std::span<const float>(samples).first(4000));
            QVERIFY(after.emissions.empty());
            QCOMPARE(after.text, whole.text);
        }
    }
};

QTEST_GUILESS_MAIN(StreamingEncoderTest)
#include "StreamingEncoderTest.moc"
