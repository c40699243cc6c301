// The streaming runtime over a scripted recogniser: one load for all, one
// session at a time in arrival order, cancels, failures and the texts that
// reach only the session owning the recogniser.
#include "ManualClock.h"
#include "SpeechRig.h"

#include "Tessaline/Speech/ParakeetRuntime.h"
#include "Tessaline/Speech/ParakeetSession.h"
#include "Tessaline/Speech/ParakeetSupport.h"

#include <QTest>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

// What the sessions' callbacks heard, "<session>:<text>" in order.
struct Heard
{
    std::mutex lock;
    QStringList partials;
    QStringList ends;
    QStringList failures;

    ParakeetRuntime::TextCallback into(QStringList Heard::*list, const QString &session)
    {
        return [this, list, session](const QString &text) {
            const std::lock_guard guard(lock);
            (this->*list) << session + QLatin1Char(':') + text;
        };
    }
    QStringList read(QStringList Heard::*list)
    {
        const std::lock_guard guard(lock);
        return this->*list;
    }
};

struct Runtime
{
    ManualClock clock;
    SpeechRig rig{clock};
    Heard heard;

    ParakeetRuntime &runtime() { return rig.streamingRuntime(); }

    [[nodiscard]] bool load()
    {
        QCoro::waitFor(runtime().warmUp());
        return runtime().isLoaded();
    }
    std::shared_ptr<ParakeetSession> begin(const QString &name, bool finalDictation = false)
    {
        return QCoro::waitFor(runtime().beginSessionIfReady(finalDictation, heard.into(&Heard::partials, name),
                                                            heard.into(&Heard::ends, name),
                                                            heard.into(&Heard::failures, name)));
    }
    static void append(ParakeetSession &session, int buffers = 1, double rms = 0.1)
    {
        for (int i = 0; i < buffers; ++i) {
            SpeechAudioChunk chunk;
            chunk.samples = ScriptedMicrophone::tone(rms);
            chunk.time.sampleRate = 16000;
            session.append(chunk);
        }
    }
    // Waits until the runtime's thread has done what was posted so far.
    void drain()
    {
        auto done = runtime().actor()->queue().run([] {});
        done.waitForFinished();
        QTest::qWait(10);
    }
    [[nodiscard]] std::size_t processed() const { return rig.streaming->bufferCount(); }
};

} // namespace

class ParakeetRuntimeTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void support_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("supported");
        QTest::newRow("en_US") << "en_US" << true;
        QTest::newRow("en_GB") << "en_GB" << true;
        QTest::newRow("de_DE") << "de_DE" << false;
        QTest::newRow("C") << "C" << true;
    }
    void support()
    {
        QFETCH(QString, locale);
        QFETCH(bool, supported);
        QCOMPARE(ParakeetSupport::supports(QLocale(locale)), supported);
    }

    // Before any warm-up there is no session, and asking starts one; two
    // warm-ups at once share one load.
    void loadsOnceForEveryone()
    {
        Runtime r;
        QVERIFY(!r.begin(QStringLiteral("early")));
        QTRY_VERIFY(r.runtime().isLoaded());
        QCOMPARE(r.rig.streaming->loads, 1);
        QVERIFY(r.begin(QStringLiteral("later")));

        Runtime twice;
        auto first = twice.runtime().warmUp();
        auto second = twice.runtime().warmUp();
        QCoro::waitFor(std::move(first));
        QCoro::waitFor(std::move(second));
        QVERIFY(twice.runtime().isLoaded());
        QCOMPARE(twice.rig.streaming->loads, 1);

        // A failed load is tried again by the next warm-up.
        Runtime failing;
        failing.rig.streaming->failLoad = QStringLiteral("no model");
        QVERIFY(!failing.load());
        QCOMPARE(failing.runtime().loadFailure(), QStringLiteral("no model"));
        failing.rig.streaming->failLoad.reset();
        QVERIFY(failing.load());
        QCOMPARE(failing.rig.streaming->loads, 2);
    }

    // A language it doesn't serve gets no session, unless for a final
    // dictation (which the accurate pass serves).
    void otherLanguagesOnlyForFinalDictations()
    {
        Runtime r;
        r.rig.locale = QLocale(QLocale::German, QLocale::Germany);
        QVERIFY(r.load());
        QVERIFY(!r.begin(QStringLiteral("streaming")));
        const auto session = r.begin(QStringLiteral("final"), true);
        QVERIFY(session);
        QVERIFY(session->records());
    }

    // Sessions get the recogniser in the order they were begun, each reset;
    // the ones waiting keep their audio, and their texts start only once
    // they own the recogniser.
    void sessionsTakeTurns()
    {
        Runtime r;
        r.rig.streaming->words = {QStringLiteral("a"), QStringLiteral("b")};
        QVERIFY(r.load());
        const auto first = r.begin(QStringLiteral("1"));
        const auto second = r.begin(QStringLiteral("2"));
        const auto third = r.begin(QStringLiteral("3"));
        QVERIFY(first && second && third);
        Runtime::append(*third);
        Runtime::append(*second, 2);
        Runtime::append(*first);
        r.drain();
        QCOMPARE(r.processed(), std::size_t(1));
        QTRY_COMPARE(r.heard.read(&Heard::partials), QStringList{"1:a"});

        QCOMPARE(QCoro::waitFor(first->finish()).value(), QStringLiteral("a"));
        r.drain();
        QTRY_COMPARE(r.heard.read(&Heard::partials), (QStringList{"1:a", "2:a", "2:a b"}));
        QCOMPARE(QCoro::waitFor(second->finish()).value(), QStringLiteral("a b"));
        r.drain();
        QTRY_COMPARE(r.heard.read(&Heard::partials), (QStringList{"1:a", "2:a", "2:a b", "3:a"}));
        QCOMPARE(QCoro::waitFor(third->finish()).value(), QStringLiteral("a"));
        QCOMPARE(r.rig.streaming->resetCount(), 3);
    }

    // A session begun just as its runtime goes away holds the actor, which
    // serves it to the end.
    void aSessionOutlivesItsRuntime()
    {
        ManualClock clock;
        SpeechRig rig(clock);
        rig.streaming->words = {QStringLiteral("a")};
        Heard heard;
        auto runtime = std::make_unique<ParakeetRuntime>(rig.models(), rig.accurateRuntime(),
                                                         [&rig] { return rig.locale; }, rig.platform().streamingLoader);
        QCoro::waitFor(runtime->warmUp());
        QVERIFY(runtime->isLoaded());
        auto beginning = runtime->beginSessionIfReady(false, heard.into(&Heard::partials, QStringLiteral("1")),
                                                      heard.into(&Heard::ends, QStringLiteral("1")),
                                                      heard.into(&Heard::failures, QStringLiteral("1")));
        runtime.reset();
        const auto session = QCoro::waitFor(std::move(beginning));
        QVERIFY(session);
        Runtime::append(*session);
        QCOMPARE(QCoro::waitFor(session->finish()).value(), QStringLiteral("a"));
    }

    // Cancelling a waiting session removes it and drops its audio; cancelling
    // the owner resets the recogniser and hands it to the next.
    void cancelling()
    {
        Runtime r;
        r.rig.streaming->words = {QStringLiteral("a")};
        QVERIFY(r.load());
        const auto first = r.begin(QStringLiteral("1"));
        const auto second = r.begin(QStringLiteral("2"));
        const auto third = r.begin(QStringLiteral("3"));
        Runtime::append(*second, 3);
        Runtime::append(*third);
        QCoro::waitFor(second->cancel());
        QCOMPARE(QCoro::waitFor(second->finish()).error(), ParakeetError::superseded());
        QCOMPARE(r.rig.streaming->resetCount(), 1);
        QCoro::waitFor(first->cancel());
        r.drain();
        QCOMPARE(r.rig.streaming->resetCount(), 3);
        // Only the third session's buffer reached the recogniser.
        QCOMPARE(r.processed(), std::size_t(1));
        QTRY_COMPARE(r.heard.read(&Heard::partials), QStringList{"3:a"});
        QCOMPARE(QCoro::waitFor(first->finish()).error(), ParakeetError::superseded());
        QCOMPARE(QCoro::waitFor(third->finish()).value(), QStringLiteral("a"));
    }

    // A session ends once: a second finish, or a finish after a cancel, is
    // superseded; a cancel after a finish changes nothing; audio after
    // either is dropped; no text of it arrives afterwards.
    void aSessionEndsOnce()
    {
        Runtime r;
        r.rig.streaming->finishText = QStringLiteral("  hello there \n");
        QVERIFY(r.load());
        const auto session = r.begin(QStringLiteral("1"));
        QCOMPARE(QCoro::waitFor(session->finish()).value(), QStringLiteral("hello there"));
        QCOMPARE(QCoro::waitFor(session->finish()).error(), ParakeetError::superseded());
        QCoro::waitFor(session->cancel());
        Runtime::append(*session, 2);
        r.rig.streaming->reportPartial(QStringLiteral("late"));
        r.rig.streaming->reportEndOfUtterance(QStringLiteral("late"));
        r.drain();
        QCOMPARE(r.processed(), std::size_t(0));
        QVERIFY(r.heard.read(&Heard::partials).isEmpty());
        QVERIFY(r.heard.read(&Heard::ends).isEmpty());

        const auto cancelled = r.begin(QStringLiteral("2"));
        QCoro::waitFor(cancelled->cancel());
        QCOMPARE(QCoro::waitFor(cancelled->finish()).error(), ParakeetError::superseded());
        Runtime::append(*cancelled);
        r.drain();
        QCOMPARE(r.processed(), std::size_t(0));
    }

    // A recognition failure is reported once, silences the session, fails
    // its finish, and the next session still gets the recogniser.
    void aFailureIsReportedOnce()
    {
        Runtime r;
        r.rig.streaming->words = {QStringLiteral("a"), QStringLiteral("b")};
        QVERIFY(r.load());
        const auto failing = r.begin(QStringLiteral("1"));
        const auto next = r.begin(QStringLiteral("2"));
        r.rig.streaming->failProcess = QStringLiteral("bad audio");
        Runtime::append(*failing, 3);
        r.drain();
        r.rig.streaming->reportPartial(QStringLiteral("after"));
        r.drain();
        QCOMPARE(r.heard.read(&Heard::failures), QStringList{"1:" + ParakeetRuntime::recognitionFailed("bad audio")});
        QVERIFY(r.heard.read(&Heard::partials).isEmpty());
        QCOMPARE(r.processed(), std::size_t(1));
        QCOMPARE(QCoro::waitFor(failing->finish()).error(),
                 ParakeetError::processing(ParakeetRuntime::recognitionFailed("bad audio")));
        Runtime::append(*next);
        QTRY_COMPARE(r.heard.read(&Heard::partials), QStringList{"2:a"});
        QCOMPARE(QCoro::waitFor(next->finish()).value(), QStringLiteral("a"));
    }

    // A recording session finishes with the accurate pass over the whole
    // recording, which silence never reaches.
    void recordingSessionsFinishAccurately_data()
    {
        QTest::addColumn<double>("rms");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("accurateRuns");
        QTest::newRow("speech") << 0.1 << "accurate text" << 1;
        QTest::newRow("silence") << 0.0 << "" << 0;
    }
    void recordingSessionsFinishAccurately()
    {
        QFETCH(double, rms);
        QFETCH(QString, text);
        QFETCH(int, accurateRuns);
        Runtime r;
        r.rig.streaming->finishText = QStringLiteral("streamed words");
        QVERIFY(r.load());
        // Waiting behind another session, it records its audio meanwhile.
        const auto owner = r.begin(QStringLiteral("owner"));
        const auto session = r.begin(QStringLiteral("final"), true);
        Runtime::append(*session, 5, rms);
        r.drain();
        QCOMPARE(r.processed(), std::size_t(0));
        QCoro::waitFor(owner->cancel());
        QCOMPARE(QCoro::waitFor(session->finish()).value(), text);
        QCOMPARE(r.processed(), std::size_t(5));
        QCOMPARE(r.rig.accurate->runs, accurateRuns);
    }
};

QTEST_GUILESS_MAIN(ParakeetRuntimeTest)
#include "ParakeetRuntimeTest.moc"
