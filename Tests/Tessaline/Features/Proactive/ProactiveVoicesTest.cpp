// The two card voices over speech services of their own on a speech rig:
// the question asked on a card (delivered once, trimmed; nothing for a
// blank one, for a stop before the microphone runs, or after a cancel) and
// the spoken edit of a reply draft (its rewrite, an empty rewrite, a
// failed one, one superseded by a new draft).
#include "ManualClock.h"
#include "SpeechRig.h"

#include "Tessaline/Features/Proactive/ProactiveAskVoice.h"
#include "Tessaline/Features/Proactive/ProactiveReplyVoice.h"
#include "Tessaline/Speech/ParakeetRuntime.h"
#include "Tessaline/Speech/SpeechService.h"

#include <QPointer>
#include <QTest>

using namespace Tessaline;
using namespace Tessaline::Testing;
using namespace std::chrono_literals;

namespace {

// A rig whose speech services the voices make, and what the voices report.
struct Rig
{
    ManualClock clock;
    SpeechRig speech{clock};
    QList<bool> captures;

    Rig()
    {
        // A first service loads the on-device recogniser the voices' own
        // services then share.
        // A sanitized build on a busy machine may take a while over it; every
        // check after this one assumes it loaded.
        SpeechService first(speech.engines());
        if (!QTest::qWaitFor([this] { return speech.streamingRuntime().isLoaded(); }, 30000))
            qFatal("the on-device recogniser did not load");
    }
    // The service the voice made last.
    QPointer<SpeechService> service;

    std::function<std::unique_ptr<SpeechService>()> maker()
    {
        return [this] {
            auto made = std::make_unique<SpeechService>(speech.engines());
            service = made.get();
            return made;
        };
    }
    ScriptedMicrophone &microphone() { return *speech.lastMicrophone(); }
    // The microphone hears `words`, one per chunk, once the service listens:
    // the microphone opens a moment before, and a partial text that comes
    // in that moment is dropped (the scripted recogniser tells each word
    // only once, where a real one repeats the whole text).
    void hear(const QStringList &words)
    {
        QTRY_VERIFY(service && service->inputPhase() == SpeechInputPhase::listening);
        {
            const std::lock_guard lock(speech.streaming->lock);
            speech.streaming->words = words;
        }
        for (qsizetype i = 0; i < words.size(); ++i)
            microphone().speak(ScriptedMicrophone::tone(0.1));
    }
    void finishWith(const QString &text)
    {
        const std::lock_guard lock(speech.streaming->lock);
        speech.streaming->finishText = text;
    }
};

// A rewrite the test lets finish: the draft and instruction it got, then
// `answer` (the new draft or the failure's sentence) once `release` is set.
struct Rewrite
{
    ManualClock *clock = nullptr;
    QStringList calls;
    std::expected<QString, QString> answer = QStringLiteral("new draft");
    bool released = false;

    ProactiveReplyVoice::Refine function()
    {
        return [this](QString body, QString instruction) -> QCoro::Task<std::expected<QString, QString>> {
            calls << body + QStringLiteral(" | ") + instruction;
            while (!released)
                co_await clock->sleep(10ms);
            co_return answer;
        };
    }
};

} // namespace

class ProactiveVoicesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aQuestionIsDeliveredOnceTrimmed_data()
    {
        QTest::addColumn<QStringList>("heard");
        QTest::addColumn<QString>("final");
        QTest::addColumn<QStringList>("questions");
        QTest::newRow("padded") << QStringList{"what", "is"} << "  what is next?\n " << QStringList{"what is next?"};
        QTest::newRow("blank") << QStringList{} << " \n\t " << QStringList{};
    }

    void aQuestionIsDeliveredOnceTrimmed()
    {
        QFETCH(QStringList, heard);
        QFETCH(QString, final);
        QFETCH(QStringList, questions);
        Rig rig;
        ProactiveAskVoice voice;
        voice.makeSpeech = rig.maker();
        voice.onCaptureChanged = [&rig](bool listening) { rig.captures << listening; };
        QStringList asked;
        voice.start([&asked](const QString &q) { asked << q; });
        // A second start while listening keeps the first handler.
        voice.start([](const QString &) { QFAIL("the second handler was called"); });
        QVERIFY(voice.isListening());
        QTRY_VERIFY(rig.microphone().isOpen());
        QCOMPARE(voice.transcript(), QString());
        rig.hear(heard);
        QTRY_COMPARE(voice.transcript(), heard.join(QLatin1Char(' ')));
        rig.finishWith(final);
        voice.stop();
        QTRY_VERIFY(!voice.isListening());
        QCOMPARE(asked, questions);
        QCOMPARE(voice.transcript(), QString());
        QCOMPARE(rig.captures, (QList<bool>{true, false}));
    }

    void aStopBeforeTheMicrophoneRunsAsksNothing()
    {
        Rig rig;
        ProactiveAskVoice voice;
        voice.makeSpeech = rig.maker();
        voice.onCaptureChanged = [&rig](bool listening) { rig.captures << listening; };
        bool asked = false;
        rig.speech.holdNewMicrophoneStarts(true);
        voice.start([&asked](const QString &) { asked = true; });
        QVERIFY(voice.isListening());
        voice.stop();
        QVERIFY(!voice.isListening());
        rig.microphone().releaseStarts();
        QTest::qWait(100);
        QVERIFY(!asked);
        QCOMPARE(rig.captures, (QList<bool>{true, false}));
    }

    void aLatePartialAfterACancelShowsNothing()
    {
        Rig rig;
        ProactiveAskVoice voice;
        voice.makeSpeech = rig.maker();
        bool asked = false;
        voice.start([&asked](const QString &) { asked = true; });
        QTRY_VERIFY(rig.microphone().isOpen());
        rig.hear({QStringLiteral("hello")});
        QTRY_COMPARE(voice.transcript(), QStringLiteral("hello"));
        voice.cancel();
        QCOMPARE(voice.transcript(), QString());
        rig.speech.streaming->reportPartial(QStringLiteral("hello again"));
        QTest::qWait(50);
        QCOMPARE(voice.transcript(), QString());
        QVERIFY(!voice.isListening() && !asked);
    }

    void aSpokenEditRewritesTheDraft_data()
    {
        QTest::addColumn<QStringList>("heard");
        QTest::addColumn<QString>("instruction");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("calls");
        const QStringList make{QStringLiteral("make")};
        QTest::newRow("a rewrite") << make << "make it shorter" << "Short." << false << "Short." << "" << 1;
        QTest::newRow("an empty rewrite") << make << "make it shorter" << "  \n" << false << "Hi Ann, sure."
                                          << "Brackwel returned no text." << 1;
        QTest::newRow("a failed rewrite") << make << "make it shorter" << "Sign in to Tessaline to continue." << true
                                          << "Hi Ann, sure." << "Sign in to Tessaline to continue." << 1;
        QTest::newRow("a blank instruction") << QStringList{} << "   " << "Short." << false << "Hi Ann, sure." << "" << 0;
    }

    void aSpokenEditRewritesTheDraft()
    {
        QFETCH(QStringList, heard);
        QFETCH(QString, instruction);
        QFETCH(QString, answer);
        QFETCH(bool, fails);
        QFETCH(QString, body);
        QFETCH(QString, error);
        QFETCH(int, calls);
        Rig rig;
        Rewrite rewrite;
        rewrite.clock = &rig.clock;
        rewrite.answer = fails ? std::expected<QString, QString>(std::unexpected(answer))
                               : std::expected<QString, QString>(answer);
        ProactiveReplyVoice voice;
        voice.makeSpeech = rig.maker();
        voice.onCaptureChanged = [&rig](bool listening) { rig.captures << listening; };
        // Before a draft is configured nothing starts.
        voice.start(false);
        QVERIFY(!voice.isListening());
        voice.configure(QStringLiteral("Hi Ann, sure."), rewrite.function());
        voice.start(false);
        QVERIFY(voice.isListening());
        QTRY_VERIFY(rig.microphone().isOpen());
        rig.hear(heard);
        QTRY_COMPARE(voice.transcript(), heard.join(QLatin1Char(' ')));
        rig.finishWith(instruction);
        voice.stop();
        QVERIFY(!voice.isListening());
        // A blank final heard before the stop leaves nothing to work on;
        // any other instruction is being rewritten whichever came first.
        if (calls > 0) {
            QVERIFY(voice.isWorking());
            // Starting while working does nothing.
            voice.start(false);
            QVERIFY(!voice.isListening());
            QTRY_COMPARE(rewrite.calls, QStringList{QStringLiteral("Hi Ann, sure. | ") + instruction.trimmed()});
            QCOMPARE(voice.transcript(), instruction.trimmed());
            rewrite.released = true;
            rig.clock.advance(20ms);
        }
        QTRY_VERIFY(!voice.isWorking());
        QCOMPARE(voice.body(), body);
        QCOMPARE(voice.errorText(), error);
        QCOMPARE(rewrite.calls.size(), calls);
        QCOMPARE(rig.captures, (QList<bool>{true, false}));
    }

    void aNewDraftDropsTheRewriteInFlight()
    {
        Rig rig;
        Rewrite rewrite;
        rewrite.clock = &rig.clock;
        ProactiveReplyVoice voice;
        voice.makeSpeech = rig.maker();
        voice.configure(QStringLiteral("first"), rewrite.function());
        voice.start(false);
        QTRY_VERIFY(rig.microphone().isOpen());
        // Stopped once it listens: a stop while the microphone starts
        // applies nothing (the case below).
        rig.hear({});
        rig.finishWith(QStringLiteral("shorter"));
        voice.stop();
        QTRY_COMPARE(rewrite.calls.size(), 1);
        voice.configure(QStringLiteral("second"), rewrite.function());
        QVERIFY(!voice.isWorking());
        rewrite.released = true;
        rig.clock.advance(20ms);
        QTest::qWait(50);
        QCOMPARE(voice.body(), QStringLiteral("second"));
        QCOMPARE(voice.errorText(), QString());
    }

    void aStopWhileTheMicrophoneStartsAppliesNothing()
    {
        Rig rig;
        Rewrite rewrite;
        rewrite.clock = &rig.clock;
        ProactiveReplyVoice voice;
        voice.makeSpeech = rig.maker();
        voice.configure(QStringLiteral("draft"), rewrite.function());
        rig.speech.holdNewMicrophoneStarts(true);
        voice.start(true);
        voice.stop();
        QVERIFY(!voice.isListening());
        QVERIFY(!voice.isWorking());
        rig.microphone().releaseStarts();
        QTest::qWait(100);
        QVERIFY(rewrite.calls.isEmpty());
        QCOMPARE(voice.body(), QStringLiteral("draft"));
    }

    void aSilenceEndsAHandsFreeEditByItself()
    {
        Rig rig;
        Rewrite rewrite;
        rewrite.clock = &rig.clock;
        rewrite.released = true;
        ProactiveReplyVoice voice;
        voice.makeSpeech = rig.maker();
        voice.configure(QStringLiteral("draft"), rewrite.function());
        voice.start(false);
        QTRY_VERIFY(rig.microphone().isOpen());
        rig.hear({QStringLiteral("warmer")});
        QTRY_COMPARE(voice.transcript(), QStringLiteral("warmer"));
        // The service stops on its own 1.3 s after the last words.
        rig.clock.advance(1400ms);
        QTRY_VERIFY(!voice.isListening());
        QTRY_COMPARE(rewrite.calls, QStringList{QStringLiteral("draft | warmer")});
        rig.clock.advance(20ms);
        QTRY_COMPARE(voice.body(), QStringLiteral("new draft"));
    }
};

QTEST_GUILESS_MAIN(ProactiveVoicesTest)
#include "ProactiveVoicesTest.moc"
