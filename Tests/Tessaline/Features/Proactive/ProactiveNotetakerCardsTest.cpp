// The notetaker's cards on the card engine, on a manual clock: the
// take-notes offer named after the calendar event under way (from a real
// calendar folder), what a detection leaves alone, the live card with its
// auto-hide, the spoken question to the notetaker, and the notes-ready card,
// with a real notetaker over a scripted recorder, recogniser and compose
// function and a real note store.
#include "BackendWorld.h"

#include "Platform/Linux/IcsCalendarStore.h"
#include "Tessaline/Features/Notetaker/Notetaker.h"
#include "Tessaline/Features/Notetaker/Store/MeetingNotesStore.h"
#include "Tessaline/Features/Proactive/Model/ProactivePreference.h"
#include "Tessaline/Features/Proactive/ProactiveCoordinator.h"

#include <QSaveFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Tessaline;
using namespace Tessaline::Testing;
using namespace std::chrono_literals;

namespace {

const QTimeZone utc = QTimeZone::utc();

QDateTime at(int hour, int minute = 0, int second = 0)
{
    return QDateTime(QDate(2026, 3, 2), QTime(hour, minute, second), utc);
}

QByteArray stamp(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
}

class ScriptedRecorder final : public MeetingRecorder
{
public:
    explicit ScriptedRecorder(bool fails) : MeetingRecorder(Services{}), m_fails(fails) {}
    std::expected<void, QString> start() override
    {
        if (m_fails)
            return std::unexpected(QStringLiteral("No microphone."));
        m_capturesSystemAudio = true;
        return {};
    }
    void stop() override {}

private:
    bool m_fails;
};

const MeetingApp zoom{QStringLiteral("Zoom"), QStringLiteral("Zoom"), false, std::nullopt};
const MeetingApp meet{QStringLiteral("Firefox#7"), QStringLiteral("Firefox"), true, QStringLiteral("Google Meet")};

// A question capture the test speaks through.
struct ScriptedCapture
{
    std::function<void(QString)> partial;
    std::function<void(QString)> final;
    std::function<void()> cancelled;
    QList<bool> stops;
    bool starting = false;

    ProactiveAskVoice::Capture capture()
    {
        return {[this](auto p, auto f, auto c) {
                    partial = std::move(p);
                    final = std::move(f);
                    cancelled = std::move(c);
                },
                [this](bool deliver) { stops << deliver; }, [this] { return starting; }, [] { return nullptr; }};
    }
};

struct World
{
    BackendWorld w;
    QTemporaryDir calendarFolder;
    QTemporaryDir notesFolder;
    std::shared_ptr<Platform::IcsCalendarStore> calendar;
    MeetingNotesStore store{notesFolder.path()};
    std::unique_ptr<Notetaker> notetaker;
    std::unique_ptr<ProactiveCoordinator> cards;
    ScriptedCapture voice;
    bool recorderFails = false;
    QString answer = QStringLiteral("TITLE: Budget review\nSUMMARY: We agreed on the budget. Ann follows up.");
    QStringList compositions;
    QList<std::pair<MeetingApp, std::optional<QString>>> taken;
    QList<std::optional<QUuid>> opened;
    QList<MeetingNote> finished;
    int opens = 0;
    int closes = 0;

