// The integrations in the real program, as a user meets them: a turn that
// calls a tool of a configured MCP server (the npm filesystem server), and
// an agent action in a connected app shown on its approval card, approved
// with a click; the backend receives each result; the app catalogue, with
// the connected app's badge. The user is signed in
// through a real GNOME Keyring; the loopback backend plays the turns.
#include "ProgramDesktop.h"
#include "QmlRenderHarness.h"
#include "SignedInDesktop.h"

#include "Tessaline/Features/MCP/MCPServerConfig.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

const QString operationID = QStringLiteral("6F1C2A4E-9B7D-4E21-8C3A-2D5B7E9F0A13");

// The Approve button of the approval card: the right one of the two
// buttons in the row between the arguments and the answer. The row is the
// first one under the arguments' box (y > 250) whose middle, 55 points
// either side of the screen's centre line, is lighter than the card: the
// two buttons' glass.
std::optional<QPoint> approveButton(const QImage &shot)
{
    auto glass = [&shot](int x, int y) {
        const QRgb p = shot.pixel(x, y);
        return qGray(p) > 28 && qGray(p) < 120;
    };
    for (int y = 250; y < 600; ++y)
        if (glass(960 - 75, y) && glass(960 + 75, y) && glass(960 + 110, y) && !glass(960, y))
            return QPoint(960 + 70, y + 8);
    return std::nullopt;
}

} // namespace

class IntegrationsProcessTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(programPath()), qPrintable(programPath()));
        QVERIFY2(m_desktop.start(), qPrintable(m_desktop.why()));
        QVERIFY(m_folder.isValid());
        QFile note(m_folder.filePath(QStringLiteral("plan.txt")));
        QVERIFY(note.open(QIODevice::WriteOnly));
        note.write("Climb at dawn.");
        note.close();
        MCPServerConfig files;
        files.name = QStringLiteral("Files");
        files.command = QStringLiteral("node");
        files.arguments = {QStringLiteral(TESSALINE_MCP_SERVERS_DIR)
                               + QStringLiteral("/node_modules/@modelcontextprotocol/server-filesystem/dist/index.js"),
                           m_folder.path()};
        QVERIFY(mergePreferences({{QStringLiteral("Tessaline.mcpServers"), MCPServerConfig::listToJson({files})}}));

        FakeBackend &backend = m_desktop.backend();
        backend.serveManagedIntegrations(
            {FakeBackend::managedIntegration(QStringLiteral("gmail"), QStringLiteral("Gmail"))},
            {{QStringLiteral("gmail"), QJsonArray{FakeBackend::managedAccount(QStringLiteral("g1"), QStringLiteral("ACTIVE"),
                                                                              QStringLiteral("dev@example.com"))}}});
        backend.addManagedOperation(FakeBackend::managedOperationRecord(
            operationID, QStringLiteral("gmail"), QStringLiteral("GMAIL_SEND_EMAIL"), QStringLiteral("EXTERNAL_COMMUNICATION"),
            QJsonArray{FakeBackend::managedAccount(QStringLiteral("g1"))}, QStringLiteral("g1"),
            QJsonObject{{QStringLiteral("recipient_email"), QStringLiteral("ann@example.com")},
                        {QStringLiteral("subject"), QStringLiteral("Dawn climb")},
                        {QStringLiteral("body"), QStringLiteral("Meet at 5.")}}));
    }

    void cleanup()
    {
        if (m_app.state() != QProcess::NotRunning) {
            m_app.terminate();
            if (!m_app.waitForFinished(10000)) {
                m_app.kill();
                m_app.waitForFinished();
            }
        }
    }

    void aTurnUsesTheMCPServersToolAndAnActionIsApproved()
    {
        Backdrop backdrop{QColor(90, 110, 140)};
        backdrop.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
        QVERIFY(xdotool({"mousemove", "200", "700"}));
        const QByteArray readArguments =
            QJsonDocument(QJsonObject{{QStringLiteral("path"), m_folder.filePath(QStringLiteral("plan.txt"))}}).toJson();
        m_desktop.backend().enqueueChat(
            ChatScript::asked()
                .send(ChatFrames::turnStarted(QStringLiteral("c1")))
                .send(ChatFrames::toolCall(QStringLiteral("call-1"), QStringLiteral("mcp_Files_read_file"),
                                           QJsonDocument::fromJson(readArguments).object()))
                .expect(QStringLiteral("tool_result"))
                .send(ChatFrames::textDelta(QStringLiteral("Here is the mail to Ann for your approval.")))
                .send(ChatFrames::toolCall(QStringLiteral("call-2"), QStringLiteral("_composio_interaction"),
                                           QJsonObject{{QStringLiteral("operation_id"), operationID}}))
                .expect(QStringLiteral("tool_result"))
                .send(ChatFrames::finalAnswer(QStringLiteral("Your plan is sent.")))
                .send(ChatFrames::turnDone()));
        start();
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("account session restored: signed in"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("launch splash ended"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("MCP tools listed:"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(isBlack(grabScreen().pixel(960, 16)), 20000);

        QVERIFY(xdotool({"mousemove", "960", "10"}));
        if (!QTest::qWaitFor([] { return isBlack(grabScreen().pixel(960, 40)); }, 20000))
            QFAIL(qPrintable(QStringLiteral("the notch did not hint (%1); log:\n%2")
                                 .arg(QmlRenderHarness::savePng(grabScreen(), QStringLiteral("integrations-no-hint")),
                                      QString::fromUtf8(log().right(3000)))));
        QVERIFY(xdotool({"click", "1"}));
        QTest::qWait(800);
        QVERIFY(xdotool({"type", "--delay", "20", "read my plan and mail it to Ann"}));
        QVERIFY(xdotool({"key", "Return"}));

        // The MCP server's tool ran and its text went back to the backend.
        QTRY_VERIFY2_WITH_TIMEOUT(!m_desktop.backend().chatSessions().isEmpty(),
                                  qPrintable(QStringLiteral("no question asked (%1); log:\n%2")
                                                 .arg(QmlRenderHarness::savePng(grabScreen(), QStringLiteral("integrations-no-question")),
                                                      QString::fromUtf8(log().right(5000)))),
                                  20000);
        FakeChatSession *chat = m_desktop.backend().chatSessions().first();
        QTRY_VERIFY_WITH_TIMEOUT(!chat->receivedOfType(QStringLiteral("send")).isEmpty(), 20000);
        const QJsonArray tools = chat->receivedOfType(QStringLiteral("send")).first().value(QStringLiteral("tools")).toArray();
        QVERIFY2(QJsonDocument(tools).toJson().contains("mcp_Files_read_file"), QJsonDocument(tools).toJson().left(2000).constData());
        QTRY_VERIFY_WITH_TIMEOUT(!chat->receivedOfType(QStringLiteral("tool_result")).isEmpty(), 30000);
        QCOMPARE(chat->receivedOfType(QStringLiteral("tool_result")).first().value(QStringLiteral("content")).toString(),
                 QStringLiteral("Climb at dawn."));

        // The approval card shows the action with its arguments; Approve is
        // clicked like a user would.
        QImage shot;
        std::optional<QPoint> approve;
        const bool shown = QTest::qWaitFor([&] {
            shot = grabScreen();
            approve = approveButton(shot);
            return approve.has_value() && m_desktop.backend().count("GET", QStringLiteral("/v1/composio/operations/") + operationID) > 0;
        }, 30000);
        const QString picture = QmlRenderHarness::savePng(shot, QStringLiteral("integrations-approval-card"));
        qInfo("screenshot: %s", qPrintable(picture));
        QVERIFY2(shown, qPrintable(QStringLiteral("no approval card (%1); log:\n%2").arg(picture, QString::fromUtf8(log().right(3000)))));
        QTest::qWait(500);
        QVERIFY(xdotool({"mousemove", QString::number(approve->x()), QString::number(approve->y())}));
        QVERIFY(xdotool({"click", "1"}));

        QTRY_VERIFY_WITH_TIMEOUT(chat->receivedOfType(QStringLiteral("tool_result")).size() == 2, 30000);
        const QJsonObject output = QJsonDocument::fromJson(
            chat->receivedOfType(QStringLiteral("tool_result")).at(1).value(QStringLiteral("content")).toString().toUtf8()).object();
        QCOMPARE(output.value(QStringLiteral("operation_id")), QJsonValue(operationID));
        QCOMPARE(m_desktop.backend().managedOperation(operationID).value(QStringLiteral("state")), QJsonValue(QStringLiteral("completed")));
        qInfo("screenshot: %s", qPrintable(QmlRenderHarness::savePng(grabScreen(), QStringLiteral("integrations-approved"))));
    }

    // Asked which apps it connects, the assistant shows the catalogue, in
    // which the account's connected Gmail wears the blue connected badge.
    void theCatalogueShowsTheConnectedApp()
    {
        Backdrop backdrop{QColor(90, 110, 140)};
        backdrop.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
        QVERIFY(xdotool({"mousemove", "200", "700"}));
        m_desktop.backend().enqueueChat(
            ChatScript::asked()
                .send(ChatFrames::turnStarted(QStringLiteral("c2")))
                .send(ChatFrames::toolCall(QStringLiteral("call-apps"), QStringLiteral("show_app_connections")))
                .expect(QStringLiteral("tool_result"))
                .send(ChatFrames::turnDone()));
        start();
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("account session restored: signed in"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("launch splash ended"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(isBlack(grabScreen().pixel(960, 16)), 20000);
        QVERIFY(xdotool({"mousemove", "960", "10"}));
        QTRY_VERIFY_WITH_TIMEOUT(isBlack(grabScreen().pixel(960, 40)), 20000);
        QVERIFY(xdotool({"click", "1"}));
        QTest::qWait(800);
        const qsizetype earlier = m_desktop.backend().chatSessions().size();
        QVERIFY(xdotool({"type", "--delay", "20", "which apps can you connect to"}));
        QVERIFY(xdotool({"key", "Return"}));
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop.backend().chatSessions().size() > earlier, 20000);
        FakeChatSession *chat = m_desktop.backend().chatSessions().last();
        QTRY_VERIFY_WITH_TIMEOUT(!chat->receivedOfType(QStringLiteral("tool_result")).isEmpty(), 30000);
        QVERIFY(chat->receivedOfType(QStringLiteral("tool_result"))
                    .first()
                    .value(QStringLiteral("content"))
                    .toString()
                    .startsWith(QStringLiteral("Connection widget displayed.")));

        // The badge's blue, which nothing else in the notch wears.
        const auto badgeBlue = [](const QImage &shot) {
            int count = 0;
            for (int y = 30; y < 700; ++y)
                for (int x = 560; x < 1360; ++x) {
                    const QRgb p = shot.pixel(x, y);
                    if (std::abs(qRed(p) - 26) < 20 && std::abs(qGreen(p) - 133) < 25 && std::abs(qBlue(p) - 242) < 25)
                        ++count;
                }
            return count;
        };
        QImage shot;
        const bool shown = QTest::qWaitFor([&] {
            shot = grabScreen();
            return badgeBlue(shot) > 40;
        }, 30000);
        const QString picture = QmlRenderHarness::savePng(shot, QStringLiteral("integrations-catalogue"));
        qInfo("screenshot: %s", qPrintable(picture));
        QVERIFY2(shown, qPrintable(QStringLiteral("no connected badge (%1); log:\n%2")
                                       .arg(picture, QString::fromUtf8(log().right(3000)))));
    }

private:
    void start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.marrowfinches.tessaline.*=true"));
        env.insert(QStringLiteral("TESSALINE_REDUCE_MOTION"), QStringLiteral("1"));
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
    QTemporaryDir m_folder;
    QProcess m_app;
    QByteArray m_log;
};

QTEST_MAIN(IntegrationsProcessTest)
#include "IntegrationsProcessTest.moc"
