// The notetaker on a manual clock, with a scripted recorder (the platform's
// capture), a scripted recogniser and compose function, and a real note
// store in a temporary folder: segments and their lines, echo, stop and the
// written notes, failures, discard, rewrite, questions, detection events.
#include "ManualClock.h"

#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Core/PreferencesStore.h"
#include "Tessaline/Features/BrackwelDictation/DictationVocabulary.h"
#include "Tessaline/Features/Notetaker/Notetaker.h"
#include "Tessaline/Features/Notetaker/Store/MeetingNotesStore.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Tessaline;
using namespace Tessaline::Testing;
using namespace std::chrono_literals;
using Speaker = MeetingNote::Speaker;
using Status = MeetingNote::Status;

namespace {

// A recorder whose lanes the test fills.
class ScriptedRecorder final : public MeetingRecorder
{
public:
    explicit ScriptedRecorder(std::optional<QString> failure, bool systemAudio)
        : MeetingRecorder(Services{}), m_failure(std::move(failure)), m_systemAudio(systemAudio)
    {
    }
    std::expected<void, QString> start() override
    {
        if (m_failure)
            return std::unexpected(*m_failure);
        m_capturesSystemAudio = m_systemAudio;
        running = true;
        return {};
    }
    void stop() override { running = false; }
    bool running = false;

private:
    std::optional<QString> m_failure;
    bool m_systemAudio;
};

// Samples that the scripted recogniser reads as the text of one index.
std::vector<float> spoken(int index)
{
    return std::vector<float>(160, float(index) / 100.0f);
}

struct Fixture
{
    ManualClock clock;
    QTemporaryDir folder;
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    MeetingNotesStore store{folder.path()};
    // The recogniser's texts by index; index 0 is silence.
    QStringList texts{QString()};
    bool transcriptionFails = false;
    // The compose function's replies in turn, each after its delay.
    QList<std::pair<Duration, std::expected<QString, QString>>> replies{{0s, QStringLiteral("TITLE: Budget review\nSUMMARY: We met.")}};
    QStringList instructions;
    QStringList materials;
    std::optional<QString> recorderFailure;
    bool systemAudio = true;
    ScriptedRecorder *recorder = nullptr;
    MeetingDetector::Observation observation;
    QList<MeetingApp> detected, ended;
    QList<MeetingNote> finished;
    QList<bool> recording;
    std::unique_ptr<Notetaker> notetaker;

    static QCoro::Task<std::expected<QString, QString>> recognise(Fixture *f, std::vector<float> samples)
    {
        if (f->transcriptionFails)
            co_return std::unexpected(QStringLiteral("The recogniser failed."));
        const int index = samples.empty() ? 0 : int(std::lround(samples.front() * 100.0f));
        co_return f->texts.value(index);
    }
    static QCoro::Task<std::expected<QString, QString>> reply(Fixture *f, QString instruction, QString material)
    {
        f->instructions << instruction;
        f->materials << material;
        const auto [delay, answer] = f->replies.value(f->instructions.size() - 1, f->replies.last());
        if (delay > 0s)
            co_await f->clock.sleep(delay);
        co_return answer;
    }
    static QCoro::Task<MeetingDetector::Observation> observe(Fixture *f)
    {
        // A copy: the task's promise moves what it is given.
        co_return MeetingDetector::Observation(f->observation);
    }

    Fixture()
    {
        Notetaker::Services services;
        services.store = &store;
        services.defaults = &defaults;
        services.compose = [this](QString instruction, QString material, CancellationHandle) {
            return reply(this, std::move(instruction), std::move(material));
        };
        services.transcribe = [this](std::vector<float> samples) { return recognise(this, std::move(samples)); };
        services.makeRecorder = [this]() -> std::unique_ptr<MeetingRecorder> {
            auto made = std::make_unique<ScriptedRecorder>(recorderFailure, systemAudio);
            recorder = made.get();
            return made;
        };
        services.scan = [this] { return observe(this); };
        notetaker = std::make_unique<Notetaker>(clock, services);
        notetaker->onMeetingDetected = [this](const MeetingApp &app) { detected << app; };
        notetaker->onMeetingEnded = [this](const MeetingApp &app) { ended << app; };
        notetaker->onNotesFinished = [this](const MeetingNote &note) { finished << note; };
        notetaker->onRecordingChanged = [this](bool on) { recording << on; };
    }

