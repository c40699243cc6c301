// The real settings page in the real settings window: QtWebEngine under
// Xvfb, the page served by its own scheme, its channel to the controller,
// clicks with xdotool. The start script comes before the page's scripts;
// "ready" makes the page live; a switch the user clicks writes its key and
// the push brings it back; links, local files and script navigations are
// decided by the controller; a notice arrives intact; the scheme serves
// only the page's own files. The review of a connected-app action is a
// window of its own on the settings window.
#include "../../Backend/BackendWorld.h"
#include "FakeGlobalInput.h"
#include "LogCapture.h"
#include "QmlRenderHarness.h"
#include "ManualClock.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Core/PreferencesStore.h"
#include "Tessaline/Features/Proactive/Model/ProactivePreference.h"
#include "Tessaline/Settings/SettingsStore.h"
#include "Tessaline/Settings/Window/ImmersiveSettingsController.h"
#include "Tessaline/Settings/Window/ImmersiveSettingsWindow.h"
#include "Tessaline/Settings/Window/SettingsScheme.h"
#include "Tessaline/Backend/ManagedIntegrations.h"
#include "Tessaline/Conversation/Widgets/ManagedIntegrationWidget.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWebEngineView>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Tessaline_KitPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_MotionPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_WidgetsPlugin)

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

QString resources()
{
    return QStringLiteral(TESSALINE_SOURCE_DIR "/Resources");
}

bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The settings window over preferences in memory and a manual clock.
struct World
{
    ManualClock clock;
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    FakeGlobalInput input;
    QList<QUrl> opened;
    QPointer<ImmersiveSettingsWindow> window;

    World()
    {
        DefaultsKey::registerDefaults(defaults);
        ProactivePreference::registerDefaults(defaults);
    }

    ~World() { delete window.data(); }

    void open()
    {
        ImmersiveSettingsController::Collaborators collaborators{
            .defaults = defaults,
            .clock = clock,
            .input = input,
            .proactive = {},
            .launchesAtLogin = {},
            .setLaunchAtLogin = {},
            .openExternally = [this](const QUrl &url) { opened << url; },
            .calendarIcon = {},
        };
        window = new ImmersiveSettingsWindow(std::make_unique<ImmersiveSettingsController>(std::move(collaborators)),
                                             defaults, resources());
    }

    [[nodiscard]] ImmersiveSettingsController &controller() const { return window->controller(); }

    QVariant js(const QString &script)
    {
        QVariant result;
        bool done = false;
        window->page()->runJavaScript(script, [&](const QVariant &value) {
            result = value;
            done = true;
        });
        if (!QTest::qWaitFor([&] { return done; }, 10000))
            qWarning("a script of the test did not finish");
        return result;
    }

    // Waits until the page has loaded and its scripts ran.
    bool pageLoaded()
    {
        return QTest::qWaitFor([&] { return js(QStringLiteral("typeof window.receiveSettings")).toString() == "function"; },
                               20000);
    }

    void showAndActivate()
    {
        window->show();
        window->raise();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }

    // A push of the state 0.12 s after a change.
    void letTheDebounceRun()
    {
        QCoreApplication::processEvents();
        clock.advance(seconds(0.2));
    }

    // The middle of an element of the page, on the screen.
    QPoint onScreen(const QString &selector)
    {
        const QVariantList box = js(QStringLiteral("(() => { const r = document.querySelector('%1').getBoundingClientRect();"
                                                   " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
                                        .arg(selector))
                                     .toList();
        if (box.size() != 2)
            return {};
        return window->view()->mapToGlobal(QPoint(int(box.at(0).toDouble()), int(box.at(1).toDouble())));
    }

    bool click(const QString &selector)
    {
        const QPoint at = onScreen(selector);
        if (at.isNull() || !xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())}))
            return false;
        QTest::qWait(150);
        return xdotool({"click", "1"});
    }
};

} // namespace

class SettingsPageWebEngineTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theStartScriptComesFirstAndReadyMakesThePageLive()
    {
        World world;
        world.defaults.setBool(DefaultsKey::notchEnabled, false);
        world.defaults.setString(QStringLiteral("Tessaline.onboardingFirstName"), QStringLiteral("Ada"));
        world.open();
        QVERIFY(world.pageLoaded());
        // Drawn from the start script alone: the window is not live, so no
        // state was pushed.
        QTRY_VERIFY(world.controller().isReady());
        QCOMPARE(world.js("window.SETTINGS_HOST_ACTIVE").toBool(), false);
        QCOMPARE(world.js("document.querySelector('[data-pref=showNotch]').checked").toBool(), false);
        QCOMPARE(world.js("document.querySelector('[data-field=accountName]').textContent").toString(), "Ada");
        QCOMPARE(world.js("document.body.classList.contains('inactive')").toBool(), true);
        QCOMPARE(world.controller().lastSnapshot(), QString());

        world.showAndActivate();
        QTRY_VERIFY(world.controller().isRenderingActive());
        QTRY_COMPARE(world.js("document.body.classList.contains('inactive')").toBool(), false);
        world.defaults.setBool(DefaultsKey::notchEnabled, true);
        world.letTheDebounceRun();
        QTRY_COMPARE(world.js("document.querySelector('[data-pref=showNotch]').checked").toBool(), true);
        QCOMPARE(world.js("document.getElementById('held-keys').textContent").toString(), QStringLiteral("—"));

        // Every function of the contract is there.
        QFile file(resources() + "/SettingsDesign/contract.json");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject functions = QJsonDocument::fromJson(file.readAll()).object().value("functions").toObject();
        for (const QString &name : functions.keys()) {
            const QString script = QStringLiteral("typeof window.%1").arg(name);
            QVERIFY2(world.js(script).toString() == "function", qPrintable(name));
        }
    }

    void clickingASwitchWritesItsKeyAndThePushBringsItBack()
    {
        World world;
        world.open();
        QVERIFY(world.pageLoaded());
        world.showAndActivate();
        QTRY_VERIFY(world.controller().isReady() && world.controller().isRenderingActive());
        QTest::qWait(300);
        QCOMPARE(world.js("document.querySelector('[data-pref=showNotch]').checked").toBool(), true);
        QVERIFY(world.click("[data-pref=showNotch]"));
        QTRY_COMPARE(world.defaults.value(DefaultsKey::notchEnabled), QJsonValue(false));
        world.letTheDebounceRun();
        QTRY_VERIFY(world.controller().lastSnapshot().contains(QStringLiteral("\"showNotch\":false")));
        QCOMPARE(world.js("document.querySelector('[data-pref=showNotch]').checked").toBool(), false);

        // A refused value comes back as a notice, and the page shows the
        // stored value again.
        world.js("document.querySelector('[data-pref=responseSize]').value = '40';"
                 "document.querySelector('[data-pref=responseSize]').dispatchEvent(new Event('change'))");
        QTRY_COMPARE(world.js("document.getElementById('notice').textContent").toString(),
                     QStringLiteral("That setting couldn’t be changed."));
        world.letTheDebounceRun();
        QTRY_COMPARE(world.js("document.querySelector('[data-pref=responseSize]').value").toString(), QStringLiteral("19"));
    }

    void hostileTextShowsLiterallyAndRunsNothing()
    {
        World world;
        world.open();
        QVERIFY(world.pageLoaded());
        const QJsonObject stored = world.defaults.storedValues();
        const QString hostile = QStringLiteral("<img src=x onerror=\"window.__ran=1\"><script>window.__ran=2</script>");
        QJsonObject snapshot = world.controller().snapshot();
        for (const char *field : {"accountName", "accountEmail", "version", "updateStatus", "localVoiceStatus", "savedTime",
                                     "senders"})
            snapshot.insert(QLatin1String(field), hostile);
        snapshot.insert("dictionary", QJsonArray{QJsonObject{{"id", hostile}, {"phrase", hostile}}});
        snapshot.insert("servers", QJsonArray{QJsonObject{{"id", hostile}, {"name", hostile}, {"command", hostile},
                                                          {"args", hostile}, {"status", hostile}}});
        snapshot.insert("permissions", QJsonObject{{hostile, hostile}});
        snapshot.insert("managed", QJsonObject{{"integrations", QJsonArray{QJsonObject{{"id", hostile}, {"title", hostile},
                                                                                       {"description", hostile}}}},
                                               {"error", hostile}});
        snapshot.insert("appIcons", QJsonObject{{"calendar", QStringLiteral("javascript:window.__ran=3")}});
        const QString text = QString::fromUtf8(QJsonDocument(snapshot).toJson(QJsonDocument::Compact));
        world.js(QStringLiteral("window.receiveSettings(%1)").arg(text));
        QTest::qWait(500);
        QVERIFY(world.js("window.__ran").isNull() || !world.js("window.__ran").isValid());
        QCOMPARE(world.js("document.querySelector('[data-field=accountName]').textContent").toString(), hostile);
        QCOMPARE(world.js("document.querySelector('#dictionary-list span').textContent").toString(), hostile);
        QCOMPARE(world.js("document.querySelector('#server-list .name').textContent").toString(), hostile);
        QCOMPARE(world.js("document.querySelector('[data-pref=senders]').value").toString(), hostile);
        QCOMPARE(world.js("document.querySelectorAll('img[src=x], script:not([src])').length").toInt(), 0);
        QVERIFY(!world.js("document.getElementById('calendar-icon').hasAttribute('src')").toBool());
        // Drawing posted nothing: no setting changed.
        QCOMPARE(world.defaults.storedValues(), stored);
    }

    void aNoticeArrivesIntact()
    {
        World world;
        world.open();
        QVERIFY(world.pageLoaded());
        const QString text = QStringLiteral("He said \"no\" \\ then\nleft </script> ' `${x}`");
        world.controller().notice(text);
        QTRY_COMPARE(world.js("document.getElementById('notice').textContent").toString(), text);
    }

    void navigationIsTheControllersDecision()
    {
        World world;
        world.open();
        QVERIFY(world.pageLoaded());
        world.showAndActivate();
        QTRY_VERIFY(world.controller().isReady());
        const QUrl page = world.window->page()->url();

        // A link the user clicks opens outside; the page stays.
        world.js("(() => { const a = document.createElement('a'); a.id = 'outside'; a.href = 'https://example.com/help';"
                 " a.textContent = 'Help'; a.style.position = 'fixed'; a.style.left = '500px'; a.style.top = '400px';"
                 " a.style.zIndex = 9; a.style.fontSize = '30px'; document.body.append(a); })()");
        QVERIFY(world.click("#outside"));
        QTRY_COMPARE(world.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/help"))});
        QTest::qWait(300);
        QCOMPARE(world.window->page()->url().adjusted(QUrl::RemoveFragment), page.adjusted(QUrl::RemoveFragment));

        // A script going elsewhere, with no input of the user's just
        // before, opens nothing and goes nowhere.
        world.clock.advance(std::chrono::seconds(2));
        world.js("location.href = 'https://example.com/elsewhere'");
        world.js("location.href = 'file:///etc/hostname'");
        QTest::qWait(500);
        QCOMPARE(world.opened.size(), 1);
        QCOMPARE(world.js("location.href").toString().section('#', 0, 0), page.toString().section('#', 0, 0));
        QCOMPARE(world.js("typeof window.receiveSettings").toString(), QStringLiteral("function"));

        // A frame put into the page gets no channel: nothing loads into it.
        world.js("(() => { const f = document.createElement('iframe'); f.src = 'tessaline-settings://settings/index.html';"
                 " document.body.append(f); })()");
        QTest::qWait(800);
        QCOMPARE(world.js("(() => { try { return frames[0].qt === undefined && !frames[0].receiveSettings; }"
                          " catch (e) { return true; } })()")
                     .toBool(),
                 true);
    }

    void aScriptCannotTakeTheWindowOffThePage_data()
    {
        QTest::addColumn<QString>("script");
        // QtWebEngine 6.4 asks nothing about these two.
        QTest::newRow("about:blank") << "location.href = 'about:blank'";
        QTest::newRow("about:srcdoc") << "location.href = 'about:srcdoc'";
        QTest::newRow("a page of its own making")
            << "location.href = URL.createObjectURL(new Blob(['<p id=fake>fake</p>'], {type: 'text/html'}))";
        QTest::newRow("another file of the scheme") << "location.href = 'tessaline-settings://settings/settings.css'";
    }
    void aScriptCannotTakeTheWindowOffThePage()
    {
        QFETCH(QString, script);
        World world;
        world.open();
        QVERIFY(world.pageLoaded());
        world.showAndActivate();
        QTRY_VERIFY(world.controller().isReady());
        const QString page = ImmersiveSettingsController::pageURL().toString();

        world.clock.advance(std::chrono::seconds(2)); // no input of the user's just before
        world.js(script);
        QTest::qWait(1500);
        // The page is there (still, or again), live, and shows what changes.
        QTRY_VERIFY_WITH_TIMEOUT(world.js("typeof window.receiveSettings").toString() == QStringLiteral("function"),
                                 10000);
        QCOMPARE(world.js("location.href").toString().section('#', 0, 0), page);
        QCOMPARE(world.js("!document.getElementById('fake')").toBool(), true);
        QCOMPARE(world.window->page()->url().adjusted(QUrl::RemoveFragment).toString(), page);
        QTRY_VERIFY(world.controller().isReady());
        QVERIFY(world.opened.isEmpty());
        world.defaults.setString(DefaultsKey::settingsAppearance, QStringLiteral("light"));
        world.letTheDebounceRun();
        QTRY_COMPARE(world.js("document.body.classList.contains('light')").toBool(), true);
    }

    void theSchemeServesOnlyThePagesFiles_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("served");
        QTest::newRow("the page's script") << "/actions.js" << true;
        QTest::newRow("the channel's script") << "/qwebchannel.js" << true;
        QTest::newRow("an unknown file") << "/nothing-here.js" << false;
        QTest::newRow("up and out, encoded") << "/%2E%2E/%2E%2E/Sources/nothing.js" << false;
        QTest::newRow("a kind the page has none of") << "/../../CMakeLists.txt" << false;
    }

    // Fetch is not offered on the scheme; a module script asks the same handler.
    void theSchemeServesOnlyThePagesFiles()
    {
        QFETCH(QString, path);
        QFETCH(bool, served);
        World world;
        world.open();
        QVERIFY(world.pageLoaded());
        Testing::LogCapture log;
        world.js(QStringLiteral("(() => { window.__status = undefined; const s = document.createElement('script');"
                                " s.type = 'module'; s.src = '%1'; s.onload = () => { window.__status = 'ok'; };"
                                " s.onerror = () => { window.__status = 'failed'; }; document.head.append(s); })()")
                     .arg(path));
        QTRY_VERIFY(world.js("window.__status").isValid() && !world.js("window.__status").isNull());
        QCOMPARE(world.js("window.__status").toString() == "ok", served);
        QCOMPARE(log.allText().contains(QStringLiteral("refused a request of the settings page")), !served);
    }

    void resolvingStaysInsideTheFolder()
    {
        QTemporaryDir scratch;
        QVERIFY(QDir(scratch.path()).mkpath("page/assets"));
        QVERIFY(QDir(scratch.path()).mkpath("secret"));
        const auto write = [&](const QString &name) {
            QFile file(scratch.filePath(name));
            return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
        };
        QVERIFY(write("page/index.html"));
        QVERIFY(write("page/assets/logo.png"));
        QVERIFY(write("secret/key.txt"));
        QVERIFY(QFile::link(scratch.filePath("secret/key.txt"), scratch.filePath("page/leak.txt")));
        const QString folder = scratch.filePath("page");
        QVERIFY(SettingsScheme::resolve(folder, "/index.html"));
        QVERIFY(SettingsScheme::resolve(folder, "/assets/./logo.png"));
        QVERIFY(!SettingsScheme::resolve(folder, "/../secret/key.txt"));
        QVERIFY(!SettingsScheme::resolve(folder, "/assets/../../secret/key.txt"));
        QVERIFY(!SettingsScheme::resolve(folder, "/leak.txt"));
        QVERIFY(!SettingsScheme::resolve(folder, "/assets"));
        QVERIFY(!SettingsScheme::resolve(folder, "/missing.html"));
        QVERIFY(!SettingsScheme::resolve(QString(), "/index.html"));
    }

    // The sheet is modal on the settings window, 540 wide, titled, and
    // shows the action's card; closing it cancels the action.
    void theReviewSheetIsAWindowOnTheSettingsWindow()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("review sheet|ReviewSheet|qrc:/")));
        const QString id = QStringLiteral("6F1C2A4E-9B7D-4E21-8C3A-2D5B7E9F0A13");
        BackendWorld backend;
        backend.signIn(QStringLiteral("person@example.com"));
        const QJsonArray accounts{FakeBackend::managedAccount(QStringLiteral("a"))};
        backend.backend.serveManagedIntegrations({FakeBackend::managedIntegration(QStringLiteral("gmail"), QStringLiteral("Gmail"))},
                                                 {{QStringLiteral("gmail"), accounts}});
        backend.backend.addManagedOperation(FakeBackend::managedOperationRecord(
            id, QStringLiteral("gmail"), QStringLiteral("Send mail"), QStringLiteral("EXTERNAL_COMMUNICATION"), accounts,
            QStringLiteral("a"), QJsonObject{{"recipient_email", "bo@x.com"}}));
        auto store = std::make_shared<ManagedIntegrations>(backend.auth);
        auto model = std::make_shared<ManagedActionModel>(store, id, backend.clock);

        World world;
        world.open();
        world.showAndActivate();
        world.window->presentReviewSheet(model);
        QPointer<QWindow> sheet = world.window->reviewSheet();
        QVERIFY(sheet);
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QCOMPARE(sheet->title(), QStringLiteral("Review app action"));
        QCOMPARE(sheet->width(), 540);
        QCOMPARE(sheet->modality(), Qt::WindowModal);
        QCOMPARE(sheet->transientParent(), world.window->windowHandle());
        // Shown, the card loads the action.
        QTRY_VERIFY_WITH_TIMEOUT(model->loaded(), 10000);
        auto *quick = qobject_cast<QQuickWindow *>(sheet.data());
        QVERIFY(quick);
        QQuickItem *review = quick->findChild<QQuickItem *>(QStringLiteral("review"));
        QVERIFY(review);
        QTRY_VERIFY(review->isVisible() && review->height() > 40);
        QTest::qWait(1200); // the card's entrance
        qInfo("screenshot: %s", qPrintable(QmlRenderHarness::savePng(quick->grabWindow(), QStringLiteral("settings-review-sheet"))));
        QVERIFY(sheet->height() >= 120);
        // A second sheet does not come while one shows.
        world.window->presentReviewSheet(std::make_shared<ManagedActionModel>(store, id, backend.clock));
        QCOMPARE(world.window->reviewSheet(), sheet.data());

        sheet->close();
        QTRY_VERIFY(model->isFinished());
        QTRY_COMPARE(backend.backend.count("POST", QStringLiteral("/v1/composio/operations/") + id + QStringLiteral("/cancel")), 1);
        world.window->endReviewSheet();
        QVERIFY(!sheet);
        QVERIFY(!world.window->reviewSheet());
    }
};

int main(int argc, char *argv[])
{
    SettingsScheme::registerScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    SettingsPageWebEngineTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "SettingsPageWebEngineTest.moc"
