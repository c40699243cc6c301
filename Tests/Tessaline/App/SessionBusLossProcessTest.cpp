// The real Tessaline program losing its session bus: the test starts a bus
// of its own with a keyring on it holding a signed-in session, the program
// on that bus, and then kills the bus. The program goes on running and says
// once, in its log, that the bus was lost (GLib's shared connection, which
// the keychain uses, would end it through its SIGTERM path: status 0, and
// not a word why).
#include "ProgramDesktop.h"
#include "SignedInDesktop.h"

#include "Platform/Linux/GLibSessionBus.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace Tessaline::Testing;

class SessionBusLossProcessTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(programPath()), qPrintable(programPath()));
        const QString address = startBus();
        QVERIFY(!address.isEmpty());
        // Everything of this test's own that uses the session bus (the
        // keyring it starts, the session it stores) uses this one too; its
        // own GLib connection must outlive the bus as well.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        Tessaline::Platform::GLibSessionBus::keep();
        QVERIFY2(m_desktop.start(), qPrintable(m_desktop.why()));
    }

    void cleanupTestCase()
    {
        if (m_bus.state() != QProcess::NotRunning) {
            m_bus.kill();
            m_bus.waitForFinished();
        }
    }

    void keepsRunningAndSaysSoWhenTheSessionBusGoesAway()
    {
        RunningProgram program(QStringLiteral("SessionBusLossProcessTest"));
        QVERIFY(program.start());
        // The launch read the session from the keychain, over this bus.
        QVERIFY(program.waitForLog("account session restored: signed in", 60000));

        // The bus goes away under the running program.
        const qsizetype before = program.log().size();
        ::kill(pid_t(m_bus.processId()), SIGKILL);
        QVERIFY(m_bus.waitForFinished(10000));

        const char *const lost = "the connection to the session bus was lost";
        QVERIFY2(program.waitForLog(lost, 20000, before), program.log().mid(before).constData());
        QTest::qWait(3000);
        QCOMPARE(program.process().state(), QProcess::Running);
        QCOMPARE(program.log().mid(before).count(lost), 1);
        QVERIFY(!program.log().mid(before).contains("Tessaline quits"));
    }

private:
    // A session bus for the program alone, which the test may end; its
    // address, or nothing.
    QString startBus()
    {
        const QString config = m_folder.filePath(QStringLiteral("session.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig>\n"
                   "  <type>session</type>\n"
                   "  <listen>unix:tmpdir=/tmp</listen>\n"
                   "  <auth>EXTERNAL</auth>\n"
                   "  <policy context=\"default\">\n"
                   "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                   "    <allow eavesdrop=\"true\"/>\n"
                   "    <allow own=\"*\"/>\n"
                   "  </policy>\n"
                   "</busconfig>\n");
        file.close();
        m_bus.setProgram(QStringLiteral("dbus-daemon"));
        m_bus.setArguments({QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                            QStringLiteral("--config-file=") + config});
        m_bus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_bus.start();
        if (!m_bus.waitForStarted(10000))
            return {};
        QByteArray line;
        QElapsedTimer timer;
        timer.start();
        while (!line.contains('\n') && timer.elapsed() < 10000)
            if (m_bus.waitForReadyRead(200))
                line += m_bus.readAllStandardOutput();
        return QString::fromUtf8(line.trimmed());
    }

    QTemporaryDir m_folder;
    QProcess m_bus;
    SignedInDesktop m_desktop;
};

QTEST_GUILESS_MAIN(SessionBusLossProcessTest)
#include "SessionBusLossProcessTest.moc"
