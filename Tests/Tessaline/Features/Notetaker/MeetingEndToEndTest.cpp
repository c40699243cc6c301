// A meeting from voice to stored notes: a phrase spoken into the private
// sound server's microphone and another played on its output are recorded
// in two lanes, transcribed by the accurate recogniser over the installed
// model into "me" and "others" lines, written up through the compose agent
// of the loopback backend, and stored as a ready note file that the read
// tool returns.
#include "../../Backend/BackendWorld.h"
#include "PrivatePulseAudio.h"
#include "SpeechFixtures.h"

#include "Platform/Linux/PulseAudioCapture.h"
#include "Platform/Linux/PulseAudioContext.h"
#include "Tessaline/Features/Notetaker/Notetaker.h"
#include "Tessaline/Features/Notetaker/Store/MeetingNotesStore.h"
#include "Tessaline/Speech/LocalSpeechModels.h"
#include "Tessaline/Speech/TdtRuntime.h"
#include "Tessaline/Tools/ToolRegistry.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

using namespace Tessaline;
using namespace Tessaline::Testing;
using namespace std::chrono_literals;

namespace {

const QString compose = QStringLiteral("/v1/dictation/compose");
const QString mine = QStringLiteral("send the budget report by friday");
const QString theirs = QStringLiteral("what is the weather like in london today");

QCoro::Task<QList<MeetingNote>> notesOf(MeetingNotesStore *store)
{
    co_return store->notes();
}

} // namespace

class MeetingEndToEndTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void spokenMeetingBecomesStoredNotes()
    {
        const auto spokenByMe = speak(mine, QStringLiteral("slt"), 48000, 0.6, scratchFolder());
        const auto spokenByThem = speak(theirs, QStringLiteral("rms"), 16000, 0.6, scratchFolder());
        QVERIFY(spokenByMe && spokenByThem);
        PrivatePulseAudio pulse({{QStringLiteral("microphone"), QString(), 48000}});
        QVERIFY2(pulse.isRunning(), qPrintable(pulse.problem()));
        QVERIFY(pulse.setDefaultSource(QStringLiteral("microphone")));

        BackendWorld world;
        world.signIn(QStringLiteral("dev@example.com"));
        world.backend.enqueue("POST", compose,
                              FakeResponse::json(QJsonObject{{"text", "TITLE: Budget and weather\nSUMMARY: The report is due.\n"
                                                                      "ACTION ITEMS:\n- Send the budget report by Friday"}}));

        // The real model store over the installed recogniser, with a grammar
        // of the two phrases.
        QTemporaryDir folder;
        LocalSpeechModels::Locations locations = LocalSpeechModels::defaultLocations();
        locations.root = folder.filePath("LocalModels");
        locations.temporary = folder.path();
        locations.hub = QUrl();
        useDesktopRecogniserForDictation(
            locations, qEnvironmentVariable("TESSALINE_SOURCE_DIR") + "/Resources/Assets/LocalSpeechModels.json", folder.path());
        LocalSpeechModels models(world.http, world.defaults, locations, [](const QString &) { return std::nullopt; });
        TdtRuntime recogniser(models, TdtRuntime::accurateLoader(
                                          QStringLiteral("#JSGF V1.0; grammar meeting; public <line> = ") + mine
                                          + QStringLiteral(" | ") + theirs + QStringLiteral(";")));

        MeetingNotesStore store(folder.filePath("Notes"));
        Platform::PulseAudioCapture capture(std::make_shared<Platform::PulseAudioContext>());
        Notetaker::Services services;
        services.store = &store;
        services.defaults = &world.defaults;
        services.compose = MeetingNotesWriter::compose(&world.auth);
        services.transcribe = Notetaker::transcriber(recogniser);
        services.makeRecorder = [&capture] {
            return std::make_unique<MeetingRecorder>(MeetingRecorder::Services{&capture, [] { return true; }});
        };
        Notetaker notetaker(world.clock, services);
        QList<MeetingNote> finished;
        notetaker.onNotesFinished = [&finished](const MeetingNote &note) { finished << note; };
        QCoro::waitFor(notetaker.start(std::nullopt, QStringLiteral("Weekly")));
        QCOMPARE(notetaker.phase(), Notetaker::Phase::recording);
        QVERIFY(notetaker.capturesSystemAudio());

        pulse.play(QStringLiteral("microphone"), spokenByMe->samples);
        const QString wav = scratchFolder() + QStringLiteral("/theirs.wav");
        QVERIFY(writeWav(wav, *spokenByThem));
        QProcess player;
        player.start(QStringLiteral("paplay"), {QStringLiteral("--server=") + pulse.server(), wav});
        QVERIFY(player.waitForFinished(30000));
        pulse.finishPlaying();
        // What was handed to the server reaches the recordings a moment later.
        QTest::qWait(1000);

        notetaker.stop();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 120000);
        const MeetingNote note = finished.first();
        QVERIFY2(note.status == MeetingNote::Status::ready, qPrintable(note.error.value_or(QString())));
        QCOMPARE(MeetingNote::transcript(note.lines),
                 QStringLiteral("[00:00] Others: ") + theirs + QStringLiteral("\n[00:00] You: ") + mine);
        QCOMPARE(note.title, QStringLiteral("Budget and weather"));
        QCOMPARE(note.actionItems, QStringList{QStringLiteral("Send the budget report by Friday")});
        const QJsonObject sent = world.backend.requests("POST", compose).first().json();
        QCOMPARE(sent.value("selected_text").toString(), MeetingNote::transcript(note.lines));
        QCOMPARE(sent.value("style").toString(), QStringLiteral("standard"));

        // Stored as a ready file, which a new store reads back.
        MeetingNotesStore reread(folder.filePath("Notes"));
        QCOMPARE(reread.notes().size(), 1);
        QCOMPARE(reread.notes().first().status, MeetingNote::Status::ready);
        const ToolSpec read = ToolRegistry::readMeetingNotes([&reread] { return notesOf(&reread); }, &world.clock);
        ToolContext context;
        context.emit = [](AgentEvent) {};
        const QString text = QCoro::waitFor(read.handler(QByteArray(R"({"id":"latest"})"), context));
        QVERIFY2(text.contains(QStringLiteral("You: ") + mine), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Others: ") + theirs));
    }
};

QTEST_GUILESS_MAIN(MeetingEndToEndTest)
#include "MeetingEndToEndTest.moc"
