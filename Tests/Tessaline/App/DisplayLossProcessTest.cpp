// The real Tessaline program losing its X server: the test starts an Xvfb of
// its own, the program on it (signed in, its notch drawn, product events
// queued for an ingestion server that never answers), then kills that Xvfb.
// The program ends with status 1 and one line saying why, without a crash
// or Qt's own ending; its preference file and analytics queue are byte for
// byte what they were before the display went, and its now-playing listener
// ends with it.
#include "ProgramDesktop.h"
#include "SignedInDesktop.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <poll.h>
#include <unistd.h>

using namespace Tessaline::Testing;

namespace {

QString preferencePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("com.marrowfinches.tessaline.json"));
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The children of `parent` whose command line holds `name`.
QList<pid_t> childrenRunning(qint64 parent, const QByteArray &name)
{
    QList<pid_t> found;
    QDirIterator tasks(QStringLiteral("/proc/%1/task").arg(parent), QDir::Dirs | QDir::NoDotAndDotDot);
    while (tasks.hasNext()) {
        for (const QByteArray &id : contents(tasks.next() + QStringLiteral("/children")).split(' ')) {
            bool ok = false;
            const pid_t child = pid_t(id.trimmed().toInt(&ok));
            if (ok && contents(QStringLiteral("/proc/%1/cmdline").arg(child)).contains(name))
                found << child;
        }
    }
    return found;
}

// Whether a process still runs: there, and neither a zombie nor dead.
bool isRunning(pid_t pid)
{
    const QByteArray stat = contents(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.size() > close + 2 && stat.at(close + 2) != 'Z' && stat.at(close + 2) != 'X';
}

// The analytics queue the program keeps, once it has one.
QString analyticsQueue()
{
    const QString folder = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                               .filePath(QStringLiteral("Tessaline/Analytics"));
    QDirIterator files(folder, {QStringLiteral("queue.json")}, QDir::Files, QDirIterator::Subdirectories);
    return files.hasNext() ? files.next() : QString();
}

} // namespace

class DisplayLossProcessTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(programPath()), qPrintable(programPath()));
        // Events wait in the queue: the ingestion server is a closed port.
        writePreference(QStringLiteral("Tessaline.analyticsServerURL"), QStringLiteral("http://127.0.0.1:9"));
        QVERIFY2(m_desktop.start(), qPrintable(m_desktop.why()));
    }

    void cleanup()
    {
        for (QProcess *process : {&m_app, &m_xvfb}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished();
            }
        }
    }

    void endsWithOneLineWhenTheXServerGoesAway()
    {
        const QString display = startXvfb();
        QVERIFY(!display.isEmpty());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.marrowfinches.tessaline.*=true"));
        env.insert(QStringLiteral("MIXPANEL_PROJECT_TOKEN"), QStringLiteral("test-project-token"));
        env.insert(QStringLiteral("MIXPANEL_REGION"), QStringLiteral("us"));
        m_app.setProcessEnvironment(env);
        m_app.setProcessChannelMode(QProcess::MergedChannels);
        m_app.start(programPath(), {});
        QVERIFY(m_app.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("account session restored: signed in"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!analyticsQueue().isEmpty(), 20000);

        // What the program has written by now, once it has stopped writing.
        QByteArray preferences;
        QByteArray queue;
        QTRY_VERIFY_WITH_TIMEOUT(settled(preferences, queue), 20000);
        QVERIFY(!preferences.isEmpty() && !queue.isEmpty());

        // Its now-playing listener, which must not outlive it.
        QList<pid_t> listeners;
        QTRY_VERIFY_WITH_TIMEOUT(!(listeners = childrenRunning(m_app.processId(), "tessaline-nowplaying")).isEmpty(),
                                 20000);

        // The display goes away under the running program.
        ::kill(pid_t(m_xvfb.processId()), SIGKILL);
        QVERIFY(m_xvfb.waitForFinished(10000));

        QVERIFY2(m_app.waitForFinished(30000), log().constData());
        QCOMPARE(m_app.exitStatus(), QProcess::NormalExit); // no signal, so no core dump
        QCOMPARE(m_app.exitCode(), 1);
        const QByteArray output = log();
        const QByteArray line = "Tessaline quits: the connection to the X server (" + display.toUtf8() + ") was lost.\n";
        QCOMPARE(output.count(line), 1);
        QVERIFY2(output.endsWith(line), output.right(400).constData());
        QVERIFY2(!output.contains("The X11 connection broke"), output.right(400).constData());

        QCOMPARE(contents(preferencePath()), preferences);
        QCOMPARE(contents(analyticsQueue()), queue);
        QTRY_VERIFY_WITH_TIMEOUT(std::none_of(listeners.cbegin(), listeners.cend(), isRunning), 5000);
    }

private:
    static void writePreference(const QString &key, const QString &value)
    {
        QDir().mkpath(QFileInfo(preferencePath()).absolutePath());
        QJsonObject values = QJsonDocument::fromJson(contents(preferencePath())).object();
        values.insert(key, value);
        QFile file(preferencePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(values).toJson());
    }

    // The files as they are, when they were the same a second ago too.
    bool settled(QByteArray &preferences, QByteArray &queue)
    {
        const QByteArray nowPreferences = contents(preferencePath());
        const QByteArray nowQueue = contents(analyticsQueue());
        const bool same = nowPreferences == preferences && nowQueue == queue;
        preferences = nowPreferences;
        queue = nowQueue;
        if (!same)
            QTest::qWait(1000);
        return same;
    }

    // An X server for the program alone, which the test may end.
    QString startXvfb()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return {};
        m_xvfb.setProgram(QStringLiteral("Xvfb"));
        m_xvfb.setArguments({"-displayfd", QString::number(fds[1]), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                             "+extension", "GLX"});
        m_xvfb.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_xvfb.start();
        ::close(fds[1]);
        if (!m_xvfb.waitForStarted())
            return {};
        // Xvfb writes its display number once it accepts connections.
        QByteArray number;
        char c = 0;
        pollfd ready{fds[0], POLLIN, 0};
        while (::poll(&ready, 1, 20000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        return number.isEmpty() ? QString() : QStringLiteral(":") + QString::fromLatin1(number);
    }

    const QByteArray &log()
    {
        m_log += m_app.readAll();
        return m_log;
    }

    Tessaline::Testing::SignedInDesktop m_desktop;
    QProcess m_xvfb;
    QProcess m_app;
    QByteArray m_log;
};

QTEST_GUILESS_MAIN(DisplayLossProcessTest)
#include "DisplayLossProcessTest.moc"
