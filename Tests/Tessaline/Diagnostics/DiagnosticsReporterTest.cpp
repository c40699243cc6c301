#include "../Backend/BackendWorld.h"
#include "LogCapture.h"
#include "TaskProbe.h"

#include "Tessaline/Core/Logging.h"
#include "Tessaline/Diagnostics/DiagnosticsReporter.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

using namespace Tessaline;
using namespace Tessaline::Testing;

Q_DECLARE_METATYPE(Tessaline::Testing::FakeResponse)

namespace {

const QString upload = QStringLiteral("/v1/diagnostics");

// The reporter of a signed-in application against the loopback backend, on
// a manual clock, with its crash folder in a temporary folder.
struct ReporterWorld : BackendWorld
{
    QTemporaryDir crashes;
    std::unique_ptr<DiagnosticsReporter> reporter;

    ReporterWorld()
    {
        Logging::Recorder::clear();
        signIn(QStringLiteral("dev@example.com"));
        relaunch();
    }

    // A new reporter over the same preferences and crash folder, as a new
    // launch makes one.
    void relaunch()
    {
        reporter.reset();
        reporter = std::make_unique<DiagnosticsReporter>(
            defaults, DiagnosticsReporter::Services{.clock = clock,
                                                    .http = http,
                                                    .config = AppConfig(defaults),
                                                    .bundleIdentifier = std::nullopt,
                                                    .crashFolder = crashes.path(),
                                                    .bundle = BundleInfo{QStringLiteral("1.2.3"), QStringLiteral("123")},
                                                    .osVersion = QStringLiteral("Debian GNU/Linux 12")});
    }

    void addCrash(const QString &incident, int hoursAgo = 1)
    {
        const QDateTime at = clock.wallNow().addSecs(-3600 * hoursAgo);
        const QJsonObject header{{"bug_type", "309"},
                                 {"bundleID", "com.marrowfinches.tessaline"},
                                 {"incident_id", incident},
                                 {"timestamp", CrashReport::formatTimestamp(at, QTimeZone::utc())}};
        const QJsonObject body{{"exception", QJsonObject{{"type", "SEGV_MAPERR"}, {"signal", "SIGSEGV"}}},
                               {"termination", QJsonObject{{"indicator", "Segmentation fault: 11"}}},
                               {"usedImages", QJsonArray{QJsonObject{{"name", "Tessaline"}}}},
                               {"threads", QJsonArray{QJsonObject{{"triggered", true},
                                                                  {"frames", QJsonArray{QJsonObject{{"symbol", "crash()"},
                                                                                                    {"imageIndex", 0}}}}}}}};
        QFile file(QDir(crashes.path()).filePath(QStringLiteral("Tessaline-%1.ips").arg(incident)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(header).toJson(QJsonDocument::Compact) + '\n' + QJsonDocument(body).toJson());
        QVERIFY(file.flush());
        QVERIFY(file.setFileTime(at, QFileDevice::FileModificationTime));
    }

    // An error the application logged, `secondsAgo` before the clock's now.
    void logError(const QString &format, int times = 1, int secondsAgo = 0)
    {
        for (int index = 0; index < times; ++index)
            Logging::Recorder::record({clock.wallNow().addSecs(-secondsAgo), QStringLiteral("Backend"), format,
                                       Logging::Level::error});
    }

    [[nodiscard]] int uploads() const { return backend.count("POST", upload); }
    [[nodiscard]] QJsonObject lastUpload() const { return backend.requests("POST", upload).last().json(); }
    [[nodiscard]] QStringList sentIncidents(int index) const
    {
        QStringList result;
        for (const QJsonValue &crash : backend.requests("POST", upload).at(index).json()["crashes"].toArray())
            result << crash.toObject()["incident_id"].toString();
        return result;
    }

    void flushNow()
    {
        reporter->start(auth);
        QCoro::waitFor(reporter->flush());
    }
};

} // namespace

// The diagnostics reporter against the loopback backend on a manual clock:
// when it flushes, what it reads and sends, what it remembers.
class DiagnosticsReporterTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sharingIsOnUntilTheUserTurnsItOff()
    {
        ReporterWorld world;
        QCOMPARE(world.defaults.registeredDefaults().value(DiagnosticsReporter::shareKey), QJsonValue(true));
        QVERIFY(!world.defaults.contains(DiagnosticsReporter::shareKey));
        QVERIFY(world.defaults.boolValue(DiagnosticsReporter::shareKey));
    }

