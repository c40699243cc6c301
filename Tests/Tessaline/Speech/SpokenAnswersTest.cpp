// Spoken answers and voice previews against the loopback backend, signed in
// with a real account store, playing on an output whose time the test moves
// (all on a manual clock): never more than two phrases asked for at a time
// and their audio consumed in phrase order, blocks of any size, a failing
// phrase, the failures that end an answer, the phases and product events of
// the typical answers, and the streamed previews.
#include "FakeBackend.h"
#include "FakeKeychain.h"
#include "ManualClock.h"
#include "RecordingAnalyticsSink.h"
#include "SeededSession.h"
#include "SpeechRig.h"
#include "TaskProbe.h"

#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Features/Integrations/KeychainStore.h"
#include "Tessaline/Settings/SettingsStore.h"
#include "Tessaline/Speech/SpeechPCMDownload.h"
#include "Tessaline/Speech/SpeechService.h"
#include "Tessaline/Speech/StreamingPCMPlayer.h"

#include <QCoreApplication>
#include <QTest>
#include <QtEndian>

using namespace Tessaline;
using namespace Tessaline::Testing;
using Log = RecordingAnalyticsSink::Log;

Q_DECLARE_METATYPE(Tessaline::Testing::FakeResponse)

namespace {

const QString streamPath = QStringLiteral("/v1/tts/stream");
const QString samplePath = QStringLiteral("/v1/tts");

std::unique_ptr<AnalyticsSink> recording(std::shared_ptr<Log> &log)
{
    auto sink = std::make_unique<RecordingAnalyticsSink>();
    log = sink->log;
    return sink;
}

// `frames` samples of one value (16-bit little-endian).
QByteArray constant(qint16 value, int frames)
{
    QByteArray bytes(frames * 2, Qt::Uninitialized);
    for (int i = 0; i < frames; ++i)
        qToLittleEndian(value, bytes.data() + 2 * i);
    return bytes;
}

// A signed-in user whose answers a speech service speaks, over the
// loopback backend.
struct Answers
{
    ManualClock clock;
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    std::shared_ptr<Log> log;
    std::unique_ptr<ProductAnalytics> analytics;
    FakeBackend backend{clock};
    HttpSession http{clock};
    FakeKeychain keychain;
    KeychainStore keychainStore{keychain};
    std::unique_ptr<AuthStore> auth;
    SpeechRig rig{clock};
    std::unique_ptr<SpeechService> service;
    QList<SpeechOutputPhase> phases;

    explicit Answers(bool signedIn = true)
    {
        DefaultsKey::registerDefaults(defaults);
        analytics = std::make_unique<ProductAnalytics>(defaults, clock, ProductAnalytics::Services{}, recording(log));
        QVERIFY(backend.listen());
        backend.serveStandardAccount({});
        defaults.setString(AppConfig::backendBaseURLKey, backend.baseURL().toString());
        if (signedIn)
            seedSession(keychain, backend, QStringLiteral("dev@example.com"), clock.wallNow().addSecs(3600));
        auth = std::make_unique<AuthStore>(keychainStore, http, AppConfig(defaults), defaults, *analytics);
        TaskProbe restored(auth->restore());
        QTRY_VERIFY(restored.isDone());
        rig.defaults = &defaults;
        rig.analytics = analytics.get();
        service = std::make_unique<SpeechService>(rig.engines());
        QObject::connect(service.get(), &SpeechService::outputPhaseChanged, service.get(),
                         [this] { phases << service->outputPhase(); });
    }

    VirtualAudioOutput &output() { return *rig.output; }

    // The texts of the phrases asked for, in order.
    [[nodiscard]] QStringList requested() const
    {
        QStringList texts;
        for (const RecordedRequest &request : backend.requests("POST", streamPath))
            texts << request.json().value(QStringLiteral("text")).toString();
        return texts;
    }

    // The outcomes of "Speech Playback Result", in order.
    [[nodiscard]] QStringList outcomes() const
    {
        QStringList list;
        for (const RecordingAnalyticsSink::Call &call : log->tracked())
            if (call.text == QLatin1String("Speech Playback Result"))
                list << call.properties.value(QStringLiteral("outcome")).toString();
        return list;
    }
    [[nodiscard]] QList<QJsonObject> playbackEvents() const
    {
        QList<QJsonObject> list;
        for (const RecordingAnalyticsSink::Call &call : log->tracked())
            if (call.text == QLatin1String("Speech Playback Result"))
                list << call.properties;
        return list;
    }

