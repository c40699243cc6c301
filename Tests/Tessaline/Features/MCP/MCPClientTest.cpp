// The MCP client and manager against real servers in child processes: the
// npm registry's "everything" and "filesystem" servers (installed by
// scripts/setup from Tests/Support/MCPServers), and a scripted Python server
// that writes what a careless server might.
#include "ManualClock.h"
#include "TaskProbe.h"

#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/MCP/MCPManager.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace Tessaline;
using namespace Tessaline::Testing;
using namespace std::chrono_literals;

namespace {

QString scriptedServer()
{
    return QStringLiteral(TESSALINE_SCRIPTED_MCP_SERVER);
}

QString npmServer(const QString &package)
{
    return QStringLiteral(TESSALINE_MCP_SERVERS_DIR) + QStringLiteral("/node_modules/@modelcontextprotocol/") + package
        + QStringLiteral("/dist/index.js");
}

MCPServerConfig server(const QString &name, const QString &command, const QStringList &arguments,
                       QMap<QString, QString> environment = {})
{
    MCPServerConfig config;
    config.name = name;
    config.command = command;
    config.arguments = arguments;
    config.environment = std::move(environment);
    return config;
}

struct World
{
    ManualClock clock;
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    ProductAnalytics analytics{defaults, clock};
    MCPManager manager{defaults, clock, &analytics};

    void refresh()
    {
        TaskProbe<void> refreshing(manager.refresh());
        QTRY_VERIFY_WITH_TIMEOUT(refreshing.isDone(), 30000);
    }

    QString call(const QString &tool, const QByteArray &arguments = "{}")
    {
        for (const ToolSpec &offered : manager.toolSpecs())
            if (offered.name == tool) {
                TaskProbe<QString> called(offered.handler(arguments, ToolContext{}));
                [[maybe_unused]] const bool done = QTest::qWaitFor([&] { return called.isDone(); }, 30000);
                return called.isDone() ? called.value() : QStringLiteral("<no answer>");
            }
        return QStringLiteral("<no tool %1>").arg(tool);
    }

