// The meeting tools' ranking and texts over notes in memory: terms, scores
// and ordering, snippets that never overlap, the headers with their days
// and durations, the full text with a long transcript's middle left out,
// and the meeting-note links.
#include "Tessaline/Features/Notetaker/Store/MeetingNotesLink.h"
#include "Tessaline/Features/Notetaker/Store/MeetingNotesSearch.h"

#include "Tessaline/Core/Characters.h"

#include <QScopeGuard>
#include <QTimeZone>
#include <QTest>

using namespace Tessaline;
using Line = MeetingNote::Line;
using Speaker = MeetingNote::Speaker;
using Status = MeetingNote::Status;
using MeetingNotesSearch::Match;

namespace {

const QLocale english(QLocale::English, QLocale::UnitedStates);
const QTimeZone zone = QTimeZone::utc();
const QDateTime now(QDate(2025, 3, 4), QTime(15, 0), QTimeZone::utc());

MeetingNote note(const QString &title, const QDateTime &start, int number = 1)
{
    MeetingNote made;
    made.id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(number, 12, 10, QLatin1Char('0')));
    made.title = title;
    made.app = QStringLiteral("Zoom");
    made.startedAt = start;
    made.endedAt = start.addSecs(45 * 60);
    made.status = Status::ready;
    return made;
}

QStringList titles(const QList<Match> &matches)
{
    QStringList out;
    for (const Match &match : matches)
        out << match.note.title;
    return out;
}

QList<Line> lines(const QStringList &texts)
{
    QList<Line> out;
    for (qsizetype i = 0; i < texts.size(); ++i)
        out.append({i % 2 ? Speaker::others : Speaker::me, double(i * 10), texts.at(i)});
    return out;
}

} // namespace

class MeetingNotesSearchTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void terms_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("terms");
        QTest::newRow("stop words and one letter") << "What did we say about a X in the meeting?" << QStringList();
        QTest::newRow("punctuation splits") << "Pricing, Q3-plan!" << QStringList{"pricing", "q3", "plan"};
        QTest::newRow("duplicates stay") << "budget budget" << QStringList{"budget", "budget"};
        QTest::newRow("other scripts") << "Größe café" << QStringList{"größe", "café"};
        QTest::newRow("empty") << "" << QStringList();
    }
    void terms()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, terms);
        QCOMPARE(MeetingNotesSearch::terms(query), terms);
    }

    void scoring_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("score");
        QTest::newRow("title") << "roadmap" << 8;
        QTest::newRow("summary") << "pricing" << 4;
        QTest::newRow("written item") << "friday" << 3;
        QTest::newRow("transcript line") << "hello" << 1;
        QTest::newRow("repeated term") << "hello hello" << 2;
        QTest::newRow("substring anywhere") << "road" << 8;
        QTest::newRow("nothing") << "zebra" << 0;
    }
    void scoring()
    {
        QFETCH(QString, query);
        QFETCH(int, score);
        MeetingNote one = note(QStringLiteral("Roadmap"), now.addDays(-1));
        one.summary = QStringLiteral("Pricing talk.");
        one.decisions = {QStringLiteral("Ship Friday")};
        one.lines = lines({QStringLiteral("Hello all")});
        const QList<Match> matches = MeetingNotesSearch::search({one}, query, 8, 6);
        QCOMPARE(matches.size(), score ? 1 : 0);
        if (score)
            QCOMPARE(matches.first().score, score);
    }

    void ordering()
    {
        const MeetingNote old = note(QStringLiteral("Budget old"), now.addDays(-3), 1);
        const MeetingNote fresh = note(QStringLiteral("Budget new"), now.addDays(-1), 2);
        MeetingNote best = note(QStringLiteral("Other"), now.addDays(-5), 3);
        best.summary = QStringLiteral("budget");
        best.decisions = {QStringLiteral("budget"), QStringLiteral("budget again")};
        // Equal scores newest first; a higher score before them.
        QCOMPARE(titles(MeetingNotesSearch::search({old, fresh, best}, "budget", 8, 6)),
                 (QStringList{"Other", "Budget new", "Budget old"}));
        QCOMPARE(titles(MeetingNotesSearch::search({old, fresh, best}, "budget", 1, 6)), QStringList{"Other"});
        // Without terms the newest, score 0 and no snippets, at most the limit.
        const QList<Match> recent = MeetingNotesSearch::search({old, best, fresh}, "the meeting", 2, 6);
        QCOMPARE(titles(recent), (QStringList{"Budget new", "Budget old"}));
        QCOMPARE(recent.first().score, 0);
        QVERIFY(recent.first().snippets.isEmpty());
        QVERIFY(MeetingNotesSearch::search({old}, "", 0, 6).isEmpty());
    }

    void snippets()
    {
        MeetingNote one = note(QStringLiteral("Sync"), now.addDays(-1));
        one.lines = lines({"launch first", "launch second", "nothing", "other", "launch late", "tail"});
        const QList<Match> matches = MeetingNotesSearch::search({one}, "launch", 8, 6);
        QCOMPARE(matches.size(), 1);
        // The first line's passage holds its next line, which is not taken twice.
        QCOMPARE(matches.first().snippets,
                 (QStringList{"[00:00] You: launch first\n[00:10] Others: launch second",
                              "[00:30] Others: other\n[00:40] You: launch late\n[00:50] Others: tail"}));
        QCOMPARE(matches.first().score, 3);

        // Written items first, at most six snippets; the score counts all.
        MeetingNote many = note(QStringLiteral("Plan"), now.addDays(-1));
        for (int i = 0; i < 8; ++i)
            many.actionItems << QStringLiteral("deck %1").arg(i);
        many.lines = lines({"the deck"});
        const Match match = MeetingNotesSearch::search({many}, "deck", 8, 6).first();
        QCOMPARE(match.snippets.size(), 6);
        QVERIFY(std::ranges::all_of(match.snippets, [](const QString &s) { return s.startsWith("Note: deck"); }));
        QCOMPARE(match.score, 8 * 3 + 1);
    }

    void headers_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<std::optional<QDateTime>>("end");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        const QString id = QStringLiteral("id 00000000-0000-4000-8000-000000000001 \u00B7 \"Sync\" \u00B7 ");
        const QDateTime morning(QDate(2025, 3, 4), QTime(9, 30), QTimeZone::utc());
        QTest::newRow("today") << morning << std::optional(morning.addSecs(45 * 60 + 29)) << int(Status::ready)
                               << id + QStringLiteral("today 9:30\u202FAM \u00B7 45 min \u00B7 Zoom");
        QTest::newRow("yesterday, rounding up") << morning.addDays(-1) << std::optional(morning.addDays(-1).addSecs(90))
                                                << int(Status::processing)
                                                << id + QStringLiteral("yesterday 9:30\u202FAM \u00B7 2 min \u00B7 Zoom");
        QTest::newRow("this year, over an hour") << morning.addDays(-7) << std::optional(morning.addDays(-7).addSecs(3900))
                                                 << int(Status::failed)
                                                 << id + QStringLiteral("Tue 25 Feb, 9:30\u202FAM \u00B7 1 h 5 min \u00B7 Zoom \u00B7 notes not written yet");
        QTest::newRow("last year, at least a minute") << morning.addYears(-1) << std::optional(morning.addYears(-1))
                                                      << int(Status::ready)
                                                      << id + QStringLiteral("4 Mar 2024, 9:30\u202FAM \u00B7 1 min \u00B7 Zoom");
        QTest::newRow("still recording, up to now") << morning << std::optional<QDateTime>() << int(Status::recording)
                                                    << id + QStringLiteral("today 9:30\u202FAM \u00B7 5 h 30 min \u00B7 Zoom \u00B7 still recording");
    }
    void headers()
    {
        QFETCH(QDateTime, start);
        QFETCH(std::optional<QDateTime>, end);
        QFETCH(int, status);
        QFETCH(QString, text);
        MeetingNote one = note(QStringLiteral("Sync"), start);
        one.endedAt = end;
        one.status = Status(status);
        // ICU writes a narrow no-break space before AM in recent data; the
        // comparison takes either space.
        QString header = MeetingNotesSearch::header(one, now, english, zone);
        header.replace(QStringLiteral(" AM"), QStringLiteral("\u202FAM"));
        QCOMPARE(header, text);
    }

    void describe()
    {
        QCOMPARE(MeetingNotesSearch::describe({}, "", now, english, zone), QStringLiteral("No meetings have been recorded yet."));
        QCOMPARE(MeetingNotesSearch::describe({}, "tax", now, english, zone),
                 QStringLiteral("No recorded meeting mentions that. Try other words, or call search_meeting_notes "
                                "without a query to list recent meetings."));
        MeetingNote one = note(QStringLiteral("Sync"), now.addSecs(-3600));
        one.summary = QStringLiteral("We met.");
        const MeetingNote two = note(QStringLiteral("Plan"), now.addSecs(-7200), 2);
        const QString text = MeetingNotesSearch::describe({{one, 4, {"Note: a", "Note: b"}}, {two, 0, {}}}, "x", now,
                                                          english, zone);
        const QString first = MeetingNotesSearch::header(one, now, english, zone);
        const QString second = MeetingNotesSearch::header(two, now, english, zone);
        QCOMPARE(text, first + "\nSummary: We met.\nMatches:\nNote: a\nNote: b\n\n" + second
                           + "\n\nCall read_meeting_notes with an id for the full notes and transcript.");
    }

    void fullText_data()
    {
        QTest::addColumn<qsizetype>("limit");
        QTest::addColumn<bool>("whole");
        // The transcript below is 40 characters long.
        QTest::newRow("exactly the limit") << qsizetype(40) << true;
        QTest::newRow("one over") << qsizetype(39) << false;
    }
    void fullText()
    {
        QFETCH(qsizetype, limit);
        QFETCH(bool, whole);
        MeetingNote one = note(QStringLiteral("Sync"), now.addSecs(-3600));
        // "[00:00] You: " is 13 characters; the flag is one character.
        one.lines = {{Speaker::me, 0, QStringLiteral("abcdefghijklmnopqrstuvwxyz\U0001F1EB\U0001F1F7")}};
        QCOMPARE(Characters::count(MeetingNote::transcript(one.lines)), 40);
        const QString head = MeetingNotesSearch::header(one, now, english, zone);
        const QString text = MeetingNotesSearch::fullText(one, limit, now, english, zone);
        if (whole)
            QCOMPARE(text, head + "\n\nTranscript:\n" + MeetingNote::transcript(one.lines));
        else
            QCOMPARE(text, head + "\n\nTranscript (middle omitted for length):\n[00:00] You: abcdef\n[\u2026]\n"
                               "ijklmnopqrstuvwxyz\U0001F1EB\U0001F1F7");
    }

    void fullTextParts()
    {
        MeetingNote one = note(QStringLiteral("Sync"), now.addSecs(-3600));
        one.status = Status::failed;
        one.error = QStringLiteral("Offline.");
        const QString head = MeetingNotesSearch::header(one, now, english, zone);
        QCOMPARE(MeetingNotesSearch::fullText(one, 60000, now, english, zone),
                 head + "\n\n(Offline.)\n\nNo transcript was captured.");
        one.summary = QStringLiteral("We met.");
        one.lines = lines({"Hi"});
        QCOMPARE(MeetingNotesSearch::fullText(one, 60000, now, english, zone),
                 head + "\n\nSync\n\nWe met.\n\nTranscript:\n[00:00] You: Hi");
    }

    void links_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<bool>("opens");
        const QString id = QStringLiteral("6F1C2A4E-9B7D-4E21-8C3A-2D5B7E9F0A13");
        QTest::newRow("a note") << "tessaline-meeting:" + id << true << true;
        QTest::newRow("lower-case id") << "tessaline-meeting:" + id.toLower() << true << true;
        QTest::newRow("malformed id") << "tessaline-meeting:" + id.chopped(1) << true << false;
        QTest::newRow("with slashes") << "tessaline-meeting://" + id << true << false;
        QTest::newRow("scheme in capitals") << "TESSALINE-MEETING:" + id << false << false;
        QTest::newRow("other scheme") << "https://example.com/" + id << false << false;
        QTest::newRow("no scheme") << id << false << false;
    }
    void links()
    {
        QFETCH(QString, link);
        QFETCH(bool, handled);
        QFETCH(bool, opens);
        QList<QUuid> opened;
        MeetingNotesLink::open() = [&](const QUuid &note) { opened << note; };
        const auto reset = qScopeGuard([] { MeetingNotesLink::open() = {}; });
        QCOMPARE(MeetingNotesLink::handle(link), handled);
        QCOMPARE(opened.size(), opens ? 1 : 0);
        if (opens)
            QCOMPARE(opened.first(), QUuid::fromString(link.mid(18)));
    }
};

QTEST_GUILESS_MAIN(MeetingNotesSearchTest)
#include "MeetingNotesSearchTest.moc"