    // Lets the network and the posted completions run.
    static void settle(int milliseconds = 50) { QTest::qWait(milliseconds); }

    // Plays until everything handed to the output has been heard.
    void playOut()
    {
        output().drain();
        settle(20);
    }
};

// Each phrase's audio: one value per phrase, so that the order in which it
// is heard shows.
FakeBackend::SpeechAudio numberedPhrases(const QStringList &phrases, int frames)
{
    return FakeBackend::SpeechAudio{
        .pcm = [phrases, frames](const QString &text, const QString &) {
            return constant(qint16(1000 * (phrases.indexOf(text) + 1)), frames);
        },
        .blockBytes = 4800,
        .blockGap = Duration::zero(),
    };
}

// The phrase numbers heard, one for each run of equal samples.
QList<int> heardPhrases(const std::vector<float> &samples)
{
    QList<int> order;
    for (const float sample : samples) {
        const int phrase = int(std::lround(sample * 32768.0f / 1000.0f));
        if (order.isEmpty() || order.last() != phrase)
            order << phrase;
    }
    return order;
}

} // namespace

class SpokenAnswersTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void asksForTwoPhrasesAtATimeAndPlaysThemInOrder()
    {
        Answers a;
        const QStringList phrases{"One one one.", "Two two two.", "Three three three.", "Four four four."};
        a.backend.serveSpeech(numberedPhrases(phrases, 12000));
        // The second phrase answers first, the first last of the two.
        a.backend.route("POST", streamPath, [&phrases](const RecordedRequest &request) {
            const QString text = request.json().value(QStringLiteral("text")).toString();
            const int index = int(phrases.indexOf(text));
            const Duration delay = index == 0 ? std::chrono::seconds(2) : std::chrono::milliseconds(100);
            return FakeResponse::inBlocks(FakeBackend::blocks(constant(qint16(1000 * (index + 1)), 12000), 4800),
                                          Duration::zero(), 200, "audio/l16")
                .withHeader("X-Audio-Sample-Rate", "24000")
                .after(delay);
        });
        a.service->beginStreamingResponse(*a.auth);
        QCOMPARE(a.service->outputPhase(), SpeechOutputPhase::pending);
        a.service->appendStreamingResponse(phrases.join(QLatin1Char(' ')) + QLatin1Char(' '));
        a.service->finishStreamingResponse();
        QTRY_COMPARE(a.requested().size(), 2);
        QCOMPARE(a.requested(), phrases.first(2));

        // The second phrase's audio arrives and waits for the first.
        a.clock.advance(std::chrono::milliseconds(100));
        a.settle(200);
        QCOMPARE(a.requested().size(), 2);
        QCOMPARE(a.output().opens(), 0);
        QCOMPARE(a.service->outputPhase(), SpeechOutputPhase::pending);

        // The first one's audio comes: both are consumed, and the next two
        // phrases are asked for as each one is done.
        a.clock.advance(std::chrono::seconds(2));
        QTRY_COMPARE(a.requested().size(), 4);
        QCOMPARE(a.requested(), phrases);
        QCOMPARE(a.service->outputPhase(), SpeechOutputPhase::speaking);
        a.clock.advance(std::chrono::milliseconds(100));
        QTRY_COMPARE(a.output().last().written.size(), std::size_t(4 * 12000));
        QCOMPARE(heardPhrases(a.output().last().written), (QList<int>{1, 2, 3, 4}));

        // The answer ends once its audio has been heard.
        QCOMPARE(a.service->outputPhase(), SpeechOutputPhase::speaking);
        a.output().advance(std::chrono::milliseconds(1900));
        a.settle(20);
        QCOMPARE(a.service->outputPhase(), SpeechOutputPhase::speaking);
        a.playOut();
        QCOMPARE(a.service->outputPhase(), SpeechOutputPhase::idle);
        QCOMPARE(a.phases, (QList<SpeechOutputPhase>{SpeechOutputPhase::pending, SpeechOutputPhase::speaking,
                                                     SpeechOutputPhase::idle}));
        QCOMPARE(a.outcomes(), (QStringList{"started", "complete"}));
        const QList<QJsonObject> events = a.playbackEvents();
        QCOMPARE(events.first().value("provider").toString(), QStringLiteral("gemini_tts"));
        QCOMPARE(events.first().value("operation_id"), events.last().value("operation_id"));
        QVERIFY(events.first().contains("latency_ms"));
        QVERIFY(!events.last().contains("latency_ms"));
        // Every request as the endpoint wants it.
        const RecordedRequest request = a.backend.requests("POST", streamPath).first();
        QCOMPARE(request.header("Accept"), QByteArray("audio/l16"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QVERIFY(a.backend.acceptsAccessToken(request.bearerToken()));
        QCOMPARE(request.json().value("voice").toString(), QStringLiteral("Sulafat"));
    }

    void blocksOfAnySizeArriveWhole_data()
    {
        QTest::addColumn<qsizetype>("blockBytes");
        QTest::newRow("one byte") << qsizetype(1);
        QTest::newRow("seven bytes") << qsizetype(7);
        QTest::newRow("4801 bytes") << qsizetype(4801);
        QTest::newRow("the whole phrase") << qsizetype(100000);
    }
    void blocksOfAnySizeArriveWhole()
    {
        QFETCH(qsizetype, blockBytes);
        Answers a;
        const QByteArray first = FakeBackend::sine(440, 0.3);
        const QByteArray second = FakeBackend::sine(660, 0.2);
        a.backend.serveSpeech({.pcm = [&](const QString &text, const QString &) {
                                   return text.startsWith(QLatin1String("First")) ? first : second;
                               },
                               .blockBytes = blockBytes,
                               .blockGap = Duration::zero()});
        a.service->beginStreamingResponse(*a.auth);
        a.service->appendStreamingResponse(QStringLiteral("First phrase. Second phrase."));
        a.service->finishStreamingResponse();
        const std::vector<float> expected = StreamingPCMPlayer::floatSamples(first + second);
        QTRY_COMPARE_WITH_TIMEOUT(a.output().last().written.size(), expected.size(), 20000);
        QVERIFY(a.output().last().written == expected);
        a.playOut();
        QCOMPARE(a.outcomes(), (QStringList{"started", "complete"}));
    }

    void aFailingPhrasePlaysWhatCameAndAsksForNothingAfterIt()
    {
        Answers a;
        const QStringList phrases{"One.", "Two.", "Three.", "Four.", "Five."};
        a.backend.serveSpeech(numberedPhrases(phrases, 6000));
        // The third phrase answers late and breaks off after half its audio;
        // the fourth is slower still.
        a.backend.route("POST", streamPath, [&phrases](const RecordedRequest &request) {
            const int index = int(phrases.indexOf(request.json().value(QStringLiteral("text")).toString()));
            const QByteArray audio = constant(qint16(1000 * (index + 1)), 6000);
            FakeResponse response =
                FakeResponse::inBlocks(FakeBackend::blocks(index == 2 ? audio.first(6000) : audio, 4800),
                                       Duration::zero(), 200, "audio/l16")
                    .withHeader("X-Audio-Sample-Rate", "24000");
            if (index == 2)
                response = response.endingWith(FakeResponse::Ending::closed, 12000).after(std::chrono::milliseconds(500));
            if (index == 3)
                response = response.after(std::chrono::seconds(10));
            return response;
        });
        a.service->beginStreamingResponse(*a.auth);
        a.service->appendStreamingResponse(phrases.join(QLatin1Char(' ')));
        a.service->finishStreamingResponse();
        QTRY_COMPARE(a.requested().size(), 4);
        a.clock.advance(std::chrono::milliseconds(500));
        QTRY_COMPARE(a.output().last().written.size(), std::size_t(6000 + 6000 + 3000));
        a.settle(200);
        QCOMPARE(a.requested(), phrases.first(4));
        QCOMPARE(heardPhrases(a.output().last().written), (QList<int>{1, 2, 3}));
        // What came plays to its end, then the answer ends as failed.
        QCOMPARE(a.service->outputPhase(), SpeechOutputPhase::speaking);
        a.playOut();
        QCOMPARE(a.service->outputPhase(), SpeechOutputPhase::idle);
        QCOMPARE(a.outcomes(), (QStringList{"started", "failed"}));
        QCOMPARE(a.output().last().played.size(), std::size_t(15000));
        // The fourth phrase's request was abandoned: its late answer changes nothing.
        a.clock.advance(std::chrono::seconds(10));
        a.settle(200);
        QCOMPARE(a.requested().size(), 4);
        QCOMPARE(a.output().opens(), 1);
        QCOMPARE(a.outcomes().size(), 2);
    }

    void aFailedPhraseFailsTheAnswerOnce_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<FakeResponse>("response");

        const QByteArray audio = FakeBackend::sine(440, 0.5);
        QTest::newRow("signed out") << false << FakeResponse();
        QTest::newRow("401") << true
                             << FakeResponse::json(QJsonObject{{QStringLiteral("detail"), QStringLiteral("No.")}}, 401);
        QTest::newRow("404") << true << FakeResponse::json(QJsonObject{}, 404);
        QTest::newRow("another sample rate")
            << true
            << FakeResponse::inBlocks({audio}, Duration::zero(), 200, "audio/l16").withHeader("X-Audio-Sample-Rate", "22050");
        QTest::newRow("no sample rate") << true << FakeResponse::inBlocks({audio}, Duration::zero(), 200, "audio/l16");
        QTest::newRow("an empty body") << true
                                       << FakeResponse::text({}, 200, "audio/l16").withHeader("X-Audio-Sample-Rate", "24000");
        QTest::newRow("a reset after the head")
            << true
            << FakeResponse::inBlocks({}, Duration::zero(), 200, "audio/l16")
                   .withHeader("X-Audio-Sample-Rate", "24000")
                   .endingWith(FakeResponse::Ending::reset, 48000);
    }
    void aFailedPhraseFailsTheAnswerOnce()
    {
        QFETCH(bool, signedIn);
        QFETCH(FakeResponse, response);
        Answers a(signedIn);
        if (signedIn)
            a.backend.enqueue("POST", streamPath, response);
        a.service->speak(QStringLiteral("Hello there. How are you?"), a.auth.get());
        QTRY_COMPARE(a.service->outputPhase(), SpeechOutputPhase::idle);
        a.settle(200);
        QCOMPARE(a.phases, (QList<SpeechOutputPhase>{SpeechOutputPhase::pending, SpeechOutputPhase::idle}));
        QCOMPARE(a.outcomes(), QStringList{"failed"});
        QCOMPARE(a.output().opens(), 0);
        QCOMPARE(a.requested().size(), signedIn ? 1 : 0);
    }

    void aStopEndsTheAnswerAsCancelled_data()
    {
        QTest::addColumn<bool>("audioStarted");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("stopped while pending") << false << false;
        QTest::newRow("stopped while speaking") << true << false;
        QTest::newRow("replaced by a new answer while speaking") << true << true;
    }
    void aStopEndsTheAnswerAsCancelled()
    {
        QFETCH(bool, audioStarted);
        QFETCH(bool, replaced);
        Answers a;
        a.backend.serveSpeech({.pcm = [](const QString &, const QString &) { return FakeBackend::sine(440, 2.0); },
                               .blockBytes = 24000,
                               .blockGap = std::chrono::milliseconds(200)});
        a.service->beginStreamingResponse(*a.auth);
        a.service->appendStreamingResponse(QStringLiteral("A long answer. "));
        if (audioStarted) {
            QTRY_COMPARE(a.requested().size(), 1);
            QTRY_COMPARE(a.service->outputPhase(), SpeechOutputPhase::speaking);
        }
        if (replaced)
            a.service->beginStreamingResponse(*a.auth);
        else
            a.service->stopSpeaking();
        const QStringList expected = audioStarted ? QStringList{"started", "cancelled"} : QStringList{"cancelled"};
        QCOMPARE(a.outcomes(), expected);
        QCOMPARE(a.service->outputPhase(), replaced ? SpeechOutputPhase::pending : SpeechOutputPhase::idle);
        QCOMPARE(a.output().openStreams(), 0);
        // The old answer's late audio and its opening timer do nothing.
        const std::size_t written = a.output().opens() ? a.output().last().written.size() : 0;
        a.clock.advance(std::chrono::seconds(3));
        a.settle(300);
        QCOMPARE(a.output().opens() ? a.output().last().written.size() : 0, written);
        QCOMPARE(a.outcomes(), expected);
        QVERIFY(a.requested().size() <= 1);
        QCOMPARE(a.phases.contains(SpeechOutputPhase::speaking), audioStarted);
        // Text after the stop is ignored.
        if (!replaced) {
            const qsizetype asked = a.requested().size();
            a.service->appendStreamingResponse(QStringLiteral("More. "));
            a.settle(100);
            QCOMPARE(a.requested().size(), asked);
        }
    }

    void anAnswerWithoutWordsCompletesAtOnce()
    {
        Answers a;
        a.service->beginStreamingResponse(*a.auth);
        a.service->appendStreamingResponse(QStringLiteral("  \n "));
        a.service->finishStreamingResponse();
        QCOMPARE(a.service->outputPhase(), SpeechOutputPhase::idle);
        QCOMPARE(a.outcomes(), QStringList{"complete"});
        // Text after the finish is ignored.
        a.service->appendStreamingResponse(QStringLiteral("Late words. "));
        a.settle(100);
        QVERIFY(a.requested().isEmpty());
    }

    void aShortAnswerPlaysWhenItsPhraseEnds()
    {
        Answers a;
        // 0.1 s: less than the 0.35 s that start playback otherwise.
        a.backend.serveSpeech({.pcm = [](const QString &, const QString &) { return FakeBackend::sine(440, 0.1); },
                               .blockBytes = 1200,
                               .blockGap = std::chrono::milliseconds(10)});
        a.service->speak(QStringLiteral("Yes."), a.auth.get());
        QTRY_COMPARE(a.requested(), QStringList{"Yes."});
        a.settle(100);
        QCOMPARE(a.output().opens(), 0);
        a.clock.advance(std::chrono::milliseconds(50));
        QTRY_COMPARE(a.service->outputPhase(), SpeechOutputPhase::speaking);
        QCOMPARE(a.output().last().written.size(), std::size_t(2400));
        a.playOut();
        QCOMPARE(a.outcomes(), (QStringList{"started", "complete"}));
    }

    void speaksAWholeTextAsOnePhraseUpToItsLimit_data()
    {
        QTest::addColumn<int>("characters");
        QTest::addColumn<int>("requests");
        QTest::newRow("5,000 characters") << 5000 << 1;
        QTest::newRow("5,001 characters") << 5001 << 2;
    }
    void speaksAWholeTextAsOnePhraseUpToItsLimit()
    {
        QFETCH(int, characters);
        QFETCH(int, requests);
        Answers a;
        // No phrase is answered: only the requests that start count.
        a.backend.route("POST", streamPath, [](const RecordedRequest &) {
            return FakeResponse::inBlocks({FakeBackend::sine(440, 1.0)}, Duration::zero(), 200, "audio/l16")
                .withHeader("X-Audio-Sample-Rate", "24000")
                .after(std::chrono::hours(1));
        });
        // Words of nine letters and a space; a cut text's first phrase ends
        // after six words, and the second request starts beside it.
        const QString text =
            QString(QStringLiteral("abcdefghi ")).repeated(characters / 10 + 1).left(characters - 1) + QLatin1Char('x');
        QCOMPARE(text.size(), characters);
        a.service->speak(text, a.auth.get());
        QTRY_COMPARE(a.requested().size(), requests);
        a.settle(200);
        QCOMPARE(a.requested().size(), requests);
        if (requests == 1)
            QCOMPARE(a.requested().first(), text);
        else
            QCOMPARE(a.requested().first(), QString(QStringLiteral("abcdefghi ")).repeated(6).trimmed());
    }

    void speakingOnlyWhiteSpaceDoesNothing()
    {
        Answers a;
        a.backend.serveSpeech({.pcm = [](const QString &, const QString &) { return FakeBackend::sine(440, 1.0); },
                               .blockBytes = 4800,
                               .blockGap = Duration::zero()});
        a.service->speak(QStringLiteral("Still talking."), a.auth.get());
        QTRY_COMPARE(a.service->outputPhase(), SpeechOutputPhase::speaking);
        a.service->speak(QStringLiteral(" \n\t "), a.auth.get());
        QCOMPARE(a.service->outputPhase(), SpeechOutputPhase::speaking);
        QCOMPARE(a.outcomes(), QStringList{"started"});
        // Without an account store it only stops speech.
        a.service->speak(QStringLiteral("Hello."), nullptr);
        QCOMPARE(a.service->outputPhase(), SpeechOutputPhase::idle);
        QCOMPARE(a.outcomes(), (QStringList{"started", "cancelled"}));
        QCOMPARE(a.requested().size(), 1);
    }

    void asksInTheChosenVoice_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("voice");
        QTest::newRow("Erinome") << "Erinome" << "Erinome";
        QTest::newRow("Algenib") << "Algenib" << "Algenib";
        QTest::newRow("none of the three") << "Puck" << "Sulafat";
        QTest::newRow("a case name") << "azure" << "Sulafat";
    }
    void asksInTheChosenVoice()
    {
        QFETCH(QString, stored);
        QFETCH(QString, voice);
        Answers a;
        a.defaults.setString(DefaultsKey::ttsVoice, stored);
        a.service->speak(QStringLiteral("Hi."), a.auth.get());
        QTRY_COMPARE(a.requested().size(), 1);
        QCOMPARE(a.backend.requests("POST", streamPath).first().json().value("voice").toString(), voice);
    }

    void releasesTheOpeningPhraseAfterAQuarterSecond()
    {
        Answers a;
        a.service->beginStreamingResponse(*a.auth);
        a.service->appendStreamingResponse(QStringLiteral("Sure, I can help you"));
        a.clock.advance(std::chrono::milliseconds(249));
        a.settle(100);
        QVERIFY(a.requested().isEmpty());
        a.clock.advance(std::chrono::milliseconds(1));
        QTRY_COMPARE(a.requested(), QStringList{"Sure, I can help"});
        // The rest follows with the next cut or the end.
        a.service->appendStreamingResponse(QStringLiteral(" with that."));
        a.service->finishStreamingResponse();
        QTRY_COMPARE(a.requested(), (QStringList{"Sure, I can help", "you with that."}));
    }

    void levelsFollowThePlayHeadWhileSpeaking()
    {
        Answers a;
        a.backend.serveSpeech({.pcm = [](const QString &, const QString &) { return FakeBackend::sine(440, 1.0, 0.9); },
                               .blockBytes = 48000,
                               .blockGap = Duration::zero()});
        a.service->speak(QStringLiteral("Loud."), a.auth.get());
        QTRY_COMPARE(a.service->outputPhase(), SpeechOutputPhase::speaking);
        QTRY_COMPARE(a.output().last().written.size(), std::size_t(24000));
        a.output().advance(std::chrono::milliseconds(200));
        a.settle(20);
        a.clock.advance(std::chrono::milliseconds(99));
        // A sine at 0.9 is -3.9 dBFS, the meter's top, which the smoothed
        // history approaches.
        QVERIFY(a.service->outputLevels()->history().last() > 0.9);
        a.playOut();
        QCOMPARE(a.service->outputPhase(), SpeechOutputPhase::idle);
        QCOMPARE(a.service->outputLevels()->history(), QList<double>(10, 0.0));
    }

    void anAnswerWhosePlayerCannotStartFails()
    {
        Answers a;
        a.output().failOpens({Platform::AudioOutputError{Platform::AudioOutputError::Kind::noServer, 6}});
        a.backend.serveSpeech({.pcm = [](const QString &, const QString &) { return FakeBackend::sine(440, 1.0); },
                               .blockBytes = 4800,
                               .blockGap = std::chrono::milliseconds(100)});
        a.service->beginStreamingResponse(*a.auth);
        a.service->appendStreamingResponse(QStringLiteral("One. Two. Three. "));
        QTRY_COMPARE(a.requested().size(), 2);
        a.clock.advance(std::chrono::milliseconds(400));
        QTRY_COMPARE(a.service->outputPhase(), SpeechOutputPhase::idle);
        QCOMPARE(a.phases, (QList<SpeechOutputPhase>{SpeechOutputPhase::pending, SpeechOutputPhase::idle}));
        QCOMPARE(a.outcomes(), QStringList{"failed"});
        // The queue is cancelled: nothing more is asked for.
        a.service->finishStreamingResponse();
        a.clock.advance(std::chrono::seconds(2));
        a.settle(200);
        QCOMPARE(a.requested().size(), 2);
    }

    // Voice previews.

    void previewsAtTheAnnouncedRate()
    {
        Answers a;
        // One second at 22,050 Hz in blocks of 5,000 bytes, 100 ms apart.
        const QByteArray audio = FakeBackend::sine(440, 1.0, 0.5, 22050);
        a.backend.route("POST", streamPath, [&audio](const RecordedRequest &) {
            return FakeResponse::inBlocks(FakeBackend::blocks(audio, 5000), std::chrono::milliseconds(100), 200,
                                          "audio/l16")
                .withHeader("X-Audio-Sample-Rate", "22050");
        });
        TaskProbe preview(a.service->previewVoice(TTSVoice::onyx, *a.auth));
        QTRY_COMPARE(a.requested(), QStringList{SpeechService::previewSentence});
        QCOMPARE(a.backend.requests("POST", streamPath).first().json().value("voice").toString(),
                 QStringLiteral("Algenib"));
        // 15,000 bytes: not yet the 15,434 that start playback.
        a.clock.advance(std::chrono::milliseconds(200));
        a.settle(200);
        QCOMPARE(a.output().opens(), 0);
        a.clock.advance(std::chrono::milliseconds(100));
        QTRY_COMPARE(a.output().opens(), 1);
        QCOMPARE(a.output().last().format.sampleRate, 22050);
        // Fed in 0.1 s chunks: four of 4,410 bytes out of 20,000.
        QTRY_COMPARE(a.output().last().writes, 4);
        QCOMPARE(a.output().last().written.size(), std::size_t(4 * 2205));
        for (int i = 0; i < 6; ++i)
            a.clock.advance(std::chrono::milliseconds(100));
        QTRY_VERIFY(preview.isDone());
        QVERIFY(preview.value());
        QCOMPARE(a.output().last().written.size(), std::size_t(22050));
        a.playOut();
        QVERIFY(!a.output().last().open);
        // A preview is no answer: no phase, no product event.
        QVERIFY(a.phases.isEmpty());
        QVERIFY(a.outcomes().isEmpty());
        QCOMPARE(a.backend.count("POST", samplePath), 0);
    }

    void previewsAt24000WithoutTheHeader()
    {
        Answers a;
        a.backend.route("POST", streamPath, [](const RecordedRequest &) {
            return FakeResponse::inBlocks({FakeBackend::sine(440, 0.5)}, Duration::zero(), 200, "audio/l16");
        });
        TaskProbe preview(a.service->previewVoice(TTSVoice::coral, *a.auth));
        QTRY_VERIFY(preview.isDone());
        QVERIFY(preview.value());
        QCOMPARE(a.output().last().format.sampleRate, 24000);
        QCOMPARE(a.output().last().written.size(), std::size_t(12000));
    }

    void aShortPreviewPlaysWhenItsRequestEnds_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("frames");
        QTest::newRow("10,000 bytes") << 10000 << 5000;
        QTest::newRow("16,801 bytes") << 16801 << 8400;
    }
    void aShortPreviewPlaysWhenItsRequestEnds()
    {
        QFETCH(int, bytes);
        QFETCH(int, frames);
        Answers a;
        const QByteArray audio = QByteArray(bytes, '\x10');
        a.backend.route("POST", streamPath, [&audio](const RecordedRequest &) {
            return FakeResponse::inBlocks({audio}, Duration::zero(), 200, "audio/l16")
                .withHeader("X-Audio-Sample-Rate", "24000");
        });
        TaskProbe preview(a.service->previewVoice(TTSVoice::coral, *a.auth));
        QTRY_VERIFY(preview.isDone());
        QVERIFY(preview.value());
        QCOMPARE(a.output().last().written.size(), std::size_t(frames));
    }

    void aPreviewAtAnUnplayableRateFallsBack_data()
    {
        QTest::addColumn<QByteArray>("rate");
        QTest::newRow("zero") << QByteArray("0");
        QTest::newRow("negative") << QByteArray("-24000");
        QTest::newRow("a fraction") << QByteArray("22050.5");
        QTest::newRow("too low") << QByteArray("100");
        QTest::newRow("too high") << QByteArray("1e9");
        QTest::newRow("not a number") << QByteArray("nan");
    }
    void aPreviewAtAnUnplayableRateFallsBack()
    {
        QFETCH(QByteArray, rate);
        Answers a;
        a.backend.route("POST", streamPath, [&rate](const RecordedRequest &) {
            return FakeResponse::inBlocks({FakeBackend::sine(440, 1.0)}, Duration::zero(), 200, "audio/l16")
                .withHeader("X-Audio-Sample-Rate", rate);
        });
        a.backend.enqueue("POST", samplePath, FakeResponse::json(QJsonObject{}, 500));
        TaskProbe preview(a.service->previewVoice(TTSVoice::coral, *a.auth));
        QTRY_VERIFY(preview.isDone());
        QVERIFY(!preview.value());
        QCOMPARE(a.output().opens(), 0);
        QCOMPARE(a.backend.count("POST", samplePath), 1);
    }

    void aPreviewThatCannotPlayFallsBack()
    {
        Answers a;
        a.output().failOpens({Platform::AudioOutputError{Platform::AudioOutputError::Kind::noServer, 6}});
        a.backend.enqueue("POST", samplePath, FakeResponse::empty(200));
        TaskProbe preview(a.service->previewVoice(TTSVoice::coral, *a.auth));
        QTRY_VERIFY(preview.isDone());
        QVERIFY(!preview.value());
        QCOMPARE(a.backend.count("POST", samplePath), 1);
        const RecordedRequest sample = a.backend.requests("POST", samplePath).first();
        QVERIFY(sample.header("Accept").isEmpty());
        QCOMPARE(sample.json().value("text").toString(), SpeechService::previewSentence);
    }

    void aPreviewStoppedWhileBufferingIsSilent()
    {
        Answers a;
        a.backend.route("POST", streamPath, [](const RecordedRequest &) {
            return FakeResponse::inBlocks({QByteArray(1000, '\x10')}, Duration::zero(), 200, "audio/l16")
                .withHeader("X-Audio-Sample-Rate", "24000")
                .endingWith(FakeResponse::Ending::heldOpen, 48000);
        });
        TaskProbe preview(a.service->previewVoice(TTSVoice::coral, *a.auth));
        QTRY_COMPARE(a.requested().size(), 1);
        a.settle(100);
        QVERIFY(!preview.isDone());
        a.service->stopPreview();
        QTRY_VERIFY(preview.isDone());
        QVERIFY(!preview.value());
        a.settle(100);
        QCOMPARE(a.output().opens(), 0);
        QCOMPARE(a.backend.count("POST", samplePath), 0);
    }

    void aSecondPreviewSupersedesTheFirst()
    {
        Answers a;
        a.backend.enqueue("POST", streamPath,
                          FakeResponse::inBlocks({QByteArray(1000, '\x10')}, Duration::zero(), 200, "audio/l16")
                              .withHeader("X-Audio-Sample-Rate", "24000")
                              .endingWith(FakeResponse::Ending::heldOpen, 48000));
        a.backend.route("POST", streamPath, [](const RecordedRequest &) {
            return FakeResponse::inBlocks({FakeBackend::sine(440, 0.5)}, Duration::zero(), 200, "audio/l16")
                .withHeader("X-Audio-Sample-Rate", "24000");
        });
        TaskProbe first(a.service->previewVoice(TTSVoice::azure, *a.auth));
        QTRY_COMPARE(a.requested().size(), 1);
        TaskProbe second(a.service->previewVoice(TTSVoice::onyx, *a.auth));
        QTRY_VERIFY(first.isDone());
        QVERIFY(!first.value());
        QTRY_VERIFY(second.isDone());
        QVERIFY(second.value());
        QCOMPARE(a.output().opens(), 1);
        QCOMPARE(a.output().last().written.size(), std::size_t(12000));
        QCOMPARE(a.backend.requests("POST", streamPath).last().json().value("voice").toString(),
                 QStringLiteral("Algenib"));
        QCOMPARE(a.backend.count("POST", samplePath), 0);
    }

    void previewsAndAnswersLeaveEachOtherAlone()
    {
        Answers a;
        a.backend.serveSpeech({.pcm = [](const QString &, const QString &) { return FakeBackend::sine(440, 1.0); },
                               .blockBytes = 48000,
                               .blockGap = Duration::zero()});
        TaskProbe preview(a.service->previewVoice(TTSVoice::coral, *a.auth));
        QTRY_VERIFY(preview.isDone());
        QVERIFY(preview.value());
        // An answer starting and stopping leaves the preview playing.
        a.service->speak(QStringLiteral("An answer."), a.auth.get());
        QTRY_COMPARE(a.output().opens(), 2);
        a.service->stopSpeaking();
        const QList<VirtualAudioOutput::Record> streams = a.output().streams();
        QVERIFY(streams.first().open);
        QVERIFY(!streams.last().open);
        // Stopping the preview leaves an answer speaking.
        a.service->speak(QStringLiteral("Another answer."), a.auth.get());
        QTRY_COMPARE(a.service->outputPhase(), SpeechOutputPhase::speaking);
        a.service->stopPreview();
        QVERIFY(!a.output().streams().first().open);
        QVERIFY(a.output().last().open);
        QCOMPARE(a.service->outputPhase(), SpeechOutputPhase::speaking);
    }
};

QTEST_GUILESS_MAIN(SpokenAnswersTest)
#include "SpokenAnswersTest.moc"
