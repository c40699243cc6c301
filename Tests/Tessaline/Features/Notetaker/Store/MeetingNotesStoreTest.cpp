// The meeting-note files as the store reads and writes them in a temporary
// folder: the exact keys and forms, what makes a file unreadable, the
// settling of notes a quit left unfinished, ordering, deletion and the
// owner-only modes; and the note's renderings.
#include "Tessaline/Features/Notetaker/Store/MeetingNotesStore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Tessaline;
using Line = MeetingNote::Line;
using Speaker = MeetingNote::Speaker;
using Status = MeetingNote::Status;

namespace {

const QString noteID = QStringLiteral("6F1C2A4E-9B7D-4E21-8C3A-2D5B7E9F0A13");

QDateTime utc(int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2025, 3, 4), QTime(hour, minute, second), QTimeZone::utc());
}

MeetingNote sample()
{
    MeetingNote note;
    note.id = QUuid::fromString(noteID);
    note.title = QStringLiteral("Sync");
    note.app = QStringLiteral("Zoom");
    note.startedAt = utc(9, 30);
    note.status = Status::recording;
    return note;
}

// A complete file's object, which rows then change.
QJsonObject fileObject()
{
    return QJsonDocument::fromJson(R"({"id":"6F1C2A4E-9B7D-4E21-8C3A-2D5B7E9F0A13","title":"Sync","app":"Zoom",
        "startedAt":"2025-03-04T09:30:00Z","status":"ready","lines":[{"speaker":"me","offset":1.5,"text":"Hi"}],
        "summary":"We met.","decisions":[],"actionItems":[],"keyDates":[]})")
        .object();
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

mode_t modeOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 0777;
}

} // namespace

class MeetingNotesStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newNoteIsWrittenWithExactKeysAndForms()
    {
        QTemporaryDir temporary;
        const QString folder = temporary.filePath(QStringLiteral("Tessaline/Notes"));
        MeetingNotesStore store(folder);
        QVERIFY(store.notes().isEmpty());
        QVERIFY(!QFileInfo::exists(folder));

        MeetingNote note = sample();
        note.startedAt = note.startedAt.addMSecs(750);
        store.save(note);
        const QString path = folder + QStringLiteral("/") + noteID + QStringLiteral(".json");
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{noteID + QStringLiteral(".json")});
        // Owner only, the folders this made and the file.
        QCOMPARE(modeOf(folder), mode_t(0700));
        QCOMPARE(modeOf(temporary.filePath(QStringLiteral("Tessaline"))), mode_t(0700));
        QCOMPARE(modeOf(path), mode_t(0600));

        const QByteArray bytes = readFile(path);
        QVERIFY(!bytes.contains('\n'));
        const QJsonObject object = QJsonDocument::fromJson(bytes).object();
        QCOMPARE(object.keys(), (QStringList{"actionItems", "app", "decisions", "id", "keyDates", "lines", "startedAt",
                                             "status", "summary", "title"}));
        QCOMPARE(object.value("id").toString(), noteID);
        // Whole seconds in UTC with "Z", never "+00:00" or fractions.
        QCOMPARE(object.value("startedAt").toString(), QStringLiteral("2025-03-04T09:30:00Z"));
        QCOMPARE(object.value("status").toString(), QStringLiteral("recording"));
        QCOMPARE(object.value("summary").toString(QStringLiteral("absent")), QString());
        QVERIFY(object.value("lines").isArray());

        // Saved again with an end and lines: one entry, one file.
        note.endedAt = utc(9, 45);
        note.lines = {{Speaker::others, 15, QStringLiteral("Hello")}};
        note.error = QStringLiteral("Nothing was heard during this meeting.");
        store.save(note);
        QCOMPARE(store.notes().size(), 1);
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);
        const QJsonObject again = QJsonDocument::fromJson(readFile(path)).object();
        QCOMPARE(again.value("endedAt").toString(), QStringLiteral("2025-03-04T09:45:00Z"));
        QCOMPARE(again.value("error").toString(), *note.error);
        QCOMPARE(modeOf(path), mode_t(0600));

        // Read back by a new store, a stored date keeps whole seconds only.
        MeetingNotesStore reread(folder);
        QCOMPARE(reread.notes().size(), 1);
        // (Still recording, it is settled as failed, keeping its error.)
        MeetingNote expected = note;
        expected.startedAt = utc(9, 30);
        expected.status = Status::failed;
        QCOMPARE(reread.notes().first(), expected);
    }

    void fileReading_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("readable");
        const auto with = [](const QString &key, const QJsonValue &value) {
            QJsonObject object = fileObject();
            if (value.isUndefined())
                object.remove(key);
            else
                object.insert(key, value);
            return compact(object);
        };
        QTest::newRow("complete") << compact(fileObject()) << true;
        QTest::newRow("unknown key") << with("speakerNames", QJsonArray{"Ann"}) << true;
        QTest::newRow("null end") << with("endedAt", QJsonValue::Null) << true;
        QTest::newRow("null error") << with("error", QJsonValue::Null) << true;
        QTest::newRow("end with offset") << with("endedAt", "2025-03-04T10:30:00+01:00") << true;
        QTest::newRow("start with fractions") << with("startedAt", "2025-03-04T09:30:00.250Z") << true;
        QTest::newRow("lower-case id") << with("id", noteID.toLower()) << true;
        QTest::newRow("no lines") << with("lines", QJsonValue(QJsonValue::Undefined)) << false;
        QTest::newRow("no summary") << with("summary", QJsonValue(QJsonValue::Undefined)) << false;
        QTest::newRow("no key dates") << with("keyDates", QJsonValue(QJsonValue::Undefined)) << false;
        QTest::newRow("null title") << with("title", QJsonValue::Null) << false;
        QTest::newRow("unknown status") << with("status", "done") << false;
        QTest::newRow("status of other case") << with("status", "Ready") << false;
        QTest::newRow("number as title") << with("title", 3) << false;
        QTest::newRow("decision not text") << with("decisions", QJsonArray{1}) << false;
        QTest::newRow("error not text") << with("error", 5) << false;
        QTest::newRow("date without zone") << with("startedAt", "2025-03-04T09:30:00") << false;
        QTest::newRow("date as number") << with("startedAt", 762770000) << false;
        QTest::newRow("end unreadable") << with("endedAt", "tomorrow") << false;
        QTest::newRow("braced id") << with("id", "{" + noteID + "}") << false;
        QTest::newRow("id no uuid") << with("id", "minutes") << false;
        QTest::newRow("unknown speaker")
            << with("lines", QJsonArray{QJsonObject{{"speaker", "host"}, {"offset", 0}, {"text", "Hi"}}}) << false;
        QTest::newRow("offset as text")
            << with("lines", QJsonArray{QJsonObject{{"speaker", "me"}, {"offset", "3"}, {"text", "Hi"}}}) << false;
        QTest::newRow("line not object") << with("lines", QJsonArray{"Hi"}) << false;
        QTest::newRow("not an object") << QByteArray("[1,2]") << false;
        QTest::newRow("not json") << QByteArray("{\"id\":") << false;
    }
    void fileReading()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, readable);
        QCOMPARE(MeetingNote::decoded(bytes).has_value(), readable);

        // The store skips an unreadable file and leaves it as it was.
        QTemporaryDir folder;
        const QString path = folder.filePath(noteID + QStringLiteral(".json"));
        writeFile(path, bytes);
        MeetingNotesStore store(folder.path());
        QCOMPARE(store.notes().size(), readable ? 1 : 0);
        QCOMPARE(readFile(path), bytes);
    }

    void datesRead_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("date");
        QTest::newRow("Z") << "2025-03-04T09:30:00Z" << utc(9, 30);
        QTest::newRow("offset") << "2025-03-04T11:30:00+02:00" << utc(9, 30);
        QTest::newRow("negative offset") << "2025-03-04T04:00:00-05:30" << utc(9, 30);
        QTest::newRow("fractions") << "2025-03-04T09:30:00.5Z" << utc(9, 30).addMSecs(500);
        QTest::newRow("no zone") << "2025-03-04T09:30:00" << QDateTime();
        QTest::newRow("no seconds") << "2025-03-04T09:30Z" << QDateTime();
        QTest::newRow("bad day") << "2025-02-30T09:30:00Z" << QDateTime();
        QTest::newRow("bad hour") << "2025-03-04T24:30:00Z" << QDateTime();
        QTest::newRow("space") << "2025-03-04 09:30:00Z" << QDateTime();
    }
    void datesRead()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, date);
        const std::optional<QDateTime> read = MeetingNote::readDate(text);
        QCOMPARE(read.has_value(), date.isValid());
        if (read)
            QCOMPARE(*read, date);
    }

    void unfinishedNotesAreSettled_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QJsonValue>("error");
        QTest::addColumn<QString>("settled");
        QTest::addColumn<QJsonValue>("settledError");
        const QJsonValue none(QJsonValue::Undefined);
        const QString interrupted = MeetingNotesStore::interruptedError;
        QTest::newRow("recording, nothing written") << "recording" << "" << none << "failed" << QJsonValue(interrupted);
        QTest::newRow("processing, nothing written") << "processing" << "" << none << "failed" << QJsonValue(interrupted);
        QTest::newRow("recording with a summary") << "recording" << "We met." << none << "ready" << none;
        QTest::newRow("failed keeps its error") << "processing" << "" << QJsonValue("Offline.") << "failed"
                                                << QJsonValue("Offline.");
        QTest::newRow("ready keeps an error") << "recording" << "We met." << QJsonValue("Offline.") << "ready"
                                              << QJsonValue("Offline.");
    }
    void unfinishedNotesAreSettled()
    {
        QFETCH(QString, status);
        QFETCH(QString, summary);
        QFETCH(QJsonValue, error);
        QFETCH(QString, settled);
        QFETCH(QJsonValue, settledError);
        QJsonObject object = fileObject();
        object.insert("status", status);
        object.insert("summary", summary);
        object.insert("lines", QJsonArray{QJsonObject{{"speaker", "others"}, {"offset", 30}, {"text", "Hi"}},
                                          QJsonObject{{"speaker", "me"}, {"offset", 75}, {"text", "Bye"}}});
        if (!error.isUndefined())
            object.insert("error", error);
        QTemporaryDir folder;
        const QString path = folder.filePath(noteID + QStringLiteral(".json"));
        writeFile(path, compact(object));
        ::chmod(QFile::encodeName(path).constData(), 0644);

        MeetingNotesStore store(folder.path());
        QCOMPARE(store.notes().size(), 1);
        const MeetingNote note = store.notes().first();
        QCOMPARE(MeetingNote::rawValue(note.status), settled);
        QCOMPARE(note.endedAt, std::optional(utc(9, 31, 15)));
        QCOMPARE(note.error.has_value(), !settledError.isUndefined());
        if (note.error)
            QCOMPARE(*note.error, settledError.toString());
        // Written back at once, owner only.
        const QJsonObject written = QJsonDocument::fromJson(readFile(path)).object();
        QCOMPARE(written.value("status").toString(), settled);
        QCOMPARE(written.value("endedAt").toString(), QStringLiteral("2025-03-04T09:31:15Z"));
        QCOMPARE(written.value("error"), settledError);
        QCOMPARE(modeOf(path), mode_t(0600));
    }

    void folderListing()
    {
        QTemporaryDir folder;
        const auto noteWith = [](const QString &id, const QString &start, const QString &title) {
            QJsonObject object = fileObject();
            object.insert("id", id);
            object.insert("startedAt", start);
            object.insert("title", title);
            return compact(object);
        };
        const QString a = QStringLiteral("00000000-0000-4000-8000-00000000000A");
        const QString b = QStringLiteral("00000000-0000-4000-8000-00000000000B");
        const QString c = QStringLiteral("00000000-0000-4000-8000-00000000000C");
        writeFile(folder.filePath(a + ".json"), noteWith(a, "2025-03-04T09:00:00Z", "A"));
        writeFile(folder.filePath(b + ".json"), noteWith(b, "2025-03-04T09:00:00Z", "B"));
        writeFile(folder.filePath(c + ".json"), noteWith(c, "2025-03-05T09:00:00Z", "C"));
        // Other extensions, the upper-case one too, are ignored.
        writeFile(folder.filePath("other.JSON"), noteWith(QUuid::createUuid().toString(QUuid::WithoutBraces), "2025-03-06T09:00:00Z", "upper"));
        writeFile(folder.filePath("other.txt"), noteWith(QUuid::createUuid().toString(QUuid::WithoutBraces), "2025-03-06T09:00:00Z", "text"));
        // A second file with an id already read stays on disk, unread.
        writeFile(folder.filePath("zz-copy-of-a.json"), noteWith(a, "2025-03-07T09:00:00Z", "copy"));
        // A note read from a file of another name is deleted from that file.
        const QString e = QStringLiteral("00000000-0000-4000-8000-00000000000E");
        writeFile(folder.filePath("renamed.json"), noteWith(e, "2025-03-01T09:00:00Z", "E"));

        MeetingNotesStore store(folder.path());
        QStringList titles;
        for (const MeetingNote &note : store.notes())
            titles << note.title;
        QCOMPARE(titles, (QStringList{"C", "A", "B", "E"}));
        QVERIFY(QFile::exists(folder.filePath("zz-copy-of-a.json")));

        // Equal starts keep their order after a save too; a new note with
        // the same start stays after them.
        MeetingNote late = *store.note(QUuid::fromString(a));
        late.id = QUuid::createUuid();
        late.title = QStringLiteral("D");
        store.save(late);
        titles.clear();
        for (const MeetingNote &note : store.notes())
            titles << note.title;
        QCOMPARE(titles, (QStringList{"C", "A", "B", "D", "E"}));

        store.remove(QUuid::fromString(e));
        QVERIFY(!QFile::exists(folder.filePath("renamed.json")));
        QCOMPARE(store.notes().size(), 4);
        // An unknown id changes nothing.
        store.remove(QUuid::createUuid());
        QCOMPARE(store.notes().size(), 4);
        QVERIFY(QFile::exists(folder.filePath(a + ".json")));
        QVERIFY(QFile::exists(folder.filePath("zz-copy-of-a.json")));
    }

    void unencodableNoteStaysInMemoryOnly()
    {
        QTemporaryDir folder;
        MeetingNotesStore store(folder.path());
        MeetingNote note = sample();
        note.lines = {{Speaker::me, std::numeric_limits<double>::infinity(), QStringLiteral("Hi")}};
        store.save(note);
        QCOMPARE(store.notes().size(), 1);
        QVERIFY(!QFile::exists(store.filePath(note.id)));
    }

    void notesText_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("decisions");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QStringList>("dates");
        QTest::addColumn<QString>("text");
        QTest::newRow("one decision") << "Sync" << "" << QStringList{"Ship Friday"} << QStringList() << QStringList()
                                      << QStringLiteral("Sync\n\nDecisions\n\u2022 Ship Friday");
        QTest::newRow("empty title") << "" << "We met." << QStringList() << QStringList() << QStringList()
                                     << QStringLiteral("\n\nWe met.");
        QTest::newRow("all sections") << "T" << "S" << QStringList{"d"} << QStringList{"a1", " a2"}
                                      << QStringList{"k"}
                                      << QStringLiteral("T\n\nS\n\nDecisions\n\u2022 d\n\nAction items\n\u2022 a1\n"
                                                        "\u2022  a2\n\nKey dates\n\u2022 k");
    }
    void notesText()
    {
        QFETCH(QString, title);
        QFETCH(QString, summary);
        QFETCH(QStringList, decisions);
        QFETCH(QStringList, actions);
        QFETCH(QStringList, dates);
        QFETCH(QString, text);
        MeetingNote note = sample();
        note.title = title;
        note.summary = summary;
        note.decisions = decisions;
        note.actionItems = actions;
        note.keyDates = dates;
        QCOMPARE(note.notesText(), text);
    }

    void timestamps_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("negative") << -5.0 << "00:00";
        QTest::newRow("zero") << 0.0 << "00:00";
        QTest::newRow("fraction") << 59.99 << "00:59";
        QTest::newRow("minute") << 65.9 << "01:05";
        QTest::newRow("below an hour") << 3599.5 << "59:59";
        QTest::newRow("an hour") << 3600.0 << "1:00:00";
        QTest::newRow("ten hours") << 36000.0 << "10:00:00";
        QTest::newRow("not finite") << std::numeric_limits<double>::quiet_NaN() << "00:00";
    }
    void timestamps()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(MeetingNote::timestamp(seconds), text);
    }

    void transcript()
    {
        QCOMPARE(MeetingNote::transcript({}), QString());
        const QList<Line> lines{{Speaker::me, 75, QStringLiteral("Hi")}, {Speaker::others, 3725, QStringLiteral("Hello")}};
        QCOMPARE(MeetingNote::transcript(lines.mid(0, 1)), QStringLiteral("[01:15] You: Hi"));
        QCOMPARE(MeetingNote::transcript(lines), QStringLiteral("[01:15] You: Hi\n[1:02:05] Others: Hello"));
    }
};

QTEST_GUILESS_MAIN(MeetingNotesStoreTest)
#include "MeetingNotesStoreTest.moc"
