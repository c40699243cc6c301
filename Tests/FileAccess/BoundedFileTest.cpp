// The shared bounded reader against real files, links, a FIFO, a device and
// the kernel's own files in a temporary folder, and the launch's sweep of
// what interrupted atomic writes leave.
#include "FileAccess/BoundedFile.h"
#include "FileAccess/WriteLeftovers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Tessaline;
using Failure = FileReadError::Failure;

Q_DECLARE_METATYPE(Tessaline::FileLinks)

namespace {

// The failure column's value for a file that reads.
constexpr int readsWhole = -1;

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class BoundedFileTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        m_root.reset(new QTemporaryDir);
        QVERIFY(m_root->isValid());
        // The reader's folder, and a folder beside it that is outside.
        QVERIFY(QDir().mkpath(folder()));
        QVERIFY(QDir().mkpath(outside()));
        write(outside() + QStringLiteral("/secret.json"), "{\"outside\": true}");
        write(folder() + QStringLiteral("/real.json"), "{\"inside\": true}");
    }

    // Every kind of entry where a file is expected, under each link rule:
    // the bytes, or the failure with its sentence ("@" stands for the
    // reader's folder, "#" for the folder beside it).
    void readsOnlyRegularFilesWithinTheirBounds_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<FileLinks>("links");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("message");
        const QByteArray inside("{\"inside\": true}");
        const QByteArray secret("{\"outside\": true}");

        QTest::newRow("a file within its cap") << "real.json" << FileLinks::insideFolder << qint64(64) << inside << readsWhole << "";
        QTest::newRow("a file of exactly its cap") << "real.json" << FileLinks::insideFolder << qint64(inside.size()) << inside
                                                  << readsWhole << "";
        QTest::newRow("a file one byte over its cap")
            << "real.json" << FileLinks::insideFolder << qint64(inside.size() - 1) << QByteArray() << int(Failure::tooLarge)
            << "@/real.json is larger than 15 bytes and is not read.";
        QTest::newRow("nothing there") << "gone.json" << FileLinks::insideFolder << qint64(64) << QByteArray()
                                       << int(Failure::missing) << "@/gone.json does not exist.";
        QTest::newRow("a folder") << "folder.json" << FileLinks::insideFolder << qint64(64) << QByteArray()
                                  << int(Failure::notAFile) << "@/folder.json is not a regular file: it is a folder.";
        QTest::newRow("a FIFO without a writer")
            << "fifo.json" << FileLinks::insideFolder << qint64(64) << QByteArray() << int(Failure::notAFile)
            << "@/fifo.json is not a regular file: it is a FIFO.";
        QTest::newRow("a link to /dev/zero, followed")
            << "zero.json" << FileLinks::followed << qint64(64) << QByteArray() << int(Failure::notAFile)
            << "@/zero.json is not a regular file: it is a device.";
        QTest::newRow("a link to /dev/zero, inside the folder only")
            << "zero.json" << FileLinks::insideFolder << qint64(64) << QByteArray() << int(Failure::outsideFolder)
            << "@/zero.json is not read: it is a link that leads out of @.";
        QTest::newRow("a link to /dev/zero, refused") << "zero.json" << FileLinks::refused << qint64(64) << QByteArray()
                                                       << int(Failure::outsideFolder)
                                                       << "@/zero.json is not read: it is a symbolic link.";
        QTest::newRow("a link within the folder") << "alias.json" << FileLinks::insideFolder << qint64(64) << inside << readsWhole
                                                  << "";
        QTest::newRow("a link within the folder, refused")
            << "alias.json" << FileLinks::refused << qint64(64) << QByteArray() << int(Failure::outsideFolder)
            << "@/alias.json is not read: it is a symbolic link.";
        QTest::newRow("a link out of the folder")
            << "escape.json" << FileLinks::insideFolder << qint64(64) << QByteArray() << int(Failure::outsideFolder)
            << "@/escape.json is not read: it is a link that leads out of @.";
        QTest::newRow("a link out of the folder, followed") << "escape.json" << FileLinks::followed << qint64(64) << secret
                                                            << readsWhole << "";
        QTest::newRow("a link out of the folder to a file over the cap, followed")
            << "escape.json" << FileLinks::followed << qint64(4) << QByteArray() << int(Failure::tooLarge)
            << "@/escape.json is larger than 4 bytes and is not read.";
        QTest::newRow("a link that leads nowhere")
            << "dangling.json" << FileLinks::insideFolder << qint64(64) << QByteArray() << int(Failure::notAFile)
            << "@/dangling.json is not a regular file: it is a link that leads nowhere.";
        QTest::newRow("a name that climbs out of the folder")
            << "../outside/secret.json" << FileLinks::insideFolder << qint64(64) << QByteArray()
            << int(Failure::outsideFolder) << "@/../outside/secret.json is not read: it lies outside @.";
        QTest::newRow("a subfolder that is a link out of the folder")
            << "linked/secret.json" << FileLinks::insideFolder << qint64(64) << QByteArray() << int(Failure::outsideFolder)
            << "@/linked/secret.json is not read: it lies outside @.";
    }
    void readsOnlyRegularFilesWithinTheirBounds()
    {
        QFETCH(QString, entry);
        QFETCH(FileLinks, links);
        QFETCH(qint64, cap);
        QFETCH(QByteArray, bytes);
        QFETCH(int, failure);
        QFETCH(QString, message);
        QVERIFY(QDir().mkdir(folder() + QStringLiteral("/folder.json")));
        QCOMPARE(::mkfifo(QFile::encodeName(folder() + QStringLiteral("/fifo.json")).constData(), 0600), 0);
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), folder() + QStringLiteral("/zero.json")));
        QCOMPARE(::symlink("real.json", QFile::encodeName(folder() + QStringLiteral("/alias.json")).constData()), 0);
        QVERIFY(QFile::link(outside() + QStringLiteral("/secret.json"), folder() + QStringLiteral("/escape.json")));
        QVERIFY(QFile::link(folder() + QStringLiteral("/gone-too.json"), folder() + QStringLiteral("/dangling.json")));
        QVERIFY(QFile::link(outside(), folder() + QStringLiteral("/linked")));

        const QString path = folder() + QLatin1Char('/') + entry;
        const auto got = readBoundedFile(path, FileBounds{cap, links, folder()});
        if (failure == readsWhole) {
            QVERIFY2(got.has_value(), qPrintable(got ? QString() : got.error().message()));
            QCOMPARE(*got, bytes);
            return;
        }
        QVERIFY(!got.has_value());
        QCOMPARE(int(got.error().failure), failure);
        QCOMPARE(got.error().path, path);
        QCOMPARE(got.error().message(), QString(message).replace(QLatin1Char('@'), folder()).replace(QLatin1Char('#'), outside()));
    }

    // A file whose size says nothing of its length (the kernel's own files
    // give 0) is still not read past its cap.
    void aFileLongerThanItsSizeSaysStopsAtTheCap()
    {
        const QString status = QStringLiteral("/proc/self/status");
        const auto whole = readBoundedFile(status, FileBounds{mebibyte, FileLinks::refused, {}});
        QVERIFY2(whole.has_value(), qPrintable(whole ? QString() : whole.error().message()));
        QVERIFY(whole->startsWith("Name:"));
        QVERIFY(whole->size() > 64);

        const auto capped = readBoundedFile(status, FileBounds{64, FileLinks::refused, {}});
        QVERIFY(!capped.has_value());
        QCOMPARE(capped.error().failure, Failure::tooLarge);
        QCOMPARE(capped.error().message(), QStringLiteral("/proc/self/status is larger than 64 bytes and is not read."));
    }

    // A real interrupted save: QSaveFile's temporary name beside the file.
    // The sweep takes "<ours>.XXXXXX" regular files and nothing else.
    void removesOnlyLeftoversOfOurOwnFiles()
    {
        const QString dir = folder();
        write(dir + QStringLiteral("/memory.json"), "[]");
        write(dir + QStringLiteral("/memory.json.eitmxC"), "[\"a copy\"]");
        write(dir + QStringLiteral("/memory.json.Ab3d9Z"), "[\"another\"]");
        write(dir + QStringLiteral("/memory.json.short"), "kept: five characters");
        write(dir + QStringLiteral("/memory.json.toolong"), "kept: seven characters");
        write(dir + QStringLiteral("/memory.json.ab-dEf"), "kept: not letters and digits");
        write(dir + QStringLiteral("/notes.txt.aBcDeF"), "kept: not ours");
        QVERIFY(QDir().mkdir(dir + QStringLiteral("/memory.json.FOLDER")));
        QVERIFY(QFile::link(outside() + QStringLiteral("/secret.json"), dir + QStringLiteral("/memory.json.LINKED")));
        QVERIFY(QDir().mkdir(dir + QStringLiteral("/sub")));
        write(dir + QStringLiteral("/sub/memory.json.qWeRtY"), "kept: in a subfolder");

        const QStringList removed =
            removeWriteLeftovers(dir, [](const QString &name) { return name == QLatin1String("memory.json"); });

        QCOMPARE(removed, (QStringList{"memory.json.Ab3d9Z", "memory.json.eitmxC"}));
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
                 (QStringList{"memory.json", "memory.json.FOLDER", "memory.json.LINKED", "memory.json.ab-dEf",
                              "memory.json.short", "memory.json.toolong", "notes.txt.aBcDeF", "real.json", "sub"}));
        QVERIFY(QFile::exists(dir + QStringLiteral("/sub/memory.json.qWeRtY")));
        QVERIFY(QFile::exists(outside() + QStringLiteral("/secret.json")));
    }

    // A sweep beside another writer leaves a leftover that may be a save in
    // its last instant, and takes one that has stood for longer.
    void aSweepWithAMinimumAgeLeavesAFreshLeftover()
    {
        const QString dir = folder();
        write(dir + QStringLiteral("/memory.json.fReSh1"), "a save under way");
        write(dir + QStringLiteral("/memory.json.oLdOnE"), "left by a kill");
        QFile old(dir + QStringLiteral("/memory.json.oLdOnE"));
        QVERIFY(old.open(QIODevice::ReadWrite));
        QVERIFY(old.setFileTime(QDateTime::currentDateTime().addSecs(-120), QFileDevice::FileModificationTime));
        old.close();

        const QStringList removed = removeWriteLeftovers(
            dir, [](const QString &name) { return name == QLatin1String("memory.json"); }, std::chrono::minutes{1});

        QCOMPARE(removed, QStringList{"memory.json.oLdOnE"});
        QVERIFY(QFile::exists(dir + QStringLiteral("/memory.json.fReSh1")));
    }

private:
    [[nodiscard]] QString folder() const { return m_root->filePath(QStringLiteral("folder")); }
    [[nodiscard]] QString outside() const { return m_root->filePath(QStringLiteral("outside")); }

    std::unique_ptr<QTemporaryDir> m_root;
};

QTEST_GUILESS_MAIN(BoundedFileTest)
#include "BoundedFileTest.moc"
