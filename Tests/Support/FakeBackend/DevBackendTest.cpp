#include "FakeKeychain.h"
#include "ManualClock.h"

#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Backend/BackendClient.h"
#include "Tessaline/Backend/BackendSessionTokens.h"
#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/Integrations/KeychainStore.h"
#include "Tessaline/Features/ScreenAwareness/ScreenControl.h"
#include "Tessaline/Tools/ToolRegistry.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

QString program()
{
    return qEnvironmentVariable("TESSALINE_BUILD_DIR") + QStringLiteral("/bin/tessaline-dev-backend");
}

// The kinds of a turn's events, then how it ended ("end" or the error).
QCoro::Task<QStringList> readTurn(AgentEventStream stream)
{
    QStringList kinds;
    while (true) {
        auto next = co_await stream.next();
        if (!next) {
            kinds << describe(next.error());
            break;
        }
        if (!*next) {
            kinds << QStringLiteral("end");
            break;
        }
        switch ((*next)->kind()) {
        case AgentEvent::Case::conversationID:
            kinds << QStringLiteral("conversation");
            break;
        case AgentEvent::Case::textDelta:
            kinds << QStringLiteral("text");
            break;
        case AgentEvent::Case::finalAnswer:
            kinds << QStringLiteral("final");
            break;
        case AgentEvent::Case::widget:
            kinds << QStringLiteral("widget ") + (*next)->as<AgentEvent::Widget>()->widget.kind;
            break;
        default:
            kinds << QStringLiteral("other");
            break;
        }
    }
    co_return kinds;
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

        // A turn as the application runs it, over the session just issued.
        ManualClock clock;
        HttpSession http(clock);
        FakeKeychain keychain;
        KeychainStore store(keychain);
        Preferences defaults(std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline"));
        defaults.setString(AppConfig::backendBaseURLKey, base.toString());
        const BackendSessionTokens session{access, tokens.value(QStringLiteral("refresh_token")).toString(),
                                           clock.wallNow().addSecs(3600), QStringLiteral("dev@example.com")};
        keychain.items.insert({KeychainStore::service, BackendSessionTokens::keychainAccount},
                              QJsonDocument(session.toJson()).toJson(QJsonDocument::Compact));
        ProductAnalytics analytics(defaults, clock);
        AuthStore auth(store, http, AppConfig(defaults), defaults, analytics);
        QCoro::waitFor(auth.restore());
        BackendClient client(auth, clock, AppConfig(defaults));
        TurnRequest question;
        question.text = QStringLiteral("Hello");
        question.timezone = QStringLiteral("UTC");
        const QStringList events = QCoro::waitFor(readTurn(client.runTurn(question)));
        QCOMPARE(events.first(), QStringLiteral("conversation"));
        QVERIFY(events.contains(QStringLiteral("text")));
        QVERIFY(events.contains(QStringLiteral("final")));
        QCOMPARE(events.last(), QStringLiteral("end"));
        QVERIFY(!events.contains(QStringLiteral("widget BarsPayload")));

        // A question that asks for a chart, in a turn that offers the bars:
        // the backend calls them, and answers once their result is back.
        TurnRequest chart;
        chart.text = QStringLiteral("Show me a chart of the rainfall");
        chart.timezone = QStringLiteral("UTC");
        chart.tools = {ToolRegistry::showBars(clock)};
        const QStringList drawn = QCoro::waitFor(readTurn(client.runTurn(chart)));
        const qsizetype widget = drawn.indexOf(QStringLiteral("widget BarsPayload"));
        QVERIFY2(widget > 0, qPrintable(drawn.join(QLatin1Char(' '))));
        QVERIFY(drawn.indexOf(QStringLiteral("final"), widget) > widget);
        QCOMPARE(drawn.last(), QStringLiteral("end"));

        // The guide: one click in the middle of the screen in a plan of two,
        // then done once the history holds it; a request without a picture
        // is refused.
        const auto first = QCoro::waitFor(ScreenControl::nextStep(QByteArrayLiteral("picture"),
                                                                  QStringLiteral("help me with this on my screen"),
                                                                  {}, {}, std::nullopt, &auth));
        QVERIFY(first);
        QCOMPARE(first->status, ControlStep::Status::proceed);
        QCOMPARE(first->plan.size(), 2);
        QCOMPARE(first->planStep, 1);
        QCOMPARE(first->label, QStringLiteral("The middle"));
        QCOMPARE(first->normalizedRect, QRectF(0.4, 0.4, 0.2, 0.2));
        const auto second = QCoro::waitFor(ScreenControl::nextStep(
            QByteArrayLiteral("picture"), QStringLiteral("help me with this on my screen"),
            {QStringLiteral("User clicked The middle")}, first->plan, 1, &auth));
        QVERIFY(second);
        QCOMPARE(second->status, ControlStep::Status::done);
        QVERIFY(!QCoro::waitFor(ScreenControl::nextStep(QByteArray(), QStringLiteral("help me"), {}, {}, std::nullopt,
                                                        &auth)));

        process.terminate();
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(DevBackendTest)
#include "DevBackendTest.moc"
