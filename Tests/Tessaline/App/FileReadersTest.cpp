// Every reader of a file from outside, with what may stand in a file's
// place: a link to /dev/zero, a FIFO without a writer, a folder, a good file
// padded to one byte over the reader's cap (sparse, so it costs no disk) and
// a link to a good file outside the reader's folder. Each reader gets its
// good files and nothing of the stranger (the readers of the program's own
// files take the linked good file too), reads nothing past its cap, never
// waits on the FIFO, says so in one log line naming the entry (where it
// logs), and leaves the entry as it was, also after it wrote its own files.
// The program's own files kept in a folder of dotfiles and linked are read
// and saved through the link. And every atomic writer's launch step removes
// what its interrupted writes left, and nothing of the user's.
#include "LogCapture.h"
#include "ManualClock.h"

#include "FileAccess/BoundedFile.h"
#include "FileAccess/WriteLeftovers.h"
#include "Platform/Linux/DesktopWorkspace.h"
#include "Platform/Linux/IcsCalendarStore.h"
#include "Platform/Linux/X11DesktopWindows.h"
#include "Platform/Linux/XdgAutostartLoginItems.h"
#include "Tessaline/Analytics/MixpanelClient.h"
#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Core/JsonFilePreferencesStore.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Diagnostics/CrashRecords.h"
#include "Tessaline/Diagnostics/CrashReport.h"
#include "Tessaline/Diagnostics/DiagnosticsReporter.h"
#include "Tessaline/Features/Memory/MemoryStore.h"
#include "Tessaline/Features/Notes/AppleNotesService.h"
#include "Tessaline/Features/Notetaker/MeetingScan.h"
#include "Tessaline/Features/Notetaker/Store/MeetingNotesStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <sys/stat.h>
#include <unistd.h>

using namespace Tessaline;
using Tessaline::Testing::LogCapture;
using Tessaline::Testing::ManualClock;

