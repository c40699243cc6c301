#include "Tessaline/Features/Notes/AppleNotesService.h"

#include "ManualClock.h"
#include "TaskProbe.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace Tessaline;
using namespace Tessaline::Testing;
using Kind = AppleNotesFailure::Kind;
using Summary = AppleNotesService::NoteSummary;

namespace {

const QString notFound = QStringLiteral("That note or folder isn't in Local Notes.");

QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
}

// The notes service over the real notes program, with a notebook in a
// temporary data folder.
struct Fixture
{
    ManualClock clock;
    QTemporaryDir data;
    AppleNotesService service{AppleNotesService::programRunner(clock, QStringLiteral(TESSALINE_NOTES_PROGRAM))};

    Fixture() { qputenv("XDG_DATA_HOME", data.path().toUtf8()); }

    template<typename T>
    T wait(QCoro::Task<T> task)
    {
        TaskProbe<T> probe(std::move(task));
        if (!QTest::qWaitFor([&] { return probe.isDone(); }, 20000))
            qFatal("the notes service did not answer");
        return probe.value();
    }

    [[nodiscard]] QString notebook() const { return data.filePath(QStringLiteral("Tessaline/Notebook")); }
    [[nodiscard]] QString notePath(const QString &folder, const QString &id) const
    {
        return notebook() + QLatin1Char('/') + folder + QLatin1Char('/') + id + QStringLiteral(".html");
    }
    QString create(const QString &title, const QString &body, const std::optional<QString> &folder = std::nullopt)
    {
        const auto created = wait(service.create(title, body, folder));
        return created ? *created : QString();
    }
    void setModified(const QString &folder, const QString &id, qint64 seconds) const
    {
        QFile file(notePath(folder, id));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(at(seconds), QFileDevice::FileModificationTime));
    }
    void writeNote(const QString &folder, const QString &id, const QByteArray &html) const
    {
        QDir().mkpath(notebook() + QLatin1Char('/') + folder);
        QFile file(notePath(folder, id));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(html);
    }
};

// A service whose runner answers with fixed output.
AppleNotesService answering(std::expected<QString, AppleNotesFailure> output)
{
    return AppleNotesService([output](QString, QStringList, QByteArray, Duration) -> QCoro::Task<std::expected<QString, AppleNotesFailure>> {
        return [](std::expected<QString, AppleNotesFailure> value) -> QCoro::Task<std::expected<QString, AppleNotesFailure>> {
            co_return value;
        }(output);
    });
}

QString record(const QStringList &fields)
{
    return fields.join(AppleNotesService::field);
}

} // namespace

class AppleNotesServiceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void createSearchReadAppendAndFolders()
    {
        Fixture f;
        QVERIFY(f.wait(f.service.checkAccess()));
        const QString id = f.create(QStringLiteral(" Shopping "), QStringLiteral("\nmilk\r\n\r\neggs\n"));
        QVERIFY2(QUuid::fromString(id).toString(QUuid::WithoutBraces).toUpper() == id, qPrintable(id));
        QVERIFY(QFile::exists(f.notePath(QStringLiteral("Notes"), id)));

        const auto hits = f.wait(f.service.search(QStringLiteral("  EGGS ")));
        QVERIFY(hits);
        QCOMPARE(hits->size(), 1);
        QCOMPARE(hits->at(0).id, id);
        QCOMPARE(hits->at(0).title, QStringLiteral("Shopping"));
        QCOMPARE(hits->at(0).folder, QStringLiteral("Notes"));
        QVERIFY(hits->at(0).modified);
        QVERIFY(f.wait(f.service.search(QStringLiteral("bread")))->isEmpty());

        const auto note = f.wait(f.service.read(id));
        QVERIFY(note);
        QCOMPARE(note->text, QStringLiteral("Shopping\nmilk\n\neggs"));
        QCOMPARE(note->title, QStringLiteral("Shopping"));

        QCOMPARE(f.wait(f.service.append(id, QStringLiteral("bread & <butter>"))), QStringLiteral("Shopping"));
        QCOMPARE(f.wait(f.service.read(id))->text, QStringLiteral("Shopping\nmilk\n\neggs\nbread & <butter>"));
        QFile file(f.notePath(QStringLiteral("Notes"), id));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("<div><h1>Shopping</h1></div><div>milk</div><div><br></div><div>eggs</div>"
                                            "<div>bread &amp; &lt;butter&gt;</div>"));

        QDir().mkpath(f.notebook() + QStringLiteral("/Work"));
        QCOMPARE(f.wait(f.service.folders()), (QStringList{"Notes", "Work"}));
        const QString work = f.create(QStringLiteral("Plan"), QString(), QStringLiteral("work"));
        QVERIFY(QFile::exists(f.notePath(QStringLiteral("Work"), work)));
        QCOMPARE(f.wait(f.service.read(work))->folder, QStringLiteral("Work"));
    }

    void recentlyDeletedIsLeftOutOfSearchesOnly()
    {
        Fixture f;
        const QString kept = f.create(QStringLiteral("Trip"), QStringLiteral("tickets"));
        const QString binned = QStringLiteral("0F0F0F0F-0000-4000-8000-000000000001");
        f.writeNote(QStringLiteral("Recently Deleted"), binned, "<div><h1>Old trip</h1></div><div>tickets</div>");
        f.writeNote(QStringLiteral("recently deleted"), QStringLiteral("0F0F0F0F-0000-4000-8000-000000000002"),
                    "<div><h1>Other trip</h1></div><div>tickets</div>");
        const auto hits = f.wait(f.service.search(QStringLiteral("tickets")));
        QVERIFY(hits);
        QStringList folders;
        for (const Summary &hit : *hits)
            folders << hit.folder;
        folders.sort();
        QCOMPARE(folders, (QStringList{"Notes", "recently deleted"}));
        QCOMPARE(f.wait(f.service.read(binned))->title, QStringLiteral("Old trip"));
        QCOMPARE(f.wait(f.service.folders()), (QStringList{"Notes", "recently deleted"}));
        Q_UNUSED(kept);
    }

    void hitsComeNewestFirst()
    {
        Fixture f;
        const QString older = f.create(QStringLiteral("Older"), QString());
        const QString newest = f.create(QStringLiteral("Newest"), QString());
        const QString middle = f.create(QStringLiteral("Middle"), QString());
        f.setModified(QStringLiteral("Notes"), older, 1700000000);
        f.setModified(QStringLiteral("Notes"), newest, 1700000300);
        f.setModified(QStringLiteral("Notes"), middle, 1700000100);
        const auto hits = f.wait(f.service.search(QStringLiteral("\n \t")));
        QVERIFY(hits);
        QCOMPARE(hits->size(), 3);
        QCOMPARE(hits->at(0), (Summary{newest, QStringLiteral("Newest"), QStringLiteral("Notes"), at(1700000300)}));
        QCOMPARE(hits->at(1).id, middle);
        QCOMPARE(hits->at(2), (Summary{older, QStringLiteral("Older"), QStringLiteral("Notes"), at(1700000000)}));
    }

    void aLongNoteIsCutAndKeepsItsFieldSeparators()
    {
        Fixture f;
        // 25,000 characters of two code units each.
        QString accents;
        for (int i = 0; i < 25000; ++i)
            accents += QStringLiteral("e\u0301");
        const QString id = f.create(QStringLiteral("Long"), accents);
        const auto note = f.wait(f.service.read(id));
        QVERIFY(note);
        // The title's line and 19,995 of the accented letters.
        QCOMPARE(note->text.size(), 5 + 2 * 19995);
        QVERIFY(note->text.endsWith(QStringLiteral("e\u0301")));

        const QString separated = f.create(QStringLiteral("Fields"), QStringLiteral("a\u001Fb"));
        QCOMPARE(f.wait(f.service.read(separated))->text, QStringLiteral("Fields\na\u001Fb"));
    }

    // A body far past what one program argument may hold (128 KiB) is
    // written whole, and so is an addition of that size.
    void aMebibyteNoteIsMadeAndExtended()
    {
        Fixture f;
        QString body;
        for (int line = 0; body.size() < (1 << 20); ++line)
            body += QStringLiteral("line %1 of the minutes\n").arg(line);
        body += QStringLiteral("closing-word");
        const QString id = f.create(QStringLiteral("Minutes"), body);
        QVERIFY(!id.isEmpty());
        QFile file(f.notePath(QStringLiteral("Notes"), id));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        file.close();
        QVERIFY(stored.startsWith("<div><h1>Minutes</h1></div><div>line 0 of the minutes</div>"));
        QVERIFY(stored.endsWith("<div>closing-word</div>"));
        QCOMPARE(stored.count("<div>"), body.count(QLatin1Char('\n')) + 2);
        // A search reads the whole note: its last word is found.
        const auto hits = f.wait(f.service.search(QStringLiteral("closing-word")));
        QVERIFY(hits);
        QCOMPARE(hits->size(), 1);
        QCOMPARE(hits->at(0).id, id);

        const QString more = QString(1 << 20, QLatin1Char('x')) + QStringLiteral(" added-word");
        QCOMPARE(f.wait(f.service.append(id, more)), QStringLiteral("Minutes"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray extended = file.readAll();
        QCOMPARE(extended.size(), stored.size() + more.size() + qsizetype(sizeof("<div></div>") - 1));
        QVERIFY(extended.endsWith(" added-word</div>"));
    }

    void missingNotesAndFoldersFail()
    {
        Fixture f;
        const QString nobody = QStringLiteral("00000000-0000-4000-8000-000000000000");
        const AppleNotesFailure gone{Kind::notFound, notFound};
        QCOMPARE(f.wait(f.service.read(nobody)), std::unexpected(gone));
        QCOMPARE(f.wait(f.service.read(QStringLiteral("../../etc/passwd"))), std::unexpected(gone));
        QCOMPARE(f.wait(f.service.append(nobody, QStringLiteral("x"))), std::unexpected(gone));
        QCOMPARE(f.wait(f.service.create(QStringLiteral("T"), QStringLiteral("b"), QStringLiteral("Nowhere"))),
                 std::unexpected(gone));
        QCOMPARE(f.wait(f.service.create(QStringLiteral("T"), QStringLiteral("b"), QStringLiteral("../Notes"))),
                 std::unexpected(gone));
        // No note was made anywhere.
        QCOMPARE(QDir(f.notebook() + QStringLiteral("/Notes")).entryList(QDir::Files), QStringList());
        QVERIFY(f.wait(f.service.search(QString()))->isEmpty());
    }

    void anUnusableNotebookIsReported()
    {
        Fixture f;
        QFile blocker(f.data.filePath(QStringLiteral("Tessaline")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const AppleNotesFailure missing{Kind::notesMissing, QStringLiteral("Local Notes couldn't be opened on this computer.")};
        QCOMPARE(f.wait(f.service.checkAccess()), std::unexpected(missing));
        QCOMPARE(f.wait(f.service.folders()), QStringList());
    }

    void searchOutputIsReadSortedAndCut()
    {
        QStringList records;
        records << record({" id-1 ", "", "Notes", "1700000000"})         // empty name
                << record({"id-2", "Comma", "Notes", "1700000000,5"})   // no date: last
                << record({"id-3", "Gone", "Recently Deleted", "1700000500"})
                << record({"  ", "No id", "Notes", "1700000500"})
                << record({"id-4", "Short", "Notes"})
                << record({"id-5", "Case", "recently deleted", "1.7000002e9", "extra"})
                << record({"id-6", "Same date", "Notes", " 1700000000\t"});
        for (int i = 0; i < 20; ++i)
            records << record({QStringLiteral("bulk-%1").arg(i), "Bulk", "Notes", QString::number(1600000000 + i)});
        AppleNotesService service = answering(records.join(AppleNotesService::record));
        TaskProbe probe(service.search(QStringLiteral("x")));
        QTRY_VERIFY(probe.isDone());
        const auto hits = probe.value();
        QVERIFY(hits);
        QCOMPARE(hits->size(), 20);
        QCOMPARE(hits->at(0), (Summary{"id-5", "Case", "recently deleted", at(1700000200)}));
        QCOMPARE(hits->at(1), (Summary{"id-1", "Untitled", "Notes", at(1700000000)}));
        QCOMPARE(hits->at(2).id, QStringLiteral("id-6"));
        QCOMPARE(hits->at(3).id, QStringLiteral("bulk-19"));
        QCOMPARE(hits->at(19).id, QStringLiteral("bulk-3"));

        AppleNotesService empty = answering(QString());
        TaskProbe none(empty.search(QString()));
        QTRY_VERIFY(none.isDone());
        QCOMPARE(none.value(), (QList<Summary>()));
    }

    void datesAreEpochSecondsOnly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<qint64>>("milliseconds");
        QTest::newRow("whole") << "1700000000" << std::optional<qint64>(1700000000000);
        QTest::newRow("fraction and blanks") << " \t1700000000.25 " << std::optional<qint64>(1700000000250);
        QTest::newRow("exponent") << "1.7E9" << std::optional<qint64>(1700000000000);
        QTest::newRow("negative") << "-86400" << std::optional<qint64>(-86400000);
        QTest::newRow("decimal comma") << "1700000000,5" << std::optional<qint64>();
        QTest::newRow("line feed") << "1700000000\n" << std::optional<qint64>();
        QTest::newRow("empty") << "" << std::optional<qint64>();
        QTest::newRow("a date") << "2026-01-05" << std::optional<qint64>();
        QTest::newRow("far too far") << "1e300" << std::optional<qint64>();
    }

    void datesAreEpochSecondsOnly()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<qint64>, milliseconds);
        const auto date = AppleNotesService::parseDate(text);
        QCOMPARE(date.has_value(), milliseconds.has_value());
        if (date)
            QCOMPARE(date->toMSecsSinceEpoch(), *milliseconds);
    }

    void noteOutputIsRead()
    {
        const auto note = AppleNotesService::parseNote(record({" id ", "", "Work", "x", "a", "b"}));
        QVERIFY(note);
        QCOMPARE(*note, (AppleNotesService::Note{"id", "Untitled", "Work", std::nullopt, "a\u001Fb"}));
        QCOMPARE(AppleNotesService::parseNote(record({"id", "T", "Work", "1"})), std::nullopt);
        QCOMPARE(AppleNotesService::parseNote(record({" ", "T", "Work", "1", "text"})), std::nullopt);

        // An output that does not read is a note no longer there.
        AppleNotesService service = answering(QString());
        TaskProbe probe(service.read(QStringLiteral("id")));
        QTRY_VERIFY(probe.isDone());
        QCOMPARE(probe.value(), std::unexpected(AppleNotesFailure{
                                    Kind::notFound,
                                    QStringLiteral("That note isn't in Local Notes any more. Search again for a current id.")}));
    }

    void foldersAreListedOnceAndNeverFail()
    {
        AppleNotesService service = answering(QStringList{"Work", "work", " Work ", "Recently Deleted", "", "Notes\n"}
                                                  .join(AppleNotesService::record));
        TaskProbe probe(service.folders());
        QTRY_VERIFY(probe.isDone());
        QCOMPARE(probe.value(), (QStringList{"Work", "Notes"}));

        AppleNotesService failing = answering(std::unexpected(AppleNotesFailure{Kind::timedOut, QStringLiteral("late")}));
        TaskProbe none(failing.folders());
        QTRY_VERIFY(none.isDone());
        QCOMPARE(none.value(), QStringList());
    }

    void bodiesAreBuilt_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("html");
        QTest::newRow("blank title, empty body") << " \n" << "" << "<div><h1>New note</h1></div>";
        QTest::newRow("line pairs") << "T" << "a\r\n\r\nb" << "<div><h1>T</h1></div><div>a</div><div><br></div><div>b</div>";
        QTest::newRow("escaped title") << "Tom & \"Jerry\" <3 it's" << ""
                                       << "<div><h1>Tom &amp; &quot;Jerry&quot; &lt;3 it's</h1></div>";
        QTest::newRow("blank lines at the ends go, spaces stay") << "T" << "\n\n  x  \n\n"
                                                                 << "<div><h1>T</h1></div><div>  x  </div>";
        QTest::newRow("a lone carriage return stays") << "T" << "a\rb" << "<div><h1>T</h1></div><div>a\rb</div>";
        QTest::newRow("entities are not escaped twice") << "&lt;" << "" << "<div><h1>&amp;lt;</h1></div>";
    }

    void bodiesAreBuilt()
    {
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(QString, html);
        QCOMPARE(AppleNotesService::html(title, body), html);
    }

    void paragraphsAreBuilt()
    {
        QCOMPARE(AppleNotesService::htmlParagraphs(QString()), QStringLiteral("<div><br></div>"));
        QCOMPARE(AppleNotesService::htmlParagraphs(QStringLiteral("  \n")), QStringLiteral("<div>  </div><div><br></div>"));
    }
};

QTEST_GUILESS_MAIN(AppleNotesServiceTest)
#include "AppleNotesServiceTest.moc"