    explicit World(const QDateTime &start)
    {
        w.clock.setWallNow(start);
        w.defaults.setBool(Platform::IcsCalendarStore::accessGrantedKey, true);
        for (const QString &key : ProactivePreference::switches())
            w.defaults.setBool(key, false);
        w.defaults.setBool(ProactivePreference::meetings, true);
        calendar = std::make_shared<Platform::IcsCalendarStore>(calendarFolder.path(), w.defaults, w.clock);

        Notetaker::Services services;
        services.store = &store;
        services.defaults = &w.defaults;
        services.compose = [this](QString instruction, QString, CancellationHandle) { return compose(this, instruction); };
        services.transcribe = [](std::vector<float> samples) -> QCoro::Task<std::expected<QString, QString>> {
            co_return samples.empty() ? QString() : QStringLiteral("We agreed on the budget");
        };
        services.makeRecorder = [this]() -> std::unique_ptr<MeetingRecorder> {
            auto made = std::make_unique<ScriptedRecorder>(recorderFails);
            recorder = made.get();
            return made;
        };
        notetaker = std::make_unique<Notetaker>(w.clock, services);

        ProactiveCoordinator::Services engine;
        engine.clock = &w.clock;
        engine.defaults = &w.defaults;
        engine.calendarStore = calendar;
        engine.calendar = [] { return CalendarDates(QLocale(QStringLiteral("en_US")), utc); };
        cards = std::make_unique<ProactiveCoordinator>(std::move(engine), nullptr);
        cards->isAvailable = [] { return true; };
        cards->canPresent = [] { return true; };
        cards->open = [this] { ++opens; };
        cards->close = [this] { ++closes; };
        cards->askVoice()->setCapture(voice.capture());
        cards->setNotetaker(notetaker.get());
        // What the application wires.
        cards->takeNotes = [this](const MeetingApp &app, const std::optional<QString> &title) {
            taken.append({app, title});
            QCoro::waitFor(notetaker->start(app, title));
            if (notetaker->phase() == Notetaker::Phase::recording)
                cards->presentNotetakerLive(true);
        };
        cards->openNotes = [this](const std::optional<QUuid> &note) { opened << note; };
        notetaker->onNotesFinished = [this](const MeetingNote &note) {
            finished << note;
            cards->presentNotesReady(note);
        };
    }

    static QCoro::Task<std::expected<QString, QString>> compose(World *self, QString instruction)
    {
        self->compositions << instruction;
        co_return self->answer;
    }

    // The calendar of the morning, read by the engine.
    void readCalendar()
    {
        QSaveFile file(calendarFolder.filePath(QStringLiteral("work.ics")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray text("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n");
        const auto event = [&text](const QByteArray &uid, const QByteArray &summary, const QDateTime &from,
                                   const QDateTime &to) {
            text += "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20260301T000000Z\r\nDTSTART:" + stamp(from)
                    + "\r\nDTEND:" + stamp(to) + "\r\nSUMMARY:" + summary + "\r\nEND:VEVENT\r\n";
        };
        event("early", "Early review", at(9), at(10, 30));
        event("later", "Later sync", at(10, 5), at(11));
        text += "BEGIN:VEVENT\r\nUID:holiday\r\nDTSTAMP:20260301T000000Z\r\nDTSTART;VALUE=DATE:20260302\r\n"
                "DTEND;VALUE=DATE:20260303\r\nSUMMARY:Holiday\r\nEND:VEVENT\r\n";
        file.write(text + "END:VCALENDAR\r\n");
        QVERIFY(file.commit());
        cards->start();
        w.clock.advance(3s);
        QCOMPARE(cards->events().size(), 3);
    }

    ScriptedRecorder *recorder = nullptr;
};

ProactiveCandidate plainCard(ProactiveKind kind)
{
    ProactiveCandidate card;
    card.id = QStringLiteral("shown");
    card.kind = kind;
    card.title = QStringLiteral("Shown");
    card.expires = at(23);
    return card;
}

} // namespace

class ProactiveNotetakerCardsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void currentEventTitle_data()
    {
        QTest::addColumn<QDateTime>("detected");
        QTest::addColumn<std::optional<QString>>("title");
        QTest::newRow("eleven minutes before") << at(8, 49, 59) << std::optional<QString>();
        QTest::newRow("ten minutes before") << at(8, 50) << std::optional<QString>("Early review");
        QTest::newRow("the nearer start wins") << at(10, 1) << std::optional<QString>("Later sync");
        QTest::newRow("at its end") << at(11) << std::optional<QString>("Later sync");
        QTest::newRow("after every end") << at(11, 0, 1) << std::optional<QString>();
    }
    void currentEventTitle()
    {
        QFETCH(QDateTime, detected);
        QFETCH(std::optional<QString>, title);
        World world(at(8, 30));
        world.readCalendar();
        QCOMPARE(world.cards->currentEventTitle(detected), title);
    }

