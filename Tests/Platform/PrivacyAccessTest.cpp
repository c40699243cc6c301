// What Tessaline may use on the Linux desktop: its own consent kept in the
// preferences, the calendars' consent, the X server's checks on a real X
// server, the accessibility bus of a real at-spi-bus-launcher on the test's
// session bus, the user's folders in a real home, the privacy places and the
// settings tool's window under openbox.
#include "CalendarFolder.h"
#include "DesktopPeers.h"
#include "ManualClock.h"
#include "Platform/Linux/DesktopPrivacyAccess.h"
#include "Platform/Linux/DesktopPrivacyPanes.h"
#include "Platform/Linux/IcsCalendarStore.h"
#include "Platform/Linux/X11DesktopWindows.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Core/PreferencesStore.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace Tessaline;
using namespace Tessaline::Platform;
using Kind = PrivacyAccess::Kind;
using Status = PrivacyAccess::Status;
using Target = PrivacyPanes::Target;

Q_DECLARE_METATYPE(Tessaline::Platform::PrivacyAccess::Kind)
Q_DECLARE_METATYPE(Tessaline::Platform::PrivacyAccess::Status)
Q_DECLARE_METATYPE(Tessaline::Platform::PrivacyPanes::Target)
Q_DECLARE_METATYPE(std::optional<bool>)

namespace {

QCoro::Task<bool> answered(bool answer)
{
    co_return answer;
}

// A privacy access over memory preferences and a calendars folder; the
// consent prompt answers from `answer` and counts how often it was shown.
struct Fixture
{
    Testing::ManualClock clock;
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    Testing::CalendarFolder calendars;
    std::shared_ptr<IcsCalendarStore> store = std::make_shared<IcsCalendarStore>(calendars.path(), defaults, clock);
    DesktopPrivacyAccess access{defaults, store};
    QList<Kind> asked;
    bool answer = true;

    Fixture()
    {
        access.askConsent = [this](Kind kind) {
            asked << kind;
            return answered(answer);
        };
        store->askForAccess = [this] {
            asked << Kind::calendar;
            return answered(answer);
        };
    }

    bool request(Kind kind) { return QCoro::waitFor(access.request(kind)); }
};

// Sets an environment variable for one test, then puts back what was there.
class ScopedVariable
{
public:
    ScopedVariable(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedVariable()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

QString frameExtents(const QByteArray &window)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::fromLatin1(window),
                                          QStringLiteral("_NET_FRAME_EXTENTS")});
    xprop.waitForFinished(5000);
    return QString::fromLatin1(xprop.readAllStandardOutput()).section(u'=', 1).trimmed();
}

} // namespace

class PrivacyAccessTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void consentIsAskedOnlyWhileUndecided_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<std::optional<bool>>("stored");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("asks");
        QTest::addColumn<bool>("granted");
        QTest::newRow("microphone undecided, allowed") << Kind::microphone << std::optional<bool>() << true << true << true;
        QTest::newRow("microphone undecided, refused") << Kind::microphone << std::optional<bool>() << false << true
                                                       << false;
        QTest::newRow("microphone allowed before") << Kind::microphone << std::optional<bool>(true) << false << false
                                                   << true;
        QTest::newRow("microphone refused before") << Kind::microphone << std::optional<bool>(false) << true << false
                                                   << false;
        QTest::newRow("speech undecided, allowed") << Kind::speech << std::optional<bool>() << true << true << true;
        QTest::newRow("speech refused before") << Kind::speech << std::optional<bool>(false) << true << false << false;
    }

    void consentIsAskedOnlyWhileUndecided()
    {
        QFETCH(Kind, kind);
        QFETCH(std::optional<bool>, stored);
        QFETCH(bool, answer);
        QFETCH(bool, asks);
        QFETCH(bool, granted);
        Fixture f;
        const QString key = kind == Kind::microphone ? DesktopPrivacyAccess::microphoneAccessGrantedKey
                                                     : DesktopPrivacyAccess::speechAccessGrantedKey;
        if (stored)
            f.defaults.setBool(key, *stored);
        QCOMPARE(f.access.status(kind), stored ? (*stored ? Status::granted : Status::denied) : Status::notDetermined);
        f.answer = answer;
        QCOMPARE(f.request(kind), granted);
        QCOMPARE(f.asked, asks ? QList<Kind>{kind} : QList<Kind>{});
        QCOMPARE(f.defaults.value(key), QJsonValue(granted));
        // The answer stands: nothing more is asked.
        QCOMPARE(f.request(kind), granted);
        QCOMPARE(f.asked.size(), asks ? 1 : 0);
        // The other consent is its own.
        const Kind other = kind == Kind::microphone ? Kind::speech : Kind::microphone;
        QCOMPARE(f.access.status(other), Status::notDetermined);
    }

    void withoutAPromptAnUndecidedConsentStaysUndecided()
    {
        Fixture f;
        f.access.askConsent = nullptr;
        QVERIFY(!f.request(Kind::microphone));
        QCOMPARE(f.access.status(Kind::microphone), Status::notDetermined);
        QVERIFY(!f.defaults.contains(DesktopPrivacyAccess::microphoneAccessGrantedKey));
    }

    void askingAgainReplacesTheStoredAnswer_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("microphone") << Kind::microphone;
        QTest::newRow("speech") << Kind::speech;
        QTest::newRow("calendar") << Kind::calendar;
    }

    void askingAgainReplacesTheStoredAnswer()
    {
        QFETCH(Kind, kind);
        Fixture f;
        f.answer = false;
        QVERIFY(!f.request(kind));
        QCOMPARE(f.access.status(kind), Status::denied);
        f.answer = true;
        QVERIFY(QCoro::waitFor(f.access.askAgain(kind)));
        QCOMPARE(f.access.status(kind), Status::granted);
        QCOMPARE(f.asked, (QList<Kind>{kind, kind}));
        f.answer = false;
        QVERIFY(!QCoro::waitFor(f.access.askAgain(kind)));
        QCOMPARE(f.access.status(kind), Status::denied);
    }

    void theCalendarsUseTheStoresOwnConsent()
    {
        Fixture f;
        QCOMPARE(f.access.status(Kind::calendar), Status::notDetermined);
        QVERIFY(f.request(Kind::calendar));
        QCOMPARE(f.asked, QList<Kind>{Kind::calendar});
        QCOMPARE(f.defaults.value(IcsCalendarStore::accessGrantedKey), QJsonValue(true));
        QCOMPARE(f.access.status(Kind::calendar), Status::granted);
        QVERIFY(f.request(Kind::calendar));
        QCOMPARE(f.asked.size(), 1);
        // No key of its own.
        QCOMPARE(f.defaults.persistentDomain(QStringLiteral("com.marrowfinches.tessaline")).value_or(QJsonObject()).keys(),
                 QStringList{IcsCalendarStore::accessGrantedKey});
    }

    void theX11ChecksReadTheSession_data()
    {
        QTest::addColumn<QByteArray>("session");
        QTest::addColumn<Status>("status");
        QTest::newRow("x11") << QByteArray("x11") << Status::granted;
        QTest::newRow("no session type") << QByteArray() << Status::granted;
        QTest::newRow("wayland") << QByteArray("wayland") << Status::notDetermined;
    }

    void theX11ChecksReadTheSession()
    {
        QFETCH(QByteArray, session);
        QFETCH(Status, status);
        const ScopedVariable type("XDG_SESSION_TYPE", session);
        Fixture f;
        QCOMPARE(f.access.status(Kind::inputMonitoring), status);
        QCOMPARE(f.access.status(Kind::screenRecording), status);
        // A request answers the check at once.
        QCOMPARE(f.request(Kind::inputMonitoring), status == Status::granted);
        QCOMPARE(f.request(Kind::screenRecording), status == Status::granted);
        QVERIFY(f.asked.isEmpty());
    }

    void withoutAnXServerTheX11KindsAreNotGranted()
    {
        const ScopedVariable display("DISPLAY", ":9999");
        Fixture f;
        QCOMPARE(f.access.status(Kind::inputMonitoring), Status::notDetermined);
        QCOMPARE(f.access.status(Kind::accessibility), Status::notDetermined);
        QCOMPARE(f.access.status(Kind::screenRecording), Status::notDetermined);
    }

    void accessibilityIsGrantedOnceTheAccessibilityBusIsOn()
    {
        Testing::AccessibilityBus bus;
        QVERIFY(bus.start());
        Fixture f;
        QCOMPARE(f.access.status(Kind::accessibility), Status::notDetermined);
        QVERIFY(!f.request(Kind::accessibility));
        QVERIFY(f.access.turnOnAccessibility());
        QCOMPARE(f.access.status(Kind::accessibility), Status::granted);
        QVERIFY(f.request(Kind::accessibility));
        {
            const ScopedVariable type("XDG_SESSION_TYPE", "wayland");
            QCOMPARE(f.access.status(Kind::accessibility), Status::notDetermined);
        }
    }

    void filesAreNeverReadAndARequestListsTheFolders_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("granted");
        QTest::newRow("all three listed") << QStringList{"Documents", "Downloads", "Desktop"} << QStringList{} << true;
        QTest::newRow("a missing folder is skipped") << QStringList{"Documents", "Desktop"} << QStringList{} << true;
        QTest::newRow("none at all") << QStringList{} << QStringList{} << true;
        QTest::newRow("a folder that cannot be listed refuses")
            << QStringList{"Documents", "Desktop"} << QStringList{"Downloads"} << false;
    }

    void filesAreNeverReadAndARequestListsTheFolders()
    {
        QFETCH(QStringList, folders);
        QFETCH(QStringList, files);
        QFETCH(bool, granted);
        const QDir home = QDir::home();
        for (const QString &name : {QStringLiteral("Documents"), QStringLiteral("Downloads"), QStringLiteral("Desktop")}) {
            QDir(home.filePath(name)).removeRecursively();
            QFile::remove(home.filePath(name));
        }
        for (const QString &name : folders) {
            QVERIFY(home.mkpath(name));
            QFile entry(home.filePath(name + QStringLiteral("/note.txt")));
            QVERIFY(entry.open(QIODevice::WriteOnly));
        }
        // A plain file where the folder should be: it exists but cannot be listed.
        for (const QString &name : files) {
            QFile entry(home.filePath(name));
            QVERIFY(entry.open(QIODevice::WriteOnly));
        }
        QCOMPARE(DesktopPrivacyAccess::userFolders(),
                 (QStringList{home.filePath("Documents"), home.filePath("Downloads"), home.filePath("Desktop")}));
        Fixture f;
        QCOMPARE(f.access.status(Kind::files), Status::notDetermined);
        QCOMPARE(f.request(Kind::files), granted);
        QCOMPARE(f.access.status(Kind::files), Status::notDetermined);
    }

    void privacyAddressesNameTheirPlace_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<Target>("target");
        const QString pane = PrivacyPanes::securityAddress;
        QTest::newRow("microphone") << pane + "Privacy_Microphone" << Target{Target::Action::consent, Kind::microphone};
        QTest::newRow("speech") << pane + "Privacy_SpeechRecognition" << Target{Target::Action::consent, Kind::speech};
        QTest::newRow("calendars") << pane + "Privacy_Calendars" << Target{Target::Action::consent, Kind::calendar};
        QTest::newRow("files and folders") << pane + "Privacy_FilesAndFolders"
                                           << Target{Target::Action::folder, std::nullopt};
        QTest::newRow("input monitoring") << pane + "Privacy_ListenEvent" << Target{};
        QTest::newRow("accessibility") << pane + "Privacy_Accessibility" << Target{};
        QTest::newRow("screen capture") << pane + "Privacy_ScreenCapture" << Target{};
        QTest::newRow("automation") << pane + "Privacy_Automation" << Target{};
        QTest::newRow("an unknown anchor") << pane + "Privacy_Camera" << Target{};
        QTest::newRow("no anchor") << pane << Target{};
        QTest::newRow("another pane") << QStringLiteral("x-apple.systempreferences:com.apple.preference.sound?Privacy_Microphone")
                                      << Target{};
        QTest::newRow("another scheme") << QStringLiteral("https://example.com/com.apple.preference.security?Privacy_Microphone")
                                        << Target{};
        QTest::newRow("unreadable") << QStringLiteral("::not an address") << Target{};
    }

    void privacyAddressesNameTheirPlace()
    {
        QFETCH(QString, address);
        QFETCH(Target, target);
        QCOMPARE(PrivacyPanes::target(QUrl(address)), target);
    }

    void thePlacesAskAgainOrOpenTheFolder()
    {
        Fixture f;
        DesktopPrivacyPanes panes(f.access);
        QList<QUrl> folders;
        panes.openFolder = [&folders](const QUrl &folder) {
            folders << folder;
            return true;
        };
        f.answer = false;
        QVERIFY(!f.request(Kind::microphone));

        f.answer = true;
        panes.open(PrivacyPanes::address(QStringLiteral("Privacy_Microphone")));
        // Asked from the event loop, after open() returned.
        QCOMPARE(f.asked.size(), 1);
        QTRY_COMPARE(f.asked.size(), 2);
        QCOMPARE(f.access.status(Kind::microphone), Status::granted);

        panes.open(PrivacyPanes::address(QStringLiteral("Privacy_FilesAndFolders")));
        panes.open(PrivacyPanes::address(QStringLiteral("Privacy_FilesAndFolders")), QDir::home().filePath("Desktop"));
        QCOMPARE(folders, (QList<QUrl>{QUrl::fromLocalFile(QDir::homePath()),
                                       QUrl::fromLocalFile(QDir::home().filePath("Desktop"))}));

        panes.open(PrivacyPanes::address(QStringLiteral("Privacy_Accessibility")));
        panes.open(QUrl(QStringLiteral("::not an address")));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(f.asked.size(), 2);
        QCOMPARE(folders.size(), 2);
    }

    void theSettingsToolsWindowIsFoundWithItsFrame()
    {
        X11DesktopWindows desktop;
        QVERIFY(!desktop.settingsToolWindow());

        Testing::ForeignWindow other;
        QVERIFY(other.start(QStringLiteral("xmessage"), QRect(100, 100, 640, 480)));
        Testing::ForeignWindow small;
        QVERIFY(small.start(QStringLiteral("systemsettings"), QRect(900, 100, 390, 480)));
        // Both are shown: one is another program's, the other too narrow.
        QVERIFY(!desktop.settingsToolWindow());

        Testing::ForeignWindow tool;
        QVERIFY(tool.start(QStringLiteral("gnome-control-center"), QRect(300, 200, 640, 480)));
        QTRY_VERIFY(desktop.settingsToolWindow().has_value());
        // The frame the window manager drew around it is part of it.
        QString extents;
        QTRY_VERIFY(!(extents = frameExtents(tool.window())).isEmpty());
        const QStringList sides = extents.split(u',');
        QCOMPARE(sides.size(), 4);
        const int left = sides[0].trimmed().toInt(), right = sides[1].trimmed().toInt();
        const int top = sides[2].trimmed().toInt(), bottom = sides[3].trimmed().toInt();
        QTRY_COMPARE(desktop.settingsToolWindow()->size(), QSizeF(640 + left + right, 480 + top + bottom));
    }
};

int main(int argc, char *argv[])
{
    QGuiApplication application(argc, argv);
    PrivacyAccessTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "PrivacyAccessTest.moc"
