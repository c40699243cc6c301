// The file index over generated folder trees in a temporary home: the walk's
// limits, the names it skips, the reuse of the list on a manual clock, roots
// that cannot be read, the path check with links, the category table and
// the debug dump.
#include "ManualClock.h"

#include "Tessaline/Features/Files/FileCategory.h"
#include "Tessaline/Features/Files/FileIndex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace Tessaline;
using namespace Tessaline::Testing;
using namespace std::chrono_literals;

namespace {

void writeFile(const QString &path, const QByteArray &contents = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(contents);
}

QStringList paths(const QList<IndexedFile> &files)
{
    QStringList result;
    for (const auto &file : files)
        result << file.path;
    result.sort();
    return result;
}

QList<IndexedFile> load(FileIndex &index, bool force = false)
{
    return QCoro::waitFor(index.files(force));
}

// Documents, Downloads and Desktop inside a temporary folder.
struct Home
{
    QTemporaryDir dir;
    QString documents = dir.filePath(QStringLiteral("Documents"));
    QString downloads = dir.filePath(QStringLiteral("Downloads"));
    QString desktop = dir.filePath(QStringLiteral("Desktop"));

    Home()
    {
        for (const QString &folder : {documents, downloads, desktop})
            QDir().mkpath(folder);
    }
    [[nodiscard]] FileIndex::RootsProvider roots() const
    {
        return [r = QStringList{documents, downloads, desktop}] { return r; };
    }
};

} // namespace

class FileIndexTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void walkKeepsToItsDepth()
    {
        Home home;
        // Level 0 is the root's own listing; folders are entered down to level 7.
        writeFile(home.documents + QStringLiteral("/a/b/c/d/e/f/g/seven.txt"));
        writeFile(home.documents + QStringLiteral("/a/b/c/d/e/f/g/h/eight.txt"));
        writeFile(home.documents + QStringLiteral("/top.txt"));
        ManualClock clock;
        FileIndex index(clock, nullptr, {}, home.roots(), std::nullopt);
        QCOMPARE(paths(load(index)), (QStringList{home.documents + QStringLiteral("/a/b/c/d/e/f/g/seven.txt"),
                                                  home.documents + QStringLiteral("/top.txt")}));

        FileIndex shallow(clock, nullptr, {.maxDepth = 2}, home.roots(), std::nullopt);
        QCOMPARE(paths(load(shallow)), QStringList{home.documents + QStringLiteral("/top.txt")});
    }

    void walkSkipsWhatItMustAndKeepsTheRest()
    {
        Home home;
        writeFile(home.documents + QStringLiteral("/build/skipped.txt"));
        writeFile(home.documents + QStringLiteral("/Build/kept.txt"));
        writeFile(home.documents + QStringLiteral("/node_modules/pkg/index.js"));
        writeFile(home.documents + QStringLiteral("/vendor/lib.go"));
        writeFile(home.documents + QStringLiteral("/.hidden-folder/secret.txt"));
        writeFile(home.documents + QStringLiteral("/.bashrc"));
        writeFile(home.downloads + QStringLiteral("/.Report.pdf.icloud"));
        writeFile(home.downloads + QStringLiteral("/.icloud"));
        writeFile(home.downloads + QStringLiteral("/..icloud"));
        writeFile(home.desktop + QStringLiteral("/notes.md"));
        // A link is listed as what it is, never followed into.
        writeFile(home.dir.filePath(QStringLiteral("outside/elsewhere.txt")));
        QVERIFY(QFile::link(home.dir.filePath(QStringLiteral("outside")), home.desktop + QStringLiteral("/outside-link")));

        ManualClock clock;
        FileIndex index(clock, nullptr, {}, home.roots(), std::nullopt);
        const auto files = load(index);
        QCOMPARE(paths(files), (QStringList{home.desktop + QStringLiteral("/notes.md"),
                                            home.desktop + QStringLiteral("/outside-link"),
                                            home.documents + QStringLiteral("/Build/kept.txt"),
                                            home.downloads + QStringLiteral("/Report.pdf")}));
        const auto placeholder = std::find_if(files.begin(), files.end(),
                                              [](const IndexedFile &f) { return f.name == QStringLiteral("Report.pdf"); });
        QVERIFY(placeholder != files.end());
        QCOMPARE(placeholder->category, QStringLiteral("pdf"));
    }

    void recordsCarryTheFilesValues()
    {
        Home home;
        const QString path = home.documents + QStringLiteral("/Budget Plan.xlsx");
        writeFile(path, QByteArray(2048, 'x'));
        const QDateTime stamp(QDate(2024, 3, 1), QTime(10, 30, 15), Qt::UTC);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(stamp, QFileDevice::FileModificationTime));
        }
        ManualClock clock;
        FileIndex index(clock, nullptr, {}, home.roots(), std::nullopt);
        const auto files = load(index);
        QCOMPARE(files.size(), 1);
        QCOMPARE(files[0].name, QStringLiteral("Budget Plan.xlsx"));
        QCOMPARE(files[0].category, QStringLiteral("sheet"));
        QCOMPARE(files[0].sizeBytes, 2048);
        QCOMPARE(files[0].modified, stamp);
    }

    void recordLimitStopsAcrossRoots()
    {
        Home home;
        for (int i = 0; i < 6; ++i)
            writeFile(home.documents + QStringLiteral("/doc%1.txt").arg(i));
        writeFile(home.downloads + QStringLiteral("/download.txt"));
        ManualClock clock;

        // Five records fill the list inside Documents: the other roots are not listed.
        FileIndex full(clock, nullptr, {.maxFiles = 5}, home.roots(), std::nullopt);
        const auto files = load(full);
        QCOMPARE(files.size(), 5);
        for (const auto &file : files)
            QVERIFY(file.path.startsWith(home.documents));

        // Seven: Documents' six, then Downloads, stopping at the limit there.
        FileIndex seven(clock, nullptr, {.maxFiles = 7}, home.roots(), std::nullopt);
        QCOMPARE(load(seven).size(), 7);
    }

    void listIsReusedInsideTheIntervalOnly()
    {
        Home home;
        writeFile(home.documents + QStringLiteral("/first.txt"));
        ManualClock clock;
        FileIndex index(clock, nullptr, {}, home.roots(), std::nullopt);
        QCOMPARE(load(index).size(), 1);

        writeFile(home.documents + QStringLiteral("/second.txt"));
        clock.advance(10s);
        QCOMPARE(load(index).size(), 1);
        clock.advance(5s); // exactly 15 seconds: still fresh
        QCOMPARE(load(index).size(), 1);
        clock.advance(1ms);
        QCOMPARE(load(index).size(), 2);

        writeFile(home.documents + QStringLiteral("/third.txt"));
        QCOMPARE(load(index, true).size(), 3);
    }

    void concurrentRequestsShareOneWalk()
    {
        Home home;
        writeFile(home.documents + QStringLiteral("/one.txt"));
        ManualClock clock;
        FileIndex index(clock, nullptr, {}, home.roots(), std::nullopt);
        auto first = index.files();
        auto second = index.files(true);
        const auto a = QCoro::waitFor(std::move(first));
        const auto b = QCoro::waitFor(std::move(second));
        QCOMPARE(a, b);
        QCOMPARE(a.size(), 1);
    }

    void unreadableRootsAreNamedAndMissingOnesLeftOut()
    {
        Home home;
        writeFile(home.desktop + QStringLiteral("/kept.txt"));
        // A root that exists but cannot be listed: a file where the folder
        // should be fails for every user; a folder without permissions fails
        // for users other than root.
        QDir(home.downloads).removeRecursively();
        writeFile(home.downloads);
        QVERIFY(QFile::setPermissions(home.documents, QFileDevice::Permissions()));
        const bool permissionsBind = geteuid() != 0;

        ManualClock clock;
        const QString missing = home.dir.filePath(QStringLiteral("Nowhere"));
        FileIndex index(clock, nullptr, {},
                        [&] { return QStringList{home.documents, home.downloads, missing, home.desktop}; }, std::nullopt);
        QCOMPARE(paths(load(index)), QStringList{home.desktop + QStringLiteral("/kept.txt")});
        QStringList denied{QStringLiteral("Downloads")};
        if (permissionsBind)
            denied.prepend(QStringLiteral("Documents"));
        QCOMPARE(index.deniedRoots(), denied);
        QVERIFY(!index.roots().contains(missing));

        // With nothing readable the list stays empty and every request walks again.
        QDir(home.desktop).removeRecursively();
        writeFile(home.desktop);
        clock.advance(16s);
        QVERIFY(load(index).isEmpty());
        QVERIFY(index.deniedRoots().contains(QStringLiteral("Desktop")));
        QFile::remove(home.desktop);
        QDir().mkpath(home.desktop);
        writeFile(home.desktop + QStringLiteral("/back.txt"));
        QCOMPARE(load(index).size(), 1);
        QVERIFY(!index.deniedRoots().contains(QStringLiteral("Desktop")));
        QFile::setPermissions(home.documents, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void homeFolderItselfIsNoRoot()
    {
        Home home;
        ManualClock clock;
        FileIndex index(clock, nullptr, {}, [&] { return QStringList{QDir::homePath(), home.documents}; }, std::nullopt);
        QCOMPARE(index.roots(), QStringList{home.documents});
        QVERIFY(!index.isAllowed(QDir::homePath()));
    }

    void pathCheckResolvesBothSides()
    {
        Home home;
        writeFile(home.documents + QStringLiteral("/inside.txt"));
        writeFile(home.dir.filePath(QStringLiteral("Documents2/sibling.txt")));
        writeFile(home.dir.filePath(QStringLiteral("private/secret.txt")));
        // A root that is a link to the real folder, and links inside and out.
        const QString realDesktop = home.dir.filePath(QStringLiteral("RealDesktop"));
        QDir().mkpath(realDesktop);
        writeFile(realDesktop + QStringLiteral("/on-desktop.txt"));
        QDir(home.desktop).removeRecursively();
        QVERIFY(QFile::link(realDesktop, home.desktop));
        QVERIFY(QFile::link(home.dir.filePath(QStringLiteral("private/secret.txt")),
                            home.documents + QStringLiteral("/link-out.txt")));
        QVERIFY(QFile::link(home.documents + QStringLiteral("/inside.txt"),
                            home.dir.filePath(QStringLiteral("private/link-in.txt"))));

        ManualClock clock;
        FileIndex index(clock, nullptr, {}, home.roots(), std::nullopt);
        QVERIFY(index.isAllowed(home.documents));
        QVERIFY(index.isAllowed(home.documents + QStringLiteral("/inside.txt")));
        QVERIFY(index.isAllowed(home.documents + QStringLiteral("/../Documents/inside.txt")));
        QVERIFY(!index.isAllowed(home.documents + QStringLiteral("/../private/secret.txt")));
        QVERIFY(!index.isAllowed(home.dir.filePath(QStringLiteral("Documents2/sibling.txt"))));
        QVERIFY(!index.isAllowed(home.documents + QStringLiteral("/link-out.txt")));
        QVERIFY(index.isAllowed(home.dir.filePath(QStringLiteral("private/link-in.txt"))));
        QVERIFY(index.isAllowed(realDesktop + QStringLiteral("/on-desktop.txt")));
        QVERIFY(index.isAllowed(home.desktop + QStringLiteral("/on-desktop.txt")));
        // A path that does not exist is resolved as far as it does.
        QVERIFY(QFile::link(home.dir.filePath(QStringLiteral("private")), home.documents + QStringLiteral("/private")));
        QVERIFY(QFile::link(home.dir.filePath(QStringLiteral("private/deleted.txt")),
                            home.documents + QStringLiteral("/dangling-out.txt")));
        QVERIFY(index.isAllowed(home.documents + QStringLiteral("/missing.txt")));
        QVERIFY(index.isAllowed(home.documents + QStringLiteral("/gone/deeper/missing.txt")));
        QVERIFY(!index.isAllowed(home.documents + QStringLiteral("/private/missing.txt")));
        QVERIFY(!index.isAllowed(home.documents + QStringLiteral("/dangling-out.txt")));
        QVERIFY(!index.isAllowed(home.dir.filePath(QStringLiteral("Documents2/missing.txt"))));
        // Links that go round lead nowhere.
        QVERIFY(QFile::link(home.documents + QStringLiteral("/round"), home.documents + QStringLiteral("/round")));
        QVERIFY(!index.isAllowed(home.documents + QStringLiteral("/round/missing.txt")));
        QVERIFY(!index.isAllowed(QString()));
    }

    void categoryTable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("category");
        const auto row = [](const char *name, const char *category) {
            QTest::newRow(name) << QString::fromUtf8(name) << QString::fromLatin1(category);
        };
        row("paper.pdf", "pdf");
        row("photo.png", "image");
        row("PHOTO.JPG", "image");
        row("drawing.svg", "image");
        row("budget.xlsx", "sheet");
        row("budget.ods", "sheet");
        row("table.csv", "sheet");
        row("table.tsv", "text");
        row("main.cpp", "code");
        row("script.py", "code");
        row("run.sh", "code");
        row("app.js", "code");
        row("Makefile", "code");
        row("data.json", "text");
        row("notes.md", "text");
        row("readme.txt", "text");
        row("page.html", "text");
        row("server.log", "text");
        row("backup.zip", "archive");
        row("backup.tar.gz", "archive");
        row("disk.dmg", "archive");
        // Zip-based documents are documents, not archives.
        row("letter.docx", "doc");
        row("slides.pptx", "doc");
        row("letter.pages", "doc");
        row("letter.doc", "doc");
        row("App.swift", "code");
        row("component.ts", "text"); // the MIME database reads .ts as Qt Linguist text
        row("song.mp3", "other");
        row("noextension", "other");
    }
    void categoryTable()
    {
        QFETCH(QString, name);
        QFETCH(QString, category);
        QCOMPARE(FileCategory::of(QStringLiteral("/files/") + name), category);
    }

    void categoryOfATypeThatNoTestTakes()
    {
        // A type none of the tests takes falls back to the extension.
        QCOMPARE(FileCategory::of(QStringLiteral("/x/Report.pdf"), QStringLiteral("application/x-icloud-placeholder")),
                 QStringLiteral("pdf"));
        QCOMPARE(FileCategory::of(QStringLiteral("/x/photo"), QStringLiteral("image/png")), QStringLiteral("image"));
        QCOMPARE(FileCategory::of(QStringLiteral("/x/thing"), std::nullopt), QStringLiteral("other"));
    }

    void debugDumpIsWrittenOwnerOnlyInItsFormat()
    {
        Home home;
        const auto stamp = [](const QString &path, const QDateTime &date) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(date, QFileDevice::FileModificationTime));
        };
        writeFile(home.documents + QStringLiteral("/small.txt"), QByteArray(100, 'a'));
        writeFile(home.documents + QStringLiteral("/edge.txt"), QByteArray(2047, 'a'));
        writeFile(home.downloads + QStringLiteral("/two.bin"), QByteArray(2048, 'a'));
        stamp(home.documents + QStringLiteral("/small.txt"), QDateTime(QDate(2024, 1, 1), QTime(8, 0, 0, 250), Qt::UTC));
        stamp(home.documents + QStringLiteral("/edge.txt"), QDateTime(QDate(2024, 1, 3), QTime(8, 0), Qt::UTC));
        stamp(home.downloads + QStringLiteral("/two.bin"), QDateTime(QDate(2024, 1, 2), QTime(8, 0), Qt::UTC));
        QDir(home.desktop).removeRecursively();
        writeFile(home.desktop);

        ManualClock clock(QDateTime(QDate(2026, 1, 5), QTime(9, 0, 0, 500), Qt::UTC));
        const QString dumpPath = home.dir.filePath(QStringLiteral("dump/.tessaline/file-index.json"));
        FileIndex index(clock, nullptr, {}, home.roots(), dumpPath);
        QCOMPARE(load(index).size(), 3);

        QFile dump(dumpPath);
        QVERIFY(dump.open(QIODevice::ReadOnly));
        QCOMPARE(dump.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                                       | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        const QByteArray text = dump.readAll();
        QVERIFY(text.contains("\n    \"builtAt\""));  // pretty-printed
        QVERIFY(text.contains(home.documents.toUtf8())); // "/" not escaped
        const QJsonObject root = QJsonDocument::fromJson(text).object();
        QCOMPARE(root.keys(), (QStringList{"builtAt", "deniedFolders", "fileCount", "files", "maxDepth", "maxFiles", "roots"}));
        QCOMPARE(root.value("builtAt").toString(), QStringLiteral("2026-01-05T09:00:00Z"));
        QCOMPARE(root.value("fileCount").toInt(), 3);
        QCOMPARE(root.value("deniedFolders").toArray(), QJsonArray{QStringLiteral("Desktop")});
        QCOMPARE(root.value("roots").toArray(), (QJsonArray{home.documents, home.downloads, home.desktop}));
        QCOMPARE(root.value("maxDepth").toInt(), 8);
        QCOMPARE(root.value("maxFiles").toInt(), 10000);
        const QJsonArray files = root.value("files").toArray();
        QCOMPARE(files.size(), 3);
        const auto entry = [&](int i) { return files[i].toObject(); };
        QCOMPARE(entry(0).value("name").toString(), QStringLiteral("edge.txt"));
        QCOMPARE(entry(0).value("size_kb").toInt(), 1);
        QCOMPARE(entry(0).value("type").toString(), QStringLiteral("text"));
        QCOMPARE(entry(1).value("name").toString(), QStringLiteral("two.bin"));
        QCOMPARE(entry(1).value("size_kb").toInt(), 2);
        QCOMPARE(entry(1).value("path").toString(), home.downloads + QStringLiteral("/two.bin"));
        QCOMPARE(entry(2).value("size_kb").toInt(), 1);
        QCOMPARE(entry(2).value("modified").toString(), QStringLiteral("2024-01-01T08:00:00Z"));
        QCOMPARE(entry(2).keys(), (QStringList{"modified", "name", "path", "size_kb", "type"}));
    }

    void noDumpWithoutAPath()
    {
        Home home;
        writeFile(home.documents + QStringLiteral("/a.txt"));
        ManualClock clock;
        FileIndex index(clock, nullptr, {}, home.roots(), std::nullopt);
        QCOMPARE(load(index).size(), 1);
        QVERIFY(!QFile::exists(QDir::homePath() + QStringLiteral("/.tessaline/file-index.json")));
#ifdef NDEBUG
        QVERIFY(!FileIndex::defaultDebugDumpPath());
#else
        QCOMPARE(FileIndex::defaultDebugDumpPath(), QDir::homePath() + QStringLiteral("/.tessaline/file-index.json"));
#endif
    }
};

QTEST_GUILESS_MAIN(FileIndexTest)
#include "FileIndexTest.moc"
