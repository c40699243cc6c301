// The meeting notes writer with a compose function that records what it is
// sent: the exact instruction texts, the vocabulary, chunking of long
// transcripts, the reply parser, questions and catch-ups.
#include "Tessaline/Core/Characters.h"
#include "Tessaline/Features/Notetaker/MeetingNotesWriter.h"

#include <QTest>
#include <QTimeZone>

using namespace Tessaline;
namespace Writer = MeetingNotesWriter;

namespace {

struct Sent
{
    QString instruction;
    QString material;
};

// Answers each call with the next reply (the last one repeats), or fails
// when the reply is empty.
struct Recorder
{
    QList<Sent> sent;
    QStringList replies{QStringLiteral("TITLE: Sync")};

    Writer::Compose compose()
    {
        return [this](QString instruction, QString material, CancellationHandle) {
            sent.append({instruction, material});
            const QString reply = replies.at(std::min<qsizetype>(sent.size() - 1, replies.size() - 1));
            return answer(reply);
        };
    }
    static QCoro::Task<std::expected<QString, QString>> answer(QString reply)
    {
        if (reply.isEmpty())
            co_return std::unexpected(QStringLiteral("Brackwel returned no text."));
        co_return reply;
    }
};

MeetingNote noteWith(const QList<MeetingNote::Line> &lines)
{
    MeetingNote note;
    note.id = QUuid::createUuid();
    note.startedAt = QDateTime(QDate(2025, 3, 4), QTime(9, 0), QTimeZone::utc());
    note.lines = lines;
    return note;
}

} // namespace

class MeetingNotesWriterTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void instructionTexts()
    {
        QCOMPARE(Characters::count(Writer::notesInstructionText), 667);
        QCOMPARE(Writer::notesInstructionText.count(QLatin1Char('\n')), 9);
        QCOMPARE(Characters::count(Writer::vocabularyAddition), 81);
        QCOMPARE(Characters::count(Writer::condenseInstruction), 185);
        QCOMPARE(Characters::count(Writer::askInstruction), 308);
        QCOMPARE(Characters::count(Writer::catchUpInstruction), 252);
        QVERIFY(Writer::notesInstructionText.endsWith(QStringLiteral("Write \"- None\" under a heading with nothing to list.")));
        QVERIFY(Writer::askInstruction.endsWith(QStringLiteral("wasn't mentioned.\nQuestion: ")));
    }

    void vocabulary_data()
    {
        QTest::addColumn<QStringList>("terms");
        QTest::addColumn<QString>("added");
        QTest::newRow("none") << QStringList() << QString();
        QTest::newRow("only blanks") << QStringList{" ", "\n\t"} << QString();
        QTest::newRow("trimmed, blanks dropped") << QStringList{" Odile ", "", "Brackwel"} << "Odile, Brackwel";
        QStringList many;
        for (int i = 0; i < 150; ++i)
            many << QStringLiteral("t%1").arg(i);
        QTest::newRow("first hundred") << many << many.mid(0, 100).join(", ");
        QTest::newRow("2000 characters") << QStringList(60, QString(40, QLatin1Char('x')))
                                         << QStringList(60, QString(40, QLatin1Char('x'))).join(", ").left(2000);
    }
    void vocabulary()
    {
        QFETCH(QStringList, terms);
        QFETCH(QString, added);
        const QString instruction = Writer::notesInstruction(terms);
        QCOMPARE(instruction, added.isEmpty() ? Writer::notesInstructionText
                                              : Writer::notesInstructionText + Writer::vocabularyAddition + added);
    }

    void chunking_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("limit");
        QTest::addColumn<QStringList>("chunks");
        QTest::newRow("fits") << "ab\ncd" << qsizetype(5) << QStringList{"ab\ncd"};
        QTest::newRow("splits at lines") << "ab\ncd\nef" << qsizetype(5) << QStringList{"ab\ncd", "ef"};
        QTest::newRow("long line cut") << "abcdefgh\nij" << qsizetype(5) << QStringList{"abcde", "ij"};
        QTest::newRow("empty line at a chunk's start") << "abcd\n\nef" << qsizetype(5) << QStringList{"abcd\n", "ef"};
        QTest::newRow("graphemes") << QStringLiteral("\U0001F1EB\U0001F1F7\U0001F1EB\U0001F1F7\nab") << qsizetype(4)
                                   << QStringList{QStringLiteral("\U0001F1EB\U0001F1F7\U0001F1EB\U0001F1F7"), "ab"};
        QTest::newRow("empty") << "" << qsizetype(5) << QStringList();
    }
    void chunking()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, limit);
        QFETCH(QStringList, chunks);
        QCOMPARE(Writer::chunks(text, limit), chunks);
    }

    void parsing_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("decisions");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QStringList>("dates");
        QTest::newRow("full") << "TITLE: Q3\nSUMMARY: We met.\nIt went well.\nDECISIONS:\n- Ship\nACTION ITEMS:\n1) Send the deck\n"
                                 "KEY DATES:\n• March 7"
                              << "Q3" << "We met. It went well." << QStringList{"Ship"} << QStringList{"Send the deck"}
                              << QStringList{"March 7"};
        QTest::newRow("bold heading") << "**TITLE:** Budget review" << "Budget review" << "" << QStringList()
                                      << QStringList() << QStringList();
        QTest::newRow("quoted title, second ignored") << "Title: \"Q3 plan\"\nTITLE: Other" << "Q3 plan" << ""
                                                      << QStringList() << QStringList() << QStringList();
        QTest::newRow("none words") << "DECISIONS:\n- None\n- n/a\nSUMMARY: None" << "" << "None" << QStringList()
                                    << QStringList() << QStringList();
        QTest::newRow("next steps") << "NEXT STEPS:\n* Call Ann" << "" << "" << QStringList() << QStringList{"Call Ann"}
                                    << QStringList();
        QTest::newRow("no headings") << "- First point\n\n2. Second point" << "" << "First point Second point"
                                     << QStringList() << QStringList() << QStringList();
        QTest::newRow("markdown heading") << "## KEY DATES\n- Friday" << "" << "" << QStringList() << QStringList()
                                          << QStringList{"Friday"};
        // A number that starts an item is no list marker.
        QTest::newRow("number kept") << "DECISIONS:\n12.5% growth\n3.Plan" << "" << "" << QStringList{"12.5% growth", "3.Plan"}
                                     << QStringList() << QStringList();
        QTest::newRow("loose lines with summary") << "Intro\nSUMMARY: Real" << "" << "Real" << QStringList() << QStringList()
                                                  << QStringList();
        QTest::newRow("heading word inside") << "TITLES are fun" << "" << "TITLES are fun" << QStringList()
                                             << QStringList() << QStringList();
        QTest::newRow("carriage returns") << "TITLE: A\r\nSUMMARY: B\r\n" << "A" << "B" << QStringList() << QStringList()
                                          << QStringList();
    }
    void parsing()
    {
        QFETCH(QString, reply);
        QFETCH(QString, title);
        QFETCH(QString, summary);
        QFETCH(QStringList, decisions);
        QFETCH(QStringList, actions);
        QFETCH(QStringList, dates);
        QCOMPARE(Writer::parse(reply), (MeetingNotesDraft{title, summary, decisions, actions, dates}));
    }

    void writing_data()
    {
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<int>("calls");
        QTest::newRow("exactly the limit") << qsizetype(45000) << 1;
        QTest::newRow("one over") << qsizetype(45001) << 3;
    }
    void writing()
    {
        QFETCH(qsizetype, length);
        QFETCH(int, calls);
        // Two lines, so the long transcript splits in two chunks.
        const QString transcript = QString(length / 2, QLatin1Char('a')) + QLatin1Char('\n')
            + QString(length - length / 2 - 1, QLatin1Char('b'));
        Recorder recorder;
        recorder.replies = {QStringLiteral("condensed one"), QStringLiteral("condensed two"), QStringLiteral("TITLE: Sync\nSUMMARY: S")};
        if (calls == 1)
            recorder.replies = {QStringLiteral("TITLE: Sync\nSUMMARY: S")};
        const auto draft = QCoro::waitFor(Writer::write(transcript, {QStringLiteral("Odile")}, recorder.compose()));
        QVERIFY(draft);
        QCOMPARE(draft->title, QStringLiteral("Sync"));
        QCOMPARE(recorder.sent.size(), calls);
        QCOMPARE(recorder.sent.last().instruction, Writer::notesInstruction({QStringLiteral("Odile")}));
        if (calls == 1) {
            QCOMPARE(recorder.sent.first().material, transcript);
            return;
        }
        QCOMPARE(recorder.sent.at(0).instruction, Writer::condenseInstruction);
        QCOMPARE(recorder.sent.at(0).material, QString(length / 2, QLatin1Char('a')));
        QCOMPARE(recorder.sent.last().material, QStringLiteral("Part 1:\ncondensed one\n\nPart 2:\ncondensed two"));
    }

    void failuresAndCancellation()
    {
        Recorder recorder;
        recorder.replies = {QString()};
        auto failed = QCoro::waitFor(Writer::write(QStringLiteral("[00:00] You: hi"), {}, recorder.compose()));
        QVERIFY(!failed);
        QCOMPARE(failed.error(), (MeetingWriterError{QStringLiteral("Brackwel returned no text."), false}));

        // A long transcript stops at its first failing chunk.
        Recorder chunked;
        chunked.replies = {QString()};
        const QString longText = QString(45000, QLatin1Char('a')) + QStringLiteral("\nb");
        QVERIFY(!QCoro::waitFor(Writer::write(longText, {}, chunked.compose())));
        QCOMPARE(chunked.sent.size(), 1);

        // Cancelled before its first call, nothing is sent.
        const CancellationHandle cancel = CancellationHandle::create();
        cancel.cancel();
        Recorder never;
        const auto cancelled = QCoro::waitFor(Writer::write(longText, {}, never.compose(), cancel));
        QVERIFY(!cancelled && cancelled.error().cancelled);
        QVERIFY(never.sent.isEmpty());
    }

    void questions()
    {
        Recorder recorder;
        recorder.replies = {QStringLiteral("It wasn't mentioned.")};
        MeetingNote empty = noteWith({});
        QCOMPARE(*QCoro::waitFor(Writer::ask(QStringLiteral("Budget?"), empty, recorder.compose())),
                 QStringLiteral("It wasn't mentioned."));
        QCOMPARE(recorder.sent.last().material, Writer::nothingSaidYet);
        QCOMPARE(recorder.sent.last().instruction, Writer::askInstruction + QStringLiteral("Budget?"));

        MeetingNote written = noteWith({{MeetingNote::Speaker::others, 5, QStringLiteral("Hello")}});
        written.title = QStringLiteral("Sync");
        written.summary = QStringLiteral("We met.");
        const QString longQuestion(1500, QLatin1Char('q'));
        (void)QCoro::waitFor(Writer::ask(longQuestion, written, recorder.compose()));
        QCOMPARE(recorder.sent.last().material,
                 QStringLiteral("Notes:\nSync\n\nWe met.\n\nTranscript:\n[00:05] Others: Hello"));
        QCOMPARE(recorder.sent.last().instruction, Writer::askInstruction + longQuestion.left(1000));
    }

    void catchUp()
    {
        // 20 minutes in, the last line 11 minutes old: nothing to send.
        MeetingNote note = noteWith({{MeetingNote::Speaker::me, 9 * 60, QStringLiteral("Old")}});
        Recorder recorder;
        const QDateTime twentyIn = note.startedAt.addSecs(20 * 60);
        QCOMPARE(*QCoro::waitFor(Writer::whatDidIMiss(note, twentyIn, recorder.compose())), Writer::nothingNew);
        QVERIFY(recorder.sent.isEmpty());

        note.lines << MeetingNote::Line{MeetingNote::Speaker::others, 10 * 60, QStringLiteral("Exactly ten")}
                   << MeetingNote::Line{MeetingNote::Speaker::me, 19 * 60, QStringLiteral("Recent")};
        recorder.replies = {QStringLiteral("- You were asked for the deck.")};
        QCOMPARE(*QCoro::waitFor(Writer::whatDidIMiss(note, twentyIn, recorder.compose())),
                 QStringLiteral("- You were asked for the deck."));
        QCOMPARE(recorder.sent.last().instruction, Writer::catchUpInstruction);
        QCOMPARE(recorder.sent.last().material, QStringLiteral("[10:00] Others: Exactly ten\n[19:00] You: Recent"));
    }
};

QTEST_GUILESS_MAIN(MeetingNotesWriterTest)
#include "MeetingNotesWriterTest.moc"
