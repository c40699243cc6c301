#include "FakeMixpanel.h"
#include "ManualClock.h"

#include "Tessaline/Analytics/MixpanelClient.h"
#include "Tessaline/Analytics/MixpanelSink.h"
#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Core/MachineInfo.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

const QRegularExpression lowerUuid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));

// One client folder, the loopback ingestion service and a manual clock;
// clients made here are "launches" of the same installation.
struct World
{
    ManualClock clock;
    HttpSession http{clock};
    FakeMixpanel ingestion{clock};
    QTemporaryDir storage;

    World() { ingestion.listen(); }

    [[nodiscard]] MixpanelClient::Options options(bool gzip = true, bool optedOutByDefault = false) const
    {
        MixpanelClient::Options options;
        options.token = QStringLiteral("tok-1");
        options.instanceName = MixpanelSink::instanceName;
        options.serverURL = ingestion.baseURL();
        options.useGzipCompression = gzip;
        options.optOutTrackingByDefault = optedOutByDefault;
        return options;
    }
    [[nodiscard]] MixpanelClient::Services services() { return {&http, &clock, storage.path()}; }
    std::unique_ptr<MixpanelClient> launch(bool gzip = true, bool optedOutByDefault = false)
    {
        return std::make_unique<MixpanelClient>(options(gzip, optedOutByDefault), services());
    }

    [[nodiscard]] QList<RecordedRequest> tracks() const { return ingestion.requests("POST", QStringLiteral("/track")); }
    [[nodiscard]] QString file(const QString &name) const
    {
        return QDir(storage.path()).filePath(MixpanelSink::instanceName + QLatin1Char('/') + name);
    }
};

bool idle(const MixpanelClient &client)
{
    return !client.isFlushing();
}

QJsonObject withInsertID(const QString &insertID)
{
    return {{"installation_id", "i-1"}, {"$insert_id", insertID}, {"time", 1767603600000.0}};
}

QStringList insertIDs(const QList<QJsonObject> &events)
{
    QStringList ids;
    for (const QJsonObject &each : events)
        ids << each.value("properties").toObject().value("$insert_id").toString();
    return ids;
}

} // namespace

class MixpanelClientTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void requestFormat_data()
    {
        QTest::addColumn<bool>("gzip");
        QTest::newRow("gzip") << true;
        QTest::newRow("plain") << false;
    }

    // One batch: POST "/track?ip=0" with a JSON array of events, each with
    // the token, the identity and the machine's system beside what the
    // caller gave.
    void requestFormat()
    {
        QFETCH(bool, gzip);
        World w;
        auto client = w.launch(gzip);
        const QString device = client->anonymousID();
        QVERIFY(lowerUuid.match(device).hasMatch());
        client->track("App Launched", withInsertID("e-1"));
        client->identify("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
        client->track("Sign In Completed", {{"entry", "interactive"}});
        client->flush();
        QTRY_COMPARE(w.tracks().size(), 1);
        QTRY_VERIFY(idle(*client));

        const RecordedRequest request = w.tracks().first();
        QCOMPARE(request.method, "POST");
        QCOMPARE(request.path, "/track");
        QCOMPARE(request.query.toString(), "ip=0");
        QCOMPARE(request.header("Content-Type"), "application/json");
        QCOMPARE(request.header("Content-Encoding"), gzip ? QByteArray("gzip") : QByteArray());
        if (gzip)
            QVERIFY(request.body.startsWith("\x1f\x8b"));
        else
            QVERIFY(QJsonDocument::fromJson(request.body).isArray());
        const auto batch = FakeMixpanel::batch(request);
        QVERIFY(batch);
        QCOMPARE(batch->size(), 2);

        const QString system = MachineInfo::distribution().description();
        const QJsonObject anonymous = batch->at(0).toObject();
        QCOMPARE(anonymous.keys(), (QStringList{"event", "properties"}));
        QCOMPARE(anonymous.value("event"), QJsonValue("App Launched"));
        QCOMPARE(anonymous.value("properties").toObject(),
                 (QJsonObject{{"installation_id", "i-1"},
                              {"$insert_id", "e-1"},
                              {"time", 1767603600000.0},
                              {"token", "tok-1"},
                              {"distinct_id", "$device:" + device},
                              {"$device_id", device},
                              {"$os", "Linux"},
                              {"$os_version", system}}));

        const QJsonObject identified = batch->at(1).toObject().value("properties").toObject();
        QCOMPARE(identified.value("distinct_id"), QJsonValue("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
        QCOMPARE(identified.value("$user_id"), QJsonValue("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
        QCOMPARE(identified.value("$device_id"), QJsonValue(device));
        // What the caller left out is stamped here.
        QCOMPARE(identified.value("time"), QJsonValue(1767603600000.0));
        QVERIFY(lowerUuid.match(identified.value("$insert_id").toString()).hasMatch());
        QVERIFY(client->queue().isEmpty());
    }

    // Without being asked, the queue goes out every 60 seconds, at most 50
    // events a request.
    void flushesOnItsIntervalInBatches()
    {
        World w;
        auto client = w.launch();
        for (int index = 0; index < 120; ++index)
            client->track("Dictation Completed", withInsertID(QString::number(index)));
        w.clock.advance(std::chrono::seconds(59));
        QCoreApplication::processEvents();
        QCOMPARE(w.tracks().size(), 0);
        w.clock.advance(std::chrono::seconds(1));
        QTRY_COMPARE(w.tracks().size(), 3);
        QTRY_VERIFY(idle(*client));
        QList<qsizetype> sizes;
        for (const RecordedRequest &request : w.tracks())
            sizes << FakeMixpanel::batch(request)->size();
        QCOMPARE(sizes, (QList<qsizetype>{50, 50, 20}));
        QCOMPARE(insertIDs(w.ingestion.acceptedEvents()).first(), "0");
        QCOMPARE(insertIDs(w.ingestion.acceptedEvents()).last(), "119");
        QVERIFY(client->queue().isEmpty());
    }

    void theQueueKeepsTheNewest()
    {
        World w;
        auto client = w.launch();
        for (int index = 0; index < MixpanelClient::queueLimit + 10; ++index)
            client->track("Dictation Completed", withInsertID(QString::number(index)));
        QCOMPARE(client->queue().size(), MixpanelClient::queueLimit);
        QCOMPARE(client->queue().first().toObject().value("properties").toObject().value("$insert_id"), QJsonValue("10"));
        // And so does the next launch.
        client.reset();
        QCOMPARE(w.launch()->queue().size(), MixpanelClient::queueLimit);
    }

    void delivery_data()
    {
        QTest::addColumn<int>("status"); // 0: the connection drops
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("kept");
        QTest::newRow("accepted") << 200 << QByteArray("1") << false;
        QTest::newRow("refused batch") << 200 << QByteArray("0") << false;
        QTest::newRow("bad request") << 400 << QByteArray() << false;
        QTest::newRow("too many requests") << 429 << QByteArray() << true;
        QTest::newRow("server error") << 503 << QByteArray() << true;
        QTest::newRow("connection dropped") << 0 << QByteArray() << true;
    }

    // What the server could not take now is sent again at the next interval;
    // what it refused for good is not.
    void delivery()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, kept);
        World w;
        for (int attempt = 0; attempt < 2; ++attempt)
            w.ingestion.enqueue("POST", "/track",
                                status == 0 ? FakeResponse::dropped() : FakeResponse::text(body, status));
        auto client = w.launch();
        client->track("App Launched", withInsertID("e-1"));
        client->flush();
        QTRY_VERIFY(w.tracks().size() >= 1);
        QTRY_VERIFY(idle(*client));
        QCOMPARE(client->queue().size(), kept ? 1 : 0);
        QCOMPARE(w.launch()->queue().size(), kept ? 1 : 0);

        const qsizetype before = w.tracks().size();
        w.clock.advance(std::chrono::seconds(60));
        if (kept) {
            QTRY_VERIFY(w.tracks().size() > before);
            QTRY_VERIFY(idle(*client));
            QCOMPARE(insertIDs(w.ingestion.events()).last(), "e-1");
        } else {
            QCoreApplication::processEvents();
            QCOMPARE(w.tracks().size(), before);
        }
    }

    // Opted out, nothing is kept or sent, and the next launch remembers it.
    void optOutIsRemembered()
    {
        World w;
        auto client = w.launch();
        client->track("App Launched", withInsertID("before"));
        client->optOutTracking();
        QVERIFY(client->queue().isEmpty());
        client->track("App Launched", withInsertID("during"));
        client->flush();
        w.clock.advance(std::chrono::seconds(60));
        QCOMPARE(client->queue().size(), 0);

        client.reset();
        client = w.launch();
        QVERIFY(client->hasOptedOutTracking());
        client->track("App Launched", withInsertID("after restart"));
        QVERIFY(client->queue().isEmpty());
        w.clock.advance(std::chrono::seconds(60));
        QCoreApplication::processEvents();
        QCOMPARE(w.tracks().size(), 0);

        client->optInTracking();
        client.reset();
        QVERIFY(!w.launch()->hasOptedOutTracking());
    }

    // Opted out by default on the first launch only; after that the
    // remembered state counts. The sink opts an enabled facade back in.
    void optOutByDefaultAppliesToAFreshInstallation()
    {
        World w;
        QVERIFY(w.launch(true, true)->hasOptedOutTracking());
        QVERIFY(w.launch(true, false)->hasOptedOutTracking());
        {
            MixpanelSink enabled("tok-1", w.ingestion.baseURL(), true, w.services());
            QVERIFY(!enabled.sdk().hasOptedOutTracking());
        }
        QVERIFY(!w.launch(true, true)->hasOptedOutTracking());
        MixpanelSink disabled("tok-1", w.ingestion.baseURL(), false, w.services());
        QVERIFY(!disabled.sdk().hasOptedOutTracking());
    }

    // The anonymous id and the user survive a restart; a reset after an
    // identified user starts a new anonymous id, one without does not.
    void identityIsRemembered()
    {
        World w;
        auto client = w.launch();
        const QString device = client->anonymousID();
        client->reset();
        QCOMPARE(client->anonymousID(), device);
        client->identify("user-1");
        client.reset();

        client = w.launch();
        QCOMPARE(client->anonymousID(), device);
        QCOMPARE(client->userID(), std::optional<QString>("user-1"));
        QCOMPARE(client->distinctID(), "user-1");
        client->reset();
        QVERIFY(client->anonymousID() != device);
        QCOMPARE(client->distinctID(), "$device:" + client->anonymousID());
        const QString next = client->anonymousID();
        client.reset();
        QCOMPARE(w.launch()->anonymousID(), next);
    }

    // A queue file that does not parse is kept aside, never overwritten.
    void anUnreadableQueueIsKeptAside()
    {
        World w;
        QDir().mkpath(QFileInfo(w.file("queue.json")).absolutePath());
        QFile broken(w.file("queue.json"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("[{\"event\": ");
        broken.close();

        auto client = w.launch();
        QVERIFY(client->queue().isEmpty());
        const QStringList aside = QDir(QFileInfo(w.file("queue.json")).absolutePath())
                                      .entryList({"queue.json.unreadable-*"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QFile kept(QFileInfo(w.file("queue.json")).absolutePath() + '/' + aside.first());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), "[{\"event\": ");
        client->track("App Launched", withInsertID("e-1"));
        client.reset();
        QCOMPARE(w.launch()->queue().size(), 1);
    }

    // An event queued before the application is killed is sent by the next
    // launch.
    void aQueuedEventSurvivesACrash()
    {
        World w;
        w.ingestion.enqueue("POST", "/track", FakeResponse::empty(503));
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QDir(QCoreApplication::applicationDirPath()).filePath("AnalyticsQueueChild"),
                    {w.storage.path(), w.ingestion.baseURL().toString()});
        QVERIFY(child.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine() || child.state() == QProcess::NotRunning, 20000);
        QCOMPARE(child.readLine().trimmed(), "started");
        // The launch's events went out once and came back refused for now.
        QTRY_COMPARE_WITH_TIMEOUT(w.tracks().size(), 1, 20000);
        const QStringList attempted = insertIDs(w.ingestion.events());
        QCOMPARE(attempted.size(), 3);

        QVERIFY(::kill(pid_t(child.processId()), SIGKILL) == 0);
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        auto restarted = w.launch();
        QCOMPARE(restarted->queue().size(), 3);
        restarted->flush();
        QTRY_COMPARE(w.ingestion.acceptedEvents().size(), 3);
        QTRY_VERIFY(idle(*restarted));
        QCOMPARE(insertIDs(w.ingestion.acceptedEvents()), attempted);
        QStringList names;
        for (const QJsonObject &each : w.ingestion.acceptedEvents()) {
            names << each.value("event").toString();
            QCOMPARE(each.value("properties").toObject().value("token"), QJsonValue("child-token"));
        }
        QCOMPARE(names, (QStringList{"App First Opened", "App Launched", "App Heartbeat"}));
        // Sent once: the launch after this one has nothing left.
        restarted.reset();
        QVERIFY(w.launch()->queue().isEmpty());
    }
};

QTEST_GUILESS_MAIN(MixpanelClientTest)
#include "MixpanelClientTest.moc"
