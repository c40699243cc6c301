// Real speech through both recognisers: flite says a phrase, the file
// microphone plays it through the real chunking at 48 kHz, and the
// streaming runtime (over a generated transducer checkpoint that says its own
// sentence and ends its utterance) and the desktop recogniser report partial
// texts, an end of utterance and the final text.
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
#include "Tessaline/Speech/TransducerStreamingRecognizer.h"
#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Core/PreferencesStore.h"

#include <QDir>
#include <QFile>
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

// The desktop recogniser's voices and whether it is limited to a grammar.
void voices()
{
    QTest::addColumn<QString>("voice");
    QTest::addColumn<bool>("withGrammar");
    QTest::newRow("slt, grammar") << "slt" << true;
    QTest::newRow("rms, grammar") << "rms" << true;
    QTest::newRow("slt, language model") << "slt" << false;
}

namespace {

// The store over the generated checkpoints, in a folder of the test's own.
struct TestModels
{
    QTemporaryDir folder;
    ManualClock clock;
    HttpSession http{clock};
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    std::unique_ptr<LocalSpeechModels> store;

    explicit TestModels(const QString &listenerCheckpoint = {})
    {
        LocalSpeechModels::Locations locations = LocalSpeechModels::defaultLocations();
        useTestRecognisers(locations,
                           qEnvironmentVariable("TESSALINE_SOURCE_DIR") + "/Resources/Assets/LocalSpeechModels.json",
                           folder.path(), listenerCheckpoint);
        locations.root = folder.filePath(QStringLiteral("LocalModels"));
        locations.temporary = folder.path();
        locations.hub = QUrl();
        store = std::make_unique<LocalSpeechModels>(http, defaults, locations,
                                                    [](const QString &) { return std::nullopt; });
    }
};

// What one streaming session reported while a spoken file played into it.
struct Heard
{
    std::shared_ptr<Reports> reports = std::make_shared<Reports>();
    // The 48 kHz samples appended when each end of utterance came.
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::size_t>> endsAt = std::make_shared<std::vector<std::size_t>>();
    std::optional<std::expected<QString, ParakeetError>> text;
};

// The streaming runtime over `store`, for English, once its warm-up is over.
std::unique_ptr<ParakeetRuntime> warmStreaming(LocalSpeechModels &store, TdtRuntime &accurate,
                                               ParakeetRuntime::Loader loader = ParakeetRuntime::transducerLoader())
{
    auto runtime = std::make_unique<ParakeetRuntime>(
        store, accurate, [] { return QLocale(QLocale::English, QLocale::UnitedStates); }, std::move(loader));
    QCoro::waitFor(runtime->warmUp());
    return runtime;
}

Heard listen(ParakeetRuntime &runtime, const QString &wav)
{
    Heard heard;
    auto frames = std::make_shared<std::atomic<std::size_t>>(0);
    const auto session = QCoro::waitFor(runtime.beginSessionIfReady(
        false, [reports = heard.reports](const QString &text) { reports->add(&Reports::partials, text); },
        [heard, frames](const QString &text) {
            heard.reports->add(&Reports::ends, text);
            const std::lock_guard guard(*heard.lock);
            heard.endsAt->push_back(frames->load());
        },
        [reports = heard.reports](const QString &) { reports->failed = true; }));
    if (!session)
        return heard;
    SpeechAudioCapture capture(std::make_shared<FileCaptureDriver>(wav, 1024));
    if (QCoro::waitFor(capture.start([session, frames](const SpeechAudioChunk &chunk) {
            *frames += chunk.samples.size();
            session->append(chunk);
        })) != SpeechCaptureResult::started())
        return heard;
    (void)QTest::qWaitFor([&] { return !heard.reports->read(&Reports::ends).isEmpty(); }, 30000);
    capture.stop();
    heard.text = QCoro::waitFor(session->finish());
    return heard;
}

} // namespace

class StreamingRecognitionTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The streaming runtime's session over the transducer: partial texts
    // while the phrase plays, the end of the utterance once the model has
    // said its end and then heard no word for the debounce, and the text.
    void streamingRuntime()
    {
        const QString wav = spokenFile(QStringLiteral("slt"));
        QVERIFY(!wav.isEmpty());
        TestModels models;
        TdtRuntime accurate(*models.store);
        const auto runtime = warmStreaming(*models.store, accurate);
        QVERIFY2(runtime->isLoaded(), qPrintable(runtime->loadFailure()));

        const Heard heard = listen(*runtime, wav);
        QVERIFY(heard.text);
        QVERIFY2(*heard.text, heard.text->has_value() ? "" : qPrintable(heard.text->error().message));
        QVERIFY(!heard.reports->failed);
        // The words grew towards the sentence; no end-of-utterance piece is
        // ever shown.
        const QStringList partials = heard.reports->read(&Reports::partials);
        QVERIFY2(partials.size() >= 2, qPrintable(partials.join(QLatin1Char('|'))));
        QVERIFY(partials.first().size() < partials.last().size());
        QVERIFY(listenerSentence().startsWith(partials.first()));
        for (const QString &partial : partials)
            QVERIFY2(!partial.contains(QLatin1Char('<')), qPrintable(partial));
        // One end per utterance, the first not before its debounce: the
        // model says its sentence and its end within the first 160 ms of a
        // stream, the utterance ends 750 ms of audio later, and the model
        // starts afresh on the next (where it says the same again).
        const QStringList ends = heard.reports->read(&Reports::ends);
        QStringList utterances;
        for (const QString &end : ends) {
            utterances << listenerSentence();
            QCOMPARE(end, utterances.join(QLatin1Char(' ')));
        }
        QVERIFY2(heard.endsAt->front() >= std::size_t(0.75 * 48000), qPrintable(QString::number(heard.endsAt->front())));
        QVERIFY2(heard.text->value().startsWith(listenerSentence()), qPrintable(heard.text->value()));
    }

    // A model that says its end in the middle of what it says and goes on
    // within the debounce: one end, of the whole text, after the second.
    void speechThatGoesOnDoesNotEndTheUtterance()
    {
        const QString wav = spokenFile(QStringLiteral("slt"));
        QVERIFY(!wav.isEmpty());
        QTemporaryDir generated;
        QProcess generator;
        generator.start(QStringLiteral("/usr/bin/python3"),
                        {qEnvironmentVariable("TESSALINE_SOURCE_DIR") + QStringLiteral("/Tests/Support/SpeechModel/make_nemo.py"),
                         QStringLiteral("--out"), generated.path(), QStringLiteral("--shape"), QStringLiteral("tiny"),
                         QStringLiteral("--streaming"), QStringLiteral("--say"),
                         QStringLiteral("what is the weather <EOU> like in paris")});
        QVERIFY(generator.waitForFinished(120000));
        QVERIFY2(generator.exitCode() == 0, generator.readAllStandardError().constData());
        TestModels models(generated.filePath(QStringLiteral("model.nemo")));
        TdtRuntime accurate(*models.store);
        const auto runtime = warmStreaming(*models.store, accurate);
        QVERIFY2(runtime->isLoaded(), qPrintable(runtime->loadFailure()));

        const Heard heard = listen(*runtime, wav);
        QVERIFY(heard.text && *heard.text);
        const QStringList ends = heard.reports->read(&Reports::ends);
        QVERIFY(!ends.isEmpty());
        QCOMPARE(ends.first(), QStringLiteral("what is the weather like in paris"));
        for (const QString &partial : heard.reports->read(&Reports::partials))
            QVERIFY2(!partial.contains(QLatin1Char('<')), qPrintable(partial));
    }

    // When a held end of utterance ends the utterance, in encoder frames.
    void debounce_data()
    {
        // "t3": the token at frame 3; "w9": a word at frame 9; "h13": 13
        // frames heard, with what that answers.
        QTest::addColumn<QString>("events");
        QTest::addColumn<QList<bool>>("ends");
        QTest::newRow("silence past the token") << "t3 h13 h14 h15" << QList<bool>{false, true, false};
        QTest::newRow("a word inside the debounce") << "t3 h8 w9 h20" << QList<bool>{false, false};
        QTest::newRow("a word in the token's frame, after it") << "t3 w3 h20" << QList<bool>{false};
        QTest::newRow("words before the token") << "w1 w2 t2 h13" << QList<bool>{true};
        QTest::newRow("a second token keeps the first") << "t3 t6 h14" << QList<bool>{true};
        QTest::newRow("no token") << "w1 h30" << QList<bool>{false};
    }
    void debounce()
    {
        QFETCH(QString, events);
        QFETCH(QList<bool>, ends);
        EndOfUtteranceDebounce debounce(10);
        QList<bool> answers;
        for (const QString &event : events.split(QLatin1Char(' '))) {
            const std::int64_t frame = event.mid(1).toLongLong();
            if (event.startsWith(QLatin1Char('t')))
                debounce.tokenAt(frame);
            else if (event.startsWith(QLatin1Char('w')))
                debounce.wordAt(frame);
            else
                answers << debounce.heard(frame);
        }
        QCOMPARE(answers, ends);
    }

    // The accurate pass and the streaming recogniser share nothing: while a
    // long recording is transcribed by the transducer, a dictation's
    // partial texts and its end come as they do alone.
    void partialsGoOnWhileTheAccuratePassRuns()
    {
        const QString wav = spokenFile(QStringLiteral("slt"));
        QVERIFY(!wav.isEmpty());
        TestModels models;
        SpeechModel::LoadOptions twoThreads;
        twoThreads.threads = 2;
        TdtRuntime accurate(*models.store, TdtRuntime::transducerLoader(twoThreads));
        QVERIFY(QCoro::waitFor(accurate.readyManager()));
        const auto runtime = warmStreaming(*models.store, accurate, ParakeetRuntime::transducerLoader(twoThreads));
        QVERIFY2(runtime->isLoaded(), qPrintable(runtime->loadFailure()));

        // Ten minutes of speech for the accurate pass, a while of work.
        const auto phraseSamples = readWav(wav);
        QVERIFY(phraseSamples);
        std::vector<float> recording;
        for (std::size_t i = 0; recording.size() < std::size_t(600 * 16000); ++i)
            for (std::size_t j = 0; j < phraseSamples->samples.size(); j += 3)
                recording.push_back(phraseSamples->samples[j]);
        TaskProbe pass(accurate.transcribe(std::move(recording)));

        const Heard heard = listen(*runtime, wav);
        QVERIFY(heard.text && *heard.text);
        QVERIFY(heard.reports->read(&Reports::partials).size() >= 2);
        QCOMPARE(heard.reports->read(&Reports::ends).first(), listenerSentence());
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