    void start(std::optional<MeetingApp> app = std::nullopt, std::optional<QString> title = std::nullopt)
    {
        QCoro::waitFor(notetaker->start(std::move(app), std::move(title)));
    }
    // Both lanes speak one segment's texts.
    void speak(int microphone, int call)
    {
        if (microphone)
            recorder->microphone().append(spoken(microphone));
        if (call)
            recorder->system().append(spoken(call));
    }
    [[nodiscard]] QStringList lines() const
    {
        QStringList out;
        if (notetaker->note())
            for (const MeetingNote::Line &line : notetaker->note()->lines)
                out << QStringLiteral("%1@%2 %3").arg(line.speaker == Speaker::me ? "me" : "others").arg(line.offset).arg(line.text);
        return out;
    }
};

} // namespace

class NotetakerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recordsSegmentsAndWritesNotes()
    {
        Fixture f;
        f.texts << QStringLiteral(" Hello everyone ") << QStringLiteral("Budget is on track") << QStringLiteral("Thanks");
        f.start();
        QCOMPARE(f.notetaker->phase(), Notetaker::Phase::recording);
        QCOMPARE(f.recording, QList<bool>{true});
        const MeetingNote started = *f.notetaker->note();
        QCOMPARE(started.app, QStringLiteral("This computer"));
        QVERIFY(started.title.startsWith(QStringLiteral("Meeting \u00B7 ")));
        QCOMPARE(f.store.note(started.id)->status, Status::recording);
        QVERIFY(f.notetaker->detector().isRunning());

        f.speak(1, 2);
        f.clock.advance(15s);
        QCOMPARE(f.lines(), (QStringList{"others@0 Budget is on track", "me@0 Hello everyone"}));
        QCOMPARE(f.store.note(started.id)->lines.size(), 2);
        // A silent segment adds nothing.
        f.clock.advance(15s);
        QCOMPARE(f.lines().size(), 2);
        f.speak(3, 0);
        f.clock.advance(5s);
        f.notetaker->stop();
        QCOMPARE(f.recording, (QList<bool>{true, false}));
        // The last, partial segment was cut by stop and the notes written.
        QCOMPARE(f.finished.size(), 1);
        const MeetingNote done = f.finished.first();
        QCOMPARE(done.status, Status::ready);
        QCOMPARE(done.title, QStringLiteral("Budget review"));
        QCOMPARE(done.summary, QStringLiteral("We met."));
        QCOMPARE(done.lines.last().text, QStringLiteral("Thanks"));
        QCOMPARE(done.lines.last().offset, 30.0);
        QCOMPARE(done.endedAt, std::optional(started.startedAt.addSecs(35)));
        QCOMPARE(f.materials, QStringList{MeetingNote::transcript(done.lines)});
        QCOMPARE(*f.store.note(started.id), done);
        QCOMPARE(f.notetaker->phase(), Notetaker::Phase::idle);
        QVERIFY(!f.notetaker->note());
    }

    void startLabels_data()
    {
        QTest::addColumn<std::optional<MeetingApp>>("app");
        QTest::addColumn<std::optional<QString>>("title");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("recordingApp");
        QTest::newRow("native app") << std::optional(MeetingApp{"Zoom", "Zoom", false, std::nullopt})
                                    << std::optional<QString>("Standup") << "Zoom" << "Zoom";
        QTest::newRow("browser service") << std::optional(MeetingApp{"Firefox#3", "Firefox", true, QStringLiteral("Jitsi Meet")})
                                         << std::optional<QString>("") << "Jitsi Meet" << "Firefox";
    }
    void startLabels()
    {
        QFETCH(std::optional<MeetingApp>, app);
        QFETCH(std::optional<QString>, title);
        QFETCH(QString, label);
        QFETCH(QString, recordingApp);
        Fixture f;
        f.start(app, title);
        QCOMPARE(f.notetaker->note()->app, label);
        QCOMPARE(f.notetaker->note()->title, *title);
        QCOMPARE(f.notetaker->recordingApp(), std::optional(recordingApp));
    }

    void echoAndBlankText()
    {
        Fixture f;
        f.texts << QStringLiteral("We should ship it on Friday") << QStringLiteral("I think we should ship it")
                << QStringLiteral("yes") << QStringLiteral("Yes, exactly") << QStringLiteral("  \n ");
        f.start();
        f.speak(2, 1);
        f.clock.advance(15s);
        QCOMPARE(f.lines(), QStringList{"others@0 We should ship it on Friday"});
        f.speak(3, 4);
        f.clock.advance(15s);
        QCOMPARE(f.lines().size(), 2);
        // Only blanks: no line, and the note is not saved again.
        const MeetingNote before = *f.store.note(f.notetaker->note()->id);
        f.speak(5, 5);
        f.clock.advance(15s);
        QCOMPARE(f.lines().size(), 2);
        QCOMPARE(*f.store.note(before.id), before);
    }

    void replacementsApply()
    {
        Fixture f;
        DictationVocabulary::encode(std::vector<DictationReplacement>{{QUuid::createUuid(), "brack well", "Brackwel"}},
                                    DictationVocabulary::replacementsKey, f.defaults);
        f.texts << QStringLiteral("ask brack well");
        f.start();
        f.speak(1, 0);
        f.notetaker->stop();
        QCOMPARE(f.finished.first().lines.first().text, QStringLiteral("ask Brackwel"));
        QVERIFY(f.instructions.first().endsWith(QStringLiteral("like this: Brackwel")));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("recorderFailure");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("composeFailure");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("composeCalls");
        QTest::newRow("no microphone") << MeetingRecorder::noMicrophoneMessage << false << "" << MeetingRecorder::noMicrophoneMessage
                                       << false << 0;
        QTest::newRow("nothing heard") << "" << true << "" << Notetaker::nothingHeard << true << 0;
        QTest::newRow("compose failed") << "" << false << "Sign in to Tessaline to continue."
                                        << "Sign in to Tessaline to continue." << true << 1;
    }
    void failures()
    {
        QFETCH(QString, recorderFailure);
        QFETCH(bool, silent);
        QFETCH(QString, composeFailure);
        QFETCH(QString, error);
        QFETCH(bool, stored);
        QFETCH(int, composeCalls);
        Fixture f;
        if (!recorderFailure.isEmpty())
            f.recorderFailure = recorderFailure;
        if (!composeFailure.isEmpty())
            f.replies = {{0s, std::unexpected(composeFailure)}};
        f.texts << QStringLiteral("Hello");
        f.start();
        if (f.notetaker->phase() == Notetaker::Phase::recording) {
            if (!silent)
                f.speak(1, 0);
            f.clock.advance(20s);
            f.notetaker->stop();
        }
        QCOMPARE(f.finished.size(), 1);
        QCOMPARE(f.finished.first().status, Status::failed);
        QCOMPARE(f.finished.first().error, std::optional(error));
        QCOMPARE(f.store.notes().size(), stored ? 1 : 0);
        QCOMPARE(f.instructions.size(), composeCalls);
        QCOMPARE(f.notetaker->phase(), Notetaker::Phase::idle);
        if (composeCalls)
            QCOMPARE(f.store.notes().first().lines.size(), 1);
    }

    void failingTranscriptionLeavesNoLine()
    {
        Fixture f;
        f.transcriptionFails = true;
        f.start();
        f.speak(1, 1);
        f.clock.advance(15s);
        QVERIFY(f.lines().isEmpty());
        QCOMPARE(f.notetaker->phase(), Notetaker::Phase::recording);
    }

    void refusedWhileBusy()
    {
        Fixture f;
        f.replies = {{30s, QStringLiteral("TITLE: Late")}};
        f.texts << QStringLiteral("Hi");
        f.start();
        f.speak(1, 0);
        f.notetaker->stop();
        QCOMPARE(f.notetaker->phase(), Notetaker::Phase::processing);
        const QUuid first = f.store.notes().first().id;
        f.start();
        f.notetaker->stop();
        QCOMPARE(f.store.notes().size(), 1);
        QCOMPARE(f.notetaker->note()->id, first);
        f.clock.advance(30s);
        QCOMPARE(f.finished.size(), 1);
    }

    void discardDropsTheNote()
    {
        Fixture f;
        f.replies = {{30s, QStringLiteral("TITLE: Late")}};
        f.texts << QStringLiteral("Hi");
        f.start();
        f.speak(1, 0);
        f.notetaker->stop();
        f.notetaker->discard();
        QCOMPARE(f.notetaker->phase(), Notetaker::Phase::idle);
        QVERIFY(f.store.notes().isEmpty());
        QVERIFY(QDir(f.folder.path()).entryList(QDir::Files).isEmpty());
        f.clock.advance(60s);
        // The cancelled write changes nothing and reports nothing.
        QVERIFY(f.finished.isEmpty());
        QVERIFY(f.store.notes().isEmpty());
        QCOMPARE(f.recording, (QList<bool>{true, false}));

        // Discarding a recording reports its end once.
        f.start();
        f.notetaker->discard();
        QCOMPARE(f.recording, (QList<bool>{true, false, true, false}));
        QVERIFY(f.store.notes().isEmpty());
    }

    void rewrite()
    {
        Fixture f;
        f.texts << QStringLiteral("Hi");
        f.start();
        f.speak(1, 0);
        f.notetaker->stop();
        const MeetingNote first = f.store.notes().first();
        f.replies = {{0s, QStringLiteral("SUMMARY: Better.")}};
        QVERIFY(QCoro::waitFor(f.notetaker->rewrite(first.id)));
        const MeetingNote again = f.store.notes().first();
        QCOMPARE(again.summary, QStringLiteral("Better."));
        // An empty title in the reply keeps the note's title.
        QCOMPARE(again.title, first.title);
        f.replies = {{0s, std::unexpected(QStringLiteral("Offline."))}};
        const auto failed = QCoro::waitFor(f.notetaker->rewrite(first.id));
        QCOMPARE(failed, (std::expected<void, QString>(std::unexpected(QStringLiteral("Offline.")))));
        QCOMPARE(f.store.notes().first(), again);
    }

    void newerQuestionReplacesOlder()
    {
        Fixture f;
        f.notetaker->ask(QStringLiteral("Without a meeting?"));
        QVERIFY(!f.notetaker->isAnswering());
        f.start();
        f.replies = {{5s, QStringLiteral("first answer")}, {1s, QStringLiteral("second answer")}};
        f.notetaker->ask(QStringLiteral("Budget?"));
        QVERIFY(f.notetaker->isAnswering());
        f.notetaker->whatDidIMiss();
        QCOMPARE(f.instructions.size(), 1);  // nothing said yet: no call
        QCOMPARE(f.notetaker->answer(), std::optional(MeetingNotesWriter::nothingNew));
        f.notetaker->ask(QStringLiteral("Dates?"));
        f.clock.advance(10s);
        QCOMPARE(f.notetaker->answer(), std::optional<QString>(QStringLiteral("second answer")));
        QVERIFY(!f.notetaker->isAnswering());
        f.notetaker->clearAnswer();
        QVERIFY(!f.notetaker->answer());
    }

    void detection()
    {
        Fixture f;
        const QString zoom = QStringLiteral("us.zoom.xos");
        f.notetaker->updateDetection();
        QVERIFY(f.notetaker->detector().isRunning());
        f.observation.clients = {{zoom, true, false}};
        f.clock.advance(1s);
        f.clock.advance(1s);
        QCOMPARE(f.detected.size(), 1);
        QCOMPARE(f.detected.first().name, QStringLiteral("Zoom"));
        // Recording it: its end stops the recording.
        f.start(f.detected.first(), QStringLiteral("Zoom call"));
        f.observation.clients.clear();
        f.clock.advance(46s);
        QVERIFY(f.notetaker->phase() != Notetaker::Phase::recording);
        QVERIFY(f.ended.isEmpty());

        // With detection off, an idle notetaker does not watch.
        f.defaults.setValue(Notetaker::detectKey, false);
        f.notetaker->updateDetection();
        QVERIFY(!f.notetaker->detector().isRunning());
    }

    void detectionOffWatchesOnlyWhileRecording()
    {
        Fixture f;
        f.defaults.setValue(Notetaker::detectKey, false);
        f.notetaker->updateDetection();
        QVERIFY(!f.notetaker->detector().isRunning());
        f.start(MeetingApp{"Zoom", "Zoom", false, std::nullopt}, QStringLiteral("Call"));
        QVERIFY(f.notetaker->detector().isRunning());
        // A call detected meanwhile offers nothing.
        f.observation.clients = {{QStringLiteral("com.microsoft.teams"), true, false}};
        f.clock.advance(3s);
        QVERIFY(f.detected.isEmpty());
        f.notetaker->stop();
        QVERIFY(!f.notetaker->detector().isRunning());

        // A discarded recording leaves the detector running until the
        // preference is applied again.
        f.start();
        f.notetaker->discard();
        QVERIFY(f.notetaker->detector().isRunning());
        f.notetaker->updateDetection();
        QVERIFY(!f.notetaker->detector().isRunning());
    }
};

QTEST_GUILESS_MAIN(NotetakerTest)
#include "NotetakerTest.moc"
