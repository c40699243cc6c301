// The settings controller over a recording web host, a manual clock and
// preferences in memory: the handshake with the page, when the page is
// live, the debounced push, closing, where messages may come from, the
// write policy of every kind of setting, the snapshot's fallbacks and
// formats, and the contract the page shares with it.
#include "SettingsControllerWorld.h"
#include "FakeGlobalInput.h"
#include "Tessaline/Diagnostics/DiagnosticsReporter.h"
#include "Tessaline/Features/Proactive/Model/ProactivePreference.h"
#include "Tessaline/Settings/SettingsStore.h"
#include "Tessaline/Settings/Window/ImmersiveSettingsController.h"
#include "Tessaline/Settings/Window/ImmersiveSettingsPolicy.h"
#include "Tessaline/Settings/Window/ImmersiveSettingsWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QGuiApplication>
#include <QTest>
#include <QWindow>

using namespace Tessaline;
using namespace Tessaline::Testing;

class ImmersiveSettingsControllerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theStartScriptCarriesTheStateAndNothingElseComesBeforeReady()
    {
        World world;
        QCOMPARE(world.host.loaded, QUrl(QStringLiteral("tessaline-settings://settings/index.html")));
        const QString prefix = QStringLiteral("window.SETTINGS_HOST_ACTIVE = false; window.NATIVE_SETTINGS = ");
        QVERIFY(world.host.startScript.startsWith(prefix));
        QVERIFY(world.host.startScript.endsWith(QLatin1Char(';')));
        const QString state = world.host.startScript.mid(prefix.size()).chopped(1);
        QCOMPARE(state, world.controller->snapshotJSON());

        // Live before the page is ready: the page hears that, and no state.
        world.goLive();
        world.settle();
        QCOMPARE(world.host.scripts, QStringList{QStringLiteral("window.SettingsUI?.setActive(true)")});

        world.post(readyMessage);
        QCOMPARE(world.host.scripts.size(), 4);
        QCOMPARE(world.host.scripts.at(1), QStringLiteral("window.SettingsUI?.setActive(true)"));
        QVERIFY(world.host.scripts.at(2).startsWith(pushPrefix));
        QVERIFY(world.host.scripts.at(2).endsWith(QStringLiteral("); window.settingsPreview(false)")));
        QCOMPARE(parsePush(world.host.scripts.at(2)), world.controller->snapshot());
        QCOMPARE(world.host.scripts.at(3), QStringLiteral(R"(window.settingsShortcutState({"held":[],"recording":""}))"));
        // Its own push after the action changes nothing, so it is not sent.
        world.settle();
        QCOMPARE(world.host.count(pushPrefix), 1);
    }

    void readyWhileIdleSaysSoAndPushesNothingUntilLive()
    {
        World world;
        world.post(readyMessage);
        world.settle();
        QCOMPARE(world.host.scripts, QStringList{QStringLiteral("window.SettingsUI?.setActive(false)")});
        world.defaults.setBool(DefaultsKey::notchEnabled, false);
        world.settle();
        QCOMPARE(world.host.count(pushPrefix), 0);
        // Coming back catches up once (the refresh and the debounced push
        // carry the same state).
        world.goLive();
        world.settle();
        QCOMPARE(world.host.count(pushPrefix), 1);
        QCOMPARE(lastPush(world.host).value("showNotch"), QJsonValue(false));
    }

    void aBurstOfChangesGivesOnePushAfterTheLast()
    {
        World world;
        world.readyAndLive();
        world.defaults.setBool(DefaultsKey::notchEnabled, false);
        QCoreApplication::processEvents();
        world.clock.advance(std::chrono::milliseconds(50));
        world.defaults.setBool(DefaultsKey::clickToOpen, false);
        QCoreApplication::processEvents();
        world.clock.advance(std::chrono::milliseconds(119));
        QCOMPARE(world.host.count(pushPrefix), 0);
        world.clock.advance(std::chrono::milliseconds(1));
        QCOMPARE(world.host.count(pushPrefix), 1);
        world.clock.advance(seconds(5));
        QCOMPARE(world.host.count(pushPrefix), 1);
    }

    void goingIdleStopsPushesAndComingBackCatchesUpOnce()
    {
        World world;
        world.readyAndLive();
        world.defaults.setBool(DefaultsKey::notchEnabled, false);
        QCoreApplication::processEvents();
        world.goLive(false);
        world.settle();
        QCOMPARE(world.host.count(pushPrefix), 0);
        QVERIFY(world.host.scripts.contains(QStringLiteral("window.SettingsUI?.setActive(false)")));
        QVERIFY(world.host.scripts.contains(QStringLiteral("window.settingsPreview(false)")));
        world.defaults.setBool(DefaultsKey::clickToOpen, false);
        world.settle();
        QCOMPARE(world.host.count(pushPrefix), 0);
        world.goLive();
        world.settle();
        QCOMPARE(world.host.count(pushPrefix), 1);
        // Nothing changed since: no second push.
        world.post(QJsonObject{{"action", "cancel-shortcut"}});
        world.settle();
        QCOMPARE(world.host.count(pushPrefix), 1);
    }

    void closingTearsDownOnceAndLaterMessagesDoNothing()
    {
        World world;
        world.readyAndLive();
        world.analytics.setLastInteraction(longAgo);
        world.controller->prepareForClose();
        world.controller->prepareForClose();
        QCOMPARE(world.host.tearDowns, 1);
        QVERIFY(world.controller->isClosed());
        world.host.scripts.clear();
        world.post(QJsonObject{{"action", "preference"}, {"key", "showNotch"}, {"value", false}});
        world.post(QJsonObject{{"action", "close"}});
        world.controller->notice(QStringLiteral("late"));
        world.controller->showPage(QStringLiteral("general"));
        world.goLive();
        world.settle();
        QCOMPARE(world.host.scripts, QStringList());
        QCOMPARE(world.defaults.boolValue(DefaultsKey::notchEnabled), true);
        QCOMPARE(world.host.closes, 0);
        QCOMPARE(world.analytics.lastInteraction(), std::optional(longAgo));
    }

    void messagesFromElsewhereAreIgnoredEntirely_data()
    {
        QTest::addColumn<bool>("mainFrame");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("handled");
        const QString message = QStringLiteral(R"({"action":"sidebar","value":false})");
        const QString page = QStringLiteral("tessaline-settings://settings/index.html");
        QTest::newRow("the page") << true << page << message << true;
        QTest::newRow("the page at a section") << true << page + "#privacy" << message << true;
        QTest::newRow("a sub-frame") << false << page << message << false;
        QTest::newRow("another file") << true << QStringLiteral("tessaline-settings://settings/other.html") << message << false;
        QTest::newRow("another host") << true << QStringLiteral("tessaline-settings://evil/index.html") << message << false;
        QTest::newRow("a web page") << true << QStringLiteral("https://example.com/index.html") << message << false;
        QTest::newRow("no address") << true << QString() << message << false;
        QTest::newRow("not JSON") << true << page << QStringLiteral("{action: sidebar}") << false;
        QTest::newRow("an array") << true << page << QStringLiteral(R"(["sidebar"])") << false;
        QTest::newRow("action not text") << true << page << QStringLiteral(R"({"action":5,"value":false})") << false;
        QTest::newRow("no action") << true << page << QStringLiteral(R"({"value":false})") << false;
    }

    void messagesFromElsewhereAreIgnoredEntirely()
    {
        QFETCH(bool, mainFrame);
        QFETCH(QString, url);
        QFETCH(QString, json);
        QFETCH(bool, handled);
        World world;
        world.readyAndLive();
        world.analytics.setLastInteraction(longAgo);
        world.controller->receive(json, {mainFrame, url.isEmpty() ? std::nullopt : std::optional(QUrl(url))});
        QCOMPARE(world.defaults.contains(DefaultsKey::settingsSidebarVisible), handled);
        QCOMPARE(world.analytics.lastInteraction() != std::optional(longAgo), handled);
    }

    void anUnknownActionOnlyCountsAsInteraction_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("unknown") << QStringLiteral("reboot");
        QTest::newRow("letter case") << QStringLiteral("Preference");
        QTest::newRow("empty") << QString();
    }

    void anUnknownActionOnlyCountsAsInteraction()
    {
        QFETCH(QString, action);
        World world;
        world.readyAndLive();
        world.analytics.setLastInteraction(longAgo);
        world.controller->clearLastSnapshot();
        const QDateTime now = world.analytics.now();
        world.post(QJsonObject{{"action", action}, {"key", "showNotch"}, {"value", false}});
        world.settle();
        QCOMPARE(world.analytics.lastInteraction(), std::optional(now));
        QCOMPARE(world.host.count(pushPrefix), 0);
        QCOMPARE(world.defaults.boolValue(DefaultsKey::notchEnabled), true);
    }

    void invalidPayloadsChangeNothingButStillPush_data()
    {
        QTest::addColumn<QString>("json");
        QTest::newRow("sidebar, a number") << QStringLiteral(R"({"action":"sidebar","value":0})");
        QTest::newRow("appearance, capitalised") << QStringLiteral(R"({"action":"appearance","value":"Light"})");
        QTest::newRow("page, not a page") << QStringLiteral(R"({"action":"page","value":"settings"})");
        QTest::newRow("set-permission, no value") << QStringLiteral(R"({"action":"set-permission","id":"microphone"})");
        QTest::newRow("a data page's action") << QStringLiteral(R"({"action":"feedback-draft","id":"x","title":"t","message":"m"})");
    }

    void invalidPayloadsChangeNothingButStillPush()
    {
        QFETCH(QString, json);
        World world;
        world.readyAndLive();
        const QJsonObject stored = world.defaults.storedValues();
        world.controller->clearLastSnapshot();
        world.post(json);
        world.settle();
        QCOMPARE(world.defaults.storedValues(), stored);
        QCOMPARE(world.host.count(pushPrefix), 1);
        QVERIFY(!world.host.light);
    }

    void pagesSidebarAndAppearanceAreStored()
    {
        World world;
        world.readyAndLive();
        world.post(QJsonObject{{"action", "page"}, {"value", "brackwel"}});
        QCOMPARE(world.defaults.stringValue(DefaultsKey::settingsSelectedPane), std::optional<QString>("rare"));
        world.post(QJsonObject{{"action", "sidebar"}, {"value", false}});
        QCOMPARE(world.defaults.value(DefaultsKey::settingsSidebarVisible), QJsonValue(false));
        world.post(QJsonObject{{"action", "appearance"}, {"value", "light"}});
        QCOMPARE(world.defaults.stringValue(DefaultsKey::settingsAppearance), std::optional<QString>("light"));
        QCOMPARE(world.host.light, std::optional(true));
        world.settle();
        const QJsonObject pushed = lastPush(world.host);
        QCOMPARE(pushed.value("page"), QJsonValue("brackwel"));
        QCOMPARE(pushed.value("sidebarVisible"), QJsonValue(false));
        QCOMPARE(pushed.value("appearance"), QJsonValue("light"));
    }

    void showPageWaitsForReady()
    {
        World world;
        world.controller->showPage(QStringLiteral("tour"));
        world.controller->showPage(QStringLiteral("nowhere"));
        QCOMPARE(world.defaults.stringValue(DefaultsKey::settingsSelectedPane), std::optional<QString>("learn"));
        QCOMPARE(world.controller->pendingPage(), std::optional<QString>("tour"));
        world.goLive();
        world.post(readyMessage);
        QCOMPARE(world.host.scripts.last(), QStringLiteral("if (location.hash !== '#tour') location.hash = 'tour'"));
        QVERIFY(!world.controller->pendingPage());
    }

    void windowButtons()
    {
        World world;
        world.readyAndLive();
        world.post(QJsonObject{{"action", "minimize"}});
        world.post(QJsonObject{{"action", "zoom"}});
        world.post(QJsonObject{{"action", "close"}});
        QCOMPARE(world.host.minimizes, 1);
        QCOMPARE(world.host.zooms, 1);
        QCOMPARE(world.host.closes, 1);
        QVERIFY(world.host.scripts.contains(QStringLiteral("window.settingsPreview(false)")));
        world.host.window = false;
        world.post(QJsonObject{{"action", "minimize"}});
        world.post(QJsonObject{{"action", "zoom"}});
        world.post(QJsonObject{{"action", "close"}});
        QCOMPARE(world.host.minimizes, 1);
        QCOMPARE(world.host.zooms, 1);
        QCOMPARE(world.host.closes, 1);
    }

    void theShortcutQuestions_data()
    {
        QTest::addColumn<bool>("key");
        QTest::addColumn<QString>("pane");
        QTest::addColumn<bool>("previews");
        QTest::addColumn<bool>("feedback");
        QTest::newRow("shortcuts") << true << "shortcuts" << true << false;
        QTest::newRow("dictation") << true << "rare" << true << false;
        QTest::newRow("feedback") << true << "feedback" << false << true;
        QTest::newRow("general") << true << "general" << false << false;
        QTest::newRow("shortcuts, not key") << false << "shortcuts" << false << false;
        QTest::newRow("feedback, not key") << false << "feedback" << false << false;
    }

    void theShortcutQuestions()
    {
        QFETCH(bool, key);
        QFETCH(QString, pane);
        QFETCH(bool, previews);
        QFETCH(bool, feedback);
        World world;
        world.host.key = key;
        world.defaults.setString(DefaultsKey::settingsSelectedPane, pane);
        QCOMPARE(world.controller->previewsShortcuts(), previews);
        QCOMPARE(world.controller->isFeedbackNoteVisible(), feedback);
    }

    void aRecordedHoldKeyIsWrittenAndShown()
    {
        World world;
        // The keys count only while a window of ours has the keyboard.
        QWindow window;
        window.resize(100, 100);
        window.show();
        window.requestActivate();
        QVERIFY(QTest::qWaitFor([&window] { return QGuiApplication::focusWindow() == &window; }));
        world.defaults.setString(DefaultsKey::settingsSelectedPane, QStringLiteral("shortcuts"));
        world.readyAndLive();

        world.post(QJsonObject{{"action", "record-shortcut"}, {"key", "assistantKey"}});
        QCOMPARE(world.host.scripts.first(),
                 QStringLiteral(R"(window.settingsShortcutState({"held":[],"recording":"assistantKey"}))"));
        world.host.scripts.clear();
        world.input.pressModifier(Platform::ModifierKey::rightShift, 10);
        QCOMPARE(world.defaults.stringValue(DefaultsKey::voiceSearchTrigger), std::optional<QString>("rightShift"));
        // The capture pushes the new state at once, and the shortcut state with it.
        QCOMPARE(lastPush(world.host).value("assistantKey"), QJsonValue("Right Shift"));
        QVERIFY(world.host.scripts.contains(
            QStringLiteral(R"(window.settingsShortcutState({"held":["Right Shift"],"recording":""}))")));
        world.input.releaseModifier(Platform::ModifierKey::rightShift, 20);

        // Away from the shortcut pages nothing is recorded.
        world.post(QJsonObject{{"action", "page"}, {"value", "general"}});
        world.host.scripts.clear();
        world.post(QJsonObject{{"action", "record-shortcut"}, {"key", "brackwelKey"}});
        world.input.pressModifier(Platform::ModifierKey::leftAlt, 30);
        QCOMPARE(world.defaults.stringValue(DefaultsKey::dictationTrigger), std::optional<QString>("fn"));
    }

    void navigation_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("link");
        QTest::addColumn<bool>("mainFrame");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<bool>("opensOutside");
        const QString page = QStringLiteral("tessaline-settings://settings/index.html");
        QTest::newRow("the page") << page << false << true << true << false;
        QTest::newRow("the page at a section") << page + "#general" << true << true << true << false;
        QTest::newRow("the page in a sub-frame") << page << false << false << false << false;
        QTest::newRow("the page with a query") << page + "?x=1" << false << true << false << false;
        QTest::newRow("another file") << QStringLiteral("tessaline-settings://settings/actions.js") << true << true << false << false;
        QTest::newRow("another host") << QStringLiteral("tessaline-settings://other/index.html") << false << true << false << false;
        QTest::newRow("a local file") << QStringLiteral("file:///etc/passwd") << true << true << false << false;
        QTest::newRow("an https link") << QStringLiteral("https://example.com/help") << true << true << false << true;
        QTest::newRow("a mailto link") << QStringLiteral("mailto:help@example.com") << true << true << false << true;
        QTest::newRow("a script going to https") << QStringLiteral("https://example.com/") << false << true << false << false;
        QTest::newRow("an http link") << QStringLiteral("http://example.com/") << true << true << false << false;
        QTest::newRow("a javascript link") << QStringLiteral("javascript:alert(1)") << true << true << false << false;
        QTest::newRow("no address") << QString() << true << true << false << false;
    }

    void navigation()
    {
        QFETCH(QString, url);
        QFETCH(bool, link);
        QFETCH(bool, mainFrame);
        QFETCH(bool, allowed);
        QFETCH(bool, opensOutside);
        World world;
        QCOMPARE(world.controller->decideNavigation(QUrl(url), link, mainFrame), allowed);
        QCOMPARE(world.opened.size(), opensOutside ? 1 : 0);
        if (opensOutside)
            QCOMPARE(world.opened.first(), QUrl(url));
    }

    void theDragStrip_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<bool>("sidebar");
        QTest::addColumn<bool>("taken");
        QTest::newRow("the window's buttons") << 50.0 << true << false;
        QTest::newRow("just before 90") << 89.9 << true << false;
        QTest::newRow("at 90") << 90.0 << true << true;
        QTest::newRow("sidebar button, sidebar shown") << 200.0 << true << false;
        QTest::newRow("sidebar button, sidebar hidden") << 200.0 << false << true;
        QTest::newRow("just before 196") << 195.9 << true << true;
        QTest::newRow("just before 244") << 243.9 << true << false;
        QTest::newRow("at 244") << 244.0 << true << true;
        QTest::newRow("the middle") << 400.0 << true << true;
    }

    void theDragStrip()
    {
        QFETCH(double, x);
        QFETCH(bool, sidebar);
        QFETCH(bool, taken);
        QCOMPARE(SettingsTitlebarDragArea::stripTakesEvent(x, sidebar), taken);
        const QRegion region = SettingsTitlebarDragArea::region(1080, sidebar);
        QCOMPARE(region.contains(QPoint(int(x), 10)), taken);
    }

    void theWritePolicy_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        const QString size = DefaultsKey::responseFontSize;
        QTest::newRow("size 18") << "responseSize" << "18" << true << size << "18";
        QTest::newRow("size text 18") << "responseSize" << R"("18")" << true << size << "18";
        QTest::newRow("size text 1.8e1") << "responseSize" << R"("1.8e1")" << true << size << "18";
        QTest::newRow("size 18.5") << "responseSize" << "18.5" << false << size << "";
        QTest::newRow("size 29") << "responseSize" << "29" << false << size << "";
        QTest::newRow("size 11") << "responseSize" << "11" << false << size << "";
        QTest::newRow("size text with a space") << "responseSize" << R"(" 18")" << false << size << "";
        QTest::newRow("size text with a tail") << "responseSize" << R"("18px")" << false << size << "";
        QTest::newRow("size text inf") << "responseSize" << R"("inf")" << false << size << "";
        QTest::newRow("size true") << "responseSize" << "true" << false << size << "";
        QTest::newRow("email cap 0") << "emailCap" << "0" << false << ProactivePreference::emailCap << "";
        QTest::newRow("email cap 1") << "emailCap" << "1" << true << ProactivePreference::emailCap << "1";
        QTest::newRow("email cap 200") << "emailCap" << "200" << true << ProactivePreference::emailCap << "200";
        QTest::newRow("show notch false") << "showNotch" << "false" << true << DefaultsKey::notchEnabled << "false";
        QTest::newRow("show notch 1") << "showNotch" << "1" << false << DefaultsKey::notchEnabled << "";
        QTest::newRow("show notch text") << "showNotch" << R"("true")" << false << DefaultsKey::notchEnabled << "";
        QTest::newRow("meeting detection") << "notetakerDetect" << "false" << true
                                           << QStringLiteral("Tessaline.notetaker.detect") << "false";
        QTest::newRow("voice coral") << "voice" << R"("coral")" << true << DefaultsKey::ttsVoice << R"("Sulafat")";
        QTest::newRow("voice raw value") << "voice" << R"("Sulafat")" << false << DefaultsKey::ttsVoice << "";
        QTest::newRow("image gemini") << "imageModel" << R"("gemini")" << true << DefaultsKey::imageProvider << R"("gemini")";
        QTest::newRow("image other") << "imageModel" << R"("dalle")" << false << DefaultsKey::imageProvider << "";
        QTest::newRow("font mono") << "responseFont" << R"("mono")" << true << DefaultsKey::responseFont << R"("mono")";
        QTest::newRow("font serif") << "responseFont" << R"("serif")" << false << DefaultsKey::responseFont << "";
        QTest::newRow("dictation raw value") << "brackwelKey" << R"("fn")" << false << DefaultsKey::dictationTrigger << "";
        QTest::newRow("senders 4000") << "senders" << QString("\"" + QString(4000, 'a') + "\"") << true
                                      << ProactivePreference::senders << QString("\"" + QString(4000, 'a') + "\"");
        // A flag made of two scalars counts as one character.
        QTest::newRow("senders 4000 flags") << "senders" << QString("\"" + QString::fromUtf8("🇩🇪").repeated(4000) + "\"")
                                            << true << ProactivePreference::senders
                                            << QString("\"" + QString::fromUtf8("🇩🇪").repeated(4000) + "\"");
        QTest::newRow("senders 4001") << "senders" << QString("\"" + QString(4001, 'a') + "\"") << false
                                      << ProactivePreference::senders << "";
        QTest::newRow("unknown name") << "notchColour" << R"("red")" << false << QStringLiteral("notchColour") << "";
    }

    void theWritePolicy()
    {
        QFETCH(QString, page);
        QFETCH(QString, value);
        QFETCH(bool, written);
        QFETCH(QString, key);
        QFETCH(QString, stored);
        World world;
        world.readyAndLive();
        const QJsonValue parsed = QJsonDocument::fromJson(("[" + value + "]").toUtf8()).array().at(0);
        const QJsonObject before = world.defaults.storedValues();
        world.post(QJsonObject{{"action", "preference"}, {"key", page}, {"value", parsed}});
        world.settle();
        const bool refused = world.host.scripts.contains(
            QStringLiteral(R"(window.settingsNotice(["That setting couldn’t be changed."][0]))"));
        QCOMPARE(refused, !written);
        if (written) {
            const QJsonValue expected = QJsonDocument::fromJson(("[" + stored + "]").toUtf8()).array().at(0);
            QCOMPARE(world.defaults.value(key), expected);
        } else {
            QCOMPARE(world.defaults.storedValues(), before);
        }
        // Whatever happened, the page hears the state again.
        QCOMPARE(world.host.count(pushPrefix), 1);
    }

    void holdKeysNeverClash_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("storedDictation");
        QTest::addColumn<QString>("storedAssistant");
        QTest::addColumn<QString>("dictation");
        QTest::addColumn<QString>("assistant");
        QTest::newRow("assistant takes fn") << "assistantKey" << "Fn" << "" << "" << "rightCommand" << "fn";
        QTest::newRow("dictation takes right command")
            << "brackwelKey" << "Right Command" << "" << "rightCommand" << "rightCommand" << "leftControl";
        QTest::newRow("no clash") << "brackwelKey" << "Left Shift" << "" << "" << "leftShift" << "leftControl";
        QTest::newRow("stored nonsense counts as the default")
            << "assistantKey" << "Fn" << "Menu" << "" << "rightCommand" << "fn";
    }

    void holdKeysNeverClash()
    {
        QFETCH(QString, page);
        QFETCH(QString, label);
        QFETCH(QString, storedDictation);
        QFETCH(QString, storedAssistant);
        QFETCH(QString, dictation);
        QFETCH(QString, assistant);
        World world;
        if (!storedDictation.isEmpty())
            world.defaults.setString(DefaultsKey::dictationTrigger, storedDictation);
        if (!storedAssistant.isEmpty())
            world.defaults.setString(DefaultsKey::voiceSearchTrigger, storedAssistant);
        QVERIFY(ImmersiveSettingsPolicy::write(page, label, world.defaults));
        QCOMPARE(world.defaults.stringValue(DefaultsKey::dictationTrigger), std::optional(dictation));
        QCOMPARE(world.defaults.stringValue(DefaultsKey::voiceSearchTrigger), std::optional(assistant));
    }

    void settingsOutsideThePreferences_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("notice");
        QTest::addColumn<int>("pushes");
        QTest::newRow("analytics off") << R"({"action":"preference","key":"analytics","value":false})" << false << 1;
        QTest::newRow("crash reports off") << R"({"action":"preference","key":"crashReports","value":false})" << false << 1;
        QTest::newRow("open at login") << R"({"action":"preference","key":"openAtLogin","value":true})" << false << 1;
        // Not a flag: ignored, and the state is still pushed.
        QTest::newRow("open at login, yes") << R"({"action":"preference","key":"openAtLogin","value":"yes"})" << false << 1;
        QTest::newRow("slack, refused quietly") << R"({"action":"preference","key":"slackSend","value":1})" << false << 1;
        // No key or value: nothing at all, so an unchanged state is not sent again.
        QTest::newRow("no value") << R"({"action":"preference","key":"showNotch"})" << false << 0;
        QTest::newRow("key not text") << R"({"action":"preference","key":3,"value":true})" << false << 0;
    }

    void settingsOutsideThePreferences()
    {
        QFETCH(QString, json);
        QFETCH(bool, notice);
        QFETCH(int, pushes);
        World world;
        world.readyAndLive();
        world.post(json);
        world.settle();
        QCOMPARE(world.host.count(QStringLiteral("window.settingsNotice(")), notice ? 1 : 0);
        QCOMPARE(world.host.count(pushPrefix), pushes);
        const QJsonObject message = QJsonDocument::fromJson(json.toUtf8()).object();
        const QString key = message.value("key").toString();
        if (key == QLatin1String("analytics")) {
            QCOMPARE(world.defaults.value(ProductAnalytics::enabledKey), QJsonValue(false));
            QCOMPARE(lastPush(world.host).value("analytics"), QJsonValue(false));
        } else if (key == QLatin1String("crashReports")) {
            QCOMPARE(world.reporter->defaults().value(DiagnosticsReporter::shareKey), QJsonValue(false));
            QCOMPARE(lastPush(world.host).value("crashReports"), QJsonValue(false));
        } else if (key == QLatin1String("openAtLogin")) {
            QCOMPARE(world.loginItem, message.value("value").isBool() ? QList<bool>{true} : QList<bool>{});
        }
    }

    void crashReportsShowTheReportersDefault()
    {
        World world;
        // The reporter registers its consent as on.
        QCOMPARE(world.controller->snapshot().value("crashReports"), QJsonValue(true));
    }

    void aFreshInstallationsSnapshot()
    {
        World world;
        const QJsonObject s = world.controller->snapshot();
        QCOMPARE(s.value("accountName"), QJsonValue("Tessaline Account"));
        QCOMPARE(s.value("accountEmail"), QJsonValue("not signed in"));
        QCOMPARE(s.value("feedbackSignedIn"), QJsonValue(false));
        QCOMPARE(s.value("feedbackDraft"), QJsonValue(QJsonObject()));
        QCOMPARE(s.value("voice"), QJsonValue("coral"));
        QCOMPARE(s.value("assistantKey"), QJsonValue("Left Control"));
        QCOMPARE(s.value("brackwelKey"), QJsonValue("Fn"));
        QCOMPARE(s.value("responseSize"), QJsonValue(19));
        QCOMPARE(s.value("page"), QJsonValue("general"));
        QCOMPARE(s.value("sidebarVisible"), QJsonValue(true));
        QCOMPARE(s.value("appearance"), QJsonValue("dark"));
        QCOMPARE(s.value("dictionary"), QJsonValue(QJsonArray()));
        QCOMPARE(s.value("savedTime"), QJsonValue("0 min"));
        QCOMPARE(s.value("analytics"), QJsonValue(true));
        QCOMPARE(s.value("imageModel"), QJsonValue("gemini"));
        QCOMPARE(s.value("cleanup"), QJsonValue("onDevice"));
        QCOMPARE(s.value("updateStatus"), QJsonValue("No update feed configured."));
        QCOMPARE(s.value("version"), QJsonValue("—"));
        // The proactive and notetaker switches their rooms register as on.
        QCOMPARE(s.value("proactiveMeetings"), QJsonValue(true));
        QCOMPARE(s.value("appleCalendar"), QJsonValue(QJsonObject{{"access", "notDetermined"}, {"enabled", true}}));
        QCOMPARE(world.controller->snapshotJSON(), world.controller->snapshotJSON());
        QVERIFY(world.controller->snapshotJSON().startsWith(QStringLiteral(R"({"accountEmail":"not signed in",)")));
    }

    void storedValuesInTheSnapshot_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a raw trigger") << DefaultsKey::dictationTrigger << R"("rightShift")" << "brackwelKey" << R"("Right Shift")";
        QTest::newRow("a label is no trigger") << DefaultsKey::dictationTrigger << R"("Right Shift")" << "brackwelKey" << R"("Fn")";
        QTest::newRow("an unknown voice") << DefaultsKey::ttsVoice << R"("Nova")" << "voice" << R"("coral")";
        QTest::newRow("onyx") << DefaultsKey::ttsVoice << R"("Algenib")" << "voice" << R"("onyx")";
        QTest::newRow("last name only") << QStringLiteral("Tessaline.onboardingLastName") << R"("Lovelace")" << "accountName" << R"("Lovelace")";
        QTest::newRow("sidebar not a flag") << DefaultsKey::settingsSidebarVisible << R"("no")" << "sidebarVisible" << "true";
        QTest::newRow("a stored pane") << DefaultsKey::settingsSelectedPane << R"("voice")" << "page" << R"("voice-text")";
        QTest::newRow("words") << DefaultsKey::brackwelDictatedWords << "42" << "dictatedWords" << "42";
        QTest::newRow("dictionary") << QStringLiteral("Tessaline.personalDictionary")
                                    << R"([{"id":"0B6D3C1E-2F4A-4C8D-9E7F-1A2B3C4D5E6F","phrase":"Tessaline"}])"
                                    << "dictionary"
                                    << R"([{"id":"0B6D3C1E-2F4A-4C8D-9E7F-1A2B3C4D5E6F","phrase":"Tessaline"}])";
        QTest::newRow("a broken dictionary") << QStringLiteral("Tessaline.personalDictionary") << R"([{"id":1}])"
                                             << "dictionary" << "[]";
        QTest::newRow("a server") << QStringLiteral("Tessaline.mcpServers")
                                  << R"([{"id":"0B6D3C1E-2F4A-4C8D-9E7F-1A2B3C4D5E6F","name":"fs","command":"npx","arguments":["-y","server"],"environment":{"TOKEN":"secret"},"enabled":false}])"
                                  << "servers"
                                  << R"([{"args":"-y server","command":"npx","id":"0B6D3C1E-2F4A-4C8D-9E7F-1A2B3C4D5E6F","name":"fs","status":"Disabled"}])";
    }

    void storedValuesInTheSnapshot()
    {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(QString, field);
        QFETCH(QString, shown);
        World world;
        world.defaults.setValue(key, QJsonDocument::fromJson(("[" + stored + "]").toUtf8()).array().at(0));
        QCOMPARE(world.controller->snapshot().value(field), QJsonDocument::fromJson(("[" + shown + "]").toUtf8()).array().at(0));
    }

    void signedInAccountFields()
    {
        World world;
        world.signIn(QStringLiteral("Ada@Example.com"));
        world.defaults.setValue(QStringLiteral("feedback.draft.ada@example.com"),
                                QJsonObject{{"id", "0b6d3c1e-2f4a-4c8d-9e7f-1a2b3c4d5e6f"}, {"title", "T"}, {"message", "M"}});
        const QJsonObject s = world.controller->snapshot();
        QCOMPARE(s.value("accountEmail"), QJsonValue("Ada@Example.com"));
        QCOMPARE(s.value("feedbackSignedIn"), QJsonValue(true));
        QCOMPARE(s.value("notesSignedIn"), QJsonValue(true));
        QCOMPARE(s.value("feedbackDraft"),
                 QJsonValue(QJsonObject{{"id", "0B6D3C1E-2F4A-4C8D-9E7F-1A2B3C4D5E6F"}, {"title", "T"}, {"message", "M"}}));
    }

    void savedTime_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0.0 << "0 min";
        QTest::newRow("30") << 30.0 << "<1 min";
        QTest::newRow("59.9") << 59.9 << "<1 min";
        QTest::newRow("60") << 60.0 << "1 min";
        QTest::newRow("3599") << 3599.0 << "59 min";
        QTest::newRow("3600") << 3600.0 << "1.0 hrs";
        QTest::newRow("5400") << 5400.0 << "1.5 hrs";
        QTest::newRow("negative") << -5.0 << "0 min";
    }

    void savedTime()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(ImmersiveSettingsController::savedTimeText(seconds), text);
    }

    void transcriptTime_data()
    {
        QTest::addColumn<double>("offset");
        QTest::addColumn<QString>("text");
        QTest::newRow("59 s") << 59.0 << "00:59";
        QTest::newRow("4329.7 s") << 4329.7 << "1:12:09";
        QTest::newRow("3600 s") << 3600.0 << "1:00:00";
        QTest::newRow("negative") << -3.0 << "00:00";
        QTest::newRow("not a number") << std::nan("") << "00:00";
    }

    void transcriptTime()
    {
        QFETCH(double, offset);
        QFETCH(QString, text);
        QCOMPARE(ImmersiveSettingsController::transcriptTime(offset), text);
    }

    void idsAreUpperCaseWithoutBraces()
    {
        const QUuid id = QUuid::fromString(QStringLiteral("{0b6d3c1e-2f4a-4c8d-9e7f-1a2b3c4d5e6f}"));
        QCOMPARE(ImmersiveSettingsController::uuidText(id), QStringLiteral("0B6D3C1E-2F4A-4C8D-9E7F-1A2B3C4D5E6F"));
    }

    void iconsAre64PixelPngDataUrls()
    {
        QImage wide(200, 100, QImage::Format_ARGB32);
        wide.fill(Qt::red);
        const QString url = ImmersiveSettingsController::iconDataURL(wide);
        QVERIFY(url.startsWith(QStringLiteral("data:image/png;base64,")));
        const QImage back = QImage::fromData(QByteArray::fromBase64(url.mid(22).toLatin1()), "PNG");
        QCOMPARE(back.size(), QSize(64, 64));
        QCOMPARE(QColor(back.pixel(32, 32)), QColor(Qt::red));
        QCOMPARE(qAlpha(back.pixel(32, 2)), 0);
        QCOMPARE(ImmersiveSettingsController::iconDataURL(QImage()), QString());
    }

    void aNoticeArrivesIntact_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("quotes") << QStringLiteral(R"(He said "hi" and 'bye')");
        QTest::newRow("backslash") << QStringLiteral(R"(C:\path\to\n)");
        QTest::newRow("line breaks") << QStringLiteral("one\ntwo\r\nthree\u2028four");
        QTest::newRow("a closing script") << QStringLiteral("</script><script>alert(1)</script>\"); alert(2); (\"");
    }

    void aNoticeArrivesIntact()
    {
        QFETCH(QString, text);
        World world;
        world.controller->notice(text);
        QCOMPARE(world.host.scripts.size(), 1);
        const QString script = world.host.scripts.first();
        QVERIFY(script.startsWith(QStringLiteral("window.settingsNotice([")));
        QVERIFY(script.endsWith(QStringLiteral("][0])")));
        const QString array = script.mid(QStringLiteral("window.settingsNotice(").size()).chopped(4);
        QJsonParseError error;
        const QJsonDocument parsed = QJsonDocument::fromJson(array.toUtf8(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(parsed.array(), QJsonArray{text});
        QVERIFY(!array.contains(QLatin1Char('\n')));
    }

    void theContractHoldsOnThisSide()
    {
        QFile file(resourcesFolder() + QStringLiteral("/SettingsDesign/contract.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject contract = QJsonDocument::fromJson(file.readAll()).object();
        QStringList actions;
        for (const QJsonValue &action : contract.value("actions").toArray())
            actions << action.toObject().value("name").toString();
        QCOMPARE(actions, ImmersiveSettingsController::actionNames());
        QStringList pages;
        for (const QJsonValue &page : contract.value("pages").toArray())
            pages << page.toString();
        QCOMPARE(pages, ImmersiveSettingsController::pageNames());

        World world;
        const QJsonObject snapshot = world.controller->snapshot();
        const QJsonObject fields = contract.value("snapshot").toObject();
        QCOMPARE(snapshot.keys(), fields.keys());
        for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
            const QJsonValue value = snapshot.value(it.key());
            const QString type = it.value().toString();
            const bool matches = (type == "boolean" && value.isBool()) || (type == "number" && value.isDouble())
                                 || (type == "string" && value.isString()) || (type == "array" && value.isArray())
                                 || (type == "object" && value.isObject());
            QVERIFY2(matches, qPrintable(it.key()));
        }
    }
};

QTEST_MAIN(ImmersiveSettingsControllerTest)
#include "ImmersiveSettingsControllerTest.moc"