    void notetakerTitle_data()
    {
        QTest::addColumn<std::optional<QString>>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << std::optional<QString>() << "Take notes for this meeting?";
        QTest::newRow("only spaces") << std::optional<QString>(" \n ") << "Take notes for this meeting?";
        QTest::newRow("trimmed") << std::optional<QString>(" Standup ") << "Take notes for \u201CStandup\u201D?";
    }
    void notetakerTitle()
    {
        QFETCH(std::optional<QString>, title);
        QFETCH(QString, text);
        QCOMPARE(ProactiveCoordinator::notetakerTitle(title), text);
    }

    // A detection over a card the user works with changes nothing.
    void aDetectionLeavesBusyCardsAlone_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("offered");
        QTest::newRow("no card") << "" << true;
        QTest::newRow("an offer of its own") << "plain" << true;
        QTest::newRow("a summary") << "result" << false;
        QTest::newRow("a reply draft") << "draft" << false;
        QTest::newRow("a brief loading") << "loading" << false;
        QTest::newRow("a selection result") << "selection" << false;
        QTest::newRow("the live card") << "live" << false;
    }
    void aDetectionLeavesBusyCardsAlone()
    {
        QFETCH(QString, shown);
        QFETCH(bool, offered);
        World world(at(9, 50));
        if (shown == QLatin1String("live")) {
            QCoro::waitFor(world.notetaker->start(zoom, std::nullopt));
            world.cards->presentNotetakerLive(false);
        } else if (!shown.isEmpty()) {
            world.cards->present(plainCard(shown == QLatin1String("selection") ? ProactiveKind::selection
                                                                               : ProactiveKind::meeting));
            if (shown == QLatin1String("result"))
                world.cards->setResult(QStringLiteral("The brief."));
            if (shown == QLatin1String("draft"))
                world.cards->setReplyDraft(EmailComposePayload{});
            if (shown == QLatin1String("loading"))
                world.cards->setLoading(true);
        }
        const std::optional<QString> before = world.cards->current() ? std::optional(world.cards->current()->id) : std::nullopt;
        world.cards->presentMeetingDetected(meet, QStringLiteral("Standup"));
        QCOMPARE(world.cards->detectedMeeting().has_value(), offered);
        QCOMPARE(world.cards->current() && world.cards->current()->kind == ProactiveKind::notetaker, offered);
        if (!offered) {
            QCOMPARE(world.cards->current()->id, *before);
            return;
        }
        const ProactiveCandidate &card = *world.cards->current();
        QCOMPARE(card.source, QStringLiteral("Google Meet"));
        QCOMPARE(card.title, QStringLiteral("Take notes for \u201CStandup\u201D?"));
        QCOMPARE(card.detail, QStringLiteral("Recorded and transcribed on this computer. No bot joins the call."));
        QCOMPARE(card.expires, at(9, 52));
        QCOMPARE(card.action(), QStringLiteral("Take notes"));
        // The meeting's end takes the offer away, closing the notch.
        world.cards->meetingEnded();
        QVERIFY(!world.cards->hasCard());
        QCOMPARE(world.closes, 1);
    }

    void meetingEndedLeavesOtherCards()
    {
        World world(at(9, 50));
        world.cards->present(plainCard(ProactiveKind::meeting));
        world.cards->meetingEnded();
        QCOMPARE(world.cards->current()->id, QStringLiteral("shown"));
    }

