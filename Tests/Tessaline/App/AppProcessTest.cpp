// The real Tessaline program on a desktop with a tray: it starts, shows its
// icon, hands a second launch over to the running instance, and "Quit" in the
// tray menu asks for a parting note in the notch; a second "Quit" ends it with status 0.
#include "ProgramDesktop.h"
#include "SignedInDesktop.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace Tessaline::Testing;

namespace {

// The program asks the backend for its analytics configuration at launch:
// a loopback address where nothing listens keeps that on this machine.
void keepTheBackendOnThisMachine()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath(QStringLiteral("com.marrowfinches.tessaline.json")));
    if (file.exists() || !file.open(QIODevice::WriteOnly))
        return;
    file.write(R"({"Tessaline.backendBaseURL": "http://127.0.0.1:9"})");
}

} // namespace

class AppProcessTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(programPath()), qPrintable(programPath()));
        // Signed in, so that "Quit" can ask for a parting note.
        QVERIFY2(m_desktop.start(), qPrintable(m_desktop.why()));
        const QString config = QDir(qEnvironmentVariable("TESSALINE_TEST_SCRATCH")).filePath(QStringLiteral("tint2rc"));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(trayConfig);
        file.close();
        m_tray.start(QStringLiteral("tint2"), {QStringLiteral("-c"), config});
        QVERIFY(m_tray.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(runTool(QStringLiteral("xdotool"), {"search", "--class", "tint2"}), 10000);
    }

    void cleanup() { reportProgramLogOnFailure(log()); }

    void cleanupTestCase()
    {
        if (m_app.state() != QProcess::NotRunning) {
            m_app.kill();
            m_app.waitForFinished();
        }
        m_tray.terminate();
        m_tray.waitForFinished();
    }

    void startsShowsItsIconAndQuits()
    {
        keepTheBackendOnThisMachine();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.marrowfinches.tessaline.*=true"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the program picks xcb itself
        m_app.setProcessEnvironment(env);
        m_app.setProcessChannelMode(QProcess::MergedChannels);
        m_app.start(programPath(), {});
        QVERIFY(m_app.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("account session restored: signed in"), 20000);
        // The launch splash opens the notch for a moment.
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("launch splash ended"), 20000);
        QVERIFY2(!log().contains("the desktop has no tray"), m_log.constData());

        // A second launch hands over to the running instance and exits.
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(programPath(), {});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("reopen"), 10000);
        QCOMPARE(m_app.state(), QProcess::Running);

        // Right-click the tray icon once it sits in the tray, pick the last
        // item ("Quit"). The notch panel and the tray icon are two visible
        // Tessaline windows; the open menu is a third.
        // The first "Quit" opens the notch with the parting-note card; the
        // second ends the program.
        QTRY_VERIFY_WITH_TIMEOUT(visibleWindows() == 2, 10000);
        pickQuitFromTheTray();
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("notch panel became key"), 10000);
        QCOMPARE(m_app.state(), QProcess::Running);
        QTRY_VERIFY_WITH_TIMEOUT(visibleWindows() == 2, 10000);
        pickQuitFromTheTray();
        QVERIFY2(m_app.waitForFinished(10000), log().constData());
        QCOMPARE(m_app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_app.exitCode(), 0);
        QVERIFY(log().contains("terminating"));
    }

private:
    static void pickQuitFromTheTray()
    {
        QVERIFY(runTool(QStringLiteral("xdotool"), {"mousemove", "16", "1064", "click", "3"}));
        QTRY_VERIFY_WITH_TIMEOUT(visibleWindows() >= 3, 5000);
        QTest::qWait(300); // let the menu take the keyboard
        QVERIFY(runTool(QStringLiteral("xdotool"), {"key", "Up", "Return"}));
    }

    static int visibleWindows()
    {
        QByteArray ids;
        runTool(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--class", "Tessaline"}, &ids);
        const QByteArray lines = ids.trimmed();
        return lines.isEmpty() ? 0 : int(lines.count('\n')) + 1;
    }

    const QByteArray &log()
    {
        m_log += m_app.readAll();
        return m_log;
    }

    Tessaline::Testing::SignedInDesktop m_desktop;
    QProcess m_tray;
    QProcess m_app;
    QByteArray m_log;
};

QTEST_GUILESS_MAIN(AppProcessTest)
#include "AppProcessTest.moc"
