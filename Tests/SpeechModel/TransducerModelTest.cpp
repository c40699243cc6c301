// The runtime against an independent PyTorch pass over the same random
// weights, written by Tests/Support/SpeechModel/make_nemo.py as NVIDIA
// writes its checkpoints: the mel features, the encoder frame by frame (f32,
// and 8-bit against what quantising the weights alone does), and the tokens
// and text greedy search finds in real speech.

#include "ReferenceFiles.h"

#include "SpeechModel/TransducerModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace Tessaline::SpeechModel;
using namespace Tessaline::Testing;

Q_DECLARE_METATYPE(Tessaline::SpeechModel::WeightPrecision)

class TransducerModelTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_folder;
    QString m_checkpoint;
    QJsonObject m_reference;
    QStringList m_cases;

    QString path(const QString &name) const { return m_folder.filePath(name); }
    QJsonObject reference(const QString &name) const
    {
        return m_reference.value(QLatin1String("cases")).toObject().value(name).toObject();
    }

    std::unique_ptr<TransducerModel> load(WeightPrecision precision, const QString &cacheFolder = {})
    {
        LoadOptions options;
        options.precision = precision;
        options.threads = 4;
        options.cacheFolder = cacheFolder;
        auto model = TransducerModel::load(m_checkpoint, options);
        if (!model)
            qWarning().noquote() << model.error().message;
        return model ? std::move(*model) : nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        // Real speech from flite's voices, at 16 kHz as the microphone's
        // audio reaches the recogniser.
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
            audio << voice + QLatin1Char('=') + wave;
            m_cases << voice;
        }
        const QString python = qEnvironmentVariable("TESSALINE_PYTHON3", QStringLiteral("/usr/bin/python3"));
        QStringList arguments{qEnvironmentVariable("TESSALINE_SOURCE_DIR") + QStringLiteral("/Tests/Support/SpeechModel/make_nemo.py"),
                              QStringLiteral("--out"), m_folder.path(), QStringLiteral("--shape"), QStringLiteral("tiny"),
                              QStringLiteral("--int8-reference")};
        for (const QString &item : audio)
            arguments << QStringLiteral("--audio") << item;
        QVERIFY(run(python, arguments));
        m_checkpoint = path(QStringLiteral("model.nemo"));
        QFile file(path(QStringLiteral("reference.json")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        m_reference = QJsonDocument::fromJson(file.readAll()).object();
        QVERIFY(!m_reference.isEmpty());
    }

    void featuresAreThePreprocessors()
    {
        auto model = load(WeightPrecision::f32);
        QVERIFY(model);
        for (const QString &name : m_cases) {
            const auto samples = readWave(path(name + QStringLiteral(".wav")));
            const auto expected = readFloats(path(name + QStringLiteral(".mel.f32")));
            const auto mel = model->features(samples);
            QCOMPARE(static_cast<qint64>(mel.size()), static_cast<qint64>(expected.size()));
            QCOMPARE(static_cast<qint64>(mel.size() / 128), reference(name).value(QLatin1String("melFrames")).toInteger());
            double worst = 0.0;
            for (std::size_t i = 0; i < mel.size(); ++i)
                worst = std::max(worst, std::abs(double(mel[i]) - double(expected[i])) / std::max(1.0, std::abs(double(expected[i]))));
            qInfo().noquote() << name << "features: worst difference" << worst;
            QVERIFY2(worst < 1e-4, qPrintable(QStringLiteral("%1: the features differ by %2").arg(name).arg(worst)));
        }
    }

    void encoderFollowsTheReference_data()
    {
        QTest::addColumn<WeightPrecision>("precision");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<double>("tolerance");
        QTest::newRow("f32") << WeightPrecision::f32 << QStringLiteral(".encoder.f32") << 1e-4;
        // 8-bit weights and activations against the weights' quantisation
        // alone: the activations' rounding is all that is left.
        QTest::newRow("int8") << WeightPrecision::int8 << QStringLiteral(".encoder-q8.f32") << 0.05;
    }

    void encoderFollowsTheReference()
    {
        QFETCH(WeightPrecision, precision);
        QFETCH(QString, suffix);
        QFETCH(double, tolerance);
        auto model = load(precision);
        QVERIFY(model);
        const std::int64_t d = model->description().encoder.dModel;
        for (const QString &name : m_cases) {
            const auto expected = readFloats(path(name + suffix));
            const auto encoded = model->encode(readFloats(path(name + QStringLiteral(".mel.f32"))));
            QCOMPARE(static_cast<qint64>(encoded.size() / static_cast<std::size_t>(d)),
                     reference(name).value(QLatin1String("encoderFrames")).toInteger());
            const double worst = worstRowError(encoded, expected, d);
            qInfo().noquote() << name << "encoder: worst frame" << worst << "over" << encoded.size() / static_cast<std::size_t>(d) << "frames";
            QVERIFY2(worst < tolerance, qPrintable(QStringLiteral("%1: a frame differs by %2").arg(name).arg(worst)));
        }
    }

    void speechDecodesToTheReferenceTokens()
    {
        auto model = load(WeightPrecision::f32);
        QVERIFY(model);
        for (const QString &name : m_cases) {
            const QJsonObject expected = reference(name);
            const auto result = model->transcribe(readWave(path(name + QStringLiteral(".wav"))));
            QJsonArray tokens, frames, durations;
            for (const auto &emission : result.emissions) {
                tokens.append(emission.token);
                frames.append(static_cast<qint64>(emission.frame));
                durations.append(emission.duration);
            }
            qInfo().noquote() << name << tokens.size() << "tokens:" << result.text;
            QVERIFY2(tokens.size() > 0, "the reference's speech emitted nothing");
            QCOMPARE(tokens, expected.value(QLatin1String("tokens")).toArray());
            QCOMPARE(frames, expected.value(QLatin1String("frames")).toArray());
            QCOMPARE(durations, expected.value(QLatin1String("durations")).toArray());
            QCOMPARE(result.text, expected.value(QLatin1String("text")).toString().trimmed());
        }
    }

    // The cache is made once, mapped by every later load, and made again
    // when the checkpoint changes or the cache is damaged.
    void theCacheIsMadeOnceAndRenewedWhenStale()
    {
        QTemporaryDir cacheFolder;
        const LoadOptions options{.precision = WeightPrecision::int8, .threads = 2, .cacheFolder = cacheFolder.path()};
        const QString cache = TransducerModel::cachePath(m_checkpoint, options);
        const auto samples = readWave(path(m_cases.first() + QStringLiteral(".wav")));
        QString first;
        {
            auto model = load(WeightPrecision::int8, cacheFolder.path());
            QVERIFY(model);
            first = model->transcribe(samples).text;
        }
        const QDateTime made = QFileInfo(cache).lastModified();
        QVERIFY(made.isValid());
        QTest::qWait(20);
        {
            auto model = load(WeightPrecision::int8, cacheFolder.path());
            QVERIFY(model);
            QCOMPARE(QFileInfo(cache).lastModified(), made);
            QCOMPARE(model->transcribe(samples).text, first);
        }
        // A damaged cache (cut short) is made again.
        QFile::resize(cache, QFileInfo(cache).size() / 2);
        {
            auto model = load(WeightPrecision::int8, cacheFolder.path());
            QVERIFY(model);
            QCOMPARE(model->transcribe(samples).text, first);
        }
        // A checkpoint replaced by another (a new time) makes it again.
        QFile checkpoint(m_checkpoint);
        QVERIFY(checkpoint.open(QIODevice::ReadWrite));
        QVERIFY(checkpoint.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60), QFileDevice::FileModificationTime));
        checkpoint.close();
        const QDateTime before = QFileInfo(cache).lastModified();
        {
            auto model = load(WeightPrecision::int8, cacheFolder.path());
            QVERIFY(model);
            QVERIFY(QFileInfo(cache).lastModified() != before);
        }
    }
};

QTEST_GUILESS_MAIN(TransducerModelTest)
#include "TransducerModelTest.moc"
