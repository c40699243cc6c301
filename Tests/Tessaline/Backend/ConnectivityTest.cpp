#include "FakeNetworkPathMonitor.h"

#include "Tessaline/Backend/Connectivity.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace Tessaline;
using namespace Tessaline::Testing;
using Platform::NetworkPathStatus;

class ConnectivityTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void followsThePathAndAnnouncesOnlyChanges()
    {
        FakeNetworkPathMonitor monitor;
        Connectivity connectivity(monitor);
        QCOMPARE(monitor.starts, 1);
        QVERIFY(connectivity.isOnline()); // before the first update
        QSignalSpy changes(&connectivity, &Connectivity::isOnlineChanged);

        monitor.update(NetworkPathStatus::satisfied);
        QCoreApplication::processEvents();
        QCOMPARE(changes.size(), 0);

        monitor.update(NetworkPathStatus::unsatisfied);
        monitor.update(NetworkPathStatus::unsatisfied);
        QTRY_VERIFY(!connectivity.isOnline());
        QCoreApplication::processEvents();
        QCOMPARE(changes.size(), 1);

        monitor.update(NetworkPathStatus::satisfied);
        QTRY_VERIFY(connectivity.isOnline());
        monitor.update(NetworkPathStatus::requiresConnection);
        QTRY_VERIFY(!connectivity.isOnline());
        QCOMPARE(changes.size(), 3);
    }

    void updatesFromAnotherThreadApplyOnTheMainThreadInOrder()
    {
        FakeNetworkPathMonitor monitor;
        Connectivity connectivity(monitor);
        QList<QThread *> seen;
        connect(&connectivity, &Connectivity::isOnlineChanged, this, [&seen] { seen << QThread::currentThread(); });
        std::unique_ptr<QThread> thread(QThread::create([&monitor] {
            monitor.update(NetworkPathStatus::unsatisfied);
            monitor.update(NetworkPathStatus::satisfied);
            monitor.update(NetworkPathStatus::unsatisfied);
        }));
        thread->start();
        QVERIFY(thread->wait(5000));
        QTRY_COMPARE(seen.size(), 3);
        QVERIFY(!connectivity.isOnline());
        for (QThread *t : seen)
            QCOMPARE(t, QThread::currentThread());
    }
};

QTEST_GUILESS_MAIN(ConnectivityTest)
#include "ConnectivityTest.moc"
