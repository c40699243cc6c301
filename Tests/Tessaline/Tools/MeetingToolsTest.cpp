// The meeting tools over a provider of stored notes: the search's result
// list (heading, rows, links, limit) and text, and the read tool's choice of
// note and its refusals.
#include "ManualClock.h"
#include "ToolCall.h"

#include "Tessaline/Conversation/Widgets/DocumentWidgets.h"
#include "Tessaline/Features/Notetaker/Store/MeetingNotesSearch.h"
#include "Tessaline/Tools/ToolRegistry.h"

#include <QTest>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

QCoro::Task<QList<MeetingNote>> give(QList<MeetingNote> notes)
{
    co_return notes;
}

ToolRegistry::MeetingNotesProvider provider(const QList<MeetingNote> &notes)
{
    return [notes] { return give(notes); };
}

MeetingNote note(int number, const QString &title, const QDateTime &start)
{
    MeetingNote made;
    made.id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(number, 12, 10, QLatin1Char('a')));
    made.title = title;
    made.app = QStringLiteral("Zoom");
    made.startedAt = start;
    made.endedAt = start.addSecs(1800);
    made.status = MeetingNote::Status::ready;
    return made;
}

QList<MeetingNote> manyNotes(const QDateTime &now, int count)
{
    QList<MeetingNote> notes;
    for (int i = 0; i < count; ++i)
        notes << note(i + 1, QStringLiteral("Meeting %1").arg(i + 1), now.addDays(-i - 1));
    return notes;
}

const DriveResultsPayload *results(const ToolCall &call)
{
    return call.widget() ? call.widget()->payload<DriveResultsPayload>() : nullptr;
}

} // namespace

class MeetingToolsTest : public QObject
{
    Q_OBJECT

    ManualClock m_clock;

private Q_SLOTS:
    void searchArguments_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<int>("rows");
        QTest::newRow("nothing") << QByteArray("{}") << "Your meetings" << 8;
        QTest::newRow("limit 0") << QByteArray(R"({"limit":0})") << "Your meetings" << 1;
        QTest::newRow("limit as text") << QByteArray(R"({"limit":"30"})") << "Your meetings" << 20;
        QTest::newRow("negative limit") << QByteArray(R"({"limit":-4})") << "Your meetings" << 1;
        QTest::newRow("unreadable limit") << QByteArray(R"({"limit":"many"})") << "Your meetings" << 8;
        QTest::newRow("query trimmed") << QByteArray(R"({"query":"  pricing \n"})")
                                       << QStringLiteral("Meetings about \u201Cpricing\u201D") << 1;
        QTest::newRow("no match") << QByteArray(R"({"query":"zebra"})")
                                  << QStringLiteral("Meetings about \u201Czebra\u201D") << 0;
        QTest::newRow("not an object") << QByteArray("[]") << "Your meetings" << 8;
    }
    void searchArguments()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(QString, heading);
        QFETCH(int, rows);
        QList<MeetingNote> notes = manyNotes(m_clock.wallNow(), 25);
        notes[3].summary = QStringLiteral("Pricing for the spring.");
        const ToolSpec tool = ToolRegistry::searchMeetingNotes(provider(notes), &m_clock);
        QCOMPARE(tool.name, QStringLiteral("search_meeting_notes"));
        QCOMPARE(tool.activityLabel, QStringLiteral("Looking through your meetings\u2026"));
        QVERIFY(!tool.definitionJSON.isEmpty());
        const ToolCall call = ToolCall::run(tool, arguments);
        const DriveResultsPayload *list = results(call);
        // The list is shown also when it is empty, so it replaces an earlier one.
        QVERIFY(list);
        QVERIFY(call.widget()->replacesRepeats);
        QCOMPARE(list->heading, heading);
        QCOMPARE(list->files.size(), rows);
        QCOMPARE(list->noun, QStringLiteral("meeting"));
        QCOMPARE(list->icon.symbolName, QStringLiteral("waveform"));
        if (rows == 0) {
            QVERIFY(call.text.startsWith(QStringLiteral("No recorded meeting mentions that.")));
            return;
        }
        const auto &first = list->files.first();
        const MeetingNote &expected = rows == 1 && heading != QLatin1String("Your meetings") ? notes[3] : notes[0];
        QCOMPARE(first.id, expected.id.toString(QUuid::WithoutBraces).toUpper());
        QCOMPARE(first.name, expected.title);
        QCOMPARE(first.kind, QStringLiteral("Zoom"));
        QCOMPARE(first.url, QStringLiteral("tessaline-meeting:") + first.id);
        QCOMPARE(first.icon.symbolName, QStringLiteral("waveform"));
        QVERIFY(list->handleLink(QUrl(first.url)));
        QVERIFY(!list->handleLink(QUrl(QStringLiteral("https://example.com/"))));
        QVERIFY(call.text.endsWith(QStringLiteral("Call read_meeting_notes with an id for the full notes and transcript.")));
    }

    void searchWithoutNotes()
    {
        const ToolCall call = ToolCall::run(ToolRegistry::searchMeetingNotes(provider({}), &m_clock), QByteArray("{}"));
        QVERIFY(results(call));
        QVERIFY(results(call)->files.isEmpty());
        QCOMPARE(call.text, QStringLiteral("No meetings have been recorded yet."));
    }

    void read_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<int>("note");
        const QString id = QStringLiteral("00000000-0000-4000-8000-aaaaaaaaaaa2");
        QTest::newRow("latest in capitals") << QByteArray(R"({"id":"LATEST"})") << 1;
        QTest::newRow("empty id") << QByteArray(R"({"id":"  "})") << 1;
        QTest::newRow("no id") << QByteArray("{}") << 1;
        QTest::newRow("lower-case uuid") << QByteArray("{\"id\":\"" + id.toUtf8() + "\"}") << 2;
        QTest::newRow("upper-case uuid") << QByteArray("{\"id\":\"" + id.toUpper().toUtf8() + "\"}") << 2;
        QTest::newRow("not a uuid") << QByteArray(R"({"id":"abc"})") << 0;
        QTest::newRow("unknown uuid") << QByteArray(R"({"id":"00000000-0000-4000-8000-000000000009"})") << 0;
    }
    void read()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(int, note);
        const QDateTime now = m_clock.wallNow();
        // Listed oldest first, and two share the newest start: the first
        // listed of those is the latest.
        MeetingNote twin = ::note(3, QStringLiteral("Twin"), now.addDays(-1));
        const QList<MeetingNote> notes{::note(2, QStringLiteral("Older"), now.addDays(-2)),
                                       ::note(1, QStringLiteral("Newest"), now.addDays(-1)), twin};
        const ToolSpec tool = ToolRegistry::readMeetingNotes(provider(notes), &m_clock);
        QCOMPARE(tool.activityLabel, QStringLiteral("Reading the meeting\u2026"));
        const ToolCall call = ToolCall::run(tool, arguments);
        QVERIFY(call.events.isEmpty());
        if (note == 0) {
            QCOMPARE(call.text, QStringLiteral("No meeting has that id. Call search_meeting_notes to find it."));
            return;
        }
        const MeetingNote &expected = note == 1 ? notes[1] : notes[0];
        QCOMPARE(call.text, MeetingNotesSearch::fullText(expected, 60000, now));

        // Without any notes every id gets the same answer.
        QCOMPARE(ToolCall::run(ToolRegistry::readMeetingNotes(provider({}), &m_clock), arguments).text,
                 QStringLiteral("No meetings have been recorded yet."));
    }
};

QTEST_GUILESS_MAIN(MeetingToolsTest)
#include "MeetingToolsTest.moc"
