#include "Tessaline/Backend/BackendSessionTokens.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>

using namespace Tessaline;

namespace {

QString program()
{
    return qEnvironmentVariable("TESSALINE_BUILD_DIR") + QStringLiteral("/bin/tessaline-dev-backend");
}

} // namespace

// tessaline-dev-backend as a developer runs it: a real child process on a
// free loopback port.
class DevBackendTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void helpDocumentsTheOptions()
    {
        QProcess process;
        process.start(program(), {QStringLiteral("--help")});
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 0);
        const QString help = QString::fromUtf8(process.readAllStandardOutput());
        for (const char *option : {"--port", "--google-port", "--email", "--google-client-id", "--issuer", "--token-lifetime"})
            QVERIFY2(help.contains(QLatin1String(option)), option);
        QVERIFY(help.contains(QStringLiteral("Tessaline.backendBaseURL")));
    }

    void servesTheAccountAndAChatTurn()
    {
        QProcess process;
        process.start(program(), {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--email"),
                                  QStringLiteral("dev@example.com")});
        QVERIFY(process.waitForStarted(10000));
        QString banner;
        QTRY_VERIFY_WITH_TIMEOUT((banner += QString::fromUtf8(process.readAllStandardOutput())).contains("\n"), 10000);
        const auto match = QRegularExpression(QStringLiteral("Tessaline dev backend: (http://127\\.0\\.0\\.1:\\d+)")).match(banner);
        QVERIFY2(match.hasMatch(), qPrintable(banner));
        const QUrl base(match.captured(1));

        QNetworkAccessManager manager;
        QNetworkRequest request(base.resolved(QUrl(QStringLiteral("/v1/auth/google"))));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        QNetworkReply *reply = manager.post(request, QByteArrayLiteral("{\"id_token\":\"any\"}"));
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
        const QJsonObject tokens = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        const QString access = tokens.value(QStringLiteral("access_token")).toString();
        QVERIFY(BackendSessionTokens::hasAcceptedIssuer(access));
        QVERIFY(!tokens.value(QStringLiteral("refresh_token")).toString().isEmpty());

        QWebSocket socket;
        QStringList types;
        connect(&socket, &QWebSocket::textMessageReceived, this, [&](const QString &message) {
            const QJsonObject frame = QJsonDocument::fromJson(message.toUtf8()).object();
            types << frame.value(QStringLiteral("type")).toString();
            if (types.last() == QLatin1String("ready"))
                socket.sendTextMessage(QStringLiteral("{\"type\":\"send\",\"message\":\"Hello\",\"tools\":[]}"));
        });
        connect(&socket, &QWebSocket::connected, this, [&] {
            socket.sendTextMessage(QStringLiteral("{\"type\":\"hello\",\"access_token\":\"%1\"}").arg(access));
        });
        QUrl chat = base;
        chat.setScheme(QStringLiteral("ws"));
        chat.setPath(QStringLiteral("/v1/chat"));
        socket.open(chat);
        QTRY_VERIFY_WITH_TIMEOUT(types.contains(QStringLiteral("turn_done")), 10000);
        QCOMPARE(types.first(), QStringLiteral("ready"));
        QCOMPARE(types.at(1), QStringLiteral("turn_started"));
        QVERIFY(types.contains(QStringLiteral("text_delta")));
        socket.close(QWebSocketProtocol::CloseCodeGoingAway);

        process.terminate();
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(DevBackendTest)
#include "DevBackendTest.moc"