namespace {

enum class Reader {
    preferences,
    memory,
    analyticsQueue,
    analyticsState,
    meetingNote,
    calendar,
    note,
    crashFile,
    crashRecord,
    desktopEntry,
    windowDesktopEntry,
    autostartEntry,
    flatpakInfo,
};

// The atomic writers whose launch removes what interrupted writes left.
enum class Writer {
    analytics,
    meetingNotes,
    calendars,
    notebook,
    autostartEntry,
    nowPlayingChoice,
};

enum class Entry {
    deviceLink,
    fifo,
    folder,
    oversized,
    linkOutside,
};

// What a reader promises: its cap, how it takes links, and the words before
// the reason in its one log line (none: it does not log).
struct Promise
{
    Reader reader;
    const char *name;
    qint64 cap;
    FileLinks links;
    const char *logged;
};

const QList<Promise> &promises()
{
    static const QList<Promise> table{
        // The program's own files: the user may keep them elsewhere and
        // link to them.
        {Reader::preferences, "preferences", 16 * mebibyte, FileLinks::followed,
         "preferences file not read and left as it is: "},
        {Reader::memory, "memory.json", 16 * mebibyte, FileLinks::followed,
         "the remembered facts are not read and their file is left as it is: "},
        {Reader::analyticsQueue, "analytics queue", 16 * mebibyte, FileLinks::followed,
         "an analytics file is not read and left as it is: "},
        {Reader::analyticsState, "analytics state", 1 * mebibyte, FileLinks::followed,
         "an analytics file is not read and left as it is: "},
        {Reader::meetingNote, "meeting note", 64 * mebibyte, FileLinks::followed, "a meeting note is skipped: "},
        {Reader::calendar, "calendar", 64 * mebibyte, FileLinks::followed, "a calendar file is skipped: "},
        {Reader::note, "note", 16 * mebibyte, FileLinks::followed, "a child reported: tessaline-notes: a note is skipped: "},
        // Named from outside (a crash record's process): kept to the folder.
        {Reader::crashFile, "crash file", 4 * mebibyte, FileLinks::insideFolder,
         "a crash file is skipped and left as it is: "},
        {Reader::crashRecord, "crash record", 4 * mebibyte, FileLinks::insideFolder,
         "a crash record is skipped and left as it is: "},
        // The flatpak exports are links into the installations by design.
        {Reader::desktopEntry, "desktop entry", 1 * mebibyte, FileLinks::followed, nullptr},
        {Reader::windowDesktopEntry, "a window's desktop entry", 1 * mebibyte, FileLinks::followed, nullptr},
        {Reader::autostartEntry, "autostart entry", 1 * mebibyte, FileLinks::followed, nullptr},
        {Reader::flatpakInfo, "flatpak info", 64 * 1024, FileLinks::refused, nullptr},
    };
    return table;
}

const Promise &promiseOf(Reader reader)
{
    for (const Promise &promise : promises()) {
        if (promise.reader == reader)
            return promise;
    }
    qFatal("no promise");
}

const char *nameOf(Entry entry)
{
    switch (entry) {
    case Entry::deviceLink: return "a link to /dev/zero";
    case Entry::fifo: return "a FIFO";
    case Entry::folder: return "a folder";
    case Entry::oversized: return "a file one byte over the cap";
    case Entry::linkOutside: return "a link to a good file outside";
    }
    return "";
}

// One reader's folder with its good files, where the stranger goes, and the
// good file outside the folder that the link points to.
struct Scene
{
    QString folder;
    QString entry;
    QStringList good;
    QString outsideFile;
    QByteArray outsideBytes;
    // What the outside file reads as, when a reader follows the link.
    QString outsideItem;
};

// An entry as lstat sees it, to tell that nothing changed it.
QString snapshot(const QString &path)
{
    struct stat status{};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return QStringLiteral("gone");
    char target[4096] = {};
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target, sizeof target - 1);
    return QStringLiteral("mode %1 inode %2 size %3 link %4")
        .arg(status.st_mode, 0, 8)
        .arg(status.st_ino)
        .arg(status.st_size)
        .arg(QString::fromLocal8Bit(target, length > 0 ? length : 0));
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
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

QByteArray crashFile(const QString &incident, const QDateTime &at)
{
    const QJsonObject header{{"bug_type", "309"},
                             {"bundleID", "com.marrowfinches.tessaline"},
                             {"incident_id", incident},
                             {"timestamp", CrashReport::formatTimestamp(at, QTimeZone::utc())}};
    const QJsonObject body{{"exception", QJsonObject{{"type", "SEGV_MAPERR"}, {"signal", "SIGSEGV"}}},
                           {"threads", QJsonArray{QJsonObject{{"triggered", true}, {"frames", QJsonArray{}}}}}};
    return QJsonDocument(header).toJson(QJsonDocument::Compact) + '\n' + QJsonDocument(body).toJson();
}

QByteArray crashRecord(const char *incident)
{
    return QByteArray("Tessaline crash record 1\nincident=") + incident
           + "\nprocess=Tessaline\nbundle=com.marrowfinches.tessaline\nsignal=6\ncode=-6\n"
             "time=1714558830.500000000\nthread=worker\nframes\n[0x1234]\n";
}

QByteArray meetingNote(const char *id, const char *title)
{
    return QByteArray(R"({"id":")") + id + R"(","title":")" + title
           + R"(","app":"Zoom","startedAt":"2025-03-04T09:30:00Z","endedAt":"2025-03-04T10:15:00Z","status":"ready",)"
             R"("lines":[{"speaker":"others","offset":0,"text":"Hello"}],"summary":"We met.","decisions":[],)"
             R"("actionItems":[],"keyDates":[]})";
}

QByteArray calendar(const char *title)
{
    return QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tests//Calendar//EN\r\nX-WR-CALNAME:") + title
           + "\r\nBEGIN:VEVENT\r\nUID:1@example.com\r\nDTSTAMP:20261001T100000Z\r\nDTSTART:20261026T090000Z\r\n"
             "DTEND:20261026T100000Z\r\nSUMMARY:Standup\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

QByteArray desktopEntry(const char *name)
{
    return QByteArray("[Desktop Entry]\nType=Application\nName=") + name + "\nExec=true\n";
}

const QString goodNoteId = QStringLiteral("6F1C2A4E-9B7D-4E21-8C3A-2D5B7E9F0A13");

} // namespace

Q_DECLARE_METATYPE(Reader)
Q_DECLARE_METATYPE(Entry)
Q_DECLARE_METATYPE(Writer)

class FileReadersTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        m_root.reset(new QTemporaryDir);
        QVERIFY(m_root->isValid());
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_root->filePath(QStringLiteral("data"))));
    }

    void cleanup() { qputenv("XDG_DATA_HOME", m_savedDataHome); }

    void readsOnlyWhatItsBoundsAllow_data()
    {
        QTest::addColumn<Reader>("reader");
        QTest::addColumn<Entry>("entry");
        for (const Promise &promise : promises()) {
            for (Entry entry : {Entry::deviceLink, Entry::fifo, Entry::folder, Entry::oversized, Entry::linkOutside})
                QTest::addRow("%s: %s", promise.name, nameOf(entry)) << promise.reader << entry;
        }
    }
    void readsOnlyWhatItsBoundsAllow()
    {
        QFETCH(Reader, reader);
        QFETCH(Entry, entry);
        const Promise &promise = promiseOf(reader);
        const Scene scene = prepare(reader);
        if (QTest::currentTestFailed())
            return;
        place(entry, scene, promise.cap);
        if (QTest::currentTestFailed())
            return;
        const QString before = snapshot(scene.entry);

        LogCapture log;
        const QStringList read = run(reader, scene);
        if (QTest::currentTestFailed())
            return;

        QStringList expected = scene.good;
        if (entry == Entry::linkOutside && promise.links == FileLinks::followed)
            expected << scene.outsideItem;
        QStringList got = read;
        got.sort();
        expected.sort();
        QCOMPARE(got, expected);
        QCOMPARE(snapshot(scene.entry), before);

        QStringList naming;
        for (const LogCapture::Line &line : log.lines()) {
            if (line.message.contains(scene.entry))
                naming << line.message;
        }
        QStringList lines;
        const QString reason = reasonFor(entry, scene, promise);
        if (promise.logged && !reason.isEmpty())
            lines << QString::fromUtf8(promise.logged) + reason;
        QCOMPARE(naming, lines);
    }

    // The user's own files kept in a folder of dotfiles and linked from
    // where the program looks for them (~/.config/….json a link to
    // ~/dotfiles/….json): each store reads the file the link leads to, and
    // its save goes through the link into that file, so the link stays as
    // the user made it and nothing is left beside either.
    void linkedOwnFilesAreReadAndSavedThroughTheLink_data()
    {
        QTest::addColumn<Reader>("reader");
        for (Reader reader : {Reader::preferences, Reader::memory, Reader::analyticsQueue, Reader::analyticsState,
                              Reader::meetingNote, Reader::calendar, Reader::note, Reader::autostartEntry})
            QTest::addRow("%s", promiseOf(reader).name) << reader;
    }
    void linkedOwnFilesAreReadAndSavedThroughTheLink()
    {
        QFETCH(Reader, reader);
        const Scene scene = prepare(reader);
        if (QTest::currentTestFailed())
            return;
        const QString dotfiles = path(QStringLiteral("home/dotfiles"));
        const QString target = dotfiles + QLatin1Char('/') + QFileInfo(scene.entry).fileName();
        writeFile(target, scene.outsideBytes);
        QVERIFY(QDir().mkpath(QFileInfo(scene.entry).absolutePath()));
        QCOMPARE(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(scene.entry).constData()), 0);

        LogCapture log;
        const QStringList read = run(reader, scene);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(read.contains(scene.outsideItem), qPrintable(read.join(QStringLiteral(", "))));
        const QByteArray saved = saveThrough(reader, scene);
        if (QTest::currentTestFailed())
            return;

        QVERIFY2(QFileInfo(scene.entry).isSymLink(), qPrintable(scene.entry));
        QCOMPARE(linkTarget(scene.entry), target);
        QVERIFY2(contents(target).contains(saved), contents(target).constData());
        QCOMPARE(QDir(dotfiles).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{QFileInfo(target).fileName()});
        for (const LogCapture::Line &line : log.lines())
            QVERIFY2(!line.message.contains(scene.entry), qPrintable(line.message));
    }

    // A write killed in its middle leaves the new contents under
    // "<file>.tessaline-save-<16 hexadecimal digits>" for good. Each
    // writer's launch step removes its own once a minute old, and nothing
    // else of its folder: no leftover of another file, and none of the
    // user's copies ("<file>.backup", "<file>.before", "<file>.250101").
    void leftoversOfInterruptedWritesAreRemoved_data()
    {
        QTest::addColumn<Writer>("writer");
        QTest::addColumn<QStringList>("leftovers");
        QTest::addColumn<QStringList>("kept");
        const auto left = [](const char *file) { return QLatin1String(file) + writeLeftoverMark + "9f86d081884c7d65"; };
        const auto copies = [](const char *file) {
            return QStringList{QLatin1String(file) + ".backup", QLatin1String(file) + ".before",
                               QLatin1String(file) + ".250101", QLatin1String(file) + ".eitmxC"};
        };
        QTest::newRow("analytics")
            << Writer::analytics
            << QStringList{left("analytics/Tessaline/queue.json"), left("analytics/Tessaline/state.json")}
            << QStringList{left("analytics/Tessaline/other.json"), "analytics/Tessaline/queue.json.old"}
                   + copies("analytics/Tessaline/queue.json");
        QTest::newRow("meeting notes") << Writer::meetingNotes
                                       << QStringList{left("notes/6F1C2A4E-9B7D-4E21-8C3A-2D5B7E9F0A13.json")}
                                       << QStringList{"notes/6F1C2A4E-9B7D-4E21-8C3A-2D5B7E9F0A13.json",
                                                      left("notes/summary.txt")}
                                              + copies("notes/6F1C2A4E-9B7D-4E21-8C3A-2D5B7E9F0A13.json");
        QTest::newRow("calendars") << Writer::calendars << QStringList{left("calendars/Home.ics")}
                                   << QStringList{"calendars/Home.ics", left("calendars/Home.txt")}
                                          + copies("calendars/Home.ics");
        QTest::newRow("notebook")
            << Writer::notebook
            << QStringList{left("data/Tessaline/Notebook/Notes/6F1C2A4E-9B7D-4E21-8C3A-2D5B7E9F0A13.html")}
            << QStringList{"data/Tessaline/Notebook/Notes/6F1C2A4E-9B7D-4E21-8C3A-2D5B7E9F0A13.html",
                           left("data/Tessaline/Notebook/Notes/readme.txt")}
                   + copies("data/Tessaline/Notebook/Notes/6F1C2A4E-9B7D-4E21-8C3A-2D5B7E9F0A13.html");
        QTest::newRow("autostart entry") << Writer::autostartEntry
                                         << QStringList{left("autostart/com.marrowfinches.tessaline.desktop")}
                                         << QStringList{left("autostart/other.desktop")}
                                                + copies("autostart/com.marrowfinches.tessaline.desktop");
        QTest::newRow("now-playing choice") << Writer::nowPlayingChoice << QStringList{left("run/tessaline-nowplaying")}
                                            << QStringList{left("run/tessaline-other")} + copies("run/tessaline-nowplaying");
    }
    void leftoversOfInterruptedWritesAreRemoved()
    {
        QFETCH(Writer, writer);
        QFETCH(QStringList, leftovers);
        QFETCH(QStringList, kept);
        // Left by a kill before this launch: a while ago, as every sweep
        // asks of a leftover (a younger one may be a save under way).
        for (const QString &name : leftovers + kept) {
            writeFile(path(name), "a copy of what was written");
            QFile written(path(name));
            QVERIFY(written.open(QIODevice::ReadWrite));
            QVERIFY(written.setFileTime(QDateTime::currentDateTime().addSecs(-120), QFileDevice::FileModificationTime));
        }
        switch (writer) {
        case Writer::analytics: {
            HttpSession http(m_clock);
            const MixpanelClient client({.token = QStringLiteral("token"), .instanceName = QStringLiteral("Tessaline"),
                                         .serverURL = QUrl(QStringLiteral("http://127.0.0.1:9"))},
                                        {&http, &m_clock, path(QStringLiteral("analytics"))});
            break;
        }
        case Writer::meetingNotes: {
            const MeetingNotesStore store(path(QStringLiteral("notes")));
            break;
        }
        case Writer::calendars: {
            Preferences defaults(std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline"));
            const Platform::IcsCalendarStore store(path(QStringLiteral("calendars")), defaults, m_clock);
            break;
        }
        case Writer::notebook: {
            AppleNotesService notes(AppleNotesService::programRunner(m_clock, QStringLiteral(TESSALINE_NOTES_PROGRAM)));
            QVERIFY(QCoro::waitFor(notes.checkAccess()).has_value());
            break;
        }
        case Writer::autostartEntry: {
            const Platform::XdgAutostartLoginItems items(QCoreApplication::applicationFilePath(), path(QStringLiteral("autostart")));
            break;
        }
        case Writer::nowPlayingChoice: {
            // The now-playing listener, which the program starts at launch,
            // in a runtime folder of the user's alone (Qt takes no other).
            QVERIFY(QFile::setPermissions(path(QStringLiteral("run")),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            QProcess listener;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("run")));
            listener.setProcessEnvironment(environment);
            listener.start(QStringLiteral(TESSALINE_NOWPLAYING_PROGRAM), {QStringLiteral("stream")});
            QVERIFY(listener.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(path(leftovers.first())), 10000);
            listener.kill();
            listener.waitForFinished();
            break;
        }
        }
        for (const QString &name : leftovers)
            QVERIFY2(!QFile::exists(path(name)), qPrintable(name));
        for (const QString &name : kept)
            QVERIFY2(QFile::exists(path(name)), qPrintable(name));
    }

private:
    [[nodiscard]] QString path(const QString &relative) const { return m_root->filePath(relative); }

    // Why the reader refuses the entry, as its bounds say it; empty when
    // the entry is one it reads.
    static QString reasonFor(Entry entry, const Scene &scene, const Promise &promise)
    {
        const QString link = promise.links == FileLinks::refused
                                 ? QStringLiteral("%1 is not read: it is a symbolic link.").arg(scene.entry)
                                 : QStringLiteral("%1 is not read: it is a link that leads out of %2.").arg(scene.entry, scene.folder);
        switch (entry) {
        case Entry::deviceLink:
            return promise.links == FileLinks::followed
                       ? QStringLiteral("%1 is not a regular file: it is a device.").arg(scene.entry)
                       : link;
        case Entry::fifo:
            return QStringLiteral("%1 is not a regular file: it is a FIFO.").arg(scene.entry);
        case Entry::folder:
            return QStringLiteral("%1 is not a regular file: it is a folder.").arg(scene.entry);
        case Entry::oversized:
            return QStringLiteral("%1 is larger than %2 bytes and is not read.").arg(scene.entry).arg(promise.cap);
        case Entry::linkOutside:
            return promise.links == FileLinks::followed ? QString() : link;
        }
        return {};
    }

    void place(Entry entry, const Scene &scene, qint64 cap)
    {
        QVERIFY(QDir().mkpath(QFileInfo(scene.entry).absolutePath()));
        writeFile(scene.outsideFile, scene.outsideBytes);
        const QByteArray local = QFile::encodeName(scene.entry);
        switch (entry) {
        case Entry::deviceLink:
            QCOMPARE(::symlink("/dev/zero", local.constData()), 0);
            break;
        case Entry::fifo:
            QCOMPARE(::mkfifo(local.constData(), 0600), 0);
            break;
        case Entry::folder:
            QVERIFY(QDir().mkdir(scene.entry));
            break;
        case Entry::oversized: {
            // A good file, padded with zeros: a reader that reads past its
            // cap would take it.
            QFile file(scene.entry);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(scene.outsideBytes), scene.outsideBytes.size());
            QVERIFY(file.resize(cap + 1));
            break;
        }
        case Entry::linkOutside:
            QCOMPARE(::symlink(QFile::encodeName(scene.outsideFile).constData(), local.constData()), 0);
            break;
        }
    }

    Scene prepare(Reader reader)
    {
        Scene scene;
        scene.outsideFile = path(QStringLiteral("outside/file"));
        switch (reader) {
        case Reader::preferences:
            scene.folder = path(QStringLiteral("config"));
            scene.entry = scene.folder + QStringLiteral("/com.marrowfinches.tessaline.json");
            scene.outsideBytes = R"({"Tessaline.outside": true})";
            scene.outsideItem = QStringLiteral("Tessaline.outside");
            break;
        case Reader::memory:
            scene.folder = path(QStringLiteral("home/.tessaline"));
            scene.entry = scene.folder + QStringLiteral("/memory.json");
            scene.outsideBytes = R"([{"createdAt": 1, "id": "0D3B9A2C-1111-4E21-8C3A-2D5B7E9F0A14", "text": "outside"}])";
            scene.outsideItem = QStringLiteral("outside");
            break;
        case Reader::analyticsQueue:
            scene.folder = path(QStringLiteral("analytics/Tessaline"));
            scene.entry = scene.folder + QStringLiteral("/queue.json");
            scene.outsideBytes = R"([{"event": "Outside", "properties": {}}])";
            scene.outsideItem = QStringLiteral("Outside");
            break;
        case Reader::analyticsState:
            scene.folder = path(QStringLiteral("analytics/Tessaline"));
            scene.entry = scene.folder + QStringLiteral("/state.json");
            scene.outsideBytes = R"({"optedOut": false, "anonymousID": "0d3b9a2c-1111-4e21-8c3a-2d5b7e9f0a14"})";
            scene.outsideItem = QStringLiteral("the outside identity");
            break;
        case Reader::meetingNote:
            scene.folder = path(QStringLiteral("notes"));
            writeFile(scene.folder + QLatin1Char('/') + goodNoteId + QStringLiteral(".json"),
                      meetingNote("6F1C2A4E-9B7D-4E21-8C3A-2D5B7E9F0A13", "Sync"));
            scene.good = {QStringLiteral("Sync")};
            scene.entry = scene.folder + QStringLiteral("/0D3B9A2C-1111-4E21-8C3A-2D5B7E9F0A14.json");
            scene.outsideBytes = meetingNote("0D3B9A2C-2222-4E21-8C3A-2D5B7E9F0A14", "Outside");
            scene.outsideItem = QStringLiteral("Outside");
            break;
        case Reader::calendar:
            scene.folder = path(QStringLiteral("calendars"));
            writeFile(scene.folder + QStringLiteral("/Home.ics"), calendar("Home"));
            scene.good = {QStringLiteral("Home")};
            scene.entry = scene.folder + QStringLiteral("/Work.ics");
            scene.outsideBytes = calendar("Outside");
            scene.outsideItem = QStringLiteral("Outside");
            break;
        case Reader::note:
            scene.folder = path(QStringLiteral("data/Tessaline/Notebook"));
            writeFile(scene.folder + QStringLiteral("/Notes/") + goodNoteId + QStringLiteral(".html"),
                      "<div>Groceries</div><div>milk</div>");
            scene.good = {QStringLiteral("Groceries")};
            scene.entry = scene.folder + QStringLiteral("/Notes/0D3B9A2C-1111-4E21-8C3A-2D5B7E9F0A14.html");
            scene.outsideBytes = "<div>Outside</div>";
            scene.outsideItem = QStringLiteral("Outside");
            break;
        case Reader::crashFile:
            scene.folder = path(QStringLiteral("crashes"));
            writeFile(scene.folder + QStringLiteral("/Tessaline-A.ips"), crashFile(QStringLiteral("A"), m_now));
            scene.good = {QStringLiteral("A")};
            scene.entry = scene.folder + QStringLiteral("/Tessaline-B.ips");
            scene.outsideBytes = crashFile(QStringLiteral("OUT"), m_now);
            break;
        case Reader::crashRecord:
            scene.folder = path(QStringLiteral("crashes"));
            writeFile(scene.folder + QStringLiteral("/Tessaline-A.crashrecord"), crashRecord("A"));
            scene.good = {QStringLiteral("Tessaline-2024-05-01-102030.ips")};
            scene.entry = scene.folder + QStringLiteral("/Tessaline-B.crashrecord");
            scene.outsideBytes = crashRecord("OUT");
            break;
        case Reader::desktopEntry:
            scene.folder = path(QStringLiteral("applications"));
            writeFile(scene.folder + QStringLiteral("/files.desktop"), desktopEntry("Files"));
            scene.good = {QStringLiteral("Files")};
            scene.entry = scene.folder + QStringLiteral("/other.desktop");
            scene.outsideBytes = desktopEntry("Outside");
            scene.outsideItem = QStringLiteral("Outside");
            break;
        case Reader::windowDesktopEntry:
            scene.folder = path(QStringLiteral("data/applications"));
            scene.entry = scene.folder + QStringLiteral("/org.example.Stranger.desktop");
            scene.outsideBytes = desktopEntry("Outside");
            scene.outsideItem = QStringLiteral("Outside");
            break;
        case Reader::autostartEntry:
            scene.folder = path(QStringLiteral("autostart"));
            scene.entry = scene.folder + QStringLiteral("/com.marrowfinches.tessaline.desktop");
            scene.outsideBytes = "[Desktop Entry]\nType=Application\nName=Tessaline\nExec="
                                 + Platform::XdgAutostartLoginItems::execLine(QCoreApplication::applicationFilePath()).toUtf8()
                                 + "\n";
            scene.outsideItem = QStringLiteral("enabled");
            break;
        case Reader::flatpakInfo:
            scene.folder = path(QStringLiteral("proc/42/root"));
            scene.entry = scene.folder + QStringLiteral("/.flatpak-info");
            QDir().mkpath(scene.folder);
            QFile::link(QStringLiteral("/usr/bin/zoom"), path(QStringLiteral("proc/42/exe")));
            scene.good = {QStringLiteral("zoom")};
            scene.outsideBytes = "[Application]\nname=org.example.Outside\n";
            break;
        }
        return scene;
    }

    // Runs the reader over its folder, as the program does, and writes
    // where the reader writes; gives what it read.
    QStringList run(Reader reader, const Scene &scene)
    {
        QStringList read;
        switch (reader) {
        case Reader::preferences: {
            auto store = std::make_shared<JsonFilePreferencesStore>(scene.folder);
            Preferences defaults(store, QStringLiteral("com.marrowfinches.tessaline"));
            read = defaults.storedValues().keys();
            defaults.setBool(QStringLiteral("Tessaline.notchEnabled"), false);
            break;
        }
        case Reader::memory: {
            MemoryStore store(scene.entry, &m_clock);
            read = store.texts();
            store.remember(QStringLiteral("Water the plants"));
            break;
        }
        case Reader::analyticsQueue:
        case Reader::analyticsState: {
            HttpSession http(m_clock);
            MixpanelClient client({.token = QStringLiteral("token"), .instanceName = QStringLiteral("Tessaline"),
                                   .serverURL = QUrl(QStringLiteral("http://127.0.0.1:9"))},
                                  {&http, &m_clock, path(QStringLiteral("analytics"))});
            if (reader == Reader::analyticsQueue) {
                for (const QJsonValue &event : client.queue())
                    read << event.toObject().value(QStringLiteral("event")).toString();
            } else if (client.anonymousID() == QLatin1String("0d3b9a2c-1111-4e21-8c3a-2d5b7e9f0a14")) {
                read << QStringLiteral("the outside identity");
            }
            client.track(QStringLiteral("Opened"), {});
            break;
        }
        case Reader::meetingNote: {
            MeetingNotesStore store(scene.folder);
            for (const MeetingNote &note : store.notes())
                read << note.title;
            if (!store.notes().isEmpty())
                store.save(store.notes().first());
            break;
        }
        case Reader::calendar: {
            Preferences defaults(std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline"));
            Platform::IcsCalendarStore store(scene.folder, defaults, m_clock);
            // Read twice, as the program does on every look: one line still.
            (void)store.calendars();
            for (const auto &calendar : store.calendars())
                read << calendar.title;
            break;
        }
        case Reader::note: {
            AppleNotesService notes(AppleNotesService::programRunner(m_clock, QStringLiteral(TESSALINE_NOTES_PROGRAM)));
            const auto found = QCoro::waitFor(notes.search(QString()));
            if (!found) {
                QTest::qFail(qPrintable(found.error().message), __FILE__, __LINE__);
                return {};
            }
            for (const auto &summary : *found)
                read << summary.title;
            break;
        }
        case Reader::crashFile:
            for (const CrashReport &report : DiagnosticsReporter::pendingCrashes(
                     QStringLiteral("com.marrowfinches.tessaline"), {}, scene.folder, m_now))
                read << report.incidentID;
            break;
        case Reader::crashRecord:
            CrashRecords::convertPending(scene.folder, QTimeZone::utc());
            read = QDir(scene.folder).entryList({QStringLiteral("*.ips")}, QDir::Files, QDir::Name);
            break;
        case Reader::desktopEntry:
            for (const auto &application : Platform::DesktopWorkspace::applicationsIn({scene.folder}))
                read << application.name;
            break;
        case Reader::windowDesktopEntry:
            if (const auto name = Platform::X11DesktopWindows::desktopEntryName(QStringLiteral("org.example.Stranger")))
                read << *name;
            break;
        case Reader::autostartEntry: {
            const Platform::XdgAutostartLoginItems items(QCoreApplication::applicationFilePath(), scene.folder);
            if (items.status() == Platform::LoginItemStatus::enabled)
                read << QStringLiteral("enabled");
            break;
        }
        case Reader::flatpakInfo:
            read << MeetingScan::processID(42, path(QStringLiteral("proc")));
            break;
        }
        return read;
    }

    // Changes the store's linked file once more, as the user would; gives
    // what the file then holds.
    QByteArray saveThrough(Reader reader, const Scene &scene)
    {
        switch (reader) {
        case Reader::preferences: {
            Preferences defaults(std::make_shared<JsonFilePreferencesStore>(scene.folder),
                                 QStringLiteral("com.marrowfinches.tessaline"));
            defaults.setString(QStringLiteral("Tessaline.linkedName"), QStringLiteral("kept through the link"));
            return "kept through the link";
        }
        case Reader::memory: {
            MemoryStore store(scene.entry, &m_clock);
            store.remember(QStringLiteral("Kept through the link"));
            return "Kept through the link";
        }
        case Reader::analyticsQueue:
        case Reader::analyticsState: {
            HttpSession http(m_clock);
            MixpanelClient client({.token = QStringLiteral("token"), .instanceName = QStringLiteral("Tessaline"),
                                   .serverURL = QUrl(QStringLiteral("http://127.0.0.1:9"))},
                                  {&http, &m_clock, path(QStringLiteral("analytics"))});
            if (reader == Reader::analyticsQueue) {
                client.track(QStringLiteral("Kept through the link"), {});
                return "Kept through the link";
            }
            client.optOutTracking();
            return R"("optedOut":true)";
        }
        case Reader::meetingNote: {
            MeetingNotesStore store(scene.folder);
            for (MeetingNote note : store.notes()) {
                if (note.title == QLatin1String("Outside")) {
                    note.title = QStringLiteral("Kept through the link");
                    store.save(note);
                }
            }
            return "Kept through the link";
        }
        case Reader::calendar: {
            Preferences defaults(std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline"));
            defaults.setBool(Platform::ConsentingCalendarStore::accessGrantedKey, true);
            Platform::IcsCalendarStore store(scene.folder, defaults, m_clock);
            const QDateTime start(QDate(2026, 10, 27), QTime(9, 0), QTimeZone::utc());
            const auto saved = store.save(
                Platform::CalendarStore::NewEvent{QStringLiteral("Kept through the link"), start, start.addSecs(3600), {}, {}},
                QFileInfo(scene.entry).fileName());
            if (!saved)
                QTest::qFail(qPrintable(saved.error()), __FILE__, __LINE__);
            return "SUMMARY:Kept through the link";
        }
        case Reader::note: {
            AppleNotesService notes(AppleNotesService::programRunner(m_clock, QStringLiteral(TESSALINE_NOTES_PROGRAM)));
            const auto appended =
                QCoro::waitFor(notes.append(QFileInfo(scene.entry).completeBaseName(), QStringLiteral("Kept through the link")));
            if (!appended)
                QTest::qFail(qPrintable(appended.error().message), __FILE__, __LINE__);
            return "Kept through the link";
        }
        case Reader::autostartEntry: {
            Platform::XdgAutostartLoginItems items(QCoreApplication::applicationFilePath(), scene.folder);
            const auto registered = items.registerApplication();
            if (!registered)
                QTest::qFail(qPrintable(registered.error().description), __FILE__, __LINE__);
            return "X-GNOME-Autostart-enabled=true";
        }
        default:
            QTest::qFail("not a store of the program's own files", __FILE__, __LINE__);
            return {};
        }
    }

    std::unique_ptr<QTemporaryDir> m_root;
    QByteArray m_savedDataHome;
    ManualClock m_clock;
    const QDateTime m_now = QDateTime::currentDateTimeUtc();
};

QTEST_GUILESS_MAIN(FileReadersTest)
#include "FileReadersTest.moc"
