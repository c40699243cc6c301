#include "../Backend/BackendWorld.h"
#include "FakeMixpanel.h"
#include "RecordingAnalyticsSink.h"
#include "TaskProbe.h"

#include "Tessaline/Analytics/MixpanelSink.h"
#include "Tessaline/Analytics/ProductAnalytics.h"

#include <QCoreApplication>
#include <QTemporaryDir>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

const QString config = QStringLiteral("/v1/analytics/config");
const QString preferences = QStringLiteral("/v1/analytics/preferences");
const QString userA = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");

// The facade against the loopback backend and the loopback ingestion
// service, with the environment a test gives it.
struct AnalyticsWorld : BackendWorld
{
    FakeMixpanel ingestion{clock};
    QTemporaryDir storage;
    QHash<QString, QString> environment;
    std::unique_ptr<ProductAnalytics> analytics;

    // The client, once installed.
    [[nodiscard]] MixpanelClient *client() const
    {
        auto *sink = dynamic_cast<MixpanelSink *>(analytics->sink());
        return sink ? &sink->sdk() : nullptr;
    }
    // True once the client has sent everything and heard back, so that
    // moving the manual clock cannot time a request out.
    [[nodiscard]] bool clientIsIdle() const { return client() && !client()->isFlushing() && client()->queue().isEmpty(); }

    explicit AnalyticsWorld(QHash<QString, QString> variables = {}) : environment(std::move(variables))
    {
        ingestion.listen();
        defaults.setString(ProductAnalytics::serverURLKey, ingestion.baseURL().toString());
        ProductAnalytics::Services services;
        services.http = &http;
        services.backend = ProductAnalytics::backendRequests(AppConfig(defaults));
        services.environment = [this](const QString &name) -> std::optional<QString> {
            if (!environment.contains(name))
                return std::nullopt;
            return environment.value(name);
        };
        services.storageDirectory = storage.path();
        analytics = std::make_unique<ProductAnalytics>(defaults, clock, std::move(services));
    }

    // Lets the event loop run a while: what would arrive without waiting
    // for the manual clock has arrived by then.
    static void settle()
    {
        for (int round = 0; round < 200; ++round)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    [[nodiscard]] QStringList uploadedChoices() const
    {
        QStringList choices;
        for (const RecordedRequest &request : backend.requests("PUT", preferences))
            choices << QString::fromUtf8(request.body);
        return choices;
    }
};

} // namespace

class ProductAnalyticsBackendTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Requests and waits a test left running when its objects went away
    // end from the event loop: let them, so nothing outlives the test.
    void cleanup() { QCoreApplication::processEvents(); }

    void configuration_data()
    {
        QTest::addColumn<QStringList>("variables"); // NAME=value
        QTest::addColumn<int>("status");            // 0: the connection drops
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("asked");             // requests to the backend
        QTest::addColumn<QString>("token");         // empty: no client
        QTest::newRow("backend token and region") << QStringList{} << 200
                                                  << QByteArray(R"({"token":"tok-1\n","region":"eu"})") << 1 << "tok-1";
        QTest::newRow("backend without a project") << QStringList{} << 200
                                                   << QByteArray(R"({"token":null,"region":"us"})") << 1 << "";
        QTest::newRow("backend token absent") << QStringList{} << 200 << QByteArray(R"({"region":"us"})") << 1 << "";
        QTest::newRow("backend token blank") << QStringList{} << 200
                                             << QByteArray(R"({"token":" \n","region":"us"})") << 1 << "";
        QTest::newRow("backend without region") << QStringList{} << 200 << QByteArray(R"({"token":"tok-1"})") << 1 << "";
        QTest::newRow("backend region in capitals") << QStringList{} << 200
                                                    << QByteArray(R"({"token":"tok-1","region":"EU"})") << 1 << "";
        QTest::newRow("backend token not text") << QStringList{} << 200
                                                << QByteArray(R"({"token":7,"region":"us"})") << 1 << "";
        QTest::newRow("backend answers 500") << QStringList{} << 500
                                             << QByteArray(R"({"token":"tok-1","region":"us"})") << 1 << "";
        QTest::newRow("backend answers 204") << QStringList{} << 204 << QByteArray() << 1 << "";
        QTest::newRow("backend answers no JSON") << QStringList{} << 200 << QByteArray("token=tok-1") << 1 << "";
        QTest::newRow("backend drops the connection") << QStringList{} << 0 << QByteArray() << 1 << "";
        QTest::newRow("environment token, default region")
            << QStringList{"MIXPANEL_PROJECT_TOKEN= env-tok\n"} << 500 << QByteArray() << 0 << "env-tok";
        QTest::newRow("environment token and region")
            << QStringList{"MIXPANEL_PROJECT_TOKEN=env-tok", "MIXPANEL_REGION=in"} << 500 << QByteArray() << 0
            << "env-tok";
        QTest::newRow("environment region in capitals")
            << QStringList{"MIXPANEL_PROJECT_TOKEN=env-tok", "MIXPANEL_REGION=EU"} << 200
            << QByteArray(R"({"token":"tok-1","region":"us"})") << 0 << "";
        QTest::newRow("environment token blank: the backend answers")
            << QStringList{"MIXPANEL_PROJECT_TOKEN=   "} << 200 << QByteArray(R"({"token":"tok-1","region":"us"})") << 1
            << "tok-1";
    }

    // Where the token and region come from, and what counts as failure.
    void configuration()
    {
        QFETCH(QStringList, variables);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, asked);
        QFETCH(QString, token);
        QHash<QString, QString> environment;
        for (const QString &variable : std::as_const(variables))
            environment.insert(variable.section('=', 0, 0), variable.section('=', 1));
        AnalyticsWorld w(environment);
        w.backend.enqueue("GET", config,
                          status == 0 ? FakeResponse::dropped() : FakeResponse::text(body, status, "application/json"));

        w.analytics->start();
        QTRY_VERIFY(!w.analytics->isConfiguring());
        // (Qt sends a GET again once when the connection drops.)
        QCOMPARE(w.backend.count("GET", config) > 0, asked > 0);
        if (asked) {
            const RecordedRequest request = w.backend.requests("GET", config).first();
            QVERIFY(request.header("Authorization").isEmpty());
        }
        if (token.isEmpty()) {
            QCOMPARE(w.analytics->sink(), nullptr);
            QCOMPARE(w.analytics->pending().size(), 3);
            QVERIFY(!w.defaults.contains(ProductAnalytics::firstOpenedKey));
            return;
        }
        QVERIFY(dynamic_cast<MixpanelSink *>(w.analytics->sink()));
        QVERIFY(w.analytics->pending().isEmpty());
        QTRY_COMPARE(w.ingestion.acceptedEvents().size(), 3);
        for (const QJsonObject &event : w.ingestion.acceptedEvents())
            QCOMPARE(event.value("properties").toObject().value("token"), QJsonValue(token));
        QCOMPARE(w.defaults.value(ProductAnalytics::firstOpenedKey), QJsonValue(true));
    }

    void regions_data()
    {
        QTest::addColumn<QString>("region");
        QTest::addColumn<QString>("server");
        QTest::newRow("us") << "us" << "https://api.mixpanel.com";
        QTest::newRow("eu") << "eu" << "https://api-eu.mixpanel.com";
        QTest::newRow("in") << "in" << "https://api-in.mixpanel.com";
        QTest::newRow("capitals") << "US" << "";
        QTest::newRow("padded") << "us " << "";
        QTest::newRow("empty") << "" << "";
    }

    void regions()
    {
        QFETCH(QString, region);
        QFETCH(QString, server);
        const auto url = MixpanelSink::serverURL(region);
        QCOMPARE(url.has_value(), !server.isEmpty());
        if (url)
            QCOMPARE(url->toString(), server);
    }

    // A backend without a project leaves the events waiting; the next
    // heartbeat sent asks again, and the new client gets them all.
    void theNextHeartbeatRetriesTheConfiguration()
    {
        AnalyticsWorld w;
        w.analytics->start();
        QTRY_VERIFY(!w.analytics->isConfiguring());
        QCOMPARE(w.backend.count("GET", config), 1);
        QCOMPARE(w.analytics->sink(), nullptr);

        w.backend.enqueue("GET", config, FakeResponse::json(QJsonObject{{"token", "tok-2"}, {"region", "us"}}));
        w.clock.advance(std::chrono::seconds(899));
        QCOMPARE(w.backend.count("GET", config), 1);
        w.clock.advance(std::chrono::seconds(1));
        QTRY_VERIFY(w.analytics->sink());
        QCOMPARE(w.backend.count("GET", config), 2);
        QTRY_VERIFY(w.clientIsIdle());
        QCOMPARE(w.ingestion.acceptedEvents().size(), 4);
        QStringList names;
        for (const QJsonObject &event : w.ingestion.acceptedEvents())
            names << event.value("event").toString();
        QCOMPARE(names, (QStringList{"App First Opened", "App Launched", "App Heartbeat", "App Heartbeat"}));

        // With a client, heartbeats configure nothing more.
        w.clock.advance(std::chrono::seconds(900));
        QTRY_COMPARE(w.ingestion.acceptedEvents().size(), 5);
        QCOMPARE(w.backend.count("GET", config), 2);
    }

    // Binding uploads the choice with the account's bearer token.
    void bindingUploadsTheChoice()
    {
        AnalyticsWorld w;
        const BackendSessionTokens session = w.signIn(QStringLiteral("person@example.com"));
        w.analytics->bind(w.auth);
        QVERIFY(w.analytics->preferenceNeedsSync());
        QTRY_COMPARE(w.backend.count("PUT", preferences), 1);
        const RecordedRequest request = w.backend.requests("PUT", preferences).first();
        QCOMPARE(request.bearerToken(), session.accessToken);
        QCOMPARE(request.header("Content-Type"), "application/json");
        QCOMPARE(request.body, R"({"enabled":true})");
        QTRY_VERIFY(!w.analytics->preferenceNeedsSync());

        w.analytics->setEnabled(false);
        QTRY_COMPARE(w.uploadedChoices(), (QStringList{R"({"enabled":true})", R"({"enabled":false})"}));
        QTRY_VERIFY(!w.analytics->preferenceNeedsSync());
    }

    // A refused upload stays due; the next heartbeat sent uploads again.
    void aFailedUploadIsRetriedByTheNextHeartbeat()
    {
        AnalyticsWorld w;
        w.signIn(QStringLiteral("person@example.com"));
        w.defaults.setBool(ProductAnalytics::firstOpenedKey, true);
        w.backend.enqueue("PUT", preferences, FakeResponse::empty(500));
        w.analytics->start();
        w.analytics->bind(w.auth);
        QTRY_COMPARE(w.backend.count("PUT", preferences), 1);
        AnalyticsWorld::settle();
        QVERIFY(w.analytics->preferenceNeedsSync());

        w.clock.advance(std::chrono::seconds(900));
        QTRY_COMPARE(w.backend.count("PUT", preferences), 2);
        QTRY_VERIFY(!w.analytics->preferenceNeedsSync());
        // Confirmed: later heartbeats upload nothing.
        w.clock.advance(std::chrono::seconds(900));
        AnalyticsWorld::settle();
        QCOMPARE(w.backend.count("PUT", preferences), 2);
    }

    // Uploads go one after another; an answer for a choice that changed
    // meanwhile confirms nothing.
    void uploadsAreChained()
    {
        AnalyticsWorld w;
        w.signIn(QStringLiteral("person@example.com"));
        w.backend.enqueue("PUT", preferences, FakeResponse::json(QJsonObject{}).after(std::chrono::seconds(5)));
        w.analytics->bind(w.auth);
        QTRY_COMPARE(w.backend.count("PUT", preferences), 1);
        w.analytics->setEnabled(false);
        AnalyticsWorld::settle();
        QCOMPARE(w.backend.count("PUT", preferences), 1);

        w.clock.advance(std::chrono::seconds(5));
        QTRY_COMPARE(w.uploadedChoices(), (QStringList{R"({"enabled":true})", R"({"enabled":false})"}));
        QTRY_VERIFY(!w.analytics->preferenceNeedsSync());
    }

    // Signing out while an upload waits for its token (a refresh) ends it
    // without a request.
    void signingOutCancelsAWaitingUpload()
    {
        AnalyticsWorld w;
        w.signIn(QStringLiteral("person@example.com"), -std::chrono::hours(1));
        const auto fresh = w.backend.issueSession(QStringLiteral("person@example.com"));
        w.backend.enqueue("POST", "/v1/auth/refresh",
                          FakeResponse::json(QJsonObject{{"access_token", fresh.accessToken},
                                                         {"refresh_token", fresh.refreshToken},
                                                         {"expires_in", 3600}})
                              .after(std::chrono::seconds(10)));
        w.analytics->bind(w.auth);
        QTRY_COMPARE(w.backend.count("POST", "/v1/auth/refresh"), 1);
        w.analytics->signOut();
        QVERIFY(!w.analytics->preferenceNeedsSync());

        w.clock.advance(std::chrono::seconds(10));
        QTRY_COMPARE(w.auth.tokens()->accessToken, fresh.accessToken);
        AnalyticsWorld::settle();
        QCOMPARE(w.backend.count("PUT", preferences), 0);
        QVERIFY(!w.analytics->preferenceNeedsSync());
    }

    // When the account store ends the session, the facade forgets the user:
    // the client is reset and the events kept for the user are dropped.
    void theStoresSignOutResetsTheIdentity()
    {
        AnalyticsWorld w;
        auto sink = std::make_unique<RecordingAnalyticsSink>();
        const auto log = sink->log;
        w.analytics->install(std::move(sink));
        w.signIn(QStringLiteral("person@example.com"));
        w.analytics->identify(userA);
        w.analytics->bind(w.auth);
        QTRY_VERIFY(!w.analytics->preferenceNeedsSync());
        QCOMPARE(log->summary(), (QStringList{"reset", "flush", "identify:" + userA}));

        // An hour later the backend refuses the refresh: the session has ended.
        w.clock.advance(std::chrono::hours(1));
        w.backend.enqueue("POST", "/v1/auth/refresh", FakeResponse::empty(401));
        TaskProbe probe(w.auth.accessToken());
        QTRY_VERIFY(probe.isDone());
        QCOMPARE(w.auth.state(), AuthStore::State::signedOut());
        QCOMPARE(log->summary().last(), "reset");
        QCOMPARE(w.analytics->userID(), std::nullopt);
        QVERIFY(!w.analytics->preferenceNeedsSync());

        // Unbound: a changed choice is not uploaded for the old account.
        w.analytics->setEnabled(false);
        AnalyticsWorld::settle();
        QCOMPARE(w.backend.count("PUT", preferences), 1);
    }
};

QTEST_GUILESS_MAIN(ProductAnalyticsBackendTest)
#include "ProductAnalyticsBackendTest.moc"
