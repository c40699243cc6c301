// The real Tessaline program with a link to /dev/zero in place of one of its
// own files: the preferences, the remembered facts, the analytics queue, a
// meeting note, a calendar, a note or a crash file. Each time it starts,
// comes to the resting notch, says in one log line that it left that file
// alone, and works: a click opens the notch, and a question asked there is
// answered (where the file's reader answers a tool, the tool's result holds
// the good file beside the stranger).
// The link is still there, as it was, when it ends. The user is signed in
// through a real GNOME Keyring.
#include "FakeChat.h"
#include "ProgramDesktop.h"
#include "SignedInDesktop.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <cstdlib>
#include <unistd.h>

using namespace Tessaline::Testing;

namespace {

const QColor backdropColour(90, 110, 140);

QString configFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString stateFolder()
{
    return QDir(qEnvironmentVariable("XDG_STATE_HOME")).path();
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Where a link leads; empty for anything else.
QString linkTarget(const QString &path)
{
    char target[4096] = {};
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target, sizeof target - 1);
    return length > 0 ? QString::fromLocal8Bit(target, length) : QString();
}

// How far down the notch covers the backdrop, 200 points left of the
// screen's centre line; and the black body's extent on one row.
int notchDepth(const QImage &shot)
{
    int depth = 0;
    for (int y = 0; y < std::min(shot.height(), 600); ++y) {
        const QColor pixel = shot.pixelColor(960 - 200, y);
        if (std::abs(pixel.red() - backdropColour.red()) > 12 || std::abs(pixel.blue() - backdropColour.blue()) > 12)
            depth = y + 1;
    }
    return depth;
}

std::pair<int, int> notchRow(const QImage &shot, int y)
{
    int left = -1;
    int right = -1;
    for (int x = 960 - 320; x <= 960 + 320; ++x) {
        if (isBlack(shot.pixel(x, y))) {
            if (left < 0)
                left = x;
            right = x;
        }
    }
    return {left, right};
}

// One of the program's files and what it says of a link there.
struct OwnFile
{
    // The file, and the folder its reader keeps to.
    QString path;
    QString folder;
    // The words before the reason in the reader's log line.
    QString logged;
};

OwnFile ownFile(const QString &name)
{
    const QString notes = dataFolder() + QStringLiteral("/Tessaline/Notes");
    const QString calendars = dataFolder() + QStringLiteral("/Tessaline/Calendars");
    const QString notebook = dataFolder() + QStringLiteral("/Tessaline/Notebook");
    const QString analytics = dataFolder() + QStringLiteral("/Tessaline/Analytics/TessalineProduct");
    const QString crashes = stateFolder() + QStringLiteral("/Tessaline/DiagnosticReports");
    const QString memory = QDir::homePath() + QStringLiteral("/.tessaline");
    if (name == u"preferences")
        return {configFolder() + QStringLiteral("/com.marrowfinches.tessaline.json"), configFolder(),
                QStringLiteral("preferences file not read and left as it is: ")};
    if (name == u"memory")
        return {memory + QStringLiteral("/memory.json"), memory,
                QStringLiteral("the remembered facts are not read and their file is left as it is: ")};
    if (name == u"analytics queue")
        return {analytics + QStringLiteral("/queue.json"), analytics,
                QStringLiteral("an analytics file is not read and left as it is: ")};
    if (name == u"meeting note")
        return {notes + QStringLiteral("/0D3B9A2C-1111-4E21-8C3A-2D5B7E9F0A14.json"), notes,
                QStringLiteral("a meeting note is skipped: ")};
    if (name == u"calendar")
        return {calendars + QStringLiteral("/Work.ics"), calendars, QStringLiteral("a calendar file is skipped: ")};
    if (name == u"note")
        return {notebook + QStringLiteral("/Notes/0D3B9A2C-1111-4E21-8C3A-2D5B7E9F0A14.html"), notebook,
                QStringLiteral("a child reported: tessaline-notes: a note is skipped: ")};
    return {crashes + QStringLiteral("/Tessaline-2026-01-05-090000.ips"), crashes,
            QStringLiteral("a crash file is skipped and left as it is: ")};
}

} // namespace

class OwnFilesProcessTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(programPath()), qPrintable(programPath()));
        QVERIFY2(m_desktop.start(), qPrintable(m_desktop.why()));
        // Calendars and notes in use (without the day's first morning card,
        // which would come up in the notch the test opens itself); product
        // events for an ingestion server that never answers.
        QVERIFY(mergePreferences({{"Tessaline.calendarAccessGranted", true},
                                  {"Tessaline.appleCalendar.enabled", true},
                                  {"Tessaline.proactive.morning", false},
                                  {"Tessaline.appleNotes.enabled", true},
                                  {"Tessaline.analyticsServerURL", "http://127.0.0.1:9"}}));
        m_preferences = contents(preferencesPath());
        QVERIFY(!m_preferences.isEmpty());
        // The user's good files beside the stranger.
        writeFile(dataFolder() + QStringLiteral("/Tessaline/Calendars/Home.ics"),
                  "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tests//Calendar//EN\r\nX-WR-CALNAME:Home\r\nEND:VCALENDAR\r\n");
        writeFile(dataFolder() + QStringLiteral("/Tessaline/Notebook/Notes/6F1C2A4E-9B7D-4E21-8C3A-2D5B7E9F0A13.html"),
                  "<div>Groceries</div><div>milk, eggs</div>");
        writeFile(dataFolder() + QStringLiteral("/Tessaline/Notes/6F1C2A4E-9B7D-4E21-8C3A-2D5B7E9F0A13.json"),
                  R"({"id":"6F1C2A4E-9B7D-4E21-8C3A-2D5B7E9F0A13","title":"Sync","app":"Zoom",)"
                  R"("startedAt":"2025-03-04T09:30:00Z","endedAt":"2025-03-04T10:15:00Z","status":"ready",)"
                  R"("lines":[{"speaker":"others","offset":0,"text":"Hello"}],"summary":"We met.","decisions":[],)"
                  R"("actionItems":[],"keyDates":[]})");
    }

    void cleanup()
    {
        reportProgramLogOnFailure(m_log);
        if (m_app.state() != QProcess::NotRunning) {
            m_app.terminate();
            if (!m_app.waitForFinished(10000)) {
                m_app.kill();
                m_app.waitForFinished();
            }
        }
        // The next row starts from the user's own files again.
        QFile::remove(m_link);
        QFile::remove(configFolder() + QStringLiteral("/com.tessaline.app.json"));
        writeFile(preferencesPath(), m_preferences);
    }

    // The file, the question asked, and the tool its answer calls where
    // the file's reader answers a tool, with what its result must hold.
    void startsAndWorksWithALinkToDevZeroInPlaceOfAFile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QJsonObject>("arguments");
        QTest::addColumn<QString>("result");
        const QString hello = QStringLiteral("hello there");
        QTest::newRow("preferences") << "preferences" << hello << QString() << QJsonObject() << QString();
        QTest::newRow("memory") << "memory" << hello << QString() << QJsonObject() << QString();
        QTest::newRow("analytics queue") << "analytics queue" << hello << QString() << QJsonObject() << QString();
        QTest::newRow("meeting note") << "meeting note" << "what did we decide in my last meeting"
                                      << "read_meeting_notes" << QJsonObject{{"id", "latest"}} << "Sync";
        QTest::newRow("calendar") << "calendar" << "what is on my calendar" << "get_calendar_events" << QJsonObject()
                                  << QString();
        QTest::newRow("note") << "note" << "search my notes for groceries" << "search_apple_notes"
                              << QJsonObject{{"query", ""}} << "- Groceries (Notes";
        QTest::newRow("crash file") << "crash file" << hello << QString() << QJsonObject() << QString();
    }
    void startsAndWorksWithALinkToDevZeroInPlaceOfAFile()
    {
        QFETCH(QString, file);
        QFETCH(QString, question);
        QFETCH(QString, tool);
        QFETCH(QJsonObject, arguments);
        QFETCH(QString, result);
        const OwnFile own = ownFile(file);
        if (file == u"preferences") {
            // The preferences the program can still have: the former
            // identifier's, which it carries over at launch.
            writeFile(configFolder() + QStringLiteral("/com.tessaline.app.json"), m_preferences);
        }
        QDir().mkpath(own.folder);
        QFile::remove(own.path);
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), own.path));
        m_link = own.path;

        Backdrop backdrop{backdropColour};
        backdrop.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
        QVERIFY(xdotool({"mousemove", "200", "700"}));
        // The question the user asks below, answered by the backend.
        ChatScript answer = ChatScript::asked();
        if (!tool.isEmpty())
            answer.send(ChatFrames::toolCall(QStringLiteral("call-1"), tool, arguments)).expect(QStringLiteral("tool_result"));
        m_desktop.backend().enqueueChat(
            answer.send(ChatFrames::finalAnswer(QStringLiteral("Here it is."))).send(ChatFrames::turnDone()));
        start();
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("account session restored: signed in"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("launch splash ended"), 30000);
        // The resting notch: the housing alone, 185 wide (its body 173).
        const auto resting = [] {
            const QImage shot = grabScreen();
            const auto [left, right] = notchRow(shot, 16);
            return notchDepth(shot) < 40 && std::abs(left - (960 - 87)) <= 2 && std::abs(right - (960 + 85)) <= 2;
        };
        QTRY_VERIFY_WITH_TIMEOUT(resting(), 30000);

        // Working: a click opens the notch, and a question typed there is
        // answered by the backend.
        QVERIFY(xdotool({"mousemove", "960", "10"}));
        QTRY_VERIFY_WITH_TIMEOUT(isBlack(grabScreen().pixel(960, 40)), 20000);
        QVERIFY(xdotool({"click", "1"}));
        QTRY_VERIFY_WITH_TIMEOUT(notchDepth(grabScreen()) > 90, 20000);
        QTest::qWait(300);
        const qsizetype earlier = m_desktop.backend().chatSessions().size();
        QVERIFY(xdotool({"type", "--delay", "20", question}));
        QVERIFY(xdotool({"key", "Return"}));
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop.backend().chatSessions().size() > earlier, 20000);
        FakeChatSession *chat = m_desktop.backend().chatSessions().last();
        QTRY_VERIFY_WITH_TIMEOUT(!chat->receivedOfType(QStringLiteral("send")).isEmpty(), 20000);
        if (!tool.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(!chat->receivedOfType(QStringLiteral("tool_result")).isEmpty(), 20000);
            const QString content =
                chat->receivedOfType(QStringLiteral("tool_result")).first().value(QStringLiteral("content")).toString();
            QVERIFY2(content.contains(result), qPrintable(content));
        }

        // One line names the file, saying it was left alone: the link is
        // followed to a device for the program's own files, and kept to its
        // folder for a crash file; the crash folder is read twenty seconds
        // after the start.
        const QString reason = file == u"crash file"
                                   ? QStringLiteral("%1 is not read: it is a link that leads out of %2.").arg(own.path, own.folder)
                                   : QStringLiteral("%1 is not a regular file: it is a device.").arg(own.path);
        const QByteArray line = (own.logged + reason).toUtf8();
        QTRY_VERIFY_WITH_TIMEOUT(log().contains(line), 45000);
        qsizetype naming = 0;
        for (const QByteArray &logged : log().split('\n'))
            naming += logged.contains(own.path.toUtf8());
        QCOMPARE(naming, 1);
        QCOMPARE(m_app.state(), QProcess::Running);
        QCOMPARE(linkTarget(own.path), QStringLiteral("/dev/zero"));
    }

private:
    void start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.marrowfinches.tessaline.*=true"));
        env.insert(QStringLiteral("TESSALINE_REDUCE_MOTION"), QStringLiteral("1"));
        env.insert(QStringLiteral("MIXPANEL_PROJECT_TOKEN"), QStringLiteral("test-project-token"));
        env.insert(QStringLiteral("MIXPANEL_REGION"), QStringLiteral("us"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_app.setProcessEnvironment(env);
        m_app.setProcessChannelMode(QProcess::MergedChannels);
        m_log.clear();
        m_app.start(programPath(), {});
        QVERIFY(m_app.waitForStarted());
    }

    const QByteArray &log()
    {
        m_log += m_app.readAll();
        return m_log;
    }

    SignedInDesktop m_desktop;
    QProcess m_app;
    QByteArray m_log;
    QByteArray m_preferences;
    QString m_link;
};

QTEST_MAIN(OwnFilesProcessTest)
#include "OwnFilesProcessTest.moc"
