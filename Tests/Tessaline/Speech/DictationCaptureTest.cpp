// The microphone of a speech service on its own, over the scripted
// microphone of the speech tests: chunks to the recogniser's tap on the
// capture's thread, then their levels to the meter on the main thread while
// their dictation is current, the fixed and the adaptive voice tests, and a
// start that cannot open the microphone.
#include "ManualClock.h"
#include "SpeechRig.h"

#include "Tessaline/Speech/DictationCapture.h"
#include "Tessaline/Motion/AudioLevelMonitor.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <QCoro/QCoroTask>

#include <cmath>
#include <mutex>
#include <thread>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

// Samples whose level on the meter is `level` (a constant buffer, so its
// RMS is exact).
std::vector<float> atLevel(double level, std::size_t count = 1600)
{
    return std::vector<float>(count, float(std::pow(10.0, (level * 42 - 50) / 20)));
}

// The chunks the recogniser's tap got and the threads it got them on; the
// tap keeps them alive, since a chunk may still arrive after a stop.
struct Received
{
    std::mutex lock;
    std::vector<std::size_t> frames;
    std::vector<std::thread::id> threads;
};

struct Capture
{
    ManualClock clock;
    AudioLevelMonitor levels{clock};
    std::shared_ptr<ScriptedMicrophone> microphone = std::make_shared<ScriptedMicrophone>();
    // The owner's current dictation.
    std::uint64_t current = 1;
    std::shared_ptr<Received> received = std::make_shared<Received>();
    DictationCapture capture;

    explicit Capture(bool adaptive = false)
        : capture(microphone, adaptive, levels, [this](std::uint64_t token) { return token == current; })
    {
    }

    [[nodiscard]] SpeechCaptureResult start(std::uint64_t token)
    {
        return QCoro::waitFor(capture.start(
            [received = received](const SpeechAudioChunk &chunk) {
                const std::lock_guard lock(received->lock);
                received->frames.push_back(chunk.samples.size());
                received->threads.push_back(std::this_thread::get_id());
            },
            token));
    }
    [[nodiscard]] std::size_t chunks() const
    {
        const std::lock_guard lock(received->lock);
        return received->frames.size();
    }
    // One chunk at `level`, and what it posted to the main thread handled.
    void speak(double level)
    {
        QVERIFY(microphone->speak(atLevel(level)));
        QCoreApplication::processEvents();
    }
};

} // namespace

class DictationCaptureTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A chunk reaches the tap on the thread that delivered it; its level
    // reaches the meter afterwards, on the main thread, and only while the
    // dictation that opened the microphone is current. A stop closes the
    // microphone.
    void chunksGoToTheTapThenTheirLevelsToTheMeter()
    {
        Capture c;
        QCOMPARE(c.start(1), SpeechCaptureResult::started());
        QVERIFY(c.microphone->isOpen());
        const QList<double> silent = c.levels.history();

        bool spoken = false;
        std::thread([&c, &spoken] { spoken = c.microphone->speak(atLevel(0.5)); }).join();
        QVERIFY(spoken);
        QCOMPARE(c.chunks(), std::size_t(1));
        QCOMPARE(c.received->frames.front(), std::size_t(1600));
        QVERIFY(c.received->threads.front() != std::this_thread::get_id());
        // The level waits for the main thread.
        QCOMPARE(c.levels.history(), silent);
        QTRY_VERIFY(c.levels.history() != silent);
        QVERIFY(std::abs(c.levels.history().last() - 0.65 * 0.5) < 1e-4);

        // Another dictation is current: the chunk still reaches the tap, its
        // level is dropped.
        const QList<double> before = c.levels.history();
        c.current = 2;
        std::thread([&c, &spoken] { spoken = c.microphone->speak(atLevel(0.9)); }).join();
        QVERIFY(spoken);
        QCOMPARE(c.chunks(), std::size_t(2));
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(c.levels.history(), before);

        c.capture.stop();
        QTRY_VERIFY(!c.microphone->isOpen());
        QVERIFY(!c.microphone->speak(atLevel(0.5)));
    }

    // When voice is heard, level by level; the same levels again after a
    // reset are heard again.
    void voiceTest_data()
    {
        QTest::addColumn<bool>("adaptive");
        QTest::addColumn<QList<double>>("levels");
        // The levels (counted from 1) after which voiceHeard came.
        QTest::addColumn<QList<int>>("heardAfter");
        const QList<double> quiet(AdaptiveSpeechActivity::minimumHistory, 0.0);
        QTest::addRow("fixed, two in a row") << false << QList<double>{0.2, 0.15} << QList<int>{2};
        QTest::addRow("fixed, a quieter level breaks the run")
            << false << QList<double>{0.2, 0.1, 0.2, 0.3} << QList<int>{4};
        QTest::addRow("fixed, once until a reset") << false << QList<double>{0.3, 0.3, 0.3, 0.3} << QList<int>{2};
        QTest::addRow("fixed, just below the level") << false << QList<double>{0.13, 0.13, 0.13} << QList<int>{};
        QTest::addRow("adaptive, voice over a quiet background")
            << true << quiet + QList<double>{0.5, 0.5, 0.5, 0.5} << QList<int>{int(quiet.size()) + 3};
        QTest::addRow("adaptive, two loud levels are no run")
            << true << quiet + QList<double>{0.5, 0.5, 0.0} << QList<int>{};
        QTest::addRow("adaptive, a steady level is the background")
            << true << QList<double>(40, 0.5) << QList<int>{};
        QTest::addRow("adaptive, the fixed test's voice is not enough")
            << true << quiet + QList<double>{0.2, 0.2, 0.2} << QList<int>{};
    }
    void voiceTest()
    {
        QFETCH(bool, adaptive);
        QFETCH(QList<double>, levels);
        QFETCH(QList<int>, heardAfter);
        Capture c(adaptive);
        QSignalSpy heard(&c.capture, &DictationCapture::voiceHeard);
        QCOMPARE(c.start(1), SpeechCaptureResult::started());
        for (int round = 0; round < 2; ++round) {
            c.capture.reset();
            heard.clear();
            QList<int> after;
            for (qsizetype i = 0; i < levels.size(); ++i) {
                c.speak(levels[i]);
                if (QTest::currentTestFailed())
                    return;
                for (qsizetype n = after.size(); n < heard.count(); ++n)
                    after << int(i + 1);
            }
            QCOMPARE(after, heardAfter);
        }
    }

    // A start's result is the microphone's; without a microphone it fails.
    void startsGiveTheMicrophonesResult()
    {
        Capture c;
        c.microphone->queueStartResults({SpeechCaptureResult::routeUnavailable()});
        QCOMPARE(c.start(1), SpeechCaptureResult::routeUnavailable());
        QVERIFY(!c.microphone->isOpen());
        QCOMPARE(c.start(1), SpeechCaptureResult::started());

        DictationCapture none(nullptr, false, c.levels, [](std::uint64_t) { return true; });
        QCOMPARE(QCoro::waitFor(none.start({}, 1)),
                 SpeechCaptureResult::failed(QStringLiteral("No audio input component")));
    }
};

QTEST_GUILESS_MAIN(DictationCaptureTest)
#include "DictationCaptureTest.moc"