    // 20 seconds after start, then 600 seconds after each flush has ended
    // (here the backend takes 5 seconds to answer the first upload).
    void flushesAfterTwentySecondsThenTenMinutesAfterEachFlush()
    {
        ReporterWorld world;
        world.addCrash("FIRST");
        world.backend.enqueue("POST", upload, FakeResponse::json(QJsonObject{}).after(std::chrono::seconds(5)));
        world.reporter->start(world.auth);
        world.reporter->start(world.auth); // a second start starts no second loop
        QVERIFY(world.reporter->isRunning());

        world.clock.advance(std::chrono::milliseconds(19'900));
        QTest::qWait(50);
        QCOMPARE(world.uploads(), 0);
        world.clock.advance(std::chrono::milliseconds(100));
        QTRY_COMPARE(world.uploads(), 1);
        QCOMPARE(world.sentIncidents(0), QStringList{"FIRST"});
        QVERIFY(world.reporter->isFlushing());
        world.clock.advance(std::chrono::seconds(5));
        QTRY_VERIFY(!world.reporter->isFlushing());

        world.addCrash("SECOND");
        world.clock.advance(std::chrono::milliseconds(599'900));
        QTest::qWait(50);
        QCOMPARE(world.uploads(), 1);
        world.clock.advance(std::chrono::milliseconds(100));
        QTRY_COMPARE(world.uploads(), 2);
        QCOMPARE(world.sentIncidents(1), QStringList{"SECOND"});
    }

    // The loop ends with the reporter, before its first flush or between
    // two: nothing of it stays waiting on the clock.
    void theLoopEndsWithTheReporter_data()
    {
        QTest::addColumn<bool>("afterAFlush");
        QTest::newRow("before the first flush") << false;
        QTest::newRow("after a flush") << true;
    }
    void theLoopEndsWithTheReporter()
    {
        QFETCH(bool, afterAFlush);
        ReporterWorld world;
        const int before = world.clock.pendingCount();
        world.reporter->start(world.auth);
        if (afterAFlush) {
            world.clock.advance(DiagnosticsReporter::firstFlushDelay);
            QTRY_VERIFY(!world.reporter->isFlushing());
        }
        QTRY_COMPARE(world.clock.pendingCount(), before + 1);
        world.reporter.reset();
        QCOMPARE(world.clock.pendingCount(), before);
    }

    void sendsTheFiveKeysWithTheBearerToken()
    {
        LogCapture log;
        ReporterWorld world;
        world.addCrash("NEWER", 1);
        world.addCrash("OLDER", 2);
        world.logError("reading %1 failed", 3);
        world.logError("the view did not load");
        world.flushNow();
        QCOMPARE(world.uploads(), 1);

        const RecordedRequest request = world.backend.requests("POST", upload).first();
        QVERIFY(world.backend.acceptsAccessToken(request.bearerToken()));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        const QJsonObject body = request.json();
        QCOMPARE(body.keys(), (QStringList{"app_version", "build", "crashes", "errors", "os_version"}));
        QCOMPARE(body["app_version"].toString(), QStringLiteral("1.2.3"));
        QCOMPARE(body["build"].toString(), QStringLiteral("123"));
        QCOMPARE(body["os_version"].toString(), QStringLiteral("Debian GNU/Linux 12"));
        const QJsonArray crashes = body["crashes"].toArray();
        QCOMPARE(crashes.size(), 2);
        QCOMPARE(crashes[0].toObject(),
                 (QJsonObject{{"incident_id", "NEWER"},
                              {"occurred_at", "2026-01-05T08:00:00Z"},
                              {"exception", "SEGV_MAPERR"},
                              {"signal", "SIGSEGV"},
                              {"termination", "Segmentation fault: 11"},
                              {"queue", ""},
                              {"frames", QJsonArray{QJsonObject{{"symbol", "crash()"}, {"image", "Tessaline"}}}}}));
        QCOMPARE(body["errors"].toArray(),
                 (QJsonArray{QJsonObject{{"category", "Backend"},
                                         {"message", "reading %1 failed"},
                                         {"level", "error"},
                                         {"count", 3},
                                         {"last_at", "2026-01-05T09:00:00Z"}},
                             QJsonObject{{"category", "Backend"},
                                         {"message", "the view did not load"},
                                         {"level", "error"},
                                         {"count", 1},
                                         {"last_at", "2026-01-05T09:00:00Z"}}}));

        QVERIFY(world.reporter->pendingErrors().isEmpty());
        QCOMPARE(world.defaults.arrayValue(DiagnosticsReporter::uploadedCrashesKey), (QJsonArray{"NEWER", "OLDER"}));
        QVERIFY(log.contains("com.marrowfinches.tessaline.Diagnostics", "sent 2 crash reports and 2 error kinds"));
    }

    void readsNothingWhileSharingIsOffOrSignedOut()
    {
        ReporterWorld world;
        world.addCrash("WAITING");
        world.logError("reading %1 failed");

        world.defaults.setBool(DiagnosticsReporter::shareKey, false);
        world.flushNow();
        QVERIFY(world.reporter->pendingErrors().isEmpty());
        world.defaults.setBool(DiagnosticsReporter::shareKey, true);

        QCoro::waitFor(world.auth.signOut());
        world.flushNow();
        QVERIFY(world.reporter->pendingErrors().isEmpty());
        QTest::qWait(50);
        QCOMPARE(world.uploads(), 0);

        // Signed in again, the next flush sends what waited, the errors
        // logged before the skipped scans included.
        world.signIn(QStringLiteral("dev@example.com"));
        world.flushNow();
        QCOMPARE(world.uploads(), 1);
        QCOMPARE(world.sentIncidents(0), QStringList{"WAITING"});
        QCOMPARE(world.lastUpload()["errors"].toArray().size(), 1);
    }

    void aFlushWithNothingNewSendsNothing()
    {
        ReporterWorld world;
        world.flushNow();
        QTest::qWait(50);
        QCOMPARE(world.uploads(), 0);
    }

    // A new launch makes a new reporter; what the last one delivered stays delivered.
    void sentCrashesAreNotSentAgainAfterARelaunch()
    {
        ReporterWorld world;
        world.addCrash("A");
        world.addCrash("B");
        world.flushNow();
        QCOMPARE(world.uploads(), 1);

        world.relaunch();
        world.flushNow();
        QTest::qWait(50);
        QCOMPARE(world.uploads(), 1);
        world.addCrash("C");
        world.flushNow();
        QCOMPARE(world.uploads(), 2);
        QCOMPARE(world.sentIncidents(1), QStringList{"C"});
        QCOMPARE(world.defaults.arrayValue(DiagnosticsReporter::uploadedCrashesKey), (QJsonArray{"A", "B", "C"}));
    }

    void remembersTheTwoHundredNewest()
    {
        ReporterWorld world;
        QJsonArray stored;
        for (int index = 0; index < 195; ++index)
            stored.append(QStringLiteral("OLD-%1").arg(index));
        world.defaults.setValue(DiagnosticsReporter::uploadedCrashesKey, stored);
        for (int index = 0; index < 10; ++index)
            world.addCrash(QStringLiteral("NEW-%1").arg(index), index + 1);
        world.flushNow();
        const QJsonArray kept = world.defaults.arrayValue(DiagnosticsReporter::uploadedCrashesKey).value();
        QCOMPARE(kept.size(), 200);
        QCOMPARE(kept.first().toString(), QStringLiteral("OLD-5"));
        QCOMPARE(kept.last().toString(), QStringLiteral("NEW-9"));
    }

    void aFailedUploadIsSentAgainWithTheCountsAdded_data()
    {
        QTest::addColumn<FakeResponse>("failure");
        QTest::addColumn<QString>("type");
        QTest::newRow("server error") << FakeResponse::empty(500) << "TransportError";
        QTest::newRow("refused") << FakeResponse::empty(403) << "TransportError";
    }
    void aFailedUploadIsSentAgainWithTheCountsAdded()
    {
        QFETCH(FakeResponse, failure);
        QFETCH(QString, type);
        LogCapture log;
        ReporterWorld world;
        world.addCrash("A");
        world.logError("reading %1 failed", 2);
        world.clock.advance(std::chrono::seconds(1));
        world.backend.enqueue("POST", upload, failure);
        world.flushNow();
        QCOMPARE(world.uploads(), 1);
        QVERIFY(!world.defaults.contains(DiagnosticsReporter::uploadedCrashesKey));
        QCOMPARE(world.reporter->pendingErrors().counts.size(), 1);
        const auto lines = log.linesIn("com.marrowfinches.tessaline.Diagnostics");
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().message, QStringLiteral("diagnostics not sent: ") + type);

        // A later scan reads only what was logged after the first began.
        world.clock.advance(std::chrono::seconds(1));
        world.logError("reading %1 failed", 3);
        world.flushNow();
        QCOMPARE(world.uploads(), 2);
        QCOMPARE(world.sentIncidents(1), QStringList{"A"});
        const QJsonArray errors = world.lastUpload()["errors"].toArray();
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors[0].toObject()["count"].toInt(), 5);
        QCOMPARE(errors[0].toObject()["last_at"].toString(), QStringLiteral("2026-01-05T09:00:02Z"));
    }

    void noTokenIsAFailureOfItsType()
    {
        LogCapture log;
        ReporterWorld world;
        world.addCrash("A");
        // The session expired and the backend no longer refreshes it.
        world.backend.enqueue("POST", "/v1/auth/refresh", FakeResponse::empty(401));
        world.clock.advance(std::chrono::hours(2));
        world.flushNow();
        QTest::qWait(50);
        QCOMPARE(world.uploads(), 0);
        QVERIFY(log.contains("com.marrowfinches.tessaline.Diagnostics", "diagnostics not sent: AuthError"));
    }

    // The user turns sharing off while a scan runs: the scan ends and
    // nothing is sent, then or later.
    void sharingWithdrawnDuringAScanSendsNothing()
    {
        ReporterWorld world;
        world.addCrash("A");
        world.logError("reading %1 failed");
        world.clock.advance(std::chrono::seconds(1));
        world.reporter->start(world.auth);
        // The scan waits behind busy workers until the switch has moved.
        QThreadPool &pool = *QThreadPool::globalInstance();
        const int busy = pool.maxThreadCount();
        QSemaphore workers;
        for (int index = 0; index < busy; ++index)
            pool.start([&workers] { workers.acquire(); });
        TaskProbe flushing(world.reporter->flush());
        QVERIFY(world.reporter->isFlushing());
        world.reporter->setSharingAllowed(false);
        workers.release(busy);
        QTRY_VERIFY(flushing.isDone());
        QVERIFY(!world.reporter->isFlushing());
        QVERIFY(world.reporter->pendingErrors().isEmpty());
        QTest::qWait(50);
        QCOMPARE(world.uploads(), 0);

        world.defaults.setBool(DiagnosticsReporter::shareKey, true);
        world.flushNow();
        QCOMPARE(world.uploads(), 1);
        QCOMPARE(world.sentIncidents(0), QStringList{"A"});
        QVERIFY(world.lastUpload()["errors"].toArray().isEmpty());
    }

    // The switch of the settings page: off stores the choice and forgets the
    // errors collected but not yet delivered.
    void turningSharingOffForgetsTheCollectedErrors()
    {
        ReporterWorld world;
        world.logError("reading %1 failed");
        world.clock.advance(std::chrono::seconds(1));
        world.backend.enqueue("POST", upload, FakeResponse::empty(503));
        world.flushNow();
        QCOMPARE(world.uploads(), 1);
        QCOMPARE(world.reporter->pendingErrors().counts.size(), 1);
        world.reporter->setSharingAllowed(false);
        QCOMPARE(world.defaults.storedValues().value(DiagnosticsReporter::shareKey), QJsonValue(false));
        QVERIFY(world.reporter->pendingErrors().isEmpty());
        world.reporter->setSharingAllowed(true);
        world.flushNow();
        QTest::qWait(50);
        QCOMPARE(world.uploads(), 1);
    }
};

QTEST_GUILESS_MAIN(DiagnosticsReporterTest)
#include "DiagnosticsReporterTest.moc"
