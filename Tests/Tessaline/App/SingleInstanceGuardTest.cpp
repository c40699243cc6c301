#include "Tessaline/App/SingleInstanceGuard.h"

#include <QDir>
#include <QFile>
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
