#include "FakeLoginItems.h"
#include "ManualClock.h"
#include "Tessaline/AppDelegate.h"
#include "Tessaline/MenuBarExtra.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

using namespace Tessaline;

namespace {

const QString current = QStringLiteral("com.marrowfinches.tessaline");

// Everything a delegate is given, with the observations a test makes.
struct Harness
{
    std::shared_ptr<MemoryPreferencesStore> store = std::make_shared<MemoryPreferencesStore>();
    Testing::FakeLoginItems *loginItems = nullptr;
    QList<int> terminations;
    QStringList events;
    QList<std::pair<QString, QStringList>> started;

    AppServices services(QString executable = QStringLiteral("/opt/tessaline/bin/Tessaline"))
    {
        AppServices s;
        s.clock = std::make_unique<Testing::ManualClock>();
        s.defaults = std::make_unique<Preferences>(store, current);
        auto items = std::make_unique<Testing::FakeLoginItems>();
        loginItems = items.get();
        s.loginItems = std::move(items);
        s.bundleIdentifier = current;
        s.executablePath = std::move(executable);
        s.terminate = [this](int status) {
            events << QStringLiteral("terminate");
            terminations << status;
        };
        s.startDetached = [this](const QString &program, const QStringList &arguments) {
            events << QStringLiteral("start");
            started.append({program, arguments});
            return true;
        };
        s.releaseSingleInstance = [this] { events << QStringLiteral("release"); };
        return s;
    }
};

QAction *menuItem(AppDelegate &delegate, const QString &title)
{
    for (QAction *action : delegate.menuBar()->menu()->actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

} // namespace

class AppDelegateTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void menuListsTheSixItemsInOrder()
    {
        Harness h;
        AppDelegate delegate(h.services());
        QStringList titles;
        QStringList shortcuts;
        for (QAction *action : delegate.menuBar()->menu()->actions()) {
            titles << (action->isSeparator() ? QStringLiteral("—") : action->text());
            shortcuts << action->shortcut().toString(QKeySequence::PortableText);
            QVERIFY(action->isEnabled());
            QVERIFY(!action->isCheckable());
        }
        QCOMPARE(titles, (QStringList{"Settings…", "What’s Happening…", "Check for Updates…", "Toggle Notch",
                                      "Relaunch", "—", "Quit"}));
        QCOMPARE(shortcuts, (QStringList{"Ctrl+,", "", "", "Ctrl+T", "Ctrl+R", "", "Ctrl+Q"}));
        // One ellipsis character, the typographic apostrophe.
        QCOMPARE(titles.first().size(), 9);
        QVERIFY(titles.at(1).contains(QChar(0x2019)));
    }

    void menuIconFallsBackToTheStar()
    {
        qputenv("TESSALINE_RESOURCES_DIR", "/nonexistent");
        const QIcon icon = MenuBarIcon::fallbackImage();
        const QImage image = icon.pixmap(18, 18).toImage();
        QCOMPARE(image.size(), QSize(18, 18));
        QVERIFY(qAlpha(image.pixel(9, 9)) > 200); // the star's centre
        QCOMPARE(qAlpha(image.pixel(1, 1)), 0);   // transparent corners
        QVERIFY(icon.isMask());
    }

    void firstLaunchTurnsLaunchAtLoginOn()
    {
        Harness h;
        AppDelegate delegate(h.services());
        delegate.applicationDidFinishLaunching();
        QCOMPARE(h.loginItems->registerCalls, 1);
        QVERIFY(delegate.defaults().contains(QStringLiteral("Tessaline.launchAtLogin.defaultApplied")));
        QVERIFY(delegate.defaults().boolValue(QStringLiteral("Tessaline.launchAtLogin.defaultApplied")));
        // The defaults are registered by the end of the launch.
        QVERIFY(delegate.defaults().boolValue(QStringLiteral("Tessaline.notchEnabled")));
        QVERIFY(!delegate.defaults().contains(QStringLiteral("Tessaline.notchEnabled")));
    }

    void laterLaunchesLeaveLaunchAtLoginAlone_data()
    {
        QTest::addColumn<QJsonObject>("stored");
        QTest::newRow("default already applied") << QJsonObject{{"Tessaline.launchAtLogin.defaultApplied", true}};
        QTest::newRow("onboarding already stored, even false")
            << QJsonObject{{"Tessaline.onboardingCompleted", false}};
    }

    void laterLaunchesLeaveLaunchAtLoginAlone()
    {
        QFETCH(QJsonObject, stored);
        Harness h;
        h.store->save(current, stored);
        AppDelegate delegate(h.services());
        delegate.applicationDidFinishLaunching();
        QCOMPARE(h.loginItems->registerCalls, 0);
        QVERIFY(delegate.defaults().boolValue(QStringLiteral("Tessaline.launchAtLogin.defaultApplied")));
    }

    void launchCarriesOverThenRegisters()
    {
        Harness h;
        h.store->save(QStringLiteral("com.tessaline.app"),
                      {{"Tessaline.ttsVoice", "alloy"}, {"Tessaline.clickToOpen", false}});
        AppDelegate delegate(h.services());
        delegate.applicationDidFinishLaunching();
        QVERIFY(!delegate.defaults().boolValue(QStringLiteral("Tessaline.clickToOpen")));
        // The carried-over voice of an older version is rewritten by registration.
        QCOMPARE(delegate.defaults().stringValue(QStringLiteral("Tessaline.ttsVoice")), QStringLiteral("Sulafat"));
    }

    void quitTerminatesWithStatusZero()
    {
        Harness h;
        AppDelegate delegate(h.services());
        delegate.applicationDidFinishLaunching();
        menuItem(delegate, QStringLiteral("Quit"))->trigger();
        QTRY_COMPARE(h.terminations, QList<int>{0});
        delegate.requestQuit(); // a second request changes nothing
        QCOMPARE(h.terminations, QList<int>{0});
    }

    void relaunchStartsTheProgramAgainThenTerminates()
    {
        Harness h;
        AppDelegate delegate(h.services(QStringLiteral("/opt/tessaline/bin/Tessaline")));
        menuItem(delegate, QStringLiteral("Relaunch"))->trigger();
        QTRY_COMPARE(h.terminations, QList<int>{0});
        QCOMPARE(h.events, (QStringList{"release", "start", "terminate"}));
        QCOMPARE(h.started.first().first, QStringLiteral("/opt/tessaline/bin/Tessaline"));
        QVERIFY(h.started.first().second.isEmpty());
    }

    void relaunchThatCannotStartStillTerminates()
    {
        Harness h;
        AppServices services = h.services();
        services.startDetached = [](const QString &, const QStringList &) { return false; };
        AppDelegate delegate(std::move(services));
        delegate.relaunch();
        QCOMPARE(h.terminations, QList<int>{0});

        Harness bare;
        AppDelegate noExecutable(bare.services(QString()));
        noExecutable.relaunch();
        QCOMPARE(bare.terminations, QList<int>{0});
        QVERIFY(bare.started.isEmpty());
    }

    void reopenBeforeTheSessionIsRestoredDoesNothing()
    {
        Harness h;
        AppDelegate delegate(h.services());
        delegate.applicationDidFinishLaunching();
        QVERIFY(!delegate.didRestoreAuthentication());
        QVERIFY(delegate.applicationShouldHandleReopen(false));
        QVERIFY(!delegate.applicationShouldTerminateAfterLastWindowClosed());
    }
};

QTEST_MAIN(AppDelegateTest)
#include "AppDelegateTest.moc"