    // From the offer to the notes: taking notes shows the live card, which
    // hides itself after six seconds unless pointed at; ending the recording
    // writes the notes, whose card opens them.
    void fromTheOfferToTheNotes()
    {
        World world(at(9, 55));
        world.readCalendar();
        world.cards->presentMeetingDetected(zoom, world.cards->currentEventTitle(world.w.clock.wallNow()));
        // Later sync starts ten minutes on, nearer than Early review's start.
        QCOMPARE(world.cards->current()->title, QStringLiteral("Take notes for \u201CLater sync\u201D?"));
        world.cards->performAction();
        QCOMPARE(world.taken.size(), 1);
        QCOMPARE(world.taken.first().first, zoom);
        QCOMPARE(world.taken.first().second, std::optional<QString>("Later sync"));
        QCOMPARE(world.notetaker->phase(), Notetaker::Phase::recording);
        QCOMPARE(world.cards->cardKind(), QStringLiteral("notetakerLive"));
        const ProactiveCandidate live = *world.cards->current();
        QCOMPARE(live.title, QStringLiteral("Meeting recording"));
        QCOMPARE(live.source, QStringLiteral("Meeting recording"));
        QCOMPARE(world.cards->remaining(), 0.0);
        QCOMPARE(world.cards->notetakerConsent(), QStringLiteral("Let everyone know you\u2019re taking notes."));

        // Pointed at, it stays; it goes within a second once the pointer leaves.
        world.cards->setHovered(true);
        world.w.clock.advance(9s);
        QCOMPARE(world.cards->current()->id, live.id);
        world.cards->setHovered(false);
        world.w.clock.advance(1s);
        QVERIFY(!world.cards->hasCard());
        // Opening it again (the notch's recording strip) keeps it up.
        world.cards->presentNotetakerLive(false);
        world.cards->presentNotetakerLive(false);
        const QString reopened = world.cards->current()->id;
        world.w.clock.advance(30s);
        QCOMPARE(world.cards->current()->id, reopened);

        // The transcript fills in every fifteen seconds.
        world.recorder->microphone().append(std::vector<float>(1600, 0.2f));
        world.w.clock.advance(15s);
        const QVariantList rows = world.cards->liveTranscript();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().toMap().value("prefix").toString(), QStringLiteral("You  "));
        QCOMPARE(rows.first().toMap().value("text").toString(), QStringLiteral("We agreed on the budget"));
        QCOMPARE(world.cards->liveElapsed(), QStringLiteral("00:55"));