    QStringList outcomes(const QString &event) const
    {
        QStringList found;
        for (const auto &pending : analytics.pending())
            if (pending.event == event)
                found << pending.properties.value(QStringLiteral("outcome")).toString();
        return found;
    }
};

bool processExists(qint64 pid)
{
    return pid > 0 && QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

} // namespace

class MCPClientTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void toolNamesAreCleaned_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("name");
        QTest::newRow("example") << "My Files!" << "read-file" << "mcp_My_Files_read_file";
        QTest::newRow("plain") << "Notes" << "search" << "mcp_Notes_search";
        QTest::newRow("underscores") << "_a__b_" << "__c" << "mcp_a__b_c";
        QTest::newRow("symbols only") << "!!" << "x" << "mcp__x";
        QTest::newRow("other scripts") << QString::fromUtf8("Zürich Ноты") << QString::fromUtf8("検索")
                                       << QString::fromUtf8("mcp_Zürich_Ноты_検索");
    }
    void toolNamesAreCleaned()
    {
        QFETCH(QString, server);
        QFETCH(QString, tool);
        QFETCH(QString, name);
        QCOMPARE(MCPManager::namespaced(server, tool), name);
    }

    void recordsReadWholeOrNotAtAll()
    {
        const MCPServerConfig config = server(QStringLiteral("S"), QStringLiteral("node"), {QStringLiteral("x.js")},
                                              {{QStringLiteral("K"), QStringLiteral("V")}});
        const QJsonArray stored = MCPServerConfig::listToJson({config});
        QCOMPARE(stored.at(0).toObject().value(QStringLiteral("id")).toString(),
                 config.id.toString(QUuid::WithoutBraces).toUpper());
        QCOMPARE(MCPServerConfig::listFromJson(stored), std::optional(QList{config}));
        QJsonArray broken = stored;
        QJsonObject bad = stored.at(0).toObject();
        bad.remove(QStringLiteral("environment"));
        broken.append(bad);
        QVERIFY(!MCPServerConfig::listFromJson(broken));
    }

    void aLineEndsAtItsLimit()
    {
        MCPLineBuffer lines;
        // Found across reads, one read after another.
        QCOMPARE(lines.append(R"({"id":1,)").size(), 0);
        const auto split = lines.append("\"result\":{}}\n{\"id\"");
        QCOMPARE(split.size(), 1);
        QVERIFY(split.at(0).message && MCPLineBuffer::replyTo(*split.at(0).message, 1));
        QCOMPARE(lines.pending(), 5);
        QCOMPARE(lines.append(":2}\r\n\n").size(), 1);
        QCOMPARE(lines.pending(), 0);

        // A line as long as the limit is still a line (here one of no JSON).
        const QByteArray block(MCPLineBuffer::lineLimit / 4, 'x');
        for (int i = 0; i < 4; ++i)
            QVERIFY(lines.append(block).isEmpty());
        const auto longest = lines.append("\n");
        QCOMPARE(longest.size(), 1);
        QVERIFY(!longest.at(0).message);
        QVERIFY(!lines.overflowed());

        // One byte more, and the buffer lets go of it and takes no more.
        for (int i = 0; i < 4; ++i)
            QVERIFY(lines.append(block).isEmpty());
        QVERIFY(!lines.overflowed());
        QVERIFY(lines.append("x").isEmpty());
        QVERIFY(lines.overflowed());
        QCOMPARE(lines.pending(), 0);
        QVERIFY(lines.append("\n{\"id\":3,\"result\":{}}\n").isEmpty());
        QCOMPARE(lines.pending(), 0);
    }

    void theScriptedServerPlaysEveryCase()
    {
        World w;
        const MCPServerConfig config = server(QStringLiteral("Scripted"), QStringLiteral("python3"), {scriptedServer()});
        w.manager.setConfigurations({config});
        w.refresh();
        QStringList names;
        for (const MCPToolBinding &binding : w.manager.tools())
            names << binding.name;
        // Nameless entries are skipped; a bare one gets an empty schema.
        QCOMPARE(names, (QStringList{QStringLiteral("mcp_Scripted_chatty"), QStringLiteral("mcp_Scripted_a")}));
        const MCPToolBinding bare = w.manager.tools().at(1);
        QCOMPARE(bare.description, QStringLiteral("[via Scripted MCP] "));
        QCOMPARE(bare.schema, (QJsonObject{{QStringLiteral("type"), QStringLiteral("object")},
                                          {QStringLiteral("properties"), QJsonObject()}}));
        const ToolSpec offered = w.manager.toolSpecs().at(0);
        QCOMPARE(offered.activityLabel, QString::fromUtf8("Using Scripted…"));
        QCOMPARE(QJsonDocument::fromJson(offered.definitionJSON.toUtf8()).object().value(QStringLiteral("name")),
                 QJsonValue(QStringLiteral("mcp_Scripted_chatty")));

        // Notifications, server requests, a string id and a stranger's id
        // come first; the reply is the one with this request's id.
        QCOMPARE(w.call(QStringLiteral("mcp_Scripted_chatty"), R"({"q":1})"), QStringLiteral(R"(right {"q": 1})"));
        QCOMPARE(w.call(QStringLiteral("mcp_Scripted_chatty"), "not json"), QStringLiteral("right {}"));
        QCOMPARE(w.call(QStringLiteral("mcp_Scripted_chatty"), "[1, 2]"), QStringLiteral("right [1, 2]"));

        MCPClient *client = w.manager.client(config.id);
        QVERIFY(client);
        auto direct = [&](const QString &tool) {
            TaskProbe<QString> called(client->call(tool, "{}"));
            [[maybe_unused]] const bool done = QTest::qWaitFor([&] { return called.isDone(); }, 30000);
            return called.isDone() ? called.value() : QStringLiteral("<no answer>");
        };
        QVERIFY(direct(QStringLiteral("garbage")).startsWith(QStringLiteral("MCP tool failed: ")));
        QCOMPARE(direct(QStringLiteral("split")), QString::fromUtf8("café split"));
        QCOMPARE(direct(QStringLiteral("large")).size(), 200 * 1024);
        QCOMPARE(direct(QStringLiteral("error")), QStringLiteral("MCP tool failed: it broke"));
        QCOMPARE(direct(QStringLiteral("plain")), QStringLiteral(R"({"value":3})"));
        QCOMPARE(direct(QStringLiteral("mixed")), QStringLiteral("a\nb"));
        QCOMPARE(w.outcomes(QStringLiteral("MCP Tool Result")).last(), QStringLiteral("failed"));

        // A reply of five megabytes is one line like any other.
        QCOMPARE(direct(QStringLiteral("five-mib")), QString(5 * 1024 * 1024, QLatin1Char('y')));

        // Silence ends at the call's limit, and the server with it: what it
        // might still write is not read. The next refresh starts it again.
        qint64 pid = client->processID();
        TaskProbe<QString> silent(client->call(QStringLiteral("silent"), "{}"));
        QTest::qWait(200);
        QVERIFY(!silent.isDone());
        w.clock.advance(MCPClient::callLimit);
        QTRY_VERIFY(silent.isDone());
        QCOMPARE(silent.value(), QStringLiteral("MCP tool failed: MCP server did not answer in time."));
        QVERIFY(!client->isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!processExists(pid), 10000);
        QCOMPARE(direct(QStringLiteral("plain")), QStringLiteral("MCP tool failed: MCP server closed."));
        w.refresh();
        client = w.manager.client(config.id);
        QVERIFY(client->processID() != pid);
        QCOMPARE(direct(QStringLiteral("plain")), QStringLiteral(R"({"value":3})"));

        // A line that never ends fails the call once it passes its limit,
        // and the server is stopped; the next refresh starts it again.
        pid = client->processID();
        QCOMPARE(direct(QStringLiteral("endless")), QStringLiteral("MCP tool failed: MCP server closed."));
        QVERIFY(!client->isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!processExists(pid), 10000);
        w.refresh();
        client = w.manager.client(config.id);
        QCOMPARE(direct(QStringLiteral("plain")), QStringLiteral(R"({"value":3})"));

        // The server's environment has the record's entries and none of
        // the application's secrets.
        qputenv("GOOGLE_CLIENT_SECRET", "secret-value");
        qputenv("TESSALINE_TEST_TOKEN", "token-value");
        MCPServerConfig withEnvironment = config;
        withEnvironment.environment = {{QStringLiteral("MCP_GREETING"), QStringLiteral("hello")}};
        const qint64 before = client->processID();
        w.manager.setConfigurations({withEnvironment});
        w.refresh();
        QVERIFY(w.manager.client(config.id)->processID() != before); // changed: started anew
        client = w.manager.client(config.id);
        const QJsonObject environment = QJsonDocument::fromJson(direct(QStringLiteral("env")).toUtf8()).object();
        qunsetenv("GOOGLE_CLIENT_SECRET");
        qunsetenv("TESSALINE_TEST_TOKEN");
        QCOMPARE(environment.value(QStringLiteral("MCP_GREETING")), QJsonValue(QStringLiteral("hello")));
        QVERIFY(!environment.contains(QStringLiteral("GOOGLE_CLIENT_SECRET")));
        QVERIFY(!environment.contains(QStringLiteral("TESSALINE_TEST_TOKEN")));
        QVERIFY(environment.contains(QStringLiteral("PATH")));

        // A server that ends while asked is closed.
        QCOMPARE(direct(QStringLiteral("exit")), QStringLiteral("MCP tool failed: MCP server closed."));
    }

    void theEverythingServerEchoesAndShowsItsEnvironment()
    {
        if (!QFile::exists(npmServer(QStringLiteral("server-everything"))))
            QFAIL("the npm MCP servers are not installed; run scripts/setup");
        World w;
        const MCPServerConfig config =
            server(QStringLiteral("Everything"), QStringLiteral("node"), {npmServer(QStringLiteral("server-everything"))},
                   {{QStringLiteral("MCP_RECORD_ENTRY"), QStringLiteral("from-the-record")}});
        w.manager.setConfigurations({config});
        qputenv("MIXPANEL_PROJECT_TOKEN", "mixpanel-secret");
        w.refresh();
        qunsetenv("MIXPANEL_PROJECT_TOKEN");
        QCOMPARE(w.outcomes(QStringLiteral("MCP Connection Result")), QStringList{QStringLiteral("completed")});
        QStringList names;
        for (const MCPToolBinding &binding : w.manager.tools())
            names << binding.toolName;
        QVERIFY2(names.contains(QStringLiteral("echo")), qPrintable(names.join(QLatin1Char(','))));
        QCOMPARE(w.call(QStringLiteral("mcp_Everything_echo"), R"({"message":"hi there"})"), QStringLiteral("Echo: hi there"));

        // Text and image content: the texts, one per line.
        const QString image = w.call(QStringLiteral("mcp_Everything_get_tiny_image"));
        QVERIFY2(image.startsWith(QStringLiteral("Here's the image you requested:\n")), qPrintable(image));
        QVERIFY(image.contains(QStringLiteral("The image above is the MCP logo.")));
        QVERIFY(!image.contains(QStringLiteral("base64")) && image.size() < 400);

        // The environment tool shows the record's entry and no secret.
        const QString environmentTool = names.contains(QStringLiteral("printEnv")) ? QStringLiteral("printEnv")
                                                                                   : QStringLiteral("get-env");
        const QString environment = w.call(MCPManager::namespaced(QStringLiteral("Everything"), environmentTool));
        QVERIFY2(environment.contains(QStringLiteral("from-the-record")), qPrintable(environment.left(200)));
        QVERIFY(!environment.contains(QStringLiteral("mixpanel-secret")));

        // A server killed from outside is closed, and back after a refresh.
        const qint64 pid = w.manager.client(config.id)->processID();
        QVERIFY(processExists(pid));
        ::kill(pid_t(pid), SIGKILL);
        QTRY_VERIFY(!processExists(pid) || !w.manager.client(config.id)->isRunning());
        QCOMPARE(w.call(QStringLiteral("mcp_Everything_echo"), R"({"message":"x"})"),
                 QStringLiteral("MCP tool failed: MCP server closed."));
        w.refresh();
        QCOMPARE(w.call(QStringLiteral("mcp_Everything_echo"), R"({"message":"again"})"), QStringLiteral("Echo: again"));

        // stopAll leaves no child behind.
        const qint64 restarted = w.manager.client(config.id)->processID();
        QVERIFY(processExists(restarted));
        w.manager.stopAll();
        QVERIFY(w.manager.toolSpecs().isEmpty());
        TaskProbe<QString> stopped(
            w.manager.call(MCPToolBinding{QStringLiteral("x"), config.id, {}, QStringLiteral("echo"), {}, {}}, "{}"));
        QTRY_VERIFY(stopped.isDone());
        QCOMPARE(stopped.value(), QStringLiteral("MCP server is not running."));
        QTRY_VERIFY_WITH_TIMEOUT(!processExists(restarted), 10000);
    }

    void theFilesystemServerKeepsToItsFolder()
    {
        if (!QFile::exists(npmServer(QStringLiteral("server-filesystem"))))
            QFAIL("the npm MCP servers are not installed; run scripts/setup");
        QTemporaryDir allowed;
        QTemporaryDir outside;
        QFile note(allowed.filePath(QStringLiteral("note.txt")));
        QVERIFY(note.open(QIODevice::WriteOnly));
        note.write("inside the folder");
        note.close();
        QFile secret(outside.filePath(QStringLiteral("secret.txt")));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("TOP-SECRET-CONTENT");
        secret.close();
        World w;
        w.manager.setConfigurations({server(QStringLiteral("Files"), QStringLiteral("node"),
                                            {npmServer(QStringLiteral("server-filesystem")), allowed.path()})});
        w.refresh();
        const QByteArray inside = QJsonDocument(QJsonObject{{QStringLiteral("path"), note.fileName()}}).toJson();
        QCOMPARE(w.call(QStringLiteral("mcp_Files_read_file"), inside), QStringLiteral("inside the folder"));
        const QByteArray away = QJsonDocument(QJsonObject{{QStringLiteral("path"), secret.fileName()}}).toJson();
        const QString refused = w.call(QStringLiteral("mcp_Files_read_file"), away);
        QVERIFY2(refused.contains(QStringLiteral("Access denied")), qPrintable(refused));
        QVERIFY(!refused.contains(QStringLiteral("TOP-SECRET-CONTENT")));
        QCOMPARE(w.outcomes(QStringLiteral("MCP Tool Result")).last(), QStringLiteral("failed"));
    }
};

QTEST_GUILESS_MAIN(MCPClientTest)
#include "MCPClientTest.moc"
