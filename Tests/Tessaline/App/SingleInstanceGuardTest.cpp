#include "Tessaline/App/SingleInstanceGuard.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Tessaline;

class SingleInstanceGuardTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void secondLaunchAsksTheFirstToReopen()
    {
        QTemporaryDir folder;
        SingleInstanceGuard first(QStringLiteral("tessaline-test"), folder.path());
        QCOMPARE(first.claim(), SingleInstanceGuard::Role::primary);
        QSignalSpy reopened(&first, &SingleInstanceGuard::reopenRequested);

        SingleInstanceGuard second(QStringLiteral("tessaline-test"), folder.path());
        QCOMPARE(second.claim(), SingleInstanceGuard::Role::secondary);
        QTRY_COMPARE(reopened.count(), 1);
    }

    // A local client that sends without end and no newline is dropped once
    // it passes a line's cap, long before what it sent could weigh on the
    // program; one that sends a line after such a client still reopens.
    void aClientWithoutANewlineIsDroppedAtTheLineCap_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::newRow("nothing but bytes") << QByteArray();
        QTest::newRow("after a reopen") << QByteArray("reopen\n");
    }
    void aClientWithoutANewlineIsDroppedAtTheLineCap()
    {
        QFETCH(QByteArray, before);
        QTemporaryDir folder;
        SingleInstanceGuard first(QStringLiteral("tessaline-test"), folder.path());
        QCOMPARE(first.claim(), SingleInstanceGuard::Role::primary);
        QSignalSpy reopened(&first, &SingleInstanceGuard::reopenRequested);

        QLocalSocket client;
        client.connectToServer(first.socketPath());
        QVERIFY(client.waitForConnected(1000));
        client.write(before);
        // 64 MiB in 1 MiB pieces, as fast as the server takes them.
        const QByteArray piece(qsizetype(1) << 20, 'x');
        qint64 sent = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                while (client.state() == QLocalSocket::ConnectedState && client.bytesToWrite() < piece.size()
                       && sent < (qint64(64) << 20)) {
                    client.write(piece);
                    sent += piece.size();
                }
                return client.state() == QLocalSocket::UnconnectedState;
            }(),
            10000);
        QVERIFY2(sent < (qint64(64) << 20), qPrintable(QString::number(sent)));
        QCOMPARE(reopened.count(), before.isEmpty() ? 0 : 1);

        SingleInstanceGuard second(QStringLiteral("tessaline-test"), folder.path());
        QCOMPARE(second.claim(), SingleInstanceGuard::Role::secondary);
        QTRY_COMPARE(reopened.count(), before.isEmpty() ? 1 : 2);
    }

    void releasedInstanceLetsTheNextOneTakeOver()
    {
        QTemporaryDir folder;
        SingleInstanceGuard first(QStringLiteral("tessaline-test"), folder.path());
        QCOMPARE(first.claim(), SingleInstanceGuard::Role::primary);
        first.release();
        SingleInstanceGuard next(QStringLiteral("tessaline-test"), folder.path());
        QCOMPARE(next.claim(), SingleInstanceGuard::Role::primary);
    }

    void lockOfACrashedInstanceIsTakenOver()
    {
        QTemporaryDir folder;
        // A lock left by a process that no longer runs.
        QProcess gone;
        gone.start(QStringLiteral("true"));
        QVERIFY(gone.waitForStarted());
        const qint64 deadPid = gone.processId();
        QVERIFY(gone.waitForFinished());
        QFile lock(QDir(folder.path()).filePath(QStringLiteral("tessaline-test.lock")));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(deadPid) + "\nTessaline\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        lock.close();

        SingleInstanceGuard guard(QStringLiteral("tessaline-test"), folder.path());
        QCOMPARE(guard.claim(), SingleInstanceGuard::Role::primary);
    }
};

QTEST_GUILESS_MAIN(SingleInstanceGuardTest)
#include "SingleInstanceGuardTest.moc"
