// The recognisers over the installed en-us model, as the dictation and the
// listener load them: each role keeps its own copy of the model's files, and
// the streaming and the accurate recognisers decode spoken phrases on
// threads of their own at once as each does alone.
#include "SpeechFixtures.h"

#include "Platform/SpeechDecoder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

const QString packageFolder = QStringLiteral(TESSALINE_TEST_SPEECH_MODEL_FOLDER);

// A copy of the installed model's files under `into`, as the model store
// keeps one for each role.
bool copyModel(const QString &into)
{
    QDirIterator files(packageFolder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString source = files.next();
        const QString target = into + QLatin1Char('/') + QDir(packageFolder).relativeFilePath(source);
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(source, target))
            return false;
    }
    return true;
}

std::unique_ptr<Platform::SpeechDecoder> load(const QString &folder, Platform::SpeechDecoderConfiguration::Tuning tuning)
{
    auto decoder = Platform::SpeechDecoder::load(Platform::SpeechDecoderConfiguration::fromModelDirectory(folder, tuning));
    return decoder ? std::move(*decoder) : nullptr;
}

// The phrase fed as it would stream from a microphone, in 100 ms pieces.
QString streamed(Platform::SpeechDecoder &decoder, const std::vector<float> &samples)
{
    if (!decoder.startUtterance())
        return QStringLiteral("(did not start)");
    for (std::size_t at = 0; at < samples.size(); at += 1600) {
        const std::span<const float> piece(samples.data() + at, std::min<std::size_t>(1600, samples.size() - at));
        if (!decoder.continueUtterance(piece))
            return QStringLiteral("(did not continue)");
    }
    const auto text = decoder.endUtterance();
    return text ? *text : QStringLiteral("(did not end)");
}

QString transcribed(Platform::SpeechDecoder &decoder, const std::vector<float> &samples)
{
    const auto text = decoder.transcribe(samples);
    return text ? *text : QStringLiteral("(did not transcribe)");
}

} // namespace

class SpeechDecoderTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void recognisersOfTwoRolesDecodeAtOnce()
    {
        QTemporaryDir listener;
        QTemporaryDir dictation;
        QVERIFY(copyModel(listener.path()));
        QVERIFY(copyModel(dictation.path()));
        const auto first = speak(QStringLiteral("what is the weather like in paris tomorrow"), QStringLiteral("rms"),
                                 16000, 0.3, scratchFolder());
        const auto second = speak(QStringLiteral("remind me to call my sister about the birthday party on saturday"),
                                  QStringLiteral("slt"), 16000, 0.3, scratchFolder());
        QVERIFY(first && second);

        using Tuning = Platform::SpeechDecoderConfiguration::Tuning;
        // A recogniser adapts to the voice utterance by utterance, so each
        // round is compared with the same round of a fresh one decoding alone.
        constexpr int rounds = 3;
        const auto listen = [&](Platform::SpeechDecoder &decoder) {
            QStringList texts;
            for (int round = 0; round < rounds; ++round)
                texts << streamed(decoder, first->samples);
            return texts;
        };
        const auto dictate = [&](Platform::SpeechDecoder &decoder) {
            QStringList texts;
            for (int round = 0; round < rounds; ++round)
                texts << transcribed(decoder, second->samples);
            return texts;
        };
        QStringList streamedAlone;
        QStringList transcribedAlone;
        {
            auto streaming = load(listener.path(), Tuning::streaming);
            QVERIFY(streaming);
            streamedAlone = listen(*streaming);
        }
        {
            auto accurate = load(dictation.path(), Tuning::accurate);
            QVERIFY(accurate);
            transcribedAlone = dictate(*accurate);
        }
        // The language model's words come through the pronouncing dictionary
        // the recogniser reads.
        for (const QString &word : {QStringLiteral("weather"), QStringLiteral("paris"), QStringLiteral("tomorrow")})
            QVERIFY2(streamedAlone.first().split(QLatin1Char(' ')).contains(word), qPrintable(streamedAlone.first()));
        for (const QString &word : {QStringLiteral("remind"), QStringLiteral("sister"), QStringLiteral("birthday"),
                                    QStringLiteral("party"), QStringLiteral("saturday")})
            QVERIFY2(transcribedAlone.first().split(QLatin1Char(' ')).contains(word),
                     qPrintable(transcribedAlone.first()));

        // Both at once, each on a thread of its own, over the one model.
        auto streaming = load(listener.path(), Tuning::streaming);
        auto accurate = load(dictation.path(), Tuning::accurate);
        QVERIFY(streaming && accurate);
        QStringList streamedAtOnce;
        QStringList transcribedAtOnce;
        {
            std::jthread listening([&] { streamedAtOnce = listen(*streaming); });
            std::jthread dictating([&] { transcribedAtOnce = dictate(*accurate); });
        }
        QCOMPARE(streamedAtOnce, streamedAlone);
        QCOMPARE(transcribedAtOnce, transcribedAlone);

        // A recogniser loaded after the others have gone decodes as before.
        streaming.reset();
        accurate.reset();
        auto again = load(listener.path(), Tuning::accurate);
        QVERIFY(again);
        QCOMPARE(transcribed(*again, second->samples), transcribedAlone.first());
    }

    // What a recogniser reads besides its model's files is no file of the
    // temporary folder: a program killed, or gone with its display, leaves
    // nothing there.
    void aRecogniserKeepsNothingInTheTemporaryFolder()
    {
        QTemporaryDir model;
        QVERIFY(copyModel(model.path()));
        QTemporaryDir temporary;
        const QByteArray before = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temporary.path()));
        auto decoder = load(model.path(), Platform::SpeechDecoderConfiguration::Tuning::accurate);
        if (before.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", before);
        QVERIFY(decoder);
        QCOMPARE(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList());
    }

    void aModelThatCannotBeReadIsNoRecogniser()
    {
        QTemporaryDir folder;
        QVERIFY(copyModel(folder.path()));
        QFile language(folder.filePath(QStringLiteral("en-us.lm.bin")));
        QVERIFY(language.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(language.write("not a language model") > 0);
        language.close();
        const auto decoder = Platform::SpeechDecoder::load(Platform::SpeechDecoderConfiguration::fromModelDirectory(
            folder.path(), Platform::SpeechDecoderConfiguration::Tuning::streaming));
        QVERIFY(!decoder);
        QCOMPARE(decoder.error().message, Platform::SpeechDecoder::couldNotLoad);
    }
};

QTEST_GUILESS_MAIN(SpeechDecoderTest)
#include "SpeechDecoderTest.moc"
