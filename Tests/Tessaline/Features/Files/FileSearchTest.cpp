// Reading file queries, ranking records against them, and the merged search
// of the file index with a scripted metadata index: the examples' scores,
// the filters, the content bonus, de-duplication, noise, the metadata
// limit and the three-second wait.
#include "ManualClock.h"
#include "ScriptedMetadataSearch.h"
#include "TaskProbe.h"

#include "Tessaline/Features/Files/FileIndex.h"
#include "Tessaline/Features/Files/FileRanking.h"
#include "Tessaline/Features/Files/QueryIntent.h"
#include "Tessaline/Features/Files/SpotlightSearch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace Tessaline;
using namespace Tessaline::Testing;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(Tessaline::QueryIntent)

namespace {

const QDateTime day(int d)
{
    return QDateTime(QDate(2024, 5, d), QTime(12, 0), Qt::UTC);
}

IndexedFile record(const QString &name, int modifiedDay = 1, const QString &category = QStringLiteral("doc"))
{
    IndexedFile file;
    file.name = name;
    file.path = QStringLiteral("/home/user/Documents/") + name;
    file.category = category;
    file.modified = day(modifiedDay);
    return file;
}

QStringList names(const QList<IndexedFile> &files)
{
    QStringList result;
    for (const auto &file : files)
        result << file.name;
    return result;
}

double score(const QString &query, const QString &name, bool foundByText = false)
{
    const IndexedFile file = record(name);
    const QString text = query.trimmed().toLower();
    QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    words.removeIf([](const QString &w) { return w.size() < 2; });
    return FileRanking::matchScore(file, text, words, foundByText ? QSet<QString>{file.path} : QSet<QString>{});
}

void writeFile(const QString &path, const QDateTime &modified)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.flush();
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

Platform::MetadataItem hit(const QString &path, int modifiedDay, std::optional<QString> name = std::nullopt)
{
    return {path, std::move(name), 10, day(modifiedDay), std::nullopt};
}

// Documents, Downloads and Desktop in a temporary folder, a scripted
// metadata index and the file index over both.
struct SearchWorld
{
    QTemporaryDir dir;
    QString documents = dir.filePath(QStringLiteral("Documents"));
    ManualClock clock;
    ScriptedMetadataSearch metadata;
    FileIndex index{clock, &metadata, {},
                    [this] {
                        return QStringList{documents, dir.filePath(QStringLiteral("Downloads")),
                                           dir.filePath(QStringLiteral("Desktop"))};
                    },
                    std::nullopt};

    SearchWorld()
    {
        QDir().mkpath(dir.filePath(QStringLiteral("Downloads")));
        QDir().mkpath(dir.filePath(QStringLiteral("Desktop")));
        writeFile(documents + QStringLiteral("/webgpu notes.md"), day(3));
        writeFile(documents + QStringLiteral("/graphics-paper.pdf"), day(2));
        writeFile(documents + QStringLiteral("/budget.xlsx"), day(4));
        writeFile(documents + QStringLiteral("/holiday.png"), day(5));
        // Out of the walk's reach, but the metadata index knows it.
        writeFile(documents + QStringLiteral("/vendor/budget old.txt"), day(1));
    }

    QList<IndexedFile> search(std::optional<QString> query, int limit = 15, std::optional<QString> category = {},
                              std::optional<QDateTime> since = {})
    {
        return QCoro::waitFor(index.searchEverywhere(std::move(query), std::move(category), std::move(since), limit));
    }
};

} // namespace

class FileSearchTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void queryIntents_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QueryIntent>("intent");
        QTest::newRow("extension") << "invoice.pdf" << QueryIntent::filename;
        QTest::newRow("mostly digits") << "IMG_20240101" << QueryIntent::filename;
        QTest::newRow("digits beat a document word") << "report q3 2024" << QueryIntent::filename;
        QTest::newRow("cue word") << "the pdf about webgpu" << QueryIntent::content;
        QTest::newRow("document word among three or more") << "my notes from last week" << QueryIntent::content;
        QTest::newRow("four words") << "budget plan for next year" << QueryIntent::content;
        QTest::newRow("two words") << "budget plan" << QueryIntent::filename;
        QTest::newRow("one-character words count here") << "release 2.0" << QueryIntent::filename;
        QTest::newRow("empty") << "   " << QueryIntent::filename;
        QTest::newRow("long extension is no extension") << "backup.torrent" << QueryIntent::filename;
        QTest::newRow("cue word in capitals") << "Notes ABOUT rust" << QueryIntent::content;
        QTest::newRow("accented words") << "notizen über café menü" << QueryIntent::content;
    }
    void queryIntents()
    {
        QFETCH(QString, query);
        QFETCH(QueryIntent, intent);
        QCOMPARE(QueryIntents::classify(query), intent);
    }

    void scores_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("foundByText");
        QTest::addColumn<double>("score");
        QTest::newRow("whole stem") << "resume" << "Resume.pdf" << false << 8.0;
        QTest::newRow("token") << "resume" << "Resume old.pdf" << false << 6.0;
        QTest::newRow("whole query and two tokens") << "q3 report" << "Q3 Report final.docx" << false << 15.0;
        QTest::newRow("prefix") << "inv" << "invoices2024.pdf" << false << 5.0;
        QTest::newRow("inside") << "voice" << "invoices.pdf" << false << 4.0;
        QTest::newRow("fuzzy") << "invioce" << "Invoice_March.pdf" << false << 4.0;
        QTest::newRow("subsequence") << "rprt" << "report.txt" << false << 3.0;
        QTest::newRow("short words get no fuzzy test") << "cat" << "dog.txt" << false << 0.0;
        QTest::newRow("found by text only") << "webgpu" << "graphics-paper.pdf" << true << 1.5;
        QTest::newRow("found by text and name") << "resume" << "Resume.pdf" << true << 8.5;
        QTest::newRow("half the words") << "budget zebra" << "budget.xlsx" << false << 6.0;
        QTest::newRow("repeated word counts twice") << "report report" << "report.txt" << false << 14.0;
        QTest::newRow("camel case tokens") << "plan" << "budgetPlan.key" << false << 6.0;
        QTest::newRow("accented name") << "café" << "Café Menu.txt" << false << 6.0;
    }
    void scores()
    {
        QFETCH(QString, query);
        QFETCH(QString, name);
        QFETCH(bool, foundByText);
        QFETCH(double, score);
        QCOMPARE(::score(query, name, foundByText), score);
    }

    void tokensAndDistances()
    {
        QCOMPARE(FileRanking::tokenize(QStringLiteral("budgetPlan")), (QSet<QString>{"budget", "plan"}));
        QCOMPARE(FileRanking::tokenize(QStringLiteral("Q3Report")), QSet<QString>{"q3report"});
        QCOMPARE(FileRanking::tokenize(QStringLiteral("report2024")), QSet<QString>{"report2024"});
        QCOMPARE(FileRanking::tokenize(QStringLiteral("HTMLParser")), QSet<QString>{"htmlparser"});
        QCOMPARE(FileRanking::tokenize(QStringLiteral("Invoice_March.pdf")), (QSet<QString>{"invoice", "march", "pdf"}));
        QCOMPARE(FileRanking::tokenize(QStringLiteral("ÉtéFinal—résumé")), (QSet<QString>{"été", "final", "résumé"}));
        QCOMPARE(FileRanking::editDistance(QStringLiteral("kitten"), QStringLiteral("sitting"), 5), 3);
        QCOMPARE(FileRanking::editDistance(QStringLiteral("kitten"), QStringLiteral("sitting"), 2), 3);
        QCOMPARE(FileRanking::editDistance(QStringLiteral("a"), QStringLiteral("abcd"), 2), 3);
        QCOMPARE(FileRanking::editDistance(QStringLiteral("café"), QStringLiteral("cafe"), 2), 1);
        QVERIFY(FileRanking::isSubsequence(QStringLiteral("rprt"), QStringLiteral("report")));
        QVERIFY(!FileRanking::isSubsequence(QStringLiteral("rtpr"), QStringLiteral("report")));
        // A token more than five characters longer is too far for the subsequence test.
        QVERIFY(!FileRanking::subsequenceInToken(QStringLiteral("rprt"), {QStringLiteral("reportings")}));
        QVERIFY(FileRanking::subsequenceInToken(QStringLiteral("rprt"), {QStringLiteral("reporting")}));
    }

    void rankingFilters()
    {
        const QList<IndexedFile> files{
            record(QStringLiteral("a.pdf"), 1, QStringLiteral("pdf")),
            record(QStringLiteral("b.png"), 3, QStringLiteral("image")),
            record(QStringLiteral("c.pdf"), 2, QStringLiteral("pdf")),
            record(QStringLiteral("report.pdf"), 2, QStringLiteral("pdf")),
            record(QStringLiteral("report.txt"), 4, QStringLiteral("text")),
        };
        using FileRanking::search;
        // No words: newest first.
        QCOMPARE(names(search(files, QStringLiteral("   "), {}, {}, 10)),
                 (QStringList{"report.txt", "b.png", "c.pdf", "report.pdf", "a.pdf"}));
        QCOMPARE(names(search(files, QStringLiteral("a b"), {}, {}, 2)), (QStringList{"report.txt", "b.png"}));
        QCOMPARE(names(search(files, std::nullopt, QStringLiteral("PDF"), {}, 10)),
                 (QStringList{"c.pdf", "report.pdf", "a.pdf"}));
        QVERIFY(search(files, std::nullopt, QStringLiteral("images"), {}, 10).isEmpty());
        QCOMPARE(names(search(files, std::nullopt, {}, day(3), 10)), (QStringList{"report.txt", "b.png"}));
        // Equal scores: the newer first.
        QCOMPARE(names(search(files, QStringLiteral("report"), {}, {}, 10)), (QStringList{"report.txt", "report.pdf"}));
        QVERIFY(search(files, QStringLiteral("report"), {}, {}, 0).isEmpty());
    }

    void metadataPredicateAndReading()
    {
        const auto question = SpotlightSearch::predicate(QStringLiteral(" notes about WebGPU x "), QueryIntent::content);
        QVERIFY(question);
        QCOMPARE(question->words, (QStringList{"notes", "about", "WebGPU"}));
        QVERIFY(question->matchesContent);
        QVERIFY(!SpotlightSearch::predicate(QStringLiteral("a b"), QueryIntent::filename));
        QVERIFY(!SpotlightSearch::predicate(QStringLiteral("\n"), QueryIntent::filename));

        const QList<Platform::MetadataItem> items{
            hit(QStringLiteral("/h/Documents/node_modules/x/readme.md"), 9),
            hit(QStringLiteral("/h/Documents/one.txt"), 8, QStringLiteral("One.txt")),
            hit(QStringLiteral("/h/Documents/.git/config"), 7),
            hit(QStringLiteral("/h/Desktop/Tool.app/Contents/Info.plist"), 7),
            {QStringLiteral("/h/Downloads/two.pdf"), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
            hit(QStringLiteral("/h/Documents/three.txt"), 5),
        };
        const auto files = SpotlightSearch::files(items, 2);
        QCOMPARE(files.size(), 2);
        QCOMPARE(files[0].name, QStringLiteral("One.txt"));
        QCOMPARE(files[0].created, day(8));
        QCOMPARE(files[1].name, QStringLiteral("two.pdf"));
        QCOMPARE(files[1].category, QStringLiteral("pdf"));
        QCOMPARE(files[1].sizeBytes, 0);
        QCOMPARE(files[1].modified, IndexedFile::distantPast());
    }

    void metadataLimitFollowsTheAskedLimit_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("metadataLimit");
        QTest::newRow("15") << 15 << 120;
        QTest::newRow("5") << 5 << 80;
        QTest::newRow("40") << 40 << 320;
    }
    void metadataLimitFollowsTheAskedLimit()
    {
        QFETCH(int, limit);
        QFETCH(int, metadataLimit);
        SearchWorld world;
        world.metadata.answer({});
        world.search(QStringLiteral("budget"), limit);
        QCOMPARE(world.metadata.queries.size(), 1);
        const auto &query = world.metadata.queries.first();
        QCOMPARE(query.limit, metadataLimit);
        QCOMPARE(query.words, QStringList{"budget"});
        QVERIFY(!query.matchesContent);
        QCOMPARE(query.scopes, world.index.roots());
        QVERIFY(query.isExcluded && query.isExcluded(world.documents + QStringLiteral("/node_modules/a.js")));
    }

    void contentQueryEarnsTheBonusAndKeepsIndexRecords()
    {
        SearchWorld world;
        const QString paper = world.documents + QStringLiteral("/graphics-paper.pdf");
        const QString notes = world.documents + QStringLiteral("/webgpu notes.md");
        // The index's records win over the hits' own values for the same file.
        world.metadata.answer({hit(paper, 20, QStringLiteral("renamed.pdf")), hit(notes, 20),
                               hit(world.documents + QStringLiteral("/node_modules/webgpu.js"), 21)});
        const auto found = world.search(QStringLiteral("notes about webgpu"));
        QVERIFY(world.metadata.queries.first().matchesContent);
        QCOMPARE(names(found), (QStringList{"webgpu notes.md", "graphics-paper.pdf"}));
        QCOMPARE(found[1].modified, day(2));
        QCOMPARE(found[1].created.isValid(), true);
        QCOMPARE(FileRanking::matchScore(found[1], QStringLiteral("notes about webgpu"),
                                         {"notes", "about", "webgpu"}, {paper}),
                 1.5);
    }

    void filenameQueryAddsHitsButNoBonus()
    {
        SearchWorld world;
        const QString deep = world.documents + QStringLiteral("/vendor/budget old.txt");
        world.metadata.answer({hit(deep, 1), hit(world.documents + QStringLiteral("/holiday.png"), 5)});
        const auto found = world.search(QStringLiteral("budget"));
        QCOMPARE(names(found), (QStringList{"budget.xlsx", "budget old.txt"}));
        QCOMPARE(found[1].category, QStringLiteral("text"));

        // Filters apply to hits as to index records.
        world.metadata.answer({hit(deep, 1)});
        QCOMPARE(names(world.search(QStringLiteral("budget"), 15, QStringLiteral("text"))), QStringList{"budget old.txt"});
        world.metadata.answer({hit(deep, 1)});
        QCOMPARE(names(world.search(QStringLiteral("budget"), 15, {}, day(2))), QStringList{"budget.xlsx"});
    }

    void blankAndShortQueriesAskNoMetadata()
    {
        SearchWorld world;
        const QStringList newest{"holiday.png", "budget.xlsx", "webgpu notes.md", "graphics-paper.pdf"};
        QCOMPARE(names(world.search(std::nullopt)), newest);
        QCOMPARE(names(world.search(QStringLiteral(" \t "))), newest);
        QCOMPARE(names(world.search(QStringLiteral("a b"))), newest);
        QCOMPARE(names(world.search(QStringLiteral("\n"))), newest);
        QVERIFY(world.metadata.queries.isEmpty());
    }

    void silentMetadataGivesTheIndexOnlyResult()
    {
        SearchWorld world;
        world.metadata.fail();
        const auto indexOnly = world.search(QStringLiteral("notes about webgpu"));
        QCOMPARE(names(indexOnly), QStringList{"webgpu notes.md"});

        world.metadata.stayQuiet();
        TaskProbe probe(world.index.searchEverywhere(QStringLiteral("notes about webgpu"), {}, {}, 15));
        QCoreApplication::processEvents();
        QVERIFY(!probe.isDone());
        world.clock.advance(2999ms);
        QVERIFY(!probe.isDone());
        world.clock.advance(1ms);
        QTRY_VERIFY(probe.isDone());
        QCOMPARE(probe.value(), indexOnly);
        QCOMPARE(world.metadata.cancelled, 1);
        // A late answer changes nothing.
        QVERIFY(!world.metadata.last->settle(QList<Platform::MetadataItem>{
            hit(world.documents + QStringLiteral("/graphics-paper.pdf"), 2)}));
    }

    void absentMetadataRanksTheIndexAlone()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("Documents/budget.xlsx")), day(4));
        ManualClock clock;
        FileIndex index(clock, nullptr, {}, [&] { return QStringList{dir.filePath(QStringLiteral("Documents"))}; },
                        std::nullopt);
        QCOMPARE(names(QCoro::waitFor(index.searchEverywhere(QStringLiteral("budget"), {}, {}, 15))),
                 QStringList{"budget.xlsx"});
    }
};

QTEST_GUILESS_MAIN(FileSearchTest)
#include "FileSearchTest.moc"