        world.cards->endRecording();
        QCOMPARE(world.finished.size(), 1);
        QCOMPARE(world.cards->cardKind(), QStringLiteral("notesReady"));
        QCOMPARE(world.cards->current()->title, QStringLiteral("Budget review"));
        QCOMPARE(world.cards->current()->detail, QStringLiteral("We agreed on the budget."));
        QCOMPARE(world.cards->notesReadyID(), std::optional(world.finished.first().id));
        world.cards->performAction();
        QCOMPARE(world.opened, (QList<std::optional<QUuid>>{world.finished.first().id}));
        QVERIFY(!world.cards->hasCard());
    }

    void aRecordingThatCannotStartShowsNoLiveCard()
    {
        World world(at(9, 55));
        world.recorderFails = true;
        world.cards->presentMeetingDetected(zoom, std::nullopt);
        world.cards->performAction();
        QCOMPARE(world.taken.size(), 1);
        QVERIFY(!world.cards->current() || world.cards->current()->kind != ProactiveKind::notetakerLive);
        // Idle, the live card is never shown.
        world.cards->presentNotetakerLive(false);
        QVERIFY(!world.cards->current() || world.cards->current()->kind != ProactiveKind::notetakerLive);
    }

    void notesReadyTexts_data()
    {
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<std::optional<QString>>("error");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        QTest::newRow("ready") << true << "We met. Then we left." << std::optional<QString>() << "Weekly" << "We met.";
        QTest::newRow("no full stop") << true << "We met" << std::optional<QString>() << "Weekly" << "We met.";
        QTest::newRow("leading full stop") << true << ".We met." << std::optional<QString>() << "Weekly" << "We met.";
        QTest::newRow("empty summary") << true << "" << std::optional<QString>() << "Weekly"
                                       << "Summary, decisions, and next steps are saved in Notes.";
        QTest::newRow("failed") << false << "" << std::optional<QString>("The compose agent timed out.")
                                << "Notes need another try" << "The compose agent timed out.";
        QTest::newRow("failed without an error") << false << "" << std::optional<QString>() << "Notes need another try"
                                                 << "The transcript is saved in Notes.";
    }
    void notesReadyTexts()
    {
        QFETCH(bool, ready);
        QFETCH(QString, summary);
        QFETCH(std::optional<QString>, error);
        QFETCH(QString, title);
        QFETCH(QString, detail);
        World world(at(11));
        MeetingNote note;
        note.id = QUuid::createUuid();
        note.title = QStringLiteral("Weekly");
        note.status = ready ? MeetingNote::Status::ready : MeetingNote::Status::failed;
        note.summary = summary;
        note.error = error;
        world.cards->presentNotesReady(note);
        QCOMPARE(world.cards->current()->title, title);
        QCOMPARE(world.cards->current()->detail, detail);
        QCOMPARE(world.cards->current()->source, QStringLiteral("Notes"));
        QCOMPARE(world.cards->current()->expires, at(11, 5));

        // Another finished note over a card on screen shows nothing.
        world.cards->dismiss(false);
        world.cards->present(plainCard(ProactiveKind::meeting));
        MeetingNote other = note;
        other.id = QUuid::createUuid();
        world.cards->presentNotesReady(other);
        QCOMPARE(world.cards->current()->id, QStringLiteral("shown"));
        QCOMPARE(world.cards->notesReadyID(), std::optional(note.id));
    }

    // A question to the notetaker: heard through the card's voice, asked
    // trimmed; nothing while the notes are written.
    void askingTheNotetaker()
    {
        World world(at(9, 55));
        QCoro::waitFor(world.notetaker->start(zoom, std::nullopt));
        world.cards->presentNotetakerLive(false);
        world.cards->askNotetaker();
        QVERIFY(world.cards->isAskListening());
        world.voice.partial(QStringLiteral("what was"));
        QCOMPARE(world.cards->askVoice()->transcript(), QStringLiteral("what was"));
        // The second press ends the listening; the capture answers.
        world.cards->askNotetaker();
        QCOMPARE(world.voice.stops, QList<bool>{true});
        world.voice.final(QStringLiteral("  what was decided?  "));
        QVERIFY(!world.cards->isAskListening());
        world.w.clock.runPending();
        QTRY_VERIFY(!world.notetaker->isAnswering());
        QCOMPARE(world.compositions.size(), 1);
        QVERIFY(world.compositions.first().contains(QStringLiteral("what was decided?")));
        QVERIFY(world.notetaker->hasAnswer());

        // Pressed while the microphone is still starting, the question is dropped.
        world.cards->askNotetaker();
        QVERIFY(!world.notetaker->hasAnswer());
        world.voice.starting = true;
        world.cards->askNotetaker();
        QVERIFY(!world.cards->isAskListening());
        QCOMPARE(world.voice.stops, (QList<bool>{true, false}));
        world.voice.final(QStringLiteral("late words"));
        QCOMPARE(world.compositions.size(), 1);

        // A dismissal of the live card clears an answer.
        world.voice.starting = false;
        world.notetaker->whatDidIMiss();
        world.w.clock.runPending();
        QTRY_VERIFY(world.notetaker->hasAnswer());
        world.cards->dismiss(false);
        QVERIFY(!world.notetaker->hasAnswer());

        // Writing notes: no question.
        world.cards->presentNotetakerLive(false);
        world.notetaker->setPhase(Notetaker::Phase::processing);
        world.cards->askNotetaker();
        QVERIFY(!world.cards->isAskListening());
        QCOMPARE(world.cards->notetakerConsent(),
                 QStringLiteral("Recording stopped. Writing your notes from the transcript."));
    }
};

QTEST_GUILESS_MAIN(ProactiveNotetakerCardsTest)
#include "ProactiveNotetakerCardsTest.moc"
