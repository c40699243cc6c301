// The settings page's actions on the user's data over the recording host,
// a manual clock and the loopback backend: the meeting notes page (its
// records, selection, deletion, copies, questions and rewrites over a real
// notes folder), the review of a connected-app action and its hand-off, the
// local notes' connection through the real notes program, and the licences.
#include "SettingsControllerWorld.h"

#include "FakePasteboard.h"
#include "Tessaline/Backend/ManagedIntegrations.h"
#include "Tessaline/Conversation/Widgets/ManagedIntegrationWidget.h"
#include "Tessaline/Features/Notes/AppleNotesPreference.h"
#include "Tessaline/Features/Notetaker/MeetingRecorder.h"
#include "Tessaline/Features/Notetaker/Notetaker.h"
#include "Tessaline/Features/Notetaker/Store/MeetingNotesStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

const QString compose = QStringLiteral("/v1/dictation/compose");
const QString answerCall = QStringLiteral("window.SettingsNotes?.answer");
const QString rewrittenCall = QStringLiteral("window.SettingsNotes?.rewritten");
const QString firstID = QStringLiteral("0A6B3C2D-1E4F-4A5B-8C6D-7E8F9A0B1C2D");
const QString secondID = QStringLiteral("9F8E7D6C-5B4A-4938-A716-253443526170");
const QString operationID = QStringLiteral("6F1C2A4E-9B7D-4E21-8C3A-2D5B7E9F0A13");

QJsonObject action(const QString &name, QJsonObject payload = {})
{
    payload.insert("action", name);
    return payload;
}

QString noticeOf(const QString &text)
{
    return QStringLiteral("window.settingsNotice(") + QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact))
           + QStringLiteral("[0])");
}

MeetingNote meeting(const QString &id, const QString &title, const QDateTime &start, std::optional<QDateTime> end)
{
    MeetingNote note;
    note.id = QUuid::fromString(id);
    note.title = title;
    note.app = QStringLiteral("Zoom");
    note.startedAt = start;
    note.endedAt = end;
    note.status = end ? MeetingNote::Status::ready : MeetingNote::Status::recording;
    note.lines = {{MeetingNote::Speaker::me, 4, QStringLiteral("Shall we ship on Friday?")},
                  {MeetingNote::Speaker::others, 3725.6, QStringLiteral("Friday works.")}};
    note.summary = QStringLiteral("The release moves to Friday.");
    note.decisions = {QStringLiteral("Ship on Friday")};
    note.actionItems = {QStringLiteral("Tell the team")};
    return note;
}

// The meeting's two recordings, standing for the sound server's: the test
// sees whether they run.
class QuietRecorder final : public MeetingRecorder
{
public:
    QuietRecorder() : MeetingRecorder(Services{}) {}
    std::expected<void, QString> start() override
    {
        running = true;
        return {};
    }
    void stop() override { running = false; }
    bool running = false;
};

// A signed-in, live page over a notes folder with two meetings (the newer
// one still recording), a clipboard and, when asked, a notetaker.
struct NotesWorld : World
{
    QTemporaryDir folder;
    std::unique_ptr<MeetingNotesStore> store;
    FakePasteboard pasteboard;
    std::unique_ptr<Notetaker> notetaker;
    QuietRecorder *recorder = nullptr;
    const QDateTime start = QDateTime(QDate(2025, 3, 4), QTime(9, 30), Qt::UTC);

    explicit NotesWorld(bool withNotetaker = false)
    {
        clock.setWallNow(start.addSecs(3 * 3600));
        store = std::make_unique<MeetingNotesStore>(folder.filePath(QStringLiteral("Notes")));
        store->save(meeting(firstID, QStringLiteral("Planning"), start, start.addSecs(5430)));
        store->save(meeting(secondID, QStringLiteral("Standup"), start.addSecs(7200), std::nullopt));
        signIn(QStringLiteral("dev@example.com"));
        if (withNotetaker) {
            Notetaker::Services services;
            services.store = store.get();
            services.defaults = &defaults;
            services.compose = MeetingNotesWriter::compose(&auth);
            services.makeRecorder = [this]() -> std::unique_ptr<MeetingRecorder> {
                auto made = std::make_unique<QuietRecorder>();
                recorder = made.get();
                return made;
            };
            notetaker = std::make_unique<Notetaker>(clock, services);
        }
        configure = [this](ImmersiveSettingsController::Collaborators &c) {
            c.notes = store.get();
            c.pasteboard = &pasteboard;
            c.notetaker = notetaker.get();
        };
        make(nullptr);
        readyAndLive();
    }
};

} // namespace

class SettingsDataActionsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void durations_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("29 s") << 29.0 << "Under a minute";
        QTest::newRow("half a minute counts") << 30.0 << "1 min";
        QTest::newRow("negative") << -300.0 << "Under a minute";
        QTest::newRow("45 min") << 2700.0 << "45 min";
        QTest::newRow("just under an hour") << 3599.0 << "1 h 0 min";
        QTest::newRow("90.5 min") << 5430.0 << "1 h 31 min";
        QTest::newRow("two hours") << 7200.0 << "2 h 0 min";
    }
    void durations()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(ImmersiveSettingsController::duration(seconds), text);
    }

    void aNoteRecordHasItsThirteenMembers()
    {
        const QDateTime start(QDate(2025, 3, 4), QTime(9, 30), Qt::UTC);
        MeetingNote note = meeting(firstID, QStringLiteral("Planning"), start, start.addSecs(5430));
        note.error = QStringLiteral("Nothing was heard during this meeting.");
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        const QJsonObject record = ImmersiveSettingsController::noteSummary(note, start.addDays(1), english, QTimeZone::utc());
        QCOMPARE(record.keys().size(), 13);
        QCOMPARE(record.value("id"), QJsonValue(firstID));
        QCOMPARE(record.value("title"), QJsonValue("Planning"));
        QCOMPARE(record.value("app"), QJsonValue("Zoom"));
        QCOMPARE(record.value("date").toString(), QStringLiteral("Mar 4, 2025, ") + english.toString(QTime(9, 30), QLocale::ShortFormat));
        QCOMPARE(record.value("day"), QJsonValue("Tuesday, March 4"));
        QCOMPARE(record.value("duration"), QJsonValue("1 h 31 min"));
        QCOMPARE(record.value("status"), QJsonValue("ready"));
        QCOMPARE(record.value("summary"), QJsonValue("The release moves to Friday."));
        QCOMPARE(record.value("decisions"), QJsonValue(QJsonArray{"Ship on Friday"}));
        QCOMPARE(record.value("actionItems"), QJsonValue(QJsonArray{"Tell the team"}));
        QCOMPARE(record.value("keyDates"), QJsonValue(QJsonArray()));
        QCOMPARE(record.value("error"), QJsonValue("Nothing was heard during this meeting."));
        QCOMPARE(record.value("lines"), QJsonValue(2));
        // The zone decides the day and the time shown.
        const QJsonObject tokyo = ImmersiveSettingsController::noteSummary(
            meeting(firstID, "Late", QDateTime(QDate(2025, 3, 4), QTime(20, 0), Qt::UTC), std::nullopt),
            QDateTime(QDate(2025, 3, 4), QTime(20, 0, 29), Qt::UTC), english, QTimeZone("Asia/Tokyo"));
        QCOMPARE(tokyo.value("day"), QJsonValue("Wednesday, March 5"));
        QCOMPARE(tokyo.value("duration"), QJsonValue("Under a minute"));
    }

    // The page sees every stored note, newest first; a recording one
    // grows with each push; the selected note's transcript comes along.
    void theSnapshotCarriesTheNotes()
    {
        NotesWorld w;
        QJsonObject s = w.controller->snapshot();
        const QJsonArray notes = s.value("notes").toArray();
        QCOMPARE(notes.size(), 2);
        QCOMPARE(notes.at(0).toObject().value("id"), QJsonValue(secondID));
        QCOMPARE(notes.at(0).toObject().value("duration"), QJsonValue("1 h 0 min"));
        QCOMPARE(notes.at(1).toObject().value("duration"), QJsonValue("1 h 31 min"));
        QCOMPARE(s.value("notesTranscript"), QJsonValue(QJsonArray()));
        w.clock.setWallNow(w.clock.wallNow().addSecs(600));
        QCOMPARE(w.controller->snapshot().value("notes").toArray().at(0).toObject().value("duration"),
                 QJsonValue("1 h 10 min"));

        w.post(action("notes-select", {{"id", firstID.toLower()}}));
        s = lastPush(w.host);
        QCOMPARE(s.value("notesSelected"), QJsonValue(firstID));
        QCOMPARE(s.value("notesTranscript"),
                 QJsonValue(QJsonArray{QJsonObject{{"time", "00:04"}, {"speaker", "You"}, {"text", "Shall we ship on Friday?"}},
                                       QJsonObject{{"time", "1:02:05"}, {"speaker", "Others"}, {"text", "Friday works."}}}));
        // A stored change reaches the page by itself.
        w.host.scripts.clear();
        MeetingNote renamed = *w.store->note(QUuid::fromString(firstID));
        renamed.title = QStringLiteral("Release planning");
        w.store->save(renamed);
        w.settle();
        QCOMPARE(lastPush(w.host).value("notes").toArray().at(1).toObject().value("title"), QJsonValue("Release planning"));
    }

    void selectionAndDeletion_data()
    {
        QTest::addColumn<QJsonObject>("message");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("notesLeft");
        QTest::newRow("select another") << action("notes-select", {{"id", secondID}}) << secondID << 2;
        QTest::newRow("select without an id") << action("notes-select") << "" << 2;
        QTest::newRow("select a malformed id") << action("notes-select", {{"id", "{" + secondID + "}x"}}) << "" << 2;
        QTest::newRow("delete the selected") << action("notes-delete", {{"id", firstID}}) << "" << 1;
        QTest::newRow("delete another") << action("notes-delete", {{"id", secondID}}) << firstID << 1;
        QTest::newRow("delete without an id") << action("notes-delete", {{"id", 5}}) << firstID << 2;
        QTest::newRow("delete an unknown note") << action("notes-delete", {{"id", QUuid::createUuid().toString()}}) << firstID << 2;
    }
    void selectionAndDeletion()
    {
        QFETCH(QJsonObject, message);
        QFETCH(QString, selected);
        QFETCH(int, notesLeft);
        NotesWorld w;
        w.post(action("notes-select", {{"id", firstID}}));
        w.post(message);
        QCOMPARE(w.controller->snapshot().value("notesSelected"), QJsonValue(selected));
        QCOMPARE(w.store->notes().size(), notesLeft);
        QCOMPARE(QDir(w.store->directory()).entryList({"*.json"}).size(), notesLeft);
        QCOMPARE(lastPush(w.host).value("notes").toArray().size(), notesLeft);
    }

    // The meeting being recorded is the notetaker's: deleting it stops the
    // recording and the notetaker throws the note away.
    void deletingTheRecordedMeetingStopsTheRecording()
    {
        NotesWorld w(true);
        QCoro::waitFor(w.notetaker->start(std::nullopt, QStringLiteral("Live")));
        QCOMPARE(w.notetaker->phase(), Notetaker::Phase::recording);
        QVERIFY(w.recorder && w.recorder->running);
        const QString live = MeetingNote::idText(w.notetaker->note()->id);
        QVERIFY(w.store->note(w.notetaker->note()->id));
        w.post(action("notes-select", {{"id", live}}));
        w.post(action("notes-delete", {{"id", live}}));
        QCOMPARE(w.notetaker->phase(), Notetaker::Phase::idle);
        QVERIFY(!w.notetaker->note());
        QVERIFY(!w.store->note(QUuid::fromString(live)));
        QCOMPARE(w.store->notes().size(), 2);
        QCOMPARE(w.controller->snapshot().value("notesSelected"), QJsonValue(QString()));
    }

    void copiesGoToTheClipboard_data()
    {
        QTest::addColumn<QJsonValue>("part");
        QTest::addColumn<bool>("transcript");
        QTest::newRow("transcript") << QJsonValue("transcript") << true;
        QTest::newRow("notes") << QJsonValue("notes") << false;
        QTest::newRow("anything else") << QJsonValue("Transcript") << false;
        QTest::newRow("no part") << QJsonValue(QJsonValue::Undefined) << false;
    }
    void copiesGoToTheClipboard()
    {
        QFETCH(QJsonValue, part);
        QFETCH(bool, transcript);
        NotesWorld w;
        w.pasteboard.setText(QStringLiteral("before"));
        QJsonObject payload{{"id", firstID}};
        if (!part.isUndefined())
            payload.insert("part", part);
        w.post(action("notes-copy", payload));
        const MeetingNote note = *w.store->note(QUuid::fromString(firstID));
        QCOMPARE(w.pasteboard.text(), transcript ? MeetingNote::transcript(note.lines) : note.notesText());
        QVERIFY(w.host.scripts.contains(noticeOf(transcript ? ImmersiveSettingsController::transcriptCopied
                                                            : ImmersiveSettingsController::notesCopied)));
        // A note that is not stored copies nothing.
        w.post(action("notes-copy", {{"id", QUuid::createUuid().toString()}, {"part", part}}));
        QCOMPARE(w.pasteboard.textsWritten.size(), 2);
    }

    void questionsAreAnsweredThroughTheBackend_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("asked");
        QTest::newRow("a question") << "  When do we ship?\n" << true;
        QTest::newRow("exactly 1,000 characters") << QString(1000, QLatin1Char('a')) << true;
        QTest::newRow("1,001 after trimming") << " " + QString(1001, QLatin1Char('a')) + " " << false;
        QTest::newRow("only spaces") << "   \n " << false;
    }
    void questionsAreAnsweredThroughTheBackend()
    {
        QFETCH(QString, question);
        QFETCH(bool, asked);
        NotesWorld w;
        w.backend.enqueue("POST", compose, FakeResponse::json(QJsonObject{{"text", "On Friday."}}));
        w.post(action("notes-ask", {{"id", firstID}, {"question", question}}));
        if (!asked) {
            w.settle();
            QTest::qWait(200);
            QCOMPARE(w.backend.count("POST", compose), 0);
            QVERIFY(w.host.calls(answerCall).isEmpty());
            return;
        }
        QTRY_COMPARE(w.host.calls(answerCall).size(), 1);
        QCOMPARE(w.host.calls(answerCall).first(), (QJsonObject{{"id", firstID}, {"ok", true}, {"text", "On Friday."}}));
        QVERIFY(w.backend.requests("POST", compose).first().json().value("selected_text").toString().contains("Friday works."));
        // A refused request answers with its sentence.
        w.backend.enqueue("POST", compose, FakeResponse::json(QJsonObject{{"detail", "Too many requests."}}, 429));
        w.post(action("notes-ask", {{"id", firstID}, {"question", question}}));
        QTRY_COMPARE(w.host.calls(answerCall).size(), 2);
        QCOMPARE(w.host.calls(answerCall).last().value("ok"), QJsonValue(false));
        QVERIFY(!w.host.calls(answerCall).last().value("text").toString().isEmpty());
    }

    // A newer question, or any selection, drops the one still waiting; one
    // dropped before it went out never reaches the backend.
    void onlyTheLastQuestionIsAnswered()
    {
        NotesWorld w;
        w.backend.route("POST", compose, [](const RecordedRequest &) { return FakeResponse::json(QJsonObject{{"text", "Yes."}}); });
        w.post(action("notes-ask", {{"id", firstID}, {"question", "First?"}}));
        w.post(action("notes-ask", {{"id", secondID}, {"question", "Second?"}}));
        QTRY_COMPARE(w.host.calls(answerCall).size(), 1);
        QTest::qWait(300);
        QCOMPARE(w.host.calls(answerCall).size(), 1);
        QCOMPARE(w.host.calls(answerCall).first().value("id"), QJsonValue(secondID));
        QCOMPARE(w.backend.count("POST", compose), 1);
        QVERIFY(w.backend.requests("POST", compose).first().json().value("instruction").toString().contains("Second?"));

        w.post(action("notes-ask", {{"id", firstID}, {"question", "Third?"}}));
        w.post(action("notes-select", {{"id", firstID}}));
        QTest::qWait(500);
        QCOMPARE(w.host.calls(answerCall).size(), 1);
        QCOMPARE(w.backend.count("POST", compose), 1);
    }

    void rewritingWritesTheNotesAgain()
    {
        NotesWorld w(true);
        w.backend.enqueue("POST", compose,
                          FakeResponse::json(QJsonObject{{"text", "TITLE: Release plan\nSUMMARY: Friday it is.\nDECISIONS:\n- Ship"}}));
        w.post(action("notes-rewrite", {{"id", firstID}}));
        QTRY_COMPARE(w.host.calls(rewrittenCall).size(), 1);
        QCOMPARE(w.host.calls(rewrittenCall).first(), (QJsonObject{{"id", firstID}}));
        QVERIFY(w.host.scripts.contains(noticeOf(ImmersiveSettingsController::notesWritten)));
        const MeetingNote note = *w.store->note(QUuid::fromString(firstID));
        QCOMPARE(note.title, QStringLiteral("Release plan"));
        QCOMPARE(note.summary, QStringLiteral("Friday it is."));

        // A failure says why and still tells the page the rewrite ended.
        w.backend.enqueue("POST", compose, FakeResponse::json(QJsonObject{{"detail", "Busy."}}, 503));
        w.host.scripts.clear();
        w.post(action("notes-rewrite", {{"id", firstID}}));
        QTRY_COMPARE(w.host.calls(rewrittenCall).size(), 1);
        QCOMPARE(w.host.count(QStringLiteral("window.settingsNotice(")), 1);
        QVERIFY(!w.host.scripts.contains(noticeOf(ImmersiveSettingsController::notesWritten)));
        QCOMPARE(w.store->note(QUuid::fromString(firstID))->title, QStringLiteral("Release plan"));
    }

    void withoutANotetakerNothingIsRewritten()
    {
        NotesWorld w;
        w.post(action("notes-rewrite", {{"id", firstID}}));
        w.settle();
        QTest::qWait(200);
        QCOMPARE(w.backend.count("POST", compose), 0);
        QVERIFY(w.host.calls(rewrittenCall).isEmpty());
    }

    // One sheet at a time; it ends with its action, and a completed
    // action's output goes to the conversation with the lead.
    void theReviewSheet()
    {
        World w;
        w.signIn(QStringLiteral("person@example.com"));
        const QJsonArray accounts{FakeBackend::managedAccount(QStringLiteral("a"), QStringLiteral("ACTIVE"), QStringLiteral("ann@x.com"))};
        w.backend.serveManagedIntegrations({FakeBackend::managedIntegration(QStringLiteral("gmail"), QStringLiteral("Gmail"))},
                                           {{QStringLiteral("gmail"), accounts}});
        w.backend.addManagedOperation(FakeBackend::managedOperationRecord(
            operationID, QStringLiteral("gmail"), QStringLiteral("Send mail"), QStringLiteral("EXTERNAL_COMMUNICATION"),
            accounts, QStringLiteral("a"), QJsonObject{{"recipient_email", "bo@x.com"}}));
        auto managed = std::make_shared<ManagedIntegrations>(w.auth);
        w.configure = [managed](ImmersiveSettingsController::Collaborators &c) { c.managed = managed; };
        w.make(nullptr);
        QStringList handedOff;
        w.controller->onManagedResult = [&handedOff](const QString &text) { handedOff << text; };
        w.readyAndLive();

        w.post(action("managed-resume", {{"id", "not-an-id"}}));
        w.post(action("managed-resume", {{"id", "{" + operationID + "}"}}));
        QCOMPARE(w.host.sheets.size(), 0);
        w.post(action("managed-resume", {{"id", operationID}}));
        w.post(action("managed-resume", {{"id", operationID}}));
        QCOMPARE(w.host.sheets.size(), 1);
        QVERIFY(w.controller->isReviewing());
        ManagedActionModel &model = *w.host.sheets.first();
        QCoro::waitFor(model.load());
        QVERIFY(model.loaded());
        QCoro::waitFor(model.execute());
        QTRY_COMPARE(w.host.sheetEnds, 1);
        QTRY_COMPARE(handedOff.size(), 1);
        QVERIFY(!w.controller->isReviewing());
        QVERIFY(handedOff.first().startsWith(
            "The following connected-app action already completed. Answer the original request using this result. "
            "Do not repeat the action.\n{"));
        const QJsonObject output =
            QJsonDocument::fromJson(handedOff.first().mid(ImmersiveSettingsController::managedResultLead.size()).toUtf8()).object();
        QCOMPARE(output.value("operation_id"), QJsonValue(operationID));

        // Cancelled (the window manager's close): the sheet ends, nothing
        // is handed on and nothing shows.
        w.post(action("managed-resume", {{"id", operationID.toLower()}}));
        QCOMPARE(w.host.sheets.size(), 2);
        QCOMPARE(w.host.sheets.last()->operationID(), operationID.toLower());
        w.host.scripts.clear();
        w.host.sheets.last()->cancelAction();
        QTRY_COMPARE(w.host.sheetEnds, 2);
        w.settle();
        QCOMPARE(handedOff.size(), 1);
        QCOMPARE(w.host.count(QStringLiteral("window.settingsNotice(")), 0);

        // An action that is no longer pending shows the model's sentence.
        QJsonObject done = w.backend.managedOperation(operationID);
        done.insert("state", "completed");
        w.backend.addManagedOperation(done);
        w.post(action("managed-resume", {{"id", operationID}}));
        QCoro::waitFor(w.host.sheets.last()->load());
        QTRY_COMPARE(w.host.sheetEnds, 3);
        QTRY_VERIFY(w.host.scripts.contains(noticeOf(*w.host.sheets.last()->error())));
        QCOMPARE(handedOff.size(), 1);
    }

    // The local notes row checks the notes program once at a time and
    // turns the notes on when it answers.
    void theLocalNotesConnect()
    {
        World w;
        int checks = 0;
        QString program = QStringLiteral(TESSALINE_NOTES_PROGRAM);
        w.configure = [&](ImmersiveSettingsController::Collaborators &c) {
            c.notesRunner = [&](QString operation, QStringList arguments, QByteArray input, Duration limit) {
                ++checks;
                return AppleNotesService::programRunner(w.clock, program)(operation, arguments, input, limit);
            };
        };
        w.make(nullptr);
        w.readyAndLive();
        w.post(action("apple-notes-connect"));
        w.post(action("apple-notes-connect"));
        QCOMPARE(checks, 1);
        QTRY_COMPARE(w.defaults.boolValue(AppleNotesPreference::enabledKey), true);
        w.settle();
        QCOMPARE(lastPush(w.host).value("appleNotes").toObject(), (QJsonObject{{"enabled", true}, {"connecting", false}}));
        QCOMPARE(w.host.count(QStringLiteral("window.settingsNotice(")), 0);

        // A notes program that cannot start says so and leaves the notes off.
        w.post(action("apple-notes-disconnect"));
        program = QStringLiteral("/nonexistent/tessaline-notes");
        w.post(action("apple-notes-connect"));
        QCOMPARE(checks, 2);
        QTRY_COMPARE(w.host.count(QStringLiteral("window.settingsNotice(")), 1);
        QVERIFY(!w.defaults.boolValue(AppleNotesPreference::enabledKey));
        w.settle();
        QCOMPARE(lastPush(w.host).value("appleNotes").toObject().value("connecting"), QJsonValue(false));
    }

    void theLicences_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("notice");
        QTest::newRow("opened") << true << true << false;
        QTest::newRow("the desktop refuses") << true << false << true;
        QTest::newRow("no resource folder") << false << true << true;
    }
    void theLicences()
    {
        QFETCH(bool, folder);
        QFETCH(bool, opens);
        QFETCH(bool, notice);
        World w;
        QList<QUrl> files;
        w.configure = [&](ImmersiveSettingsController::Collaborators &c) {
            if (folder)
                c.resources = resourcesFolder();
            c.openFile = [&files, opens](const QUrl &file) {
                files << file;
                return opens;
            };
        };
        w.make(nullptr);
        w.readyAndLive();
        w.post(action("acknowledgements"));
        QCOMPARE(files.size(), folder ? 1 : 0);
        if (folder)
            QCOMPARE(files.first(), QUrl::fromLocalFile(resourcesFolder() + "/Acknowledgements.txt"));
        QCOMPARE(w.host.scripts.contains(noticeOf(ImmersiveSettingsController::licencesUnavailable)), notice);
    }

    // The licences name what the program links and ships, each with its
    // licence.
    void theLicencesFileListsWhatShips()
    {
        QFile file(resourcesFolder() + "/Acknowledgements.txt");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        for (const char *name : {"qt6-base", "qt6-webengine", "qcoro", "libicu72", "qtkeychain", "libsodium", "openblas",
                                 "pocketsphinx", "libical", "libpulse", "fonts-inter", "qwebchannel"})
            QVERIFY2(text.contains(QLatin1String(name)), name);
    }
};

QTEST_MAIN(SettingsDataActionsTest)
#include "SettingsDataActionsTest.moc"
