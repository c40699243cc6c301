// The browser, app and music tools: which requests ask outright for a web
// page, one page per turn across two calls, the application finder over a
// temporary tree of desktop entries, a real program started from one of
// them, and music resumed through a test MPRIS player on the session bus
// (playing, not playing, absent) before the web page.
#include "ManualClock.h"
#include "TaskProbe.h"
#include "ToolCall.h"

#include "Platform/Linux/DesktopWorkspace.h"
#include "Tessaline/Features/Media/MusicPlaybackIntent.h"
#include "Tessaline/Features/ScreenAwareness/ScreenToolGate.h"
#include "Tessaline/Tools/ToolRegistry.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

using namespace Tessaline;
using namespace Tessaline::Testing;
using Application = Platform::Workspace::Application;

namespace {

// A workspace that records the pages it is asked to open and answers for
// the players as the real one does.
class RecordingWorkspace : public Platform::Workspace
{
public:
    explicit RecordingWorkspace(Platform::Workspace *players = nullptr) : m_players(players) {}

    QList<QUrl> opened;
    bool opens = true;
    QList<Application> installed;
    QList<Application> launched;

    bool openURL(const QUrl &url) override
    {
        opened << url;
        return opens;
    }
    [[nodiscard]] QList<Application> applications() const override { return installed; }
    bool launch(const Application &application) override
    {
        launched << application;
        return true;
    }
    [[nodiscard]] bool isInstalled(const QString &bundleIdentifier) const override
    {
        return m_players && m_players->isInstalled(bundleIdentifier);
    }
    [[nodiscard]] QCoro::Task<std::optional<QString>> play(QString bundleIdentifier) override
    {
        if (!m_players)
            return []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }();
        return m_players->play(std::move(bundleIdentifier));
    }

private:
    Platform::Workspace *m_players;
};

void writeEntry(const QString &folder, const QString &file, const QByteArray &body)
{
    const QString path = QDir(folder).filePath(file);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile entry(path);
    QVERIFY(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\n" + body);
}

// A music player on the session bus over a connection of its own: Play
// makes it play at once, or leaves it paused, or reports playing a moment
// later.
class TestPlayer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
public:
    enum class OnPlay { plays, staysPaused, playsLater };

    TestPlayer(OnPlay onPlay, QString busName)
        : m_onPlay(onPlay), m_busName(std::move(busName)),
          m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_busName))
    {
        m_bus.registerObject(QStringLiteral("/org/mpris/MediaPlayer2"), this,
                             QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
        m_bus.registerService(m_busName);
    }
    ~TestPlayer() override
    {
        m_bus.unregisterService(m_busName);
        QDBusConnection::disconnectFromBus(m_busName);
    }

    [[nodiscard]] QString playbackStatus() const { return m_status; }
    int plays = 0;

public Q_SLOTS:
    void Play()
    {
        ++plays;
        if (m_onPlay == OnPlay::plays)
            m_status = QStringLiteral("Playing");
        if (m_onPlay == OnPlay::playsLater)
            QTimer::singleShot(50, this, [this] {
                m_status = QStringLiteral("Playing");
                QDBusMessage changed = QDBusMessage::createSignal(QStringLiteral("/org/mpris/MediaPlayer2"),
                                                                  QStringLiteral("org.freedesktop.DBus.Properties"),
                                                                  QStringLiteral("PropertiesChanged"));
                changed << QStringLiteral("org.mpris.MediaPlayer2.Player")
                        << QVariantMap{{QStringLiteral("PlaybackStatus"), m_status}} << QStringList();
                m_bus.send(changed);
            });
    }

private:
    OnPlay m_onPlay;
    QString m_busName;
    QDBusConnection m_bus;
    QString m_status = QStringLiteral("Paused");
};

ToolRegistry::MusicTurn music(Platform::Workspace &workspace, std::optional<PreferredMusicService> service,
                              ScreenAccessIntent intent = ScreenAccessIntent::none)
{
    return {&workspace, [service] { return service; }, std::make_shared<ScreenToolGate>(intent), {}};
}

} // namespace

class BrowserToolsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void explicitBrowserRequests_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("explicitly");
        QTest::newRow("refusal first") << "Don't open anything, just tell me about GitHub" << false;
        QTest::newRow("polite open") << "can you please open the docs" << true;
        QTest::newRow("in my browser") << "find flights in my browser" << true;
        QTest::newRow("show me the website") << "show me the website" << true;
        QTest::newRow("take me to") << "  Take me to GitHub\n" << true;
        QTest::newRow("a question") << "what is the tallest mountain" << false;
        QTest::newRow("open later in the sentence") << "is it worth it to open a shop" << false;
        QTest::newRow("empty") << "   " << false;
    }

    void explicitBrowserRequests()
    {
        QFETCH(QString, request);
        QFETCH(bool, explicitly);
        QCOMPARE(BrowserOpenIntent::isExplicit(request), explicitly);
    }

    void theRequestNamesTheMusicService_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<std::optional<PreferredMusicService>>("preferred");
        QTest::addColumn<std::optional<PreferredMusicService>>("chosen");
        using S = std::optional<PreferredMusicService>;
        QTest::newRow("named over the preference") << "play jazz on You Tube Music" << S(PreferredMusicService::spotify)
                                                   << S(PreferredMusicService::youtubeMusic);
        QTest::newRow("youtube music before spotify") << "spotify or youtube music" << S() << S(PreferredMusicService::youtubeMusic);
        QTest::newRow("apple music") << "put on Apple Music" << S() << S(PreferredMusicService::appleMusic);
        QTest::newRow("the preference") << "play something" << S(PreferredMusicService::spotify)
                                        << S(PreferredMusicService::spotify);
        QTest::newRow("none") << "play something" << S() << S();
    }

    void theRequestNamesTheMusicService()
    {
        QFETCH(QString, request);
        QFETCH(std::optional<PreferredMusicService>, preferred);
        QFETCH(std::optional<PreferredMusicService>, chosen);
        QCOMPARE(MusicPlaybackIntent::service(request, preferred), chosen);
    }

    void oneWebPagePerTurn_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("consumes");
        QTest::newRow("bare site") << "github.com" << "Opened https://github.com in the browser." << true;
        QTest::newRow("scheme in capitals") << "HTTPS://example.com/a" << "Opened https://example.com/a in the browser."
                                            << true;
        QTest::newRow("ftp") << "ftp://example.com" << "That doesn't look like a valid URL." << false;
        QTest::newRow("empty") << "" << "Missing url." << false;
    }

    void oneWebPagePerTurn()
    {
        QFETCH(QString, url);
        QFETCH(QString, answer);
        QFETCH(bool, consumes);
        RecordingWorkspace workspace;
        workspace.opens = false; // even a failed opening uses the turn's page
        const auto gate = std::make_shared<BrowserOpenGate>();
        const ToolSpec tool = ToolRegistry::openURL(gate, workspace);
        const ToolCall first = ToolCall::run(tool, QJsonObject{{"url", url}});
        QCOMPARE(first.text, consumes ? QStringLiteral("Couldn't open that URL.") : answer);
        workspace.opens = true;
        const ToolCall second = ToolCall::run(tool, QJsonObject{{"url", url}});
        QCOMPARE(second.text, consumes ? QStringLiteral("A browser page was already opened this turn. Do not call "
                                                        "open_url again.")
                                       : answer);
        QCOMPARE(workspace.opened.size(), consumes ? 1 : 0);

        // A new turn has a new gate.
        if (consumes) {
            const ToolCall nextTurn = ToolCall::run(ToolRegistry::openURL(std::make_shared<BrowserOpenGate>(), workspace),
                                                    QJsonObject{{"url", url}});
            QCOMPARE(nextTurn.text, answer);
        }
    }

    void theFinderSearchesTheFoldersInOrder()
    {
        QTemporaryDir root;
        const QString home = root.filePath(QStringLiteral("home/applications"));
        const QString first = root.filePath(QStringLiteral("first/applications"));
        const QString second = root.filePath(QStringLiteral("second/applications"));
        writeEntry(home, "code-insiders.desktop", "Type=Application\nName=Code Insiders\nExec=true\n");
        writeEntry(home, "hidden.desktop", "Type=Application\nName=Code\nHidden=true\nExec=true\n");
        writeEntry(home, "nodisplay.desktop", "Type=Application\nName=Code\nNoDisplay=true\nExec=true\n");
        writeEntry(home, "link.desktop", "Type=Link\nName=Code\nURL=https://example.com\n");
        writeEntry(first, "vscode.desktop", "Type=Application\nName=Visual Studio Code\nExec=true\n");
        writeEntry(first, "files.desktop", "Type=Application\nName=Files\nName[de]=Dateien\nExec=true\n");
        writeEntry(first, "nested/code.desktop", "Type=Application\nName=Code\nExec=true\n");
        writeEntry(second, "code.desktop", "Type=Application\nName=Code\nExec=true\n");
        // A folder that cannot be listed (here a file in its place).
        const QString unreadable = root.filePath(QStringLiteral("locked/applications"));
        writeEntry(root.filePath(QStringLiteral("locked")), "applications", "Type=Application\nName=Code\nExec=true\n");

        qputenv("LANGUAGE", "de");
        const QList<Application> listed =
            Platform::DesktopWorkspace::applicationsIn({home, unreadable, first, second});
        qputenv("LANGUAGE", "");
        QStringList names;
        for (const Application &application : listed)
            names << application.name;
        // Hidden entries, links and sub-folders are left out; names follow
        // the user's language.
        QCOMPARE(names, (QStringList{"Code Insiders", "Dateien", "Visual Studio Code", "Code"}));

        const auto find = [&listed](const QString &name) {
            const auto found = ToolRegistry::findApplication(name, listed);
            return found ? found->path : QString();
        };
        // An exact name in a later folder beats a prefix in an earlier one.
        QCOMPARE(find(QStringLiteral(" CODE ")), QDir(second).filePath(QStringLiteral("code.desktop")));
        QCOMPARE(find(QStringLiteral("code ins")), QDir(home).filePath(QStringLiteral("code-insiders.desktop")));
        QCOMPARE(find(QStringLiteral("studio")), QDir(first).filePath(QStringLiteral("vscode.desktop")));
        QCOMPARE(find(QStringLiteral("   ")), QString());
        QCOMPARE(find(QStringLiteral("photoshop")), QString());
    }

    void openAppStartsTheEntrysProgram()
    {
        QTemporaryDir root;
        const QString marker = root.filePath(QStringLiteral("started"));
        const QString folder = root.filePath(QStringLiteral("applications"));
        writeEntry(folder, "marker.desktop",
                   "Type=Application\nName=Marker Maker\nExec=touch " + QFile::encodeName(marker) + "\n");
        ManualClock clock;
        Platform::DesktopWorkspace desktop(clock);
        RecordingWorkspace workspace;
        workspace.installed = Platform::DesktopWorkspace::applicationsIn({folder});
        QCOMPARE(workspace.installed.size(), 1);
        // The real launch, through GIO and the entry's own Exec line.
        QVERIFY(desktop.launch(workspace.installed.first()));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);
        QFile::remove(marker);

        const ToolSpec tool = ToolRegistry::openApp(desktop);
        qputenv("XDG_DATA_HOME", root.path().toUtf8());
        qputenv("XDG_DATA_DIRS", root.filePath(QStringLiteral("nothing")).toUtf8());
        const ToolCall opened = ToolCall::run(tool, QJsonObject{{"name", "marker"}});
        QCOMPARE(opened.text, QStringLiteral("Opened Marker Maker."));
        QCOMPARE(opened.events.size(), 1);
        QVERIFY(opened.events.first().as<AgentEvent::RequestAutoClose>());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);

        const ToolCall missing = ToolCall::run(tool, QJsonObject{{"name", " photoshop "}});
        QCOMPARE(missing.text, QStringLiteral("Couldn't find an app named \" photoshop \" installed on this computer."));
        QVERIFY(missing.events.isEmpty());
        QCOMPARE(ToolCall::run(tool, QJsonObject{{"name", ""}}).text, QStringLiteral("Missing app name."));
    }

    void playMusicResumesThePlayerOrOpensTheWeb_data()
    {
        QTest::addColumn<int>("player"); // -1: none on the bus
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("opensTheWeb");
        QTest::newRow("playing") << int(TestPlayer::OnPlay::plays) << "Playback started on Spotify." << false;
        QTest::newRow("plays a moment later") << int(TestPlayer::OnPlay::playsLater) << "Playback started on Spotify."
                                              << false;
        QTest::newRow("not playing") << int(TestPlayer::OnPlay::staysPaused)
                                     << "Opened Spotify. Playback isn't confirmed. Start it there, or ask me to guide "
                                        "you on screen."
                                     << true;
        QTest::newRow("absent") << -1
                                << "Opened Spotify. Playback isn't confirmed. Start it there, or ask me to guide you "
                                   "on screen."
                                << true;
    }

    void playMusicResumesThePlayerOrOpensTheWeb()
    {
        QFETCH(int, player);
        QFETCH(QString, answer);
        QFETCH(bool, opensTheWeb);
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        std::unique_ptr<TestPlayer> running;
        if (player >= 0)
            running = std::make_unique<TestPlayer>(TestPlayer::OnPlay(player), QStringLiteral("org.mpris.MediaPlayer2.spotify"));
        QTemporaryDir data;
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        qputenv("XDG_DATA_DIRS", data.filePath(QStringLiteral("nothing")).toUtf8());
        ManualClock clock;
        Platform::DesktopWorkspace desktop(clock);
        RecordingWorkspace workspace(&desktop);
        TaskProbe<QString> call(ToolRegistry::playMusic(music(workspace, PreferredMusicService::spotify))
                                    .handler(QByteArrayLiteral("{}"), ToolContext{}));
        // The player is given a second to say it plays.
        QTest::qWait(300);
        clock.advance(std::chrono::milliseconds(1100));
        QTRY_VERIFY_WITH_TIMEOUT(call.isDone(), 10000);
        QCOMPARE(call.value(), answer);
        QCOMPARE(workspace.opened, opensTheWeb ? QList<QUrl>{destination(PreferredMusicService::spotify, QString())}
                                               : QList<QUrl>{});
        if (running)
            QCOMPARE(running->plays, 1);
    }

    void playMusicChoosesAndFallsBack()
    {
        RecordingWorkspace workspace;
        QCOMPARE(ToolCall::run(ToolRegistry::playMusic(music(workspace, std::nullopt)), QJsonObject()).text,
                 QStringLiteral("Ask which music service to use: Spotify, YouTube Music or Apple Music. No preference "
                                "was selected."));
        QVERIFY(workspace.opened.isEmpty());

        // YouTube Music has no player to resume: its page opens.
        QCOMPARE(ToolCall::run(ToolRegistry::playMusic(music(workspace, PreferredMusicService::youtubeMusic)),
                               QJsonObject{{"query", "  lofi beats "}})
                     .text,
                 QStringLiteral("Opened YouTube Music. Playback isn't confirmed. Start it there, or ask me to guide you "
                                "on screen."));
        QCOMPARE(workspace.opened.last(), destination(PreferredMusicService::youtubeMusic, QStringLiteral("lofi beats")));

        workspace.opens = false;
        QCOMPARE(ToolCall::run(ToolRegistry::playMusic(music(workspace, PreferredMusicService::appleMusic)), QJsonObject())
                     .text,
                 QStringLiteral("Couldn't open Apple Music."));

        // A turn that asked for guidance hands over to the guide with the
        // composed goal.
        workspace.opens = true;
        ToolRegistry::MusicTurn guided = music(workspace, PreferredMusicService::spotify, ScreenAccessIntent::guide);
        QByteArray goal;
        guided.guide = [&goal](QByteArray arguments, ToolContext) -> QCoro::Task<QString> {
            goal = arguments;
            return []() -> QCoro::Task<QString> { co_return QStringLiteral("Guided."); }();
        };
        QCOMPARE(ToolCall::run(ToolRegistry::playMusic(guided), QJsonObject{{"query", "jazz"}}).text,
                 QStringLiteral("Guided."));
        QCOMPARE(QJsonDocument::fromJson(goal).object().value("goal").toString(),
                 QStringLiteral("Play jazz on Spotify, which has just been opened. Do not change accounts or subscribe."));
    }
};

QTEST_GUILESS_MAIN(BrowserToolsTest)
#include "BrowserToolsTest.moc"
