#include "Tessaline/Diagnostics/CrashRecords.h"
#include "Tessaline/Diagnostics/CrashReport.h"
#include "Tessaline/Diagnostics/CrashWriter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace Tessaline;

// A real child process installs the writer and crashes on purpose; it leaves
// a raw record, and the next start turns it into a crash file that the
// diagnostics read back.
class CrashWriterTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void crashesLeaveAFileTheDiagnosticsRead_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("signalName");
        QTest::addColumn<QString>("exception");
        QTest::addColumn<QString>("termination");
        QTest::newRow("null pointer") << "segv" << int(SIGSEGV) << "SIGSEGV" << "SEGV_MAPERR" << "Segmentation fault: 11";
        QTest::newRow("abort") << "abort" << int(SIGABRT) << "SIGABRT" << "SI_TKILL" << "Aborted: 6";
        QTest::newRow("illegal instruction") << "illegal" << int(SIGILL) << "SIGILL" << "ILL_ILLOPN"
                                             << "Illegal instruction: 4";
        QTest::newRow("division by zero") << "divide" << int(SIGFPE) << "SIGFPE" << "FPE_INTDIV"
                                          << "Floating point exception: 8";
    }
    void crashesLeaveAFileTheDiagnosticsRead()
    {
        QFETCH(QString, how);
        QFETCH(int, signal);
        QFETCH(QString, signalName);
        QFETCH(QString, exception);
        QFETCH(QString, termination);

        QTemporaryDir temporary;
        QVERIFY(temporary.isValid());
        const QString folder = QDir(temporary.path()).filePath("Tessaline/DiagnosticReports");
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QDateTime started = QDateTime::currentDateTimeUtc();
        child.start(QDir(QCoreApplication::applicationDirPath()).filePath("CrashChild"), {folder, how});
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(child.exitCode(), signal);

        // The raw record the handler wrote.
        const QString record = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed().section(' ', 1);
        QVERIFY2(QFile::exists(record), qPrintable(record));
        QCOMPARE(QFileInfo(record).dir().absolutePath(), QDir(folder).absolutePath());
        QVERIFY(QDir(folder).entryList({"*.ips"}, QDir::Files).isEmpty());

        // The next start converts it and removes it.
        const QTimeZone zone("Asia/Kolkata");
        QCOMPARE(CrashRecords::convertPending(folder, zone), 1);
        QVERIFY(!QFile::exists(record));
        const QStringList files = QDir(folder).entryList({"*.ips"}, QDir::Files);
        QCOMPARE(files.size(), 1);
        QFile file(QDir(folder).filePath(files.first()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();

        const auto report = CrashReport::parse(bytes, "com.marrowfinches.tessaline", QDateTime());
        QVERIFY2(report, bytes.left(2000).constData());
        QCOMPARE(report->signal, signalName);
        QCOMPARE(report->exception, exception);
        QCOMPARE(report->termination, termination);
        QCOMPARE(report->appVersion, QStringLiteral("9.8.7"));
        QCOMPARE(report->build, QStringLiteral("987"));
        QCOMPARE(report->osVersion, QStringLiteral("Debian GNU/Linux 12"));
        QVERIFY(report->incidentID.size() == 36 && report->incidentID == report->incidentID.toUpper());
        QVERIFY2(record.contains(report->incidentID), qPrintable(record));
        // The crash's own time, to the hundredth, in the zone of the start
        // that converted it; the file is dated at the crash and named after it.
        QVERIFY(report->occurredAt.isValid());
        QVERIFY(report->occurredAt >= started.addMSecs(-10) && report->occurredAt <= QDateTime::currentDateTimeUtc());
        const QJsonObject header = QJsonDocument::fromJson(bytes.left(bytes.indexOf('\n'))).object();
        QVERIFY2(header["timestamp"].toString().endsWith(" +0530"), qPrintable(header["timestamp"].toString()));
        QCOMPARE(files.first(),
                 QStringLiteral("Tessaline-%1.ips").arg(report->occurredAt.toTimeZone(zone).toString("yyyy-MM-dd-HHmmss")));
        QVERIFY(qAbs(QFileInfo(file).lastModified().msecsTo(report->occurredAt)) < 1000);

        // The crashing function is among the first frames, with its image.
        bool found = false;
        for (qsizetype index = 0; index < std::min<qsizetype>(report->frames.size(), 6); ++index) {
            if (report->frames[index].symbol.startsWith("crashOnPurpose")) {
                QCOMPARE(report->frames[index].image, QStringLiteral("CrashChild"));
                found = true;
            }
        }
        QStringList shown;
        for (const auto &frame : report->frames)
            shown << frame.symbol + " @ " + frame.image;
        QVERIFY2(found, qPrintable(shown.join('\n')));
        QVERIFY(shown.contains("main @ CrashChild"));
        QCOMPARE(QJsonDocument::fromJson(bytes.mid(bytes.indexOf('\n') + 1)).object()["threads"].toArray().size(), 1);
    }

    // A record that does not read is put aside, never converted again; two
    // crashes of one second get files of their own.
    void keepsUnreadableRecordsAsideAndNamesFilesApart()
    {
        QTemporaryDir temporary;
        const QDir folder(temporary.path());
        QFile broken(folder.filePath("Tessaline-broken.crashrecord"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("Tessaline crash record 1\nsignal=11\n");
        broken.close();
        const QByteArray record = "Tessaline crash record 1\nincident=%1\nprocess=Tessaline\nbundle=com.marrowfinches.tessaline\n"
                                  "signal=6\ncode=-6\ntime=1714558830.500000000\nthread=worker\nframes\n"
                                  "/usr/lib/libc.so.6(abort+0x10) [0x7f00]\n[0x1234]\n/opt/Tessaline(+0x99) [0x55]\n";
        for (const char *incident : {"A", "B"}) {
            QFile file(folder.filePath(QStringLiteral("Tessaline-%1.crashrecord").arg(incident)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QString::fromLatin1(record).arg(incident).toLatin1());
        }
        QCOMPARE(CrashRecords::convertPending(folder.path(), QTimeZone::utc()), 2);
        QCOMPARE(folder.entryList(QDir::Files),
                 (QStringList{"Tessaline-2024-05-01-102030-2.ips", "Tessaline-2024-05-01-102030.ips",
                              "Tessaline-broken.crashrecord.unreadable"}));
        QCOMPARE(CrashRecords::convertPending(folder.path(), QTimeZone::utc()), 0);

        QFile file(folder.filePath("Tessaline-2024-05-01-102030.ips"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto report = CrashReport::parse(file.readAll(), "com.marrowfinches.tessaline", QDateTime());
        QVERIFY(report);
        QCOMPARE(report->occurredAt, QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30, 500), Qt::UTC));
        QCOMPARE(report->frames, (QList<CrashReport::Frame>{{"abort", "libc.so.6"}, {"???", ""}, {"???", "Tessaline"}}));
        QCOMPARE(report->exception, QStringLiteral("SI_TKILL"));
    }

    // The process's name comes from the record, which anyone who can write
    // the folder may write: its crash file lands in the folder whatever the
    // name says, under a plain part of it.
    void aRecordsProcessNameNeverLeavesTheFolder_data()
    {
        QTest::addColumn<QByteArray>("process");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("the program's own") << QByteArray("Tessaline") << "Tessaline-2024-05-01-102030.ips";
        QTest::newRow("a climb to the parent") << QByteArray("../escaped") << "___escaped-2024-05-01-102030.ips";
        QTest::newRow("an absolute path") << QByteArray("/tmp/x") << "_tmp_x-2024-05-01-102030.ips";
        QTest::newRow("a hidden name") << QByteArray(".hidden") << "_hidden-2024-05-01-102030.ips";
        QTest::newRow("nothing") << QByteArray("") << "Tessaline-2024-05-01-102030.ips";
        QTest::newRow("a long name") << QByteArray(100, 'a') << QString(64, u'a') + "-2024-05-01-102030.ips";
    }
    void aRecordsProcessNameNeverLeavesTheFolder()
    {
        QFETCH(QByteArray, process);
        QFETCH(QString, fileName);
        QTemporaryDir temporary;
        const QDir parent(temporary.path());
        QVERIFY(parent.mkdir(QStringLiteral("crashes")));
        const QDir folder(parent.filePath(QStringLiteral("crashes")));
        QFile file(folder.filePath("Tessaline-A.crashrecord"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Tessaline crash record 1\nincident=A\nprocess=" + process
                   + "\nbundle=com.marrowfinches.tessaline\nsignal=6\ncode=-6\ntime=1714558830.500000000\nframes\n[0x1234]\n");
        file.close();
        QCOMPARE(CrashRecords::convertPending(folder.path(), QTimeZone::utc()), 1);
        QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), QStringList{fileName});
        QCOMPARE(parent.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"crashes"});
        // The file says the name as the record gave it.
        QFile converted(folder.filePath(fileName));
        QVERIFY(converted.open(QIODevice::ReadOnly));
        QVERIFY(converted.readLine().contains("\"app_name\":\"" + process + "\""));
    }

    // A conversion killed during its save leaves the new crash file under a
    // temporary name; the next launch's conversion removes it once a minute
    // old, and no copy the user made.
    void leftoversOfInterruptedWritesAreRemoved()
    {
        QTemporaryDir temporary;
        const QDir folder(temporary.path());
        for (const char *name : {"Tessaline-2024-05-01-102030.ips.tessaline-save-5e884898da280471",
                                 "Tessaline-2024-05-01-102030.ips", "Tessaline-2024-05-01-102030.ips.backup",
                                 "notes.txt.tessaline-save-5e884898da280471"}) {
            QFile file(folder.filePath(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.write("{}");
            QVERIFY(file.flush());
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-120), QFileDevice::FileModificationTime));
        }
        QCOMPARE(CrashRecords::convertPending(folder.path(), QTimeZone::utc()), 0);
        QCOMPARE(folder.entryList(QDir::Files, QDir::Name),
                 (QStringList{"Tessaline-2024-05-01-102030.ips", "Tessaline-2024-05-01-102030.ips.backup",
                              "notes.txt.tessaline-save-5e884898da280471"}));
    }
};

QTEST_GUILESS_MAIN(CrashWriterTest)
#include "CrashWriterTest.moc"
