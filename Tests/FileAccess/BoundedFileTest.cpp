// The shared bounded reader against real files, links, a FIFO, a device and
// the kernel's own files in a temporary folder; the atomic writer through
// real links (a folder of dotfiles); and the launch's sweep of what a
// writer killed in its middle leaves, beside the user's own copies.
#include "FileAccess/AtomicWrite.h"
#include "FileAccess/BoundedFile.h"
#include "FileAccess/WriteLeftovers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Tessaline;
using Failure = FileReadError::Failure;

Q_DECLARE_METATYPE(Tessaline::FileLinks)
Q_DECLARE_METATYPE(Tessaline::WriteLinks)

namespace {

// The failure column's value for a file that reads.
constexpr int readsWhole = -1;

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Where a link leads; empty for anything else.
QString linkTarget(const QString &path)
{
    char target[4096] = {};
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target, sizeof target - 1);
    return length > 0 ? QString::fromLocal8Bit(target, length) : QString();
}

// The permission bits of a file, as lstat gives them.
int modeOf(const QString &path)
{
    struct stat status{};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 0777) : -1;
}

void makeOld(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-120), QFileDevice::FileModificationTime));
}

// A real save of `path` killed in its middle: a child process writes with
// the atomic writer under a file size limit of 4 KiB and is ended by the
// kernel (SIGXFSZ) once it passes it, leaving what it had written.
void killedSave(const QString &path)
{
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        const rlimit noCore{0, 0};
        const rlimit fourKiB{4096, 4096};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::setrlimit(RLIMIT_FSIZE, &fourKiB);
        ::signal(SIGXFSZ, SIG_DFL);
        (void)writeFileAtomically(path, QByteArray(64 * 1024, 'n'));
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ, qPrintable(QString::number(status)));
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
        QTest::newRow("a link that leads nowhere, followed")
            << "dangling.json" << FileLinks::followed << qint64(64) << QByteArray() << int(Failure::missing)
            << "@/dangling.json does not exist.";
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

    // A save where the file is, or where its links lead: the bytes land in
    // the file at the end (the link stays a link and the file keeps its
    // permissions), a link that leads nowhere gets its file, and a place
    // that holds no regular file is refused with nothing changed. "@" is
    // the folder, "#" the dotfiles folder beside it.
    void writesAtomicallyWhereTheLinksLead_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<WriteLinks>("links");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("message");
        QTest::newRow("a file") << "real.json" << WriteLinks::followed << "@/real.json" << "";
        QTest::newRow("a new file") << "new.json" << WriteLinks::followed << "@/new.json" << "";
        QTest::newRow("a link to a file of the dotfiles")
            << "tessaline.json" << WriteLinks::followed << "#/tessaline.json" << "";
        QTest::newRow("a relative link to a link to a file of the dotfiles")
            << "again.json" << WriteLinks::followed << "#/tessaline.json" << "";
        QTest::newRow("a link to a file not there yet") << "later.json" << WriteLinks::followed << "#/later.json" << "";
        QTest::newRow("a link, replaced") << "tessaline.json" << WriteLinks::replaced << "@/tessaline.json" << "";
        QTest::newRow("a link to /dev/null") << "null.json" << WriteLinks::followed << ""
                                             << "@/null.json could not be written: it is a device.";
        QTest::newRow("a folder") << "folder.json" << WriteLinks::followed << ""
                                  << "@/folder.json could not be written: it is a folder.";
        QTest::newRow("a FIFO") << "fifo.json" << WriteLinks::followed << ""
                                << "@/fifo.json could not be written: it is a FIFO.";
        QTest::newRow("a link whose folder is missing")
            << "nowhere.json" << WriteLinks::followed << ""
            << "@/nowhere.json could not be written: No such file or directory.";
    }
    void writesAtomicallyWhereTheLinksLead()
    {
        QFETCH(QString, entry);
        QFETCH(WriteLinks, links);
        QFETCH(QString, written);
        QFETCH(QString, message);
        const QString dotfiles = m_root->filePath(QStringLiteral("dotfiles"));
        QVERIFY(QDir().mkpath(dotfiles));
        write(dotfiles + QStringLiteral("/tessaline.json"), "{\"linked\": true}");
        QVERIFY(QFile::setPermissions(dotfiles + QStringLiteral("/tessaline.json"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        QVERIFY(QFile::link(dotfiles + QStringLiteral("/tessaline.json"), folder() + QStringLiteral("/tessaline.json")));
        QCOMPARE(::symlink("tessaline.json", QFile::encodeName(folder() + QStringLiteral("/again.json")).constData()), 0);
        QVERIFY(QFile::link(dotfiles + QStringLiteral("/later.json"), folder() + QStringLiteral("/later.json")));
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), folder() + QStringLiteral("/null.json")));
        QVERIFY(QFile::link(dotfiles + QStringLiteral("/gone/x.json"), folder() + QStringLiteral("/nowhere.json")));
        QVERIFY(QDir().mkdir(folder() + QStringLiteral("/folder.json")));
        QCOMPARE(::mkfifo(QFile::encodeName(folder() + QStringLiteral("/fifo.json")).constData(), 0600), 0);
        const auto listing = [&] {
            return QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)
                + QDir(dotfiles).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        };
        const QStringList before = listing();
        const QString path = folder() + QLatin1Char('/') + entry;
        const QString linked = linkTarget(path);

        const auto done = writeFileAtomically(path, "{\"saved\": true}", {.links = links});

        if (!message.isEmpty()) {
            QVERIFY(!done.has_value());
            QCOMPARE(done.error().message(), QString(message).replace(QLatin1Char('@'), folder()));
            QCOMPARE(listing(), before);
            return;
        }
        QVERIFY2(done.has_value(), qPrintable(done ? QString() : done.error().message()));
        const QString landed = QString(written).replace(QLatin1Char('@'), folder()).replace(QLatin1Char('#'), dotfiles);
        QCOMPARE(contents(path), QByteArray("{\"saved\": true}"));
        QCOMPARE(contents(landed), QByteArray("{\"saved\": true}"));
        if (links == WriteLinks::followed) {
            QCOMPARE(linkTarget(path), linked);
        } else {
            QVERIFY(!QFileInfo(path).isSymLink());
            QCOMPARE(contents(dotfiles + QStringLiteral("/tessaline.json")), QByteArray("{\"linked\": true}"));
        }
        if (landed.endsWith(QLatin1String("/tessaline.json")) && links == WriteLinks::followed)
            QCOMPARE(modeOf(landed), 0640);
        // Nothing of the write stays beside the file.
        for (const QString &name : listing())
            QVERIFY2(leftoverOf(name).isEmpty(), qPrintable(name));
    }

    // Permissions given to the writer are the new file's from its first
    // byte on, whatever the file had.
    void writesWithThePermissionsGiven()
    {
        const QString path = folder() + QStringLiteral("/memory.json");
        write(path, "[]");
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        QVERIFY(writeFileAtomically(path, "[1]", {.permissions = QFile::ReadOwner | QFile::WriteOwner}).has_value());
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(contents(path), QByteArray("[1]"));
    }

    // What the writer leaves when it is killed in its middle, beside the
    // user's own copies of the file, named as people name them: the sweep
    // takes the writer's leftover once it is a minute old, keeps a fresh
    // one (a save under way), and never touches the copies, nor leftovers
    // of other files, folders, links or subfolders.
    void theSweepTakesOnlyOldLeftoversOfTheWriter()
    {
        const QString dir = folder();
        const QString file = dir + QStringLiteral("/memory.json");
        QVERIFY(writeFileAtomically(file, "[]").has_value());
        const QStringList copies{"memory.json.backup", "memory.json.before", "memory.json.250101", "memory.json.Backup",
                                 "memory.json.tessaline-save-mine",
                                 "memory.json.unreadable-20260105T090000Z"};
        for (const QString &copy : copies) {
            write(dir + QLatin1Char('/') + copy, "the user's copy");
            makeOld(dir + QLatin1Char('/') + copy);
        }
        killedSave(file);
        const auto leftovers = [&] {
            QStringList found;
            for (const QString &name : QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
                if (leftoverOf(name) == QLatin1String("memory.json"))
                    found << name;
            }
            return found;
        };
        const QStringList old = leftovers();
        QCOMPARE(old.size(), 1);
        QCOMPARE(QFileInfo(dir + QLatin1Char('/') + old.first()).size(), 4096);
        makeOld(dir + QLatin1Char('/') + old.first());
        killedSave(file);
        QStringList fresh = leftovers();
        fresh.removeOne(old.first());
        QCOMPARE(fresh.size(), 1);
        // The same shape for another file, a folder and a link.
        const QString other = newWriteLeftoverName(QStringLiteral("notes.txt"));
        write(dir + QLatin1Char('/') + other, "not ours");
        makeOld(dir + QLatin1Char('/') + other);
        QVERIFY(QDir().mkdir(dir + QLatin1Char('/') + newWriteLeftoverName(QStringLiteral("memory.json"))));
        QVERIFY(QFile::link(outside() + QStringLiteral("/secret.json"),
                            dir + QLatin1Char('/') + newWriteLeftoverName(QStringLiteral("memory.json"))));
        QVERIFY(QDir().mkdir(dir + QStringLiteral("/sub")));
        const QString below = QStringLiteral("sub/") + newWriteLeftoverName(QStringLiteral("memory.json"));
        write(dir + QLatin1Char('/') + below, "in a subfolder");
        makeOld(dir + QLatin1Char('/') + below);
        const QStringList before =
            QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);

        const QStringList removed =
            removeWriteLeftovers(dir, [](const QString &name) { return name == QLatin1String("memory.json"); });

        QCOMPARE(removed, QStringList{old.first()});
        QStringList kept = before;
        kept.removeOne(old.first());
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
                 kept);
        for (const QString &copy : copies)
            QCOMPARE(contents(dir + QLatin1Char('/') + copy), QByteArray("the user's copy"));
        QVERIFY(QFile::exists(dir + QLatin1Char('/') + below));
        QCOMPARE(contents(file), QByteArray("[]"));
    }

    // A file kept in a folder of dotfiles through a link: its saves write
    // beside the file the link leads to, and that is where its sweep looks
    // too, as well as beside the link.
    void theSweepOfALinkedFileLooksWhereItsSavesGo()
    {
        const QString dotfiles = m_root->filePath(QStringLiteral("dotfiles"));
        QVERIFY(QDir().mkpath(dotfiles));
        write(dotfiles + QStringLiteral("/tessaline.json"), "{}");
        const QString link = folder() + QStringLiteral("/com.marrowfinches.tessaline.json");
        QVERIFY(QFile::link(dotfiles + QStringLiteral("/tessaline.json"), link));
        killedSave(link);
        const QStringList left = QDir(dotfiles).entryList({QStringLiteral("tessaline.json.*")}, QDir::Files);
        QCOMPARE(left.size(), 1);
        makeOld(dotfiles + QLatin1Char('/') + left.first());
        const QString beside = newWriteLeftoverName(QStringLiteral("com.marrowfinches.tessaline.json"));
        write(folder() + QLatin1Char('/') + beside, "{}");
        makeOld(folder() + QLatin1Char('/') + beside);
        write(dotfiles + QStringLiteral("/tessaline.json.backup"), "the user's copy");
        makeOld(dotfiles + QStringLiteral("/tessaline.json.backup"));

        QCOMPARE(removeWriteLeftoversOf(link),
                 (QStringList{folder() + QLatin1Char('/') + beside, dotfiles + QLatin1Char('/') + left.first()}));
        QCOMPARE(QDir(dotfiles).entryList(QDir::Files, QDir::Name),
                 (QStringList{"tessaline.json", "tessaline.json.backup"}));
        QCOMPARE(linkTarget(link), dotfiles + QStringLiteral("/tessaline.json"));
    }

private:
    [[nodiscard]] QString folder() const { return m_root->filePath(QStringLiteral("folder")); }
    [[nodiscard]] QString outside() const { return m_root->filePath(QStringLiteral("outside")); }

    std::unique_ptr<QTemporaryDir> m_root;
};

QTEST_GUILESS_MAIN(BoundedFileTest)
#include "BoundedFileTest.moc"
