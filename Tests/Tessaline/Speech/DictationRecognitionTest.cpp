// The recognisers of a dictation on their own, without a speech service or
// its phases: the desktop recogniser's segments over the scripted
// recogniser of the speech tests (the audio of the capture thread into the
// current request, the transcript over partial and final results, pauses on
// a manual clock, stale results of ended segments, the limit of a held
// dictation).
#include "ManualClock.h"
#include "SpeechRig.h"

#include "Tessaline/Speech/DictationRecognition.h"

#include <QTest>

#include <thread>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

struct Segments
{
    ManualClock clock;
    std::shared_ptr<ScriptedSpeechRecognition> desktop = std::make_shared<ScriptedSpeechRecognition>();
    QStringList contextual{QStringLiteral("Tessaline")};
    DictationRecognition recognition{clock, [this] { return contextual; }};
    // What the segments reported: the transcript (or "-" without text), and
    // "final" or "error" when the result was one.
    QStringList reports;

    Segments()
    {
        QObject::connect(&recognition, &DictationRecognition::segmentResult,
                         [this](const std::optional<QString> &transcript, bool isFinal, bool hadError) {
                             reports << transcript.value_or(QStringLiteral("-")) + (isFinal ? " final" : "")
                                            + (hadError ? " error" : "");
                         });
        recognition.useRecognizer(desktop->recognizer(QLocale(QLocale::English, QLocale::UnitedStates)));
    }

    // A chunk from another thread, as the capture's tap hands it on.
    void speak(std::size_t frames)
    {
        SpeechAudioChunk chunk{std::vector<float>(frames, 0.1f), {Duration::zero(), 0, 16000}};
        std::thread([sink = recognition.audioSink(), chunk] { sink(chunk); }).join();
    }
};

} // namespace

class DictationRecognitionTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void segmentsCarryTheTranscriptAndDropStaleResults()
    {
        Segments s;
        s.recognition.reset();
        s.recognition.startSegment();
        const std::shared_ptr<ScriptedRecognitionTask> first = s.desktop->lastTask();
        QCOMPARE(s.recognition.task(), std::static_pointer_cast<Platform::SpeechRecognitionTask>(first));
        QVERIFY(first->request().shouldReportPartialResults);
        QCOMPARE(first->request().taskHint, Platform::SpeechRecognitionTaskHint::dictation);
        QCOMPARE(first->request().contextualStrings, QStringList{"Tessaline"});
        s.speak(1600);
        QCOMPARE(first->frames(), std::size_t(1600));

        first->deliver(QStringLiteral(" hello "), false);
        first->deliver(QStringLiteral("hello world"), false);
        first->deliver(std::nullopt, false);
        first->deliver(QStringLiteral("Hello world."), true);
        QTRY_COMPARE(s.reports, (QStringList{"hello", "hello world", "-", "Hello world. final"}));

        // The next segment: the first request's audio ends, its later
        // results no longer count, and the audio goes to the new request.
        QVERIFY(s.recognition.startNextSegment());
        const std::shared_ptr<ScriptedRecognitionTask> second = s.desktop->lastTask();
        QVERIFY(second != first);
        QVERIFY(first->audioEnded());
        QVERIFY(!first->isCancelled());
        s.speak(800);
        QCOMPARE(second->frames(), std::size_t(800));
        QCOMPARE(first->frames(), std::size_t(1600));
        first->deliver(QStringLiteral("late"), true);
        second->deliver(QStringLiteral("then more"), false);
        QTRY_COMPARE(s.reports.size(), 5);
        QCOMPARE(s.reports.last(), QStringLiteral("Hello world. then more"));
        QCOMPARE(s.recognition.text(), QStringLiteral("Hello world. then more"));

        // A stop's invalidation: nothing the segment reports acts any more.
        s.recognition.invalidateSegments();
        second->deliver(QStringLiteral("then more words"), true);
        QTest::qWait(20);
        QCOMPARE(s.reports.size(), 5);
        s.recognition.cancelTask();
        QVERIFY(second->isCancelled());
        QVERIFY(!s.recognition.task());
        // Without a request, audio goes nowhere.
        s.recognition.clearRequest();
        QVERIFY(second->audioEnded());
        s.speak(400);
        QCOMPARE(second->frames(), std::size_t(800));
    }

    void aNewPhraseStartsOnlyAfterAPause()
    {
        Segments s;
        s.recognition.reset();
        s.recognition.startSegment();
        const std::shared_ptr<ScriptedRecognitionTask> task = s.desktop->lastTask();
        task->deliver(QStringLiteral("open the door"), false);
        QTRY_COMPARE(s.reports.size(), 1);
        // Soon after, something else replaces the phrase in progress…
        s.clock.advance(DictationRecognition::transcriptPause - std::chrono::milliseconds(1));
        task->deliver(QStringLiteral("close it"), false);
        QTRY_COMPARE(s.reports.size(), 2);
        QCOMPARE(s.reports.last(), QStringLiteral("close it"));
        // …after a pause, it starts a new one.
        s.clock.advance(DictationRecognition::transcriptPause);
        task->deliver(QStringLiteral("now wait"), false);
        QTRY_COMPARE(s.reports.size(), 3);
        QCOMPARE(s.reports.last(), QStringLiteral("close it now wait"));

        // A new dictation starts from nothing, and the old segment is stale.
        s.recognition.reset();
        task->deliver(QStringLiteral("stale"), true);
        QTest::qWait(20);
        QCOMPARE(s.reports.size(), 3);
        QCOMPARE(s.recognition.text(), QString());
    }

    void aHeldDictationGoesOnForAtMostItsSegmentLimit()
    {
        Segments s;
        s.recognition.reset();
        s.recognition.startSegment();
        for (int segment = 2; segment <= DictationRecognition::segmentLimit; ++segment)
            QVERIFY(s.recognition.startNextSegment());
        QVERIFY(!s.recognition.startNextSegment());
        QCOMPARE(s.desktop->tasks().size(), DictationRecognition::segmentLimit);
        // A new dictation may have as many again.
        s.recognition.reset();
        QVERIFY(s.recognition.startNextSegment());
        QCOMPARE(s.desktop->tasks().size(), DictationRecognition::segmentLimit + 1);
    }
};

QTEST_GUILESS_MAIN(DictationRecognitionTest)
#include "DictationRecognitionTest.moc"
