// Real speech through both recognisers: flite says a phrase, the file
// microphone plays it through the real chunking at 48 kHz, and the
// streaming runtime (over the installed model) and the desktop recogniser
// report partial texts, an end of utterance and the final text.
#include "FileCaptureDriver.h"
#include "ManualClock.h"
#include "SpeechFixtures.h"
#include "TaskProbe.h"

#include "Platform/Linux/PocketSphinxSpeechRecognition.h"
#include "Tessaline/Speech/LocalSpeechModels.h"
#include "Tessaline/Speech/ParakeetRuntime.h"
#include "Tessaline/Speech/ParakeetSession.h"
#include "Tessaline/Speech/SpeechAudioCapture.h"
#include "Tessaline/Speech/TdtRuntime.h"
#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Core/PreferencesStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <mutex>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

const QString phrase = QStringLiteral("what is the weather like in paris tomorrow");
const QString grammar = QStringLiteral("#JSGF V1.0; grammar question; public <question> = what is the weather like in "
                                       "(paris | london | berlin) (today | tomorrow);");

// Texts reported from other threads.
struct Reports
{
    std::mutex lock;
    QStringList partials;
    QStringList ends;
    QStringList finals;
    std::atomic<bool> failed{false};

    void add(QStringList Reports::*list, const QString &text)
    {
        const std::lock_guard guard(lock);
        (this->*list) << text;
    }
    QStringList read(QStringList Reports::*list)
    {
        const std::lock_guard guard(lock);
        return this->*list;
    }
};

// The phrase as a 48 kHz WAV in the scratch folder, with 1.2 s of silence
// around it (more than the 750 ms the voice detector listens past a voice).
QString spokenFile(const QString &voice)
{
    const auto clip = speak(phrase, voice, 48000, 1.2, scratchFolder());
    if (!clip)
        return {};
    const QString path = scratchFolder() + QStringLiteral("/phrase-") + voice + QStringLiteral(".wav");
    return writeWav(path, *clip) ? path : QString();
}

void checkHeard(const QString &text, bool exact)
{
    if (exact) {
        QCOMPARE(text, phrase);
        return;
    }
    for (const QString &word : {QStringLiteral("weather"), QStringLiteral("paris")})
        QVERIFY2(text.split(QLatin1Char(' ')).contains(word), qPrintable(text));
}

} // namespace

// The voices and whether the recogniser is limited to a grammar.
void voices()
{
    QTest::addColumn<QString>("voice");
    QTest::addColumn<bool>("withGrammar");
    QTest::newRow("slt, grammar") << "slt" << true;
    QTest::newRow("rms, grammar") << "rms" << true;
    QTest::newRow("slt, language model") << "slt" << false;
}

class StreamingRecognitionTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The streaming runtime's session: partial texts while the phrase
    // plays, the end of the utterance after it, and the phrase as the text.
    void streamingRuntime_data() { voices(); }
    void streamingRuntime()
    {
        QFETCH(QString, voice);
        QFETCH(bool, withGrammar);
        const QString wav = spokenFile(voice);
        QVERIFY(!wav.isEmpty());

        QTemporaryDir folder;
        ManualClock clock;
        HttpSession http(clock);
        Preferences defaults(std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline"));
        LocalSpeechModels::Locations locations = LocalSpeechModels::defaultLocations();
        locations.manifest = qEnvironmentVariable("TESSALINE_SOURCE_DIR") + "/Resources/Assets/LocalSpeechModels.json";
        locations.root = folder.filePath(QStringLiteral("LocalModels"));
        locations.temporary = folder.path();
        locations.hub = QUrl();
        LocalSpeechModels models(http, defaults, locations, [](const QString &) { return std::nullopt; });
        TdtRuntime accurate(models);
        ParakeetRuntime runtime(models, accurate, [] { return QLocale(QLocale::English, QLocale::UnitedStates); },
                                ParakeetRuntime::endOfUtteranceLoader(withGrammar ? grammar : QString()));
        QCoro::waitFor(runtime.warmUp());
        QVERIFY2(runtime.isLoaded(), qPrintable(runtime.loadFailure()));

        auto reports = std::make_shared<Reports>();
        const auto session = QCoro::waitFor(runtime.beginSessionIfReady(
            false, [reports](const QString &text) { reports->add(&Reports::partials, text); },
            [reports](const QString &text) { reports->add(&Reports::ends, text); },
            [reports](const QString &) { reports->failed = true; }));
        QVERIFY(session);
        SpeechAudioCapture capture(std::make_shared<FileCaptureDriver>(wav, 1024));
        auto frames = std::make_shared<std::atomic<std::size_t>>(0);
        QCOMPARE(QCoro::waitFor(capture.start([session, frames](const SpeechAudioChunk &chunk) {
                     session->append(chunk);
                     *frames += chunk.samples.size();
                 })),
                 SpeechCaptureResult::started());
        QTRY_VERIFY_WITH_TIMEOUT(!reports->read(&Reports::ends).isEmpty(), 30000);
        capture.stop();
        const auto text = QCoro::waitFor(session->finish());
        QVERIFY2(text, text ? "" : qPrintable(text.error().message));
        QVERIFY(!reports->failed);

        // The partial texts grew towards the phrase.
        const QStringList partials = reports->read(&Reports::partials);
        QVERIFY2(partials.size() >= 2, qPrintable(partials.join(QLatin1Char('|'))));
        QVERIFY(partials.first().size() < partials.last().size());
        checkHeard(reports->read(&Reports::ends).first(), withGrammar);
        checkHeard(*text, withGrammar);
    }

    // The accurate pass and the streaming recogniser share nothing: while a
    // long recording is transcribed by the transducer, a dictation's
    // partial texts and its end come as they do alone.
    void partialsGoOnWhileTheAccuratePassRuns()
    {
        const QString wav = spokenFile(QStringLiteral("slt"));
        QVERIFY(!wav.isEmpty());
        QTemporaryDir folder;
        // A transducer checkpoint of the tests' shape, installed for the
        // accurate role from a package folder of the test's own.
        const QString package = folder.filePath(QStringLiteral("package"));
        QProcess generator;
        generator.start(QStringLiteral("/usr/bin/python3"),
                        {qEnvironmentVariable("TESSALINE_SOURCE_DIR") + QStringLiteral("/Tests/Support/SpeechModel/make_nemo.py"),
                         QStringLiteral("--out"), package, QStringLiteral("--shape"), QStringLiteral("tiny")});
        QVERIFY(generator.waitForFinished(120000));
        QVERIFY2(generator.exitCode() == 0, generator.readAllStandardError().constData());
        QFile checkpoint(QDir(package).filePath(QStringLiteral("model.nemo")));
        QVERIFY(checkpoint.open(QIODevice::ReadOnly));
        const QByteArray bytes = checkpoint.readAll();
        const QString speechPackage = LocalSpeechModels::defaultLocations().packageFolder(QStringLiteral("listener"));
        QFile application(qEnvironmentVariable("TESSALINE_SOURCE_DIR") + "/Resources/Assets/LocalSpeechModels.json");
        QVERIFY(application.open(QIODevice::ReadOnly));
        QJsonArray models;
        for (const QJsonValue model : QJsonDocument::fromJson(application.readAll()).array())
            if (model.toObject().value(QStringLiteral("role")).toString() == QLatin1String("listener"))
                models.append(model);
        models.append(QJsonObject{{"role", "dictation"},
                                  {"repository", "tessaline/test"},
                                  {"revision", "main"},
                                  {"files", QJsonArray{QJsonObject{
                                                {"path", "model.nemo"},
                                                {"remotePath", "model.nemo"},
                                                {"bytes", bytes.size()},
                                                {"sha256", QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())}}}}});
        QFile manifest(folder.filePath(QStringLiteral("manifest.json")));
        QVERIFY(manifest.open(QIODevice::WriteOnly));
        manifest.write(QJsonDocument(models).toJson());
        manifest.close();

        ManualClock clock;
        HttpSession http(clock);
        Preferences defaults(std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline"));
        LocalSpeechModels::Locations locations = LocalSpeechModels::defaultLocations();
        locations.manifest = manifest.fileName();
        locations.root = folder.filePath(QStringLiteral("LocalModels"));
        locations.temporary = folder.path();
        locations.hub = QUrl();
        locations.packageFolder = [package, speechPackage](const QString &role) {
            return role == QLatin1String("dictation") ? package : speechPackage;
        };
        LocalSpeechModels store(http, defaults, locations, [](const QString &) { return std::nullopt; });
        SpeechModel::LoadOptions twoThreads;
        twoThreads.threads = 2;
        TdtRuntime accurate(store, TdtRuntime::transducerLoader(twoThreads));
        QVERIFY(QCoro::waitFor(accurate.readyManager()));
        ParakeetRuntime runtime(store, accurate, [] { return QLocale(QLocale::English, QLocale::UnitedStates); },
                                ParakeetRuntime::endOfUtteranceLoader());
        QCoro::waitFor(runtime.warmUp());
        QVERIFY2(runtime.isLoaded(), qPrintable(runtime.loadFailure()));

        // Ten minutes of speech for the accurate pass, a while of work.
        const auto phraseSamples = readWav(wav);
        QVERIFY(phraseSamples);
        std::vector<float> recording;
        for (std::size_t i = 0; recording.size() < std::size_t(600 * 16000); ++i)
            for (std::size_t j = 0; j < phraseSamples->samples.size(); j += 3)
                recording.push_back(phraseSamples->samples[j]);
        TaskProbe pass(accurate.transcribe(std::move(recording)));

        auto reports = std::make_shared<Reports>();
        const auto session = QCoro::waitFor(runtime.beginSessionIfReady(
            false, [reports](const QString &text) { reports->add(&Reports::partials, text); },
            [reports](const QString &text) { reports->add(&Reports::ends, text); },
            [reports](const QString &) { reports->failed = true; }));
        QVERIFY(session);
        SpeechAudioCapture capture(std::make_shared<FileCaptureDriver>(wav, 1024));
        QCOMPARE(QCoro::waitFor(capture.start([session](const SpeechAudioChunk &chunk) { session->append(chunk); })),
                 SpeechCaptureResult::started());
        QTRY_VERIFY_WITH_TIMEOUT(!reports->read(&Reports::ends).isEmpty(), 30000);
        capture.stop();
        QVERIFY(QCoro::waitFor(session->finish()));
        QVERIFY(reports->read(&Reports::partials).size() >= 2);
        // All of that while the accurate pass was still at work.
        QVERIFY2(!pass.isDone(), "the accurate pass ended before the dictation: it was too short to tell");
        QTRY_VERIFY_WITH_TIMEOUT(pass.isDone(), 120000);
        QVERIFY(pass.value());
    }

    // The desktop recogniser's task: partial texts while the audio comes,
    // the final text once it has ended.
    void desktopRecognizer_data() { voices(); }
    void desktopRecognizer()
    {
        QFETCH(QString, voice);
        QFETCH(bool, withGrammar);
        const QString wav = spokenFile(voice);
        QVERIFY(!wav.isEmpty());

        Platform::PocketSphinxSpeechRecognition recognition(
            Platform::PocketSphinxSpeechRecognition::defaultModelDirectory(), withGrammar ? grammar : QString());
        QCOMPARE(recognition.supportedLocales(), QList<QLocale>{QLocale(QLocale::English, QLocale::UnitedStates)});
        QVERIFY(!recognition.recognizer(QLocale(QLocale::German, QLocale::Germany)));
        const auto recognizer = recognition.recognizer(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(recognizer && recognizer->isAvailable() && recognizer->supportsOnDeviceRecognition());

        auto request = std::make_shared<Platform::SpeechAudioBufferRequest>();
        request->contextualStrings = {QStringLiteral("Tessaline")};
        auto reports = std::make_shared<Reports>();
        const auto task = recognizer->recognitionTask(
            request, [reports](std::optional<Platform::SpeechRecognitionResult> result, bool hadError) {
                if (hadError)
                    reports->failed = true;
                if (result)
                    reports->add(result->isFinal ? &Reports::finals : &Reports::partials, result->formattedText);
            });
        SpeechAudioCapture capture(std::make_shared<FileCaptureDriver>(wav, 1024));
        auto frames = std::make_shared<std::atomic<std::size_t>>(0);
        QCOMPARE(QCoro::waitFor(capture.start([request, frames](const SpeechAudioChunk &chunk) {
                     request->append(chunk.samples, chunk.time.sampleRate);
                     *frames += chunk.samples.size();
                 })),
                 SpeechCaptureResult::started());
        const std::size_t expected = readWav(wav)->samples.size() / 4800 * 4800;
        QTRY_COMPARE_WITH_TIMEOUT(frames->load(), expected, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!reports->read(&Reports::partials).isEmpty(), 30000);
        QVERIFY(reports->read(&Reports::finals).isEmpty());
        request->endAudio();
        QTRY_VERIFY_WITH_TIMEOUT(!reports->read(&Reports::finals).isEmpty(), 30000);
        capture.stop();
        QVERIFY(!reports->failed);
        QCOMPARE(reports->read(&Reports::finals).size(), 1);
        checkHeard(reports->read(&Reports::finals).first(), withGrammar);

        // A cancelled task ends with an error and no final text.
        auto cancelledRequest = std::make_shared<Platform::SpeechAudioBufferRequest>();
        auto cancelled = std::make_shared<Reports>();
        const auto second = recognizer->recognitionTask(
            cancelledRequest, [cancelled](std::optional<Platform::SpeechRecognitionResult> result, bool hadError) {
                if (hadError)
                    cancelled->failed = true;
                if (result && result->isFinal)
                    cancelled->add(&Reports::finals, result->formattedText);
            });
        cancelledRequest->append(readWav(wav)->samples, 48000);
        second->cancel();
        QTRY_VERIFY(cancelled->failed);
        QVERIFY(cancelled->read(&Reports::finals).isEmpty());
    }
};

QTEST_GUILESS_MAIN(StreamingRecognitionTest)
#include "StreamingRecognitionTest.moc"
