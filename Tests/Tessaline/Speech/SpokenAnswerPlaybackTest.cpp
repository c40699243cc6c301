// Spoken answers on their own, without a speech service: what the owner's
// output phase follows (the signals, in order), the level meter it feeds,
// the product events, over the loopback backend and an output whose time
// the test moves.
#include "FakeBackend.h"
#include "ManualClock.h"
#include "RecordingAnalyticsSink.h"
#include "VirtualAudioOutput.h"

#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Motion/AudioLevelMonitor.h"
#include "Tessaline/Settings/SettingsStore.h"
#include "Tessaline/Speech/SpokenAnswerPlayback.h"
#include "Tessaline/Core/Preferences.h"

#include <QTest>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

const QString streamPath = QStringLiteral("/v1/tts/stream");

struct Answers
{
    ManualClock clock;
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    std::shared_ptr<RecordingAnalyticsSink::Log> log;
    std::unique_ptr<ProductAnalytics> analytics;
    FakeBackend backend{clock};
    HttpSession http{clock};
    VirtualAudioOutput output;
    AudioLevelMonitor levels{clock};
    std::unique_ptr<SpokenAnswerPlayback> answers;
    QStringList heard;

    Answers()
    {
        DefaultsKey::registerDefaults(defaults);
        auto sink = std::make_unique<RecordingAnalyticsSink>();
        log = sink->log;
        analytics = std::make_unique<ProductAnalytics>(defaults, clock, ProductAnalytics::Services{}, std::move(sink));
        QVERIFY(backend.listen());
        // Half a second of a tone for every phrase.
        backend.route("POST", streamPath, [](const RecordedRequest &) {
            return FakeResponse::inBlocks(FakeBackend::blocks(FakeBackend::sine(440, 0.5), 4800), Duration::zero(),
                                          200, "audio/l16")
                .withHeader("X-Audio-Sample-Rate", "24000");
        });
        answers = std::make_unique<SpokenAnswerPlayback>(
            clock, SpeechEngines::Speaking{&output, &defaults, analytics.get()}, levels);
        QObject::connect(answers.get(), &SpokenAnswerPlayback::opened, [this] { heard << "opened"; });
        QObject::connect(answers.get(), &SpokenAnswerPlayback::audioStarted, [this] { heard << "audioStarted"; });
        QObject::connect(answers.get(), &SpokenAnswerPlayback::ended, [this] { heard << "ended"; });
    }

    [[nodiscard]] SpeechBackend speechBackend()
    {
        SpeechBackend speech;
        speech.http = &http;
        speech.accessToken = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("token"); };
        const QUrl base = backend.baseURL();
        speech.streamAddress = [base] { return base.resolved(QUrl(QStringLiteral("/v1/tts/stream"))); };
        speech.sampleAddress = [base] { return base.resolved(QUrl(QStringLiteral("/v1/tts"))); };
        return speech;
    }

    [[nodiscard]] QStringList outcomes() const
    {
        QStringList list;
        for (const RecordingAnalyticsSink::Call &call : log->tracked())
            if (call.text == QLatin1String("Speech Playback Result"))
                list << call.properties.value(QStringLiteral("outcome")).toString();
        return list;
    }

    [[nodiscard]] bool levelsAreSilent() const
    {
        return std::ranges::all_of(levels.history(), [](double level) { return level == 0; });
    }
};

} // namespace

class SpokenAnswerPlaybackTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void anAnswerOpensStartsAndEnds()
    {
        Answers a;
        a.answers->begin(a.speechBackend());
        // A begin first ends whatever was spoken (here nothing).
        QCOMPARE(a.heard, (QStringList{"ended", "opened"}));
        a.answers->append(QStringLiteral("One one one. Two two two. "));
        a.answers->finish();
        QTRY_COMPARE(a.heard, (QStringList{"ended", "opened", "audioStarted"}));
        QCOMPARE(a.outcomes(), QStringList{"started"});

        // While it plays, the meter hears it every 33 ms.
        a.output.advance(std::chrono::milliseconds(200));
        for (int i = 0; i < 3; ++i)
            a.clock.advance(SpokenAnswerPlayback::levelPollInterval);
        QTRY_VERIFY(a.levels.history().last() > 0.5);

        QTRY_COMPARE(a.output.last().written.size(), std::size_t(2 * 12000));
        a.output.drain();
        QTRY_COMPARE(a.heard, (QStringList{"ended", "opened", "audioStarted", "ended"}));
        QCOMPARE(a.outcomes(), (QStringList{"started", "complete"}));
        QCOMPARE(a.output.opens(), 1);
        QCOMPARE(a.output.last().played.size(), std::size_t(2 * 12000));
        QVERIFY(a.levelsAreSilent());
        // The meter is no longer polled.
        a.clock.advance(std::chrono::seconds(1));
        QVERIFY(a.levelsAreSilent());
    }

    void anAnswerWhosePlayerCannotStartFails()
    {
        Answers a;
        a.output.failOpens({Platform::AudioOutputError{Platform::AudioOutputError::Kind::noServer, 6}});
        a.answers->speak(QStringLiteral("Hello there."), a.speechBackend());
        QTRY_COMPARE(a.heard, (QStringList{"ended", "opened", "ended"}));
        QCOMPARE(a.outcomes(), QStringList{"failed"});
        QCOMPARE(a.backend.count("POST", streamPath), 1);
    }

    void aStoppedAnswerIsCancelledAndADestroyedOneSaysNothing()
    {
        Answers a;
        a.answers->speak(QStringLiteral("Hello there."), a.speechBackend());
        QTRY_COMPARE(a.heard, (QStringList{"ended", "opened", "audioStarted"}));
        a.answers->stop();
        QCOMPARE(a.heard, (QStringList{"ended", "opened", "audioStarted", "ended"}));
        QCOMPARE(a.outcomes(), (QStringList{"started", "cancelled"}));
        QVERIFY(!a.output.last().open);

        a.heard.clear();
        a.answers->speak(QStringLiteral("Hello again."), a.speechBackend());
        QTRY_COMPARE(a.heard, (QStringList{"ended", "opened", "audioStarted"}));
        a.answers.reset();
        QCOMPARE(a.heard, (QStringList{"ended", "opened", "audioStarted"}));
        QCOMPARE(a.outcomes(), (QStringList{"started", "cancelled", "started"}));
        QVERIFY(!a.output.last().open);
    }
};

QTEST_GUILESS_MAIN(SpokenAnswerPlaybackTest)
#include "SpokenAnswerPlaybackTest.moc"
