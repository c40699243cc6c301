#include "Tessaline/Core/Logging.h"
#include "Tessaline/Diagnostics/AppErrorTally.h"
#include "Tessaline/Diagnostics/CrashReport.h"
#include "Tessaline/Diagnostics/DiagnosticsReporter.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace Tessaline;

namespace {

const QString bundleID = QStringLiteral("com.marrowfinches.tessaline");
const QDateTime readAt(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC);

QJsonObject header(const QString &incident = QStringLiteral("INCIDENT-1"))
{
    return {{"bug_type", "309"},
            {"bundleID", bundleID},
            {"incident_id", incident},
            {"timestamp", "2024-05-01 10:20:30.12 +0200"},
            {"app_version", "0.9.1"},
            {"build_version", "91"},
            {"os_version", "Debian GNU/Linux 12"}};
}

QJsonObject frame(const QJsonValue &symbol, const QJsonValue &imageIndex = 0)
{
    QJsonObject object{{"imageIndex", imageIndex}};
    if (!symbol.isUndefined())
        object.insert("symbol", symbol);
    return object;
}

QJsonObject threadNamed(const QString &name, const QJsonArray &frames, const QJsonValue &triggered = QJsonValue())
{
    QJsonObject object{{"queue", name}, {"frames", frames}};
    if (!triggered.isUndefined() && !triggered.isNull())
        object.insert("triggered", triggered);
    return object;
}

QJsonObject body(const QJsonArray &threads = {threadNamed("main", {frame("main")})}, const QJsonValue &faulting = 0)
{
    QJsonObject object{{"exception", QJsonObject{{"type", "SEGV_MAPERR"}, {"signal", "SIGSEGV"}}},
                       {"termination", QJsonObject{{"indicator", "Segmentation fault: 11"}}},
                       {"usedImages", QJsonArray{QJsonObject{{"name", "Tessaline"}}, QJsonObject{{"name", "libc.so.6"}}}},
                       {"threads", threads}};
    if (!faulting.isUndefined())
        object.insert("faultingThread", faulting);
    return object;
}

QByteArray crashFile(const QJsonObject &head, const QJsonObject &rest)
{
    return QJsonDocument(head).toJson(QJsonDocument::Compact) + '\n' + QJsonDocument(rest).toJson();
}

QStringList symbols(const CrashReport &report)
{
    QStringList result;
    for (const auto &f : report.frames)
        result << f.symbol;
    return result;
}

void writeCrash(const QDir &folder, const QString &name, const QByteArray &bytes, const QDateTime &modified)
{
    QFile file(folder.filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    QVERIFY(file.flush());
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

QStringList incidents(const std::vector<CrashReport> &reports)
{
    QStringList result;
    for (const auto &report : reports)
        result << report.incidentID;
    return result;
}

Logging::Entry logged(const QString &category, const QString &format, int secondsAfter, bool fault = false)
{
    return {readAt.addSecs(secondsAfter), category, format, fault ? Logging::Level::fault : Logging::Level::error};
}

} // namespace

// The crash files and the error tally as the diagnostics read and send them:
// fixture files in a temporary folder, recorder entries put in by the test.
class CrashReportTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Nothing may depend on the machine's zone: the files carry their own.
        qputenv("TZ", "America/Los_Angeles");
    }

    void init() { Logging::Recorder::clear(); }

