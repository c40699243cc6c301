// Activating another application's window on the test's X server under
// openbox: the windows are xmessage's, named and titled as a browser's.

#include "Platform/Linux/X11DesktopWindows.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <vector>

using namespace Tessaline;

namespace {

QByteArray xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(10000);
    return process.readAllStandardOutput().trimmed();
}

// An xmessage window whose WM_CLASS instance is `instance`, titled `title`;
// ended when the object goes.
struct Peer
{
    QProcess program;
    QByteArray window;

    bool start(const QString &instance, const QString &title, int x)
    {
        program.start(QStringLiteral("xmessage"), {QStringLiteral("-name"), instance, QStringLiteral("-title"), title,
                                                   QStringLiteral("-geometry"), QStringLiteral("300x100+%1+200").arg(x),
                                                   title});
        if (!program.waitForStarted(10000))
            return false;
        return QTest::qWaitFor([this, &title] {
            window = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                              QStringLiteral("^") + QRegularExpression::escape(title) + QStringLiteral("$")})
                         .split('\n')
                         .value(0);
            return !window.isEmpty();
        }, 10000);
    }
    ~Peer()
    {
        program.kill();
        program.waitForFinished(5000);
    }
};

} // namespace

class DesktopWindowsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void anApplicationsWindowByItsTitle()
    {
        Platform::X11DesktopWindows windows;
        std::vector<std::unique_ptr<Peer>> peers;
        for (const auto &[instance, title] : {std::pair{"chromium", "Song - Chromium"}, {"chromium", "Mail - Chromium"},
                                               {"other", "Song"}}) {
            peers.push_back(std::make_unique<Peer>());
            QVERIFY(peers.back()->start(QString::fromLatin1(instance), QString::fromLatin1(title), int(peers.size()) * 320));
        }
        const QByteArray &song = peers[0]->window;
        const QByteArray &mail = peers[1]->window;
        const QByteArray &other = peers[2]->window;
        auto active = [] { return xdotool({QStringLiteral("getactivewindow")}); };
        QTRY_COMPARE_WITH_TIMEOUT(active(), other, 10000);

        // The browser's window showing the title, though another is in front of it.
        QVERIFY(windows.activateApplicationWindow(QStringLiteral("chromium"), QStringLiteral("Song")));
        QTRY_COMPARE_WITH_TIMEOUT(active(), song, 10000);
        // A reverse-DNS id by its last part; any title: the front-most.
        QVERIFY(windows.activateApplicationWindow(QStringLiteral("org.chromium.Chromium"), QStringLiteral("Mail")));
        QTRY_COMPARE_WITH_TIMEOUT(active(), mail, 10000);
        QVERIFY(windows.activateApplicationWindow(QStringLiteral("other"), {}));
        QTRY_COMPARE_WITH_TIMEOUT(active(), other, 10000);
        QVERIFY(windows.activateApplicationWindow(QStringLiteral("Chromium"), {}));
        QTRY_COMPARE_WITH_TIMEOUT(active(), mail, 10000);

        // No window of that application, or none with that title.
        QVERIFY(!windows.activateApplicationWindow(QStringLiteral("firefox-esr"), {}));
        QVERIFY(!windows.activateApplicationWindow(QStringLiteral("chromium"), QStringLiteral("Podcast")));
        QCOMPARE(active(), mail);
    }
};

QTEST_MAIN(DesktopWindowsTest)
#include "DesktopWindowsTest.moc"
