// The speech service over scripted engines on a manual clock: its phases and
// their log lines, the choice of recogniser, permissions, capture retries,
// silence, the hand-over, segments and delivery.
#include "LogCapture.h"
#include "ManualClock.h"
#include "SpeechRig.h"

#include "Tessaline/Speech/ParakeetRuntime.h"
#include "Tessaline/Speech/ParakeetSession.h"
#include "Tessaline/Speech/SpeechService.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

using namespace Tessaline;
using namespace Tessaline::Testing;
using Kind = Platform::PrivacyAccess::Kind;
using Status = Platform::PrivacyAccess::Status;

Q_DECLARE_METATYPE(SpeechInputState)

namespace {

const QLocale german(QLocale::German, QLocale::Germany);

// Samples whose level on the meter is `level` (a constant buffer, so its
// RMS is exact).
std::vector<float> atLevel(double level, std::size_t count = 1600)
{
    return std::vector<float>(count, float(std::pow(10.0, (level * 42 - 50) / 20)));
}

// One speech service over a rig, with what reached its callbacks.
struct Voice
{
    ManualClock clock;
    SpeechRig rig{clock};
    std::unique_ptr<SpeechService> service;
    QStringList finals;
    QStringList errors;
    bool localDictation = false;
    bool accurateFinal = false;

    // `setUp` adjusts the rig before the service is made; the streaming
    // recogniser is loaded unless its load is made to fail.
    explicit Voice(bool dictationInstance = false, bool accurate = false,
                   const std::function<void(SpeechRig &)> &setUp = {})
        : localDictation(dictationInstance), accurateFinal(accurate)
    {
        if (setUp)
            setUp(rig);
        service = std::make_unique<SpeechService>(rig.engines(), localDictation, accurateFinal);
        if (!rig.streaming->failLoad)
            (void)QTest::qWaitFor([this] { return rig.streamingRuntime().isLoaded(); }, 5000);
    }

    ScriptedMicrophone &microphone() { return *rig.microphones().first(); }

    void start(bool autoStop = true, bool hold = false)
    {
        service->startDictation(
            autoStop, hold, [this](QString text) { finals << text; }, [this](QString message) { errors << message; });
    }
    [[nodiscard]] bool waitFor(SpeechInputPhase phase)
    {
        return QTest::qWaitFor([this, phase] { return service->inputPhase() == phase; }, 5000);
    }
    // Starts and waits until the microphone runs.
    [[nodiscard]] bool listen(bool autoStop = true, bool hold = false)
    {
        start(autoStop, hold);
        return waitFor(SpeechInputPhase::listening);
    }
    static void settle()
    {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }
    // The desktop recogniser's current task.
    [[nodiscard]] std::shared_ptr<ScriptedRecognitionTask> task() const { return rig.recognition->lastTask(); }
    // The desktop recogniser reports; its results reach the service from
    // the event loop.
    void deliver(const std::optional<QString> &text, bool isFinal, bool hadError = false)
    {
        task()->deliver(text, isFinal, hadError);
        settle();
    }
    // The on-device recogniser hears `words`, one per chunk spoken.
    void hear(const QStringList &words)
    {
        {
            const std::lock_guard lock(rig.streaming->lock);
            rig.streaming->words = words;
        }
        for (qsizetype i = 0; i < words.size(); ++i)
            microphone().speak(ScriptedMicrophone::tone(0.1));
    }
};

// The desktop recogniser's path: the user's language is German.
void german_(SpeechRig &rig)
{
    rig.locale = german;
    rig.recognition->locales = {german, QLocale(QLocale::English, QLocale::UnitedStates)};
}

QStringList lines(const LogCapture &log)
{
    QStringList found;
    // The moves of the phases (not the partial transcripts' word counts).
    for (const LogCapture::Line &line : log.linesIn(QStringLiteral("com.marrowfinches.tessaline.SpeechService")))
        if (!line.message.startsWith(QLatin1String("partial transcript")))
            found << line.message;
    return found;
}

} // namespace

class SpeechServiceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The table of expected moves, row by row.
    void transitions_data()
    {
        QTest::addColumn<SpeechInputState>("from");
        QTest::addColumn<SpeechInputState>("to");
        QTest::addColumn<bool>("allowed");
        const QList<std::pair<const char *, SpeechInputState>> phases{
            {"idle", SpeechInputPhase::idle},
            {"activating", SpeechInputPhase::activating},
            {"listening", SpeechInputPhase::listening},
            {"handingOver", SpeechInputState::handingOver(false)},
            {"handingOver(final)", SpeechInputState::handingOver(true)},
        };
        // Rows: from; columns: to, in the order above.
        const bool table[5][5] = {
            {true, true, false, true, false},  // idle
            {true, true, true, false, false},  // activating
            {true, true, true, false, false},  // listening
            {true, true, false, true, true},   // handingOver
            {true, true, false, false, true},  // handingOver(final)
        };
        for (int row = 0; row < 5; ++row)
            for (int column = 0; column < 5; ++column)
                QTest::addRow("%s → %s", phases[row].first, phases[column].first)
                    << phases[row].second << phases[column].second << table[row][column];
    }
    void transitions()
    {
        QFETCH(SpeechInputState, from);
        QFETCH(SpeechInputState, to);
        QFETCH(bool, allowed);
        QCOMPARE(SpeechInputState::allows(from, to), allowed);
    }

    // A move is logged with both descriptions and its reason; a move the
    // table does not expect is logged as a fault and still made; a move to
    // the current phase publishes and logs nothing.
    void movesAreLogged()
    {
        Voice v;
        QSignalSpy changes(v.service.get(), &SpeechService::inputPhaseChanged);
        LogCapture log;
        SpeechRig::moveInput(*v.service, SpeechInputPhase::activating, "press");
        SpeechRig::moveInput(*v.service, SpeechInputPhase::activating, "again");
        SpeechRig::moveInput(*v.service, SpeechInputPhase::listening, "apple capture started");
        SpeechRig::moveInput(*v.service, SpeechInputState::handingOver(false), "wrong");
        SpeechRig::moveInput(*v.service, SpeechInputState::handingOver(true), "final");
        SpeechRig::moveInput(*v.service, SpeechInputState::handingOver(true), "final again");
        SpeechRig::moveInput(*v.service, SpeechInputState::handingOver(false), "back");
        QCOMPARE(lines(log), (QStringList{
                                 "input idle → activating (press)",
                                 "input activating → listening (apple capture started)",
                                 "illegal input transition listening → handingOver (wrong)",
                                 "input handingOver → handingOver(final) (final)",
                                 "illegal input transition handingOver(final) → handingOver (back)",
                             }));
        const auto all = log.linesIn(QStringLiteral("com.marrowfinches.tessaline.SpeechService"));
        QCOMPARE(all[2].type, QtCriticalMsg);
        QCOMPARE(all[3].type, QtDebugMsg);
        QCOMPARE(changes.count(), 5);
        QVERIFY(v.service->inputState() == SpeechInputState::handingOver(false));

        log.clear();
        SpeechRig::stageOutput(*v.service, SpeechOutputPhase::speaking);
        SpeechRig::stageOutput(*v.service, SpeechOutputPhase::speaking);
        SpeechRig::stageOutput(*v.service, SpeechOutputPhase::pending);
        QCOMPARE(lines(log), (QStringList{"output idle → speaking (staged by a test)",
                                          "output speaking → pending (staged by a test)"}));
    }

    // A whole dictation on the desktop recogniser, stopped with delivery
    // after its final result, leaves its moves in the log in order.
    void aDictationLogsItsMoves()
    {
        Voice v(false, false, german_);
        LogCapture log;
        QVERIFY(v.listen(false));
        v.deliver(QStringLiteral("guten"), false);
        v.service->stopDictation(true);
        v.deliver(QStringLiteral("guten Tag"), true);
        v.clock.advance(seconds(0.015));
        QCOMPARE(v.finals, QStringList{"guten Tag"});
        QCOMPARE(lines(log), (QStringList{
                                 "input idle → activating (press)",
                                 "input activating → listening (apple capture started)",
                                 "input listening → idle (stop)",
                                 "input idle → handingOver (release, awaiting trailing results)",
                                 "input handingOver → handingOver(final) (recognizer finished during handover)",
                                 "input handingOver(final) → idle (handover delivered)",
                             }));
        QCOMPARE(v.service->recognitionBackend(), QStringLiteral("apple"));
    }

    void locales_data()
    {
        QTest::addColumn<QStringList>("supported");
        QTest::addColumn<QString>("preferred");
        QTest::addColumn<QString>("chosen");
        const QStringList swissAndOthers{"en_US", "de_DE", "de_CH", "de_AT"};
        QTest::newRow("exact") << swissAndOthers << "de_CH" << "de_CH";
        QTest::newRow("same language, first by name") << swissAndOthers << "de_LU" << "de_AT";
        QTest::newRow("else en_US") << swissAndOthers << "fr_FR" << "en_US";
        QTest::newRow("else the first by name") << QStringList{"it_IT", "de_AT"} << "fr_FR" << "de_AT";
        QTest::newRow("none") << QStringList{} << "fr_FR" << "";
        QTest::newRow("the C locale is en_US") << QStringList{"de_DE", "en_GB", "en_US"} << "C" << "en_US";
        QTest::newRow("the C locale, no en_US") << QStringList{"it_IT", "en_GB"} << "C" << "en_GB";
    }
    void locales()
    {
        QFETCH(QStringList, supported);
        QFETCH(QString, preferred);
        QFETCH(QString, chosen);
        QList<QLocale> locales;
        for (const QString &name : supported)
            locales << QLocale(name);
        const std::optional<QLocale> answer = SpeechService::preferredSpeechLocale(locales, QLocale(preferred));
        QCOMPARE(answer ? answer->name() : QString(), chosen);
    }

    void levels_data()
    {
        QTest::addColumn<std::vector<float>>("samples");
        QTest::addColumn<double>("level");
        std::vector<float> sine(1600);
        for (std::size_t i = 0; i < sine.size(); ++i)
            sine[i] = float(std::sin(2 * M_PI * 440 * double(i) / 16000));
        QTest::newRow("nothing") << std::vector<float>{} << 0.0;
        QTest::newRow("silence") << std::vector<float>(1600, 0.0f) << 0.0;
        QTest::newRow("a full-scale sine") << sine << 1.0;
        QTest::newRow("-40 dB") << std::vector<float>(1600, 0.01f) << 10.0 / 42;
        QTest::newRow("-50 dB and below") << std::vector<float>(1600, 0.003f) << 0.0;
        QTest::newRow("-8 dB and above") << std::vector<float>(1600, 0.5f) << 1.0;
    }
    void levels()
    {
        QFETCH(std::vector<float>, samples);
        QFETCH(double, level);
        QVERIFY(std::abs(SpeechService::meterLevel(samples) - level) < 1e-4);
    }

    // The fixed voice test of the services other than dictation's: two
    // chunks in a row at 0.14 or above.
    void voiceNeedsTwoLoudChunksInARow_data()
    {
        QTest::addColumn<QList<double>>("chunks");
        QTest::addColumn<bool>("heard");
        QTest::newRow("two loud") << QList<double>{0.3, 0.3} << true;
        QTest::newRow("just loud enough") << QList<double>{0.145, 0.145} << true;
        QTest::newRow("just too quiet") << QList<double>{0.135, 0.3} << false;
        QTest::newRow("one loud between quiet ones") << QList<double>{0.05, 0.3, 0.05, 0.3, 0.05} << false;
        QTest::newRow("after quiet ones") << QList<double>{0.05, 0.3, 0.05, 0.3, 0.3} << true;
    }
    void voiceNeedsTwoLoudChunksInARow()
    {
        QFETCH(QList<double>, chunks);
        QFETCH(bool, heard);
        Voice v(false, false, german_);
        QVERIFY(v.listen());
        for (const double level : chunks)
            QVERIFY(v.microphone().speak(atLevel(level)));
        Voice::settle();
        QCOMPARE(v.service->heardVoiceActivity(), heard);
        // Each chunk's level reached the meters.
        QVERIFY(std::abs(v.service->inputLevels()->history().last()) > 0);
    }

    // Every way a start fails: its move, its reason and the sentence.
    void failures_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("error");
        const QString failing = QStringLiteral("The device is busy");
        QTest::newRow("microphone denied") << "microphone denied" << "microphone not authorized"
                                           << SpeechService::microphoneOff;
        QTest::newRow("microphone restricted") << "microphone restricted" << "microphone not authorized"
                                               << SpeechService::microphoneOff;
        QTest::newRow("microphone refused when asked") << "microphone refused" << "microphone not authorized"
                                                       << SpeechService::microphoneDenied;
        QTest::newRow("microphone in another state") << "microphone write-only" << "microphone not authorized"
                                                     << SpeechService::microphoneUnavailable;
        QTest::newRow("local dictation not ready") << "dictation not ready" << "local dictation not ready"
                                                   << "Preparing local voice models. Keep Tessaline open…";
        QTest::newRow("no local session") << "no session" << "local session unavailable"
                                          << SpeechService::localSessionUnavailable;
        QTest::newRow("on-device capture failed") << "parakeet capture" << "parakeet capture failed"
                                                  << SpeechService::couldNotStartMicrophone(failing);
        QTest::newRow("desktop capture failed") << "apple capture" << "apple capture failed"
                                                << SpeechService::couldNotStartMicrophone(failing);
        QTest::newRow("no recogniser for any locale") << "no locales" << "no recognizer" << SpeechService::noRecognizer;
        QTest::newRow("the recogniser is unavailable") << "unavailable" << "no recognizer"
                                                       << SpeechService::noRecognizer;
        QTest::newRow("after a refused session, no recogniser") << "refused session, no recogniser" << "no recognizer"
                                                                << SpeechService::noRecognizer;
        QTest::newRow("speech denied") << "speech denied" << "speech recognition not authorized"
                                       << SpeechService::speechOff;
        QTest::newRow("speech refused when asked") << "speech refused" << "speech recognition not authorized"
                                                   << SpeechService::speechDenied;
    }
    void failures()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, reason);
        QFETCH(QString, error);
        const bool dictation = scenario == QLatin1String("dictation not ready") || scenario == QLatin1String("no session");
        Voice v(dictation, false, [&scenario](SpeechRig &rig) {
            auto &privacy = rig.privacy;
            if (scenario == QLatin1String("microphone denied"))
                privacy.statuses[Kind::microphone] = Status::denied;
            if (scenario == QLatin1String("microphone restricted"))
                privacy.statuses[Kind::microphone] = Status::restricted;
            if (scenario == QLatin1String("microphone refused")) {
                privacy.statuses[Kind::microphone] = Status::notDetermined;
                privacy.answers[Kind::microphone] = false;
            }
            if (scenario == QLatin1String("microphone write-only"))
                privacy.statuses[Kind::microphone] = Status::writeOnly;
            if (scenario == QLatin1String("dictation not ready"))
                rig.localDictationReady = false;
            if (scenario == QLatin1String("no session") || scenario == QLatin1String("refused session, no recogniser"))
                rig.streaming->failLoad = QStringLiteral("no model");
            if (scenario == QLatin1String("apple capture") || scenario.startsWith(QLatin1String("speech"))
                || scenario == QLatin1String("unavailable") || scenario == QLatin1String("no locales"))
                german_(rig);
            if (scenario == QLatin1String("no locales") || scenario == QLatin1String("refused session, no recogniser"))
                rig.recognition->locales.clear();
            if (scenario == QLatin1String("unavailable"))
                rig.recognition->available = false;
            if (scenario == QLatin1String("speech denied"))
                privacy.statuses[Kind::speech] = Status::denied;
            if (scenario == QLatin1String("speech refused")) {
                privacy.statuses[Kind::speech] = Status::notDetermined;
                privacy.answers[Kind::speech] = false;
            }
        });
        if (scenario.endsWith(QLatin1String("capture")))
            v.microphone().queueStartResults({SpeechCaptureResult::failed(QStringLiteral("The device is busy"))});
        LogCapture log;
        v.start();
        QVERIFY(QTest::qWaitFor([&v] { return !v.errors.isEmpty(); }, 5000));
        Voice::settle();
        QCOMPARE(v.errors, QStringList{error});
        QVERIFY(v.finals.isEmpty());
        QCOMPARE(v.service->inputPhase(), SpeechInputPhase::idle);
        QCOMPARE(lines(log).last(), QStringLiteral("input activating → idle (%1)").arg(reason));
        if (scenario == QLatin1String("dictation not ready"))
            QCOMPARE(v.rig.localDictationPreparations, 1);
        if (scenario == QLatin1String("microphone refused"))
            QCOMPARE(v.rig.privacy.requested, QList<Kind>{Kind::microphone});
        // The next start is not hindered by the failure.
        v.rig.privacy.statuses[Kind::microphone] = Status::granted;
        v.rig.privacy.statuses[Kind::speech] = Status::granted;
        v.rig.localDictationReady = true;
        v.rig.recognition->available = true;
    }

    // Recognition failing during listening: the runtime's sentence, and the
    // dictation ends without delivery.
    void aRecognitionFailureStopsTheDictation()
    {
        Voice v;
        QVERIFY(v.listen());
        v.rig.streaming->failProcess = QStringLiteral("the decoder broke");
        v.microphone().speak(ScriptedMicrophone::tone(0.1));
        QTRY_COMPARE(v.errors, QStringList{ParakeetRuntime::recognitionFailed("the decoder broke")});
        QCOMPARE(v.service->inputPhase(), SpeechInputPhase::idle);
        Voice::settle();
        QVERIFY(v.finals.isEmpty());
    }

    // The audio route: five starts and four waits of 0.25 s at most; a
    // start that succeeds listens; a stop during a wait ends the retries.
    void routeRetries_data()
    {
        QTest::addColumn<bool>("onDevice");
        QTest::addColumn<int>("unavailable");
        QTest::addColumn<bool>("stopDuringWait");
        for (const bool onDevice : {true, false}) {
            const char *path = onDevice ? "on-device" : "desktop";
            QTest::addRow("%s: never settles", path) << onDevice << 5 << false;
            QTest::addRow("%s: settles at the fifth start", path) << onDevice << 4 << false;
            QTest::addRow("%s: a stop during a wait", path) << onDevice << 5 << true;
        }
    }
    void routeRetries()
    {
        QFETCH(bool, onDevice);
        QFETCH(int, unavailable);
        QFETCH(bool, stopDuringWait);
        Voice v(false, false, onDevice ? std::function<void(SpeechRig &)>() : german_);
        LogCapture log;
        QList<SpeechCaptureResult> results;
        for (int i = 0; i < unavailable; ++i)
            results << SpeechCaptureResult::routeUnavailable();
        v.microphone().queueStartResults(results);
        v.start();
        // Each unavailable route arms the next try 0.25 s later.
        const auto armed = [&v] {
            return QTest::qWaitFor([&v] { return v.clock.timeUntilNextDue() == seconds(0.25); }, 5000);
        };
        for (int wait = 1; wait <= 4; ++wait) {
            QVERIFY(armed());
            QCOMPARE(v.service->inputPhase(), SpeechInputPhase::activating);
            if (stopDuringWait && wait == 2) {
                v.service->stopDictation(false);
                v.clock.advance(seconds(1));
                Voice::settle();
                QCOMPARE(v.microphone().starts(), 2);
                QVERIFY(v.errors.isEmpty());
                return;
            }
            v.clock.advance(seconds(0.249));
            Voice::settle();
            QCOMPARE(v.microphone().starts(), wait);
            v.clock.advance(seconds(0.001));
            QTRY_COMPARE(v.microphone().starts(), wait + 1);
        }
        const QString path = onDevice ? QStringLiteral("parakeet") : QStringLiteral("apple");
        if (unavailable == 5) {
            QTRY_COMPARE(v.errors, QStringList{SpeechService::routeNeverSettled});
            QCOMPARE(v.service->inputPhase(), SpeechInputPhase::idle);
            QVERIFY(lines(log).contains(QStringLiteral("input activating → idle (%1 route never settled)").arg(path)));
        } else {
            QVERIFY(v.waitFor(SpeechInputPhase::listening));
            QVERIFY(v.errors.isEmpty());
        }
        v.clock.advance(seconds(2));
        Voice::settle();
        QCOMPARE(v.microphone().starts(), 5);
    }

    // Silence stops a dictation 1.3 s after the last partial text, but only
    // once there was text and never while a key is held.
    void silenceStopsAfterTheLastText_data()
    {
        QTest::addColumn<bool>("onDevice");
        QTest::addColumn<bool>("hold");
        QTest::newRow("on-device") << true << false;
        QTest::newRow("desktop") << false << false;
        QTest::newRow("desktop, held") << false << true;
    }
    void silenceStopsAfterTheLastText()
    {
        QFETCH(bool, onDevice);
        QFETCH(bool, hold);
        Voice v(false, false, onDevice ? std::function<void(SpeechRig &)>() : german_);
        QVERIFY(v.listen(true, hold));
        const auto partial = [&v, onDevice](const QString &text) {
            if (onDevice) {
                v.rig.streaming->reportPartial(text);
                if (text.trimmed().isEmpty())
                    QTest::qWait(20);
                else
                    QTRY_COMPARE(v.service->partialTranscript(), text);
            } else {
                v.deliver(text, false);
            }
        };
        // Nothing before the first text, and blank partials don't count.
        v.clock.advance(seconds(5));
        partial(QStringLiteral("  "));
        v.clock.advance(seconds(5));
        QCOMPARE(v.service->inputPhase(), SpeechInputPhase::listening);
        partial(QStringLiteral("what is"));
        v.clock.advance(seconds(1));
        partial(QStringLiteral("what is the time"));
        v.clock.advance(seconds(1.299));
        QCOMPARE(v.service->inputPhase(), SpeechInputPhase::listening);
        v.clock.advance(seconds(0.001));
        Voice::settle();
        if (hold) {
            QCOMPARE(v.service->inputPhase(), SpeechInputPhase::listening);
            return;
        }
        QVERIFY(v.service->inputPhase() != SpeechInputPhase::listening);
        if (!onDevice) {
            // The stop hands over: the transcript, stable for 90 ms, goes out.
            v.clock.advance(seconds(0.1));
            Voice::settle();
        }
        QTRY_COMPARE(v.finals, QStringList{"what is the time"});
    }

    // The end of an utterance stops an on-device dictation with delivery,
    // also without text, unless the key is held.
    void theEndOfAnUtteranceStops()
    {
        Voice v;
        QVERIFY(v.listen());
        v.rig.streaming->finishText = QString();
        v.rig.streaming->reportEndOfUtterance(QString());
        QTRY_COMPARE(v.service->inputPhase(), SpeechInputPhase::idle);
        QTRY_COMPARE(v.finals, QStringList{QString()});

        Voice held;
        QVERIFY(held.listen(true, true));
        held.rig.streaming->reportEndOfUtterance(QStringLiteral("hello"));
        Voice::settle();
        QTest::qWait(20);
        QCOMPARE(held.service->inputPhase(), SpeechInputPhase::listening);
    }

    // The hand-over ends at the recogniser's last result, once a transcript
    // has been stable for 90 ms, or after 0.4 s; it then delivers what the
    // transcript says.
    void handOver_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<double>("deliveredAfter");
        QTest::addColumn<QString>("text");
        QTest::newRow("the final result") << "final" << 0.0 << "see you soon";
        QTest::newRow("stable for 90 ms") << "stable" << 0.09 << "see you";
        QTest::newRow("changing until 0.4 s") << "changing" << 0.405 << "see you 81";
        QTest::newRow("empty until 0.4 s") << "empty" << 0.405 << "";
        QTest::newRow("while still activating") << "activating" << 0.405 << "";
    }
    void handOver()
    {
        QFETCH(QString, way);
        QFETCH(double, deliveredAfter);
        QFETCH(QString, text);
        Voice v(false, false, german_);
        if (way == QLatin1String("activating")) {
            // Stopped before the microphone has answered.
            v.microphone().holdStarts();
            v.start();
            QCOMPARE(v.service->inputPhase(), SpeechInputPhase::activating);
        } else {
            QVERIFY(v.listen(false));
            if (way != QLatin1String("empty"))
                v.deliver(QStringLiteral("see you"), false);
        }
        const Duration stopped = v.clock.continuousNow();
        // The recogniser's last result was on its way when the user stopped.
        if (way == QLatin1String("final"))
            v.task()->deliver(QStringLiteral("see you soon"), true);
        v.service->stopDictation(true);
        QCOMPARE(v.service->inputPhase(), SpeechInputPhase::handingOver);
        Voice::settle();
        int step = 0;
        while (v.finals.isEmpty() && v.clock.continuousNow() - stopped < seconds(1)) {
            if (way == QLatin1String("changing"))
                v.deliver(QStringLiteral("see you %1").arg(++step), false);
            v.clock.advance(seconds(0.005));
            Voice::settle();
        }
        v.microphone().releaseStarts();
        QCOMPARE(v.finals, QStringList{text});
        const double took = toSeconds(v.clock.continuousNow() - stopped);
        QVERIFY2(took <= deliveredAfter + 0.006 && took >= deliveredAfter - 0.001, qPrintable(QString::number(took)));
        QCOMPARE(v.service->inputPhase(), SpeechInputPhase::idle);
        if (way != QLatin1String("activating"))
            QVERIFY(v.task()->isCancelled());
        // A capture that answers late opens nothing for the stopped dictation.
        Voice::settle();
        QTest::qWait(20);
        QCOMPARE(v.service->inputPhase(), SpeechInputPhase::idle);
    }

    // While a key is held, each segment that ends starts the next one and
    // the transcript keeps the earlier segments' text; the fortieth ends
    // the dictation, delivering when it ended final.
    void segmentsChainWhileHeld()
    {
        Voice v(false, false, german_);
        QVERIFY(v.listen(true, true));
        v.deliver(QStringLiteral("eins"), false);
        v.deliver(QStringLiteral("eins"), true);
        QCOMPARE(v.rig.recognition->tasks().size(), 2);
        QVERIFY(v.rig.recognition->tasks().first()->audioEnded());
        v.deliver(QStringLiteral("zwei"), false);
        QCOMPARE(v.service->partialTranscript(), QStringLiteral("eins zwei"));
        // An error ends a segment too.
        v.deliver(std::nullopt, false, true);
        QCOMPARE(v.rig.recognition->tasks().size(), 3);
        QCOMPARE(v.service->partialTranscript(), QStringLiteral("eins zwei"));
        // A late result of an ended segment is not this segment's.
        v.rig.recognition->tasks().first()->deliver(QStringLiteral("alt"), false, false);
        Voice::settle();
        QCOMPARE(v.service->partialTranscript(), QStringLiteral("eins zwei"));
        for (int segment = 3; segment < DictationRecognition::segmentLimit; ++segment)
            v.deliver(std::nullopt, false, true);
        QCOMPARE(v.rig.recognition->tasks().size(), DictationRecognition::segmentLimit);
        QCOMPARE(v.service->inputPhase(), SpeechInputPhase::listening);
        v.deliver(QStringLiteral("drei"), true);
        QCOMPARE(v.rig.recognition->tasks().size(), DictationRecognition::segmentLimit);
        QCOMPARE(v.service->inputPhase(), SpeechInputPhase::idle);
        QCOMPARE(v.finals, QStringList{"eins zwei drei"});
    }

    // Without a hold a final result ends the dictation and delivers the
    // text when there is one; an error ends it silently.
    void aSegmentEndingOutsideAHold_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isFinal");
        QTest::addColumn<QStringList>("finals");
        QTest::newRow("final") << "hallo" << true << QStringList{"hallo"};
        QTest::newRow("final, empty") << "" << true << QStringList{};
        QTest::newRow("error") << "hallo" << false << QStringList{};
    }
    void aSegmentEndingOutsideAHold()
    {
        QFETCH(QString, text);
        QFETCH(bool, isFinal);
        QFETCH(QStringList, finals);
        Voice v(false, false, german_);
        QVERIFY(v.listen(false));
        if (isFinal)
            v.deliver(text, true);
        else
            v.deliver(std::nullopt, false, true);
        QCOMPARE(v.service->inputPhase(), SpeechInputPhase::idle);
        v.clock.advance(seconds(1));
        Voice::settle();
        QCOMPARE(v.finals, finals);
        QVERIFY(v.errors.isEmpty());
    }

    // An on-device dictation delivers its text once, or never after a stop
    // without delivery, whatever the finish gives and whichever instance.
    void deliveryOnDevice_data()
    {
        QTest::addColumn<bool>("dictationInstance");
        QTest::addColumn<QString>("stop");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QStringList>("finals");
        QTest::addColumn<QStringList>("errors");
        const QString failure = QStringLiteral("the decoder broke");
        for (const bool dictation : {false, true}) {
            const char *instance = dictation ? "dictation" : "conversation";
            // Text: the accurate pass's for dictation, the streamed one otherwise.
            const QString text = dictation ? QStringLiteral("accurate text") : QStringLiteral("hello there");
            QTest::addRow("%s, delivered, text", instance) << dictation << "deliver" << "text" << QStringList{text}
                                                           << QStringList{};
            QTest::addRow("%s, delivered, empty", instance)
                << dictation << "deliver" << "empty" << QStringList{dictation ? "" : "hello there"} << QStringList{};
            QTest::addRow("%s, delivered, fails", instance)
                << dictation << "deliver" << "fails" << (dictation ? QStringList{} : QStringList{"hello there"})
                << QStringList{failure};
            QTest::addRow("%s, cancelled", instance) << dictation << "cancel" << "text" << QStringList{} << QStringList{};
            QTest::addRow("%s, delivered then cancelled", instance)
                << dictation << "deliver, cancel" << "text" << QStringList{} << QStringList{};
            QTest::addRow("%s, superseded", instance) << dictation << "deliver" << "superseded" << QStringList{}
                                                      << QStringList{};
        }
    }
    void deliveryOnDevice()
    {
        QFETCH(bool, dictationInstance);
        QFETCH(QString, stop);
        QFETCH(QString, outcome);
        QFETCH(QStringList, finals);
        QFETCH(QStringList, errors);
        Voice v(dictationInstance, false);
        QVERIFY(v.listen(false));
        QCOMPARE(v.service->recognitionBackend(), dictationInstance ? QStringLiteral("parakeet_tdt")
                                                                    : QStringLiteral("parakeet"));
        v.hear({QStringLiteral("hello"), QStringLiteral("there")});
        QTRY_COMPARE(v.service->partialTranscript(), QStringLiteral("hello there"));
        if (outcome == QLatin1String("empty")) {
            v.rig.streaming->finishText = QString();
            const std::lock_guard lock(v.rig.accurate->lock);
            v.rig.accurate->text = QString();
        }
        if (outcome == QLatin1String("fails")) {
            v.rig.streaming->failFinish = QStringLiteral("the decoder broke");
            const std::lock_guard lock(v.rig.accurate->lock);
            v.rig.accurate->failure = QStringLiteral("the decoder broke");
        }
        if (outcome == QLatin1String("superseded")) {
            // The runtime's session is let go before the finish reaches it.
            const auto actor = v.rig.streamingRuntime().actor();
            actor->post([actor] { actor->cancel(*actor->activeSessionID()); });
        }
        if (stop.startsWith(QLatin1String("deliver")))
            v.service->stopDictation(true);
        if (stop.endsWith(QLatin1String("cancel")))
            v.service->stopDictation(false);
        QCOMPARE(v.service->inputPhase(), SpeechInputPhase::idle);
        QTRY_COMPARE(v.finals, finals);
        QTRY_COMPARE(v.errors, errors);
        // And nothing more follows.
        QTest::qWait(100);
        QCOMPARE(v.finals, finals);
        QCOMPARE(v.errors, errors);
        // Whatever happened, the recogniser is free for the next dictation.
        v.finals.clear();
        v.errors.clear();
        {
            const std::lock_guard lock(v.rig.accurate->lock);
            v.rig.accurate->failure.reset();
            v.rig.accurate->text = QStringLiteral("second");
        }
        v.rig.streaming->failFinish.reset();
        v.rig.streaming->finishText = QStringLiteral("second");
        QVERIFY(v.listen(false));
        v.hear({QStringLiteral("second")});
        QTRY_COMPARE(v.service->partialTranscript(), QStringLiteral("second"));
        v.service->stopDictation(true);
        QTRY_COMPARE(v.finals, QStringList{"second"});
    }

    // A stop while an earlier stop still waits for the text gives up that
    // wait: nothing is delivered, and the recogniser is let go so that the
    // next dictation gets it.
    void aSecondStopGivesUpTheFirst()
    {
        Voice v;
        // Another dictation holds the recogniser: the service's session
        // waits its turn, with its audio.
        ParakeetRuntime &runtime = v.rig.streamingRuntime();
        const std::shared_ptr<ParakeetSession> other = QCoro::waitFor(runtime.beginSessionIfReady(false, {}, {}, {}));
        QVERIFY(other);
        QVERIFY(v.listen(false));
        QVERIFY(v.microphone().speak(ScriptedMicrophone::tone(0.1)));
        v.service->stopDictation(true);
        v.service->stopDictation(true);
        QCoro::waitFor(other->cancel());
        const auto active = [&runtime] {
            auto asked = runtime.actor()->queue().run([actor = runtime.actor()] { return actor->activeSessionID(); });
            asked.waitForFinished();
            return asked.result();
        };
        // The given-up session got the recogniser and let it go at once.
        QTRY_VERIFY(!active());
        v.clock.advance(seconds(1));
        QTest::qWait(50);
        QVERIFY(v.finals.isEmpty());
        QVERIFY(v.errors.isEmpty());
        QVERIFY(v.listen(false));
        v.hear({QStringLiteral("again")});
        QTRY_COMPARE(v.service->partialTranscript(), QStringLiteral("again"));
        v.service->stopDictation(true);
        QTRY_COMPARE(v.finals, QStringList{"again"});
    }

    // After a stop without delivery nothing arrives, also when the desktop
    // recogniser's results come later; and a late result of a stopped
    // dictation does not act on the next one before its first segment.
    void nothingAfterAStopWithoutDelivery()
    {
        Voice v(false, false, german_);
        QVERIFY(v.listen(false));
        const auto stopped = v.task();
        v.deliver(QStringLiteral("alt"), false);
        v.service->stopDictation(false);
        QVERIFY(stopped->isCancelled());
        stopped->deliver(QStringLiteral("alt und spät"), true, false);
        Voice::settle();
        QVERIFY(v.finals.isEmpty());

        // The next dictation, before its first segment.
        v.start();
        stopped->deliver(QStringLiteral("noch später"), true, false);
        QVERIFY(v.waitFor(SpeechInputPhase::listening));
        Voice::settle();
        QVERIFY(v.finals.isEmpty());
        QCOMPARE(v.service->partialTranscript(), QString());
        v.deliver(QStringLiteral("neu"), false);
        QCOMPARE(v.service->partialTranscript(), QStringLiteral("neu"));
    }

    // Voice is available when a recogniser serves the user's language.
    void voiceAvailability_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("desktopLocales");
        QTest::addColumn<bool>("available");
        QTest::newRow("English: on the device") << "en_GB" << QStringList{} << true;
        QTest::newRow("C: on the device") << "C" << QStringList{} << true;
        QTest::newRow("German, on the desktop's") << "de_DE" << QStringList{"de_DE"} << true;
        QTest::newRow("German, nowhere") << "de_DE" << QStringList{} << false;
    }
    void voiceAvailability()
    {
        QFETCH(QString, locale);
        QFETCH(QStringList, desktopLocales);
        QFETCH(bool, available);
        Voice v(false, false, [&](SpeechRig &rig) {
            rig.locale = QLocale(locale);
            rig.recognition->locales.clear();
            for (const QString &name : desktopLocales)
                rig.recognition->locales << QLocale(name);
        });
        QCOMPARE(v.service->isVoiceAvailable(), available);
    }

    // A dictation instance whose models are not ready prepares them; the
    // next start after that listens.
    void dictationWaitsForItsModels()
    {
        Voice v(true, false, [](SpeechRig &rig) { rig.localDictationReady = false; });
        v.start();
        QTRY_COMPARE(v.errors.size(), 1);
        QCOMPARE(v.rig.localDictationPreparations, 1);
        v.rig.localDictationReady = true;
        QVERIFY(v.listen());
        QCOMPARE(v.service->recognitionBackend(), QStringLiteral("parakeet_tdt"));
    }

    // Contextual strings and on-device recognition go with every request.
    void requestsCarryTheirSettings()
    {
        Voice v(false, false, [](SpeechRig &rig) {
            german_(rig);
            rig.contextualStrings = {QStringLiteral("Tessaline")};
        });
        QVERIFY(v.listen());
        const auto task = v.task();
        QCOMPARE(task->request().contextualStrings, QStringList{"Tessaline"});
        QVERIFY(task->request().requiresOnDeviceRecognition);
        QCOMPARE(task->request().taskHint, Platform::SpeechRecognitionTaskHint::dictation);
        QVERIFY(v.microphone().speak(ScriptedMicrophone::tone(0.1)));
        QCOMPARE(task->frames(), std::size_t(1600));
    }
};

QTEST_GUILESS_MAIN(SpeechServiceTest)
#include "SpeechServiceTest.moc"