    void refusesWhatIsNotACrashOfTheApplication_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = crashFile(header(), body());
        QVERIFY(CrashReport::parse(good, bundleID, readAt));
        auto without = [](const QString &key) {
            QJsonObject head = header();
            head.remove(key);
            return crashFile(head, body());
        };
        auto with = [](const QString &key, const QJsonValue &value) {
            QJsonObject head = header();
            head.insert(key, value);
            return crashFile(head, body());
        };
        QTest::newRow("no line feed") << QJsonDocument(header()).toJson(QJsonDocument::Compact);
        QTest::newRow("header not JSON") << QByteArray("{bug_type: 309}\n{}");
        QTest::newRow("header a list") << QByteArray("[\"309\"]\n{}");
        QTest::newRow("another bug type") << with("bug_type", "288");
        QTest::newRow("bug type as a number") << with("bug_type", 309);
        QTest::newRow("another application") << with("bundleID", "com.example.other");
        QTest::newRow("no bundle") << without("bundleID");
        QTest::newRow("no incident") << without("incident_id");
        QTest::newRow("incident as a number") << with("incident_id", 7);
        QTest::newRow("body not JSON") << QJsonDocument(header()).toJson(QJsonDocument::Compact) + "\n{threads";
        QTest::newRow("body a list") << QJsonDocument(header()).toJson(QJsonDocument::Compact) + "\n[]";
    }
    void refusesWhatIsNotACrashOfTheApplication()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!CrashReport::parse(bytes, bundleID, readAt));
    }

    void choosesTheCrashedThread_data()
    {
        QTest::addColumn<QJsonObject>("crash");
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<QString>("queue");
        const QJsonArray three{threadNamed("first", {frame("a")}), threadNamed("second", {frame("b")}), threadNamed("third", {frame("c")})};
        const QJsonArray secondTriggered{threadNamed("first", {frame("a")}), threadNamed("second", {frame("b")}, true),
                                         threadNamed("third", {frame("c")}, true)};
        QTest::newRow("named by index") << body(three, 2) << QStringList{"c"} << "third";
        QTest::newRow("negative index: none") << body(three, -1) << QStringList{} << "";
        QTest::newRow("index beyond the list") << body(three, 3) << QStringList{} << "";
        QTest::newRow("no index, none triggered") << body(three, QJsonValue::Undefined) << QStringList{"a"} << "first";
        QTest::newRow("no index, first triggered one") << body(secondTriggered, QJsonValue::Undefined)
                                                       << QStringList{"b"} << "second";
        QTest::newRow("index as text: the triggered one") << body(secondTriggered, "0") << QStringList{"b"} << "second";
        QTest::newRow("fractional index: the triggered one") << body(secondTriggered, 0.5) << QStringList{"b"} << "second";
        QTest::newRow("triggered as text counts not") << body({threadNamed("first", {frame("a")}), threadNamed("second", {frame("b")}, "true")},
                                                            QJsonValue::Undefined)
                                                      << QStringList{"a"} << "first";
        QJsonObject mixed = body(three, QJsonValue::Undefined);
        mixed.insert("threads", QJsonArray{threadNamed("first", {frame("a")}), 7});
        QTest::newRow("threads not all objects: none") << mixed << QStringList{} << "";
    }
    void choosesTheCrashedThread()
    {
        QFETCH(QJsonObject, crash);
        QFETCH(QStringList, frames);
        QFETCH(QString, queue);
        const auto report = CrashReport::parse(crashFile(header(), crash), bundleID, readAt);
        QVERIFY(report);
        QCOMPARE(symbols(*report), frames);
        QCOMPARE(report->queue, queue);
    }

    void readsFramesAndImages()
    {
        QJsonArray frames{frame("main", 0), frame(QJsonValue::Undefined, 1), frame(42, 1), frame("beyond", 2),
                          frame("negative", -1), frame("textIndex", "1")};
        for (int index = 0; index < 55; ++index)
            frames.append(frame(QStringLiteral("f%1").arg(index)));
        const auto report = CrashReport::parse(crashFile(header(), body({threadNamed("main", frames)})), bundleID, readAt);
        QVERIFY(report);
        QCOMPARE(report->frames.size(), 40);
        QCOMPARE(report->frames.mid(0, 6),
                 (QList<CrashReport::Frame>{{"main", "Tessaline"}, {"???", "libc.so.6"}, {"???", "libc.so.6"},
                                            {"beyond", ""}, {"negative", ""}, {"textIndex", ""}}));
        QCOMPARE(report->frames.last().symbol, QStringLiteral("f33"));
        QCOMPARE(report->exception, QStringLiteral("SEGV_MAPERR"));
        QCOMPARE(report->signal, QStringLiteral("SIGSEGV"));
        QCOMPARE(report->termination, QStringLiteral("Segmentation fault: 11"));
        QCOMPARE(report->appVersion, QStringLiteral("0.9.1"));
        QCOMPARE(report->build, QStringLiteral("91"));
        QCOMPARE(report->osVersion, QStringLiteral("Debian GNU/Linux 12"));

        // An image list with anything but objects in it is no list; a name
        // that is not text is an empty name.
        QJsonObject rest = body({threadNamed("main", {frame("a", 0), frame("b", 1)})});
        rest.insert("usedImages", QJsonArray{QJsonObject{{"name", 5}}, QJsonObject{{"name", "libc.so.6"}}});
        QCOMPARE(CrashReport::parse(crashFile(header(), rest), bundleID, readAt)->frames,
                 (QList<CrashReport::Frame>{{"a", ""}, {"b", "libc.so.6"}}));
        rest.insert("usedImages", QJsonArray{QJsonObject{{"name", "Tessaline"}}, "libc.so.6"});
        QCOMPARE(CrashReport::parse(crashFile(header(), rest), bundleID, readAt)->frames,
                 (QList<CrashReport::Frame>{{"a", ""}, {"b", ""}}));
        // No exception, termination or threads at all: empty fields.
        const auto bare = CrashReport::parse(crashFile(header(), QJsonObject{}), bundleID, readAt);
        QVERIFY(bare);
        QVERIFY(bare->exception.isEmpty() && bare->signal.isEmpty() && bare->termination.isEmpty() && bare->frames.isEmpty());
    }

    void readsTimestamps_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        QTest::newRow("east of UTC") << "2024-05-01 10:20:30.12 +0200"
                                     << QDateTime(QDate(2024, 5, 1), QTime(8, 20, 30, 120), Qt::UTC);
        QTest::newRow("west of UTC") << "2024-05-01 01:02:03.99 -0530"
                                     << QDateTime(QDate(2024, 5, 1), QTime(6, 32, 3, 990), Qt::UTC);
        QTest::newRow("no zone") << "2024-05-01 10:20:30.12" << QDateTime();
        QTest::newRow("trailing text") << "2024-05-01 10:20:30.12 +0200 extra" << QDateTime();
        QTest::newRow("no month 13") << "2024-13-01 10:20:30.12 +0200" << QDateTime();
        QTest::newRow("ISO form") << "2024-05-01T10:20:30Z" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
        // A fraction of a second this long made the date parser divide by zero.
        QTest::newRow("fraction of 40 digits") << "2020-05-01 10:20:30." + QString(40, QLatin1Char('6')) + " +0200"
                                               << QDateTime();
    }
    void readsTimestamps()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const auto read = CrashReport::timestamp(text);
        QCOMPARE(read.has_value(), expected.isValid());
        if (read)
            QCOMPARE(*read, expected);
    }

    void timestampsReadBackInAnyZone()
    {
        const QDateTime moment(QDate(2024, 5, 1), QTime(8, 20, 30, 120), Qt::UTC);
        const QString written = CrashReport::formatTimestamp(moment, QTimeZone("Asia/Kolkata"));
        QCOMPARE(written, QStringLiteral("2024-05-01 13:50:30.12 +0530"));
        QCOMPARE(CrashReport::timestamp(written), moment);
        QVERIFY(!CrashReport::timestamp(std::nullopt));
    }

    void anUnreadableTimestampIsTheTimeOfReading()
    {
        QJsonObject head = header();
        head.insert("timestamp", "yesterday");
        QCOMPARE(CrashReport::parse(crashFile(head, body()), bundleID, readAt)->occurredAt, readAt);
        head.remove("timestamp");
        QCOMPARE(CrashReport::parse(crashFile(head, body()), bundleID, readAt)->occurredAt, readAt);
    }

    void sendsSevenKeysCutToTheirLimits()
    {
        // "é" as e and a combining accent: one character, two units.
        const QString accented = QStringLiteral("e\u0301");
        CrashReport report;
        report.incidentID = QString(300, QLatin1Char('I'));
        report.occurredAt = QDateTime(QDate(2024, 5, 1), QTime(8, 20, 30, 999), Qt::UTC);
        report.exception = accented.repeated(130);
        report.signal = QString(61, QLatin1Char('S'));
        report.termination = QString(250, QLatin1Char('T'));
        report.queue = QString(199, QLatin1Char('Q'));
        report.frames = {{QString(401, QLatin1Char('s')), QString(121, QLatin1Char('i'))}, {"main", ""}};
        report.appVersion = "ignored";
        const QJsonObject payload = report.payload();
        QCOMPARE(payload.keys(), (QStringList{"exception", "frames", "incident_id", "occurred_at", "queue", "signal", "termination"}));
        QCOMPARE(payload["incident_id"].toString(), report.incidentID);
        QCOMPARE(payload["occurred_at"].toString(), QStringLiteral("2024-05-01T08:20:30Z"));
        QCOMPARE(payload["exception"].toString(), accented.repeated(120));
        QCOMPARE(payload["signal"].toString().size(), 60);
        QCOMPARE(payload["termination"].toString().size(), 200);
        QCOMPARE(payload["queue"].toString().size(), 199);
        const QJsonArray frames = payload["frames"].toArray();
        QCOMPARE(frames.size(), 2);
        QCOMPARE(frames[0].toObject()["symbol"].toString().size(), 400);
        QCOMPARE(frames[0].toObject()["image"].toString().size(), 120);
        QCOMPARE(frames[1].toObject(), (QJsonObject{{"symbol", "main"}, {"image", ""}}));
    }

    // Which files of the crash folder are read, and in what order they come.
    void collectsPendingCrashes()
    {
        QTemporaryDir temporary;
        QVERIFY(temporary.isValid());
        const QDir folder(temporary.path());
        const auto crashAt = [](const QString &incident, const QString &timestamp) {
            QJsonObject head = header(incident);
            head.insert("timestamp", timestamp);
            return crashFile(head, body());
        };
        const QDateTime fresh = readAt.addDays(-1);
        writeCrash(folder, "Tessaline-2024-05-01-1.ips", crashAt("OLDER", "2024-05-01 10:00:00.00 +0000"), fresh);
        writeCrash(folder, "Tessaline-2024-05-02-1.ips", crashAt("NEWER", "2024-05-02 10:00:00.00 +0000"), fresh);
        writeCrash(folder, "Tessaline-2024-05-03-1.ips", crashAt("SENT", "2024-05-03 10:00:00.00 +0000"), fresh);
        writeCrash(folder, "Tessaline-future.ips", crashAt("FUTURE", "2024-04-01 10:00:00.00 +0000"), readAt.addDays(3));
        writeCrash(folder, "Tessaline-almost-30-days.ips", crashAt("EDGE", "2024-03-01 10:00:00.00 +0000"),
                   readAt.addSecs(-2'592'000 + 5));
        writeCrash(folder, "Tessaline-31-days.ips", crashAt("STALE", "2024-05-04 10:00:00.00 +0000"), readAt.addDays(-31));
        writeCrash(folder, "Tessaline-exactly-30-days.ips", crashAt("THIRTY", "2024-05-04 10:00:00.00 +0000"),
                   readAt.addSecs(-2'592'000));
        writeCrash(folder, "Other-2024-05-05.ips", crashAt("OTHER", "2024-05-05 10:00:00.00 +0000"), fresh);
        writeCrash(folder, "Tessaline-2024-05-05.crash", crashAt("EXTENSION", "2024-05-05 10:00:00.00 +0000"), fresh);
        writeCrash(folder, ".Tessaline-hidden.ips", crashAt("HIDDEN", "2024-05-05 10:00:00.00 +0000"), fresh);
        writeCrash(folder, "Tessaline-garbage.ips", "not a crash file", fresh);
        QJsonObject foreign = header("FOREIGN");
        foreign.insert("bundleID", "com.example.other");
        writeCrash(folder, "Tessaline-foreign.ips", crashFile(foreign, body()), fresh);
        // Two crashes of the same moment keep the listing's (name) order.
        writeCrash(folder, "Tessaline-tie-a.ips", crashAt("TIE-A", "2024-04-15 10:00:00.00 +0000"), fresh);
        writeCrash(folder, "Tessaline-tie-b.ips", crashAt("TIE-B", "2024-04-15 10:00:00.00 +0000"), fresh);

        const auto pending = DiagnosticsReporter::pendingCrashes(bundleID, {"SENT"}, folder.path(), readAt);
        QCOMPARE(incidents(pending), (QStringList{"NEWER", "OLDER", "TIE-A", "TIE-B", "FUTURE", "EDGE"}));
        QVERIFY(DiagnosticsReporter::pendingCrashes(bundleID, {}, folder.filePath("missing"), readAt).empty());
    }

    void keepsTheTwentyNewest()
    {
        QTemporaryDir temporary;
        const QDir folder(temporary.path());
        for (int index = 0; index < 25; ++index) {
            QJsonObject head = header(QStringLiteral("C%1").arg(index, 2, 10, QLatin1Char('0')));
            head.insert("timestamp", CrashReport::formatTimestamp(readAt.addSecs(-3600 * (25 - index)), QTimeZone::utc()));
            writeCrash(folder, QStringLiteral("Tessaline-%1.ips").arg(index), crashFile(head, body()), readAt.addSecs(-60));
        }
        const QStringList newest = incidents(DiagnosticsReporter::pendingCrashes(bundleID, {}, folder.path(), readAt));
        QCOMPARE(newest.size(), 20);
        QCOMPARE(newest.first(), QStringLiteral("C24"));
        QCOMPARE(newest.last(), QStringLiteral("C05"));
    }

    void talliesLoggedErrorsByTemplate()
    {
        using Logging::Recorder;
        Recorder::record(logged("Backend", "before the scan", -1));
        for (int index = 0; index < 5; ++index)
            Recorder::record(logged("Backend", "reading %1 failed", 10 + index));
        Recorder::record(logged("Backend", "reading %1 failed", 20, true));
        Recorder::record(logged("Backend", "  \n\t ", 21));
        Recorder::record(logged("Diagnostics", "diagnostics not sent: %1", 22));
        Recorder::record(logged(QString(100, QLatin1Char('C')), QStringLiteral("  %1  ").arg(QString(400, QLatin1Char('m'))), 23));
        // Through the facade as well, timed by the real clock.
        Recorder::record(logged("Backend", "  padded  ", 24));

        const AppErrorTally tally = DiagnosticsReporter::loggedErrors(readAt);
        QCOMPARE(tally.counts.size(), 4);
        const auto five = tally.counts.value({"Backend", "reading %1 failed", false});
        QCOMPARE(five.count, 5);
        QCOMPARE(five.last, readAt.addSecs(14));
        QCOMPARE(tally.counts.value({"Backend", "reading %1 failed", true}).count, 1);
        QCOMPARE(tally.counts.value({"Backend", "padded", false}).count, 1);
        QCOMPARE(tally.counts.value({QString(80, QLatin1Char('C')), QString(300, QLatin1Char('m')), false}).count, 1);

        // Only what was logged from the given moment on.
        QCOMPARE(DiagnosticsReporter::loggedErrors(readAt.addSecs(15)).counts.size(), 3);
    }

    void mergesWithNormalisedKeys()
    {
        AppErrorTally pending;
        pending.add("Backend", "reading %1 failed", false, readAt);
        AppErrorTally later;
        later.counts.insert({"Backend", "  reading %1 failed \n", false}, {3, readAt.addSecs(60)});
        later.counts.insert({"Backend", "   ", false}, {9, readAt});
        later.counts.insert({QString(90, QLatin1Char('c')), "other", true}, {2, readAt.addSecs(-60)});
        pending.merge(later);
        QCOMPARE(pending.counts.size(), 2);
        QCOMPARE(pending.counts.value({"Backend", "reading %1 failed", false}).count, 4);
        QCOMPARE(pending.counts.value({"Backend", "reading %1 failed", false}).last, readAt.addSecs(60));
        QCOMPARE(pending.counts.value({QString(80, QLatin1Char('c')), "other", true}).count, 2);

        // Equal tallies compare their counts, not their dates.
        AppErrorTally same;
        same.add("Backend", "reading %1 failed", false, readAt.addDays(1));
        same.counts[{"Backend", "reading %1 failed", false}].count = 4;
        same.add(QString(80, QLatin1Char('c')), "other", true, readAt);
        same.add(QString(80, QLatin1Char('c')), "other", true, readAt);
        QCOMPARE(same, pending);
        same.add("Backend", "reading %1 failed", false, readAt);
        QVERIFY(!(same == pending));
    }

    void sendsTheMostFrequentSixty()
    {
        AppErrorTally tally;
        for (int index = 0; index < 61; ++index)
            tally.counts.insert({"Kit", QStringLiteral("kind %1").arg(index), false}, {1000 + index, readAt});
        tally.counts[{"Kit", "kind 60", false}].count = 250'000;
        tally.counts.insert({"Kit", "a fault", true}, {2000, readAt.addSecs(1)});
        const QJsonArray payload = tally.payload();
        QCOMPARE(payload.size(), 60);
        QCOMPARE(payload[0].toObject(), (QJsonObject{{"category", "Kit"},
                                                     {"message", "kind 60"},
                                                     {"level", "error"},
                                                     {"count", 100'000},
                                                     {"last_at", "2026-01-05T09:00:00Z"}}));
        QCOMPARE(payload[1].toObject()["level"].toString(), QStringLiteral("fault"));
        QCOMPARE(payload[1].toObject()["last_at"].toString(), QStringLiteral("2026-01-05T09:00:01Z"));
        QStringList sent;
        for (const QJsonValue &entry : payload)
            sent << entry.toObject()["message"].toString();
        QVERIFY(!sent.contains("kind 0"));
        QVERIFY(!sent.contains("kind 1"));
        QVERIFY(sent.contains("kind 2"));
    }
};

QTEST_GUILESS_MAIN(CrashReportTest)
#include "CrashReportTest.moc"
