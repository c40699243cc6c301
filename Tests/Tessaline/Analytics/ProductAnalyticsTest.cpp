#include "ManualClock.h"
#include "RecordingAnalyticsSink.h"

#include "Platform/SystemEvents.h"
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Core/Preferences.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

#include <sys/utsname.h>

using namespace Tessaline;
using Testing::RecordingAnalyticsSink;

namespace {

const QStringList superKeys{"installation_id", "$insert_id",  "time",       "app_version",
                            "schema_version",  "architecture", "environment"};
const QRegularExpression lowerUuid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
const QUuid operation = QUuid::fromString(QStringLiteral("{0B6D3C1E-2F4A-4C8D-9E7F-1A2B3C4D5E6F}"));

// The machine's notifications, with a screen that may start locked.
struct LockableSystemEvents : Platform::SystemEvents
{
    bool locked = false;
    [[nodiscard]] bool isScreenLocked() const override { return locked; }
};

// The analytics facade over preferences in memory, a manual clock and the
// machine's notifications, with a recording client unless a test wants none.
struct World
{
    Testing::ManualClock clock;
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    LockableSystemEvents events;
    std::shared_ptr<RecordingAnalyticsSink::Log> log = std::make_shared<RecordingAnalyticsSink::Log>();
    std::unique_ptr<ProductAnalytics> analytics;

    explicit World(bool withSink = true)
    {
        std::unique_ptr<AnalyticsSink> sink;
        if (withSink)
            sink = makeSink();
        ProductAnalytics::Services services;
        services.systemEvents = &events;
        analytics = std::make_unique<ProductAnalytics>(defaults, clock, std::move(services), std::move(sink));
    }

    // A recording client writing into this world's log.
    std::unique_ptr<RecordingAnalyticsSink> makeSink() const
    {
        auto recording = std::make_unique<RecordingAnalyticsSink>();
        recording->log = log;
        return recording;
    }

    [[nodiscard]] QStringList heartbeats() const
    {
        QStringList reasons;
        for (const auto &call : log->tracked())
            if (call.text == QLatin1String("App Heartbeat"))
                reasons << call.properties.value("entry").toString();
        return reasons;
    }
};

const QString userA = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
const QString userB = QStringLiteral("9b2d7d1c-6a41-4c3e-8f0a-5e6b7c8d9e0f");

// A valid value for each field, as an emitter would attach it, and how it
// reads on the wire.
std::pair<AnalyticsValue, QJsonValue> sample(AnalyticsField field)
{
    const auto word = [](const char *text) {
        return std::pair{AnalyticsValue::category(QString::fromUtf8(text)), QJsonValue(QString::fromUtf8(text))};
    };
    switch (field) {
    case AnalyticsField::feature: return word("dictation");
    case AnalyticsField::outcome: return word("completed");
    case AnalyticsField::entry: return word("interactive");
    case AnalyticsField::provider: return word("google");
    case AnalyticsField::surface: return word("notch");
    case AnalyticsField::step: return word("welcome");
    case AnalyticsField::preset: return word("preset-2");
    case AnalyticsField::permission: return word("microphone");
    case AnalyticsField::action: return word("copy");
    case AnalyticsField::transport: return word("stdio");
    case AnalyticsField::recognizer: return word("parakeet");
    case AnalyticsField::cleanup: return word("qwen_local");
    case AnalyticsField::stopReason: return word("auto");
    case AnalyticsField::words: return {AnalyticsValue::number(12), 12};
    case AnalyticsField::duration: return {AnalyticsValue::number(3.5), 3.5};
    case AnalyticsField::latency: return {AnalyticsValue::number(420), 420};
    case AnalyticsField::operation:
        return {AnalyticsValue::id(operation), QStringLiteral("0b6d3c1e-2f4a-4c8d-9e7f-1a2b3c4d5e6f")};
    case AnalyticsField::selection:
    case AnalyticsField::replay:
    case AnalyticsField::recentInteraction: return {AnalyticsValue::flag(true), true};
    }
    return {AnalyticsValue::flag(false), QJsonValue()};
}

QString machineArchitecture()
{
    utsname name{};
    ::uname(&name);
    const QString machine = QString::fromLatin1(name.machine);
    return machine == QLatin1String("aarch64") ? QStringLiteral("arm64") : machine;
}

} // namespace

class ProductAnalyticsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void events_data()
    {
        QTest::addColumn<AnalyticsEvent>("event");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("0") << AnalyticsEvent::proactivePrompt << "Proactive Prompt" << QStringList{"feature", "outcome"};
        QTest::newRow("1") << AnalyticsEvent::appFirstOpened << "App First Opened" << QStringList{};
        QTest::newRow("2") << AnalyticsEvent::appLaunched << "App Launched" << QStringList{};
        QTest::newRow("3") << AnalyticsEvent::appHeartbeat << "App Heartbeat"
                           << QStringList{"entry", "surface", "recent_interaction"};
        QTest::newRow("4") << AnalyticsEvent::appUIOpened << "App UI Opened" << QStringList{"surface"};
        QTest::newRow("5") << AnalyticsEvent::appUIClosed << "App UI Closed" << QStringList{"surface"};
        QTest::newRow("6") << AnalyticsEvent::onboardingStarted << "Onboarding Started" << QStringList{"preset", "replay"};
        QTest::newRow("7") << AnalyticsEvent::onboardingStepViewed << "Onboarding Step Viewed"
                           << QStringList{"step", "preset", "replay"};
        QTest::newRow("8") << AnalyticsEvent::onboardingCompleted << "Onboarding Completed"
                           << QStringList{"preset", "replay", "duration_seconds"};
        QTest::newRow("9") << AnalyticsEvent::onboardingCancelled << "Onboarding Cancelled" << QStringList{"step", "replay"};
        QTest::newRow("10") << AnalyticsEvent::signInStarted << "Sign In Started" << QStringList{"entry"};
        QTest::newRow("11") << AnalyticsEvent::signInCompleted << "Sign In Completed" << QStringList{"entry"};
        QTest::newRow("12") << AnalyticsEvent::signInFailed << "Sign In Failed" << QStringList{"entry"};
        QTest::newRow("13") << AnalyticsEvent::permissionRequested << "Permission Requested" << QStringList{"permission"};
        QTest::newRow("14") << AnalyticsEvent::permissionResult << "Permission Result"
                            << QStringList{"permission", "outcome"};
        QTest::newRow("15") << AnalyticsEvent::dictationStarted << "Dictation Started"
                            << QStringList{"operation_id", "has_selection"};
        QTest::newRow("16") << AnalyticsEvent::dictationCompleted << "Dictation Completed"
                            << QStringList{"operation_id", "word_count", "duration_seconds", "latency_ms", "recognizer",
                                           "cleanup"};
        QTest::newRow("17") << AnalyticsEvent::dictationFailed << "Dictation Failed" << QStringList{"operation_id"};
        QTest::newRow("18") << AnalyticsEvent::textInsertionResult << "Text Insertion Result"
                            << QStringList{"feature", "operation_id", "outcome", "entry"};
        QTest::newRow("19") << AnalyticsEvent::resultActionUsed << "Result Action Used" << QStringList{"feature", "action"};
        QTest::newRow("20") << AnalyticsEvent::assistantRequestStarted << "Assistant Request Started"
                            << QStringList{"operation_id", "entry"};
        QTest::newRow("21") << AnalyticsEvent::assistantRequestCompleted << "Assistant Request Completed"
                            << QStringList{"operation_id", "latency_ms", "outcome"};
        QTest::newRow("22") << AnalyticsEvent::assistantRequestFailed << "Assistant Request Failed"
                            << QStringList{"operation_id", "latency_ms", "outcome"};
        QTest::newRow("23") << AnalyticsEvent::integrationConnectionResult << "Integration Connection Result"
                            << QStringList{"provider", "outcome"};
        QTest::newRow("24") << AnalyticsEvent::integrationUsed << "Integration Used" << QStringList{"provider"};
        QTest::newRow("25") << AnalyticsEvent::mcpConnectionResult << "MCP Connection Result"
                            << QStringList{"transport", "outcome"};
        QTest::newRow("26") << AnalyticsEvent::mcpToolResult << "MCP Tool Result" << QStringList{"transport", "outcome"};
        QTest::newRow("27") << AnalyticsEvent::speechPlaybackResult << "Speech Playback Result"
                            << QStringList{"operation_id", "provider", "outcome", "latency_ms"};
        QTest::newRow("28") << AnalyticsEvent::appUpdateResult << "App Update Result" << QStringList{"outcome"};
    }

    // Every event goes out under its name with the properties its emitters
    // attach, each under its key, beside the common ones.
    void events()
    {
        QFETCH(AnalyticsEvent, event);
        QFETCH(QString, name);
        QFETCH(QStringList, keys);
        QCOMPARE(rawValue(event), name);

        World world;
        AnalyticsProperties properties;
        QJsonObject expected;
        for (const QString &key : std::as_const(keys)) {
            const auto field = analyticsField(key);
            QVERIFY2(field, qPrintable(key));
            const auto [value, wire] = sample(*field);
            properties.insert(*field, value);
            expected.insert(key, wire);
        }
        world.analytics->track(event, properties);

        const auto tracked = world.log->tracked();
        QCOMPARE(tracked.size(), 1);
        QCOMPARE(tracked[0].text, name);
        QJsonObject received = tracked[0].properties;
        for (const QString &key : superKeys) {
            QVERIFY2(received.contains(key), qPrintable(key));
            received.remove(key);
        }
        QCOMPARE(received, expected);
    }

    void superProperties()
    {
        QCoreApplication::setApplicationVersion(QString());
        World world;
        world.analytics->track(AnalyticsEvent::appLaunched);
        world.analytics->track(AnalyticsEvent::appLaunched);
        QCoreApplication::setApplicationVersion(QStringLiteral("2.4.1"));
        world.analytics->track(AnalyticsEvent::appHeartbeat, {{AnalyticsField::surface, AnalyticsValue::category("bogus")}});
        QCoreApplication::setApplicationVersion(QString());

        const auto tracked = world.log->tracked();
        QCOMPARE(tracked.size(), 3);
        const QJsonObject first = tracked[0].properties;
        QCOMPARE(QStringList(first.keys()), [] {
            QStringList sorted = superKeys;
            sorted.sort();
            return sorted;
        }());
        const QString installation = first.value("installation_id").toString();
        QVERIFY(lowerUuid.match(installation).hasMatch());
        QCOMPARE(world.defaults.stringValue(ProductAnalytics::installationIDKey), std::optional(installation));
        QVERIFY(lowerUuid.match(first.value("$insert_id").toString()).hasMatch());
        // 2026-01-05 09:00 UTC, the manual clock's start, in milliseconds.
        QCOMPARE(first.value("time"), QJsonValue(1767603600000.0));
        QCOMPARE(first.value("app_version"), QJsonValue("development"));
        QCOMPARE(first.value("environment"), QJsonValue("production"));
        QCOMPARE(first.value("architecture"), QJsonValue(machineArchitecture()));
        QVERIFY(QJsonDocument(first).toJson(QJsonDocument::Compact).contains("\"schema_version\":1,")
                || QJsonDocument(first).toJson(QJsonDocument::Compact).contains("\"schema_version\":1}"));

        // Same millisecond, another event: another insert id, one installation.
        QCOMPARE(tracked[1].properties.value("time"), first.value("time"));
        QVERIFY(tracked[1].properties.value("$insert_id") != first.value("$insert_id"));
        QCOMPARE(tracked[1].properties.value("installation_id"), first.value("installation_id"));
        // Only the common properties survive a rejected property.
        QCOMPARE(tracked[2].properties.size(), superKeys.size());
        QCOMPARE(tracked[2].properties.value("app_version"), QJsonValue("2.4.1"));
    }

    void installationIdentifier_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<QString>("expected"); // empty: a new identifier
        QTest::newRow("absent") << QJsonValue() << "";
        QTest::newRow("upper case") << QJsonValue("0B6D3C1E-2F4A-4C8D-9E7F-1A2B3C4D5E6F")
                                    << "0b6d3c1e-2f4a-4c8d-9e7f-1a2b3c4d5e6f";
        QTest::newRow("lower case") << QJsonValue("0b6d3c1e-2f4a-4c8d-9e7f-1a2b3c4d5e6f")
                                    << "0b6d3c1e-2f4a-4c8d-9e7f-1a2b3c4d5e6f";
        QTest::newRow("not a UUID") << QJsonValue("installation-7") << "";
        QTest::newRow("not text") << QJsonValue(7) << "";
        // The nil UUID is a UUID like any other.
        QTest::newRow("the nil UUID") << QJsonValue("00000000-0000-0000-0000-000000000000")
                                      << "00000000-0000-0000-0000-000000000000";
        QTest::newRow("nil-length text that is no UUID") << QJsonValue("00000000-0000-0000-0000-00000000000g") << "";
    }

    // The identifier is read once, made anew when what is stored is no
    // UUID, and always written back lower-cased; a later launch keeps it.
    void installationIdentifier()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(QString, expected);
        World world;
        world.defaults.setValue(ProductAnalytics::installationIDKey, stored);
        const QString id = world.analytics->installationID();
        QVERIFY(lowerUuid.match(id).hasMatch());
        if (!expected.isEmpty())
            QCOMPARE(id, expected);
        else
            QVERIFY(id != stored.toString().toLower());
        QCOMPARE(world.defaults.value(ProductAnalytics::installationIDKey), QJsonValue(id));

        ProductAnalytics nextLaunch(world.defaults, world.clock);
        QCOMPARE(nextLaunch.installationID(), id);
    }

    // Preferences are not touched before the first event, so values carried
    // over from the former identifier at launch are found.
    void constructionLeavesPreferencesAlone()
    {
        World world;
        QVERIFY(world.defaults.storedValues().isEmpty());
    }

    void enabledSetting_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("absent") << QJsonValue() << true;
        QTest::newRow("true") << QJsonValue(true) << true;
        QTest::newRow("false") << QJsonValue(false) << false;
        QTest::newRow("text false is no flag") << QJsonValue("false") << true;
        QTest::newRow("zero is no flag") << QJsonValue(0) << true;
    }

    // Disabled, nothing is sent and nothing is kept.
    void enabledSetting()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(bool, enabled);
        for (const bool withSink : {true, false}) {
            World world(withSink);
            world.defaults.setValue(ProductAnalytics::enabledKey, stored);
            QCOMPARE(world.analytics->isEnabled(), enabled);
            world.analytics->track(AnalyticsEvent::appLaunched);
            const qsizetype recorded = withSink ? world.log->tracked().size() : world.analytics->pending().size();
            QCOMPARE(recorded, enabled ? 1 : 0);
        }
    }

    // Without a client the newest hundred events wait, each with the user
    // of its moment; the first-open mark waits for the client too.
    void pendingQueueKeepsTheNewestHundred()
    {
        World world(false);
        world.analytics->track(AnalyticsEvent::appFirstOpened);
        for (int index = 0; index < ProductAnalytics::pendingLimit; ++index)
            world.analytics->track(AnalyticsEvent::dictationCompleted,
                                   {{AnalyticsField::words, AnalyticsValue::number(index)}});
        const auto &pending = world.analytics->pending();
        QCOMPARE(pending.size(), ProductAnalytics::pendingLimit);
        QCOMPARE(pending.first().event, "Dictation Completed");
        QCOMPARE(pending.first().properties.value("word_count"), QJsonValue(0));
        QCOMPARE(pending.last().properties.value("word_count"), QJsonValue(99));
        QCOMPARE(pending.last().userID, std::nullopt);
        QVERIFY(pending.last().properties.contains("$insert_id"));
        QVERIFY(!world.defaults.contains(ProductAnalytics::firstOpenedKey));
    }

    void firstOpenIsMarkedOnceTheClientHasIt()
    {
        World world;
        world.analytics->track(AnalyticsEvent::appLaunched);
        QVERIFY(!world.defaults.contains(ProductAnalytics::firstOpenedKey));
        world.analytics->track(AnalyticsEvent::appFirstOpened);
        QCOMPARE(world.defaults.value(ProductAnalytics::firstOpenedKey), QJsonValue(true));
    }

    // Only changes of the visible set are reported.
    void surfaces()
    {
        World world;
        world.analytics->setSurface("notch", true);
        world.analytics->setSurface("notch", true);
        world.analytics->setSurface("settings", false);
        world.analytics->setSurface("background", true);
        world.analytics->setSurface("onboarding", true);
        world.analytics->setSurface("notch", false);
        world.analytics->setSurface("notch", false);
        QCOMPARE(world.log->trackedNames(), (QStringList{"App UI Opened", "App UI Opened", "App UI Closed"}));
        const auto tracked = world.log->tracked();
        QCOMPARE(tracked[0].properties.value("surface"), QJsonValue("notch"));
        QCOMPARE(tracked[1].properties.value("surface"), QJsonValue("onboarding"));
        QCOMPARE(tracked[2].properties.value("surface"), QJsonValue("notch"));
        QCOMPARE(world.analytics->surfaces(), QSet<QString>{"onboarding"});
    }

    void launchEvents_data()
    {
        QTest::addColumn<QJsonValue>("firstOpened");
        QTest::addColumn<QJsonValue>("enabled");
        QTest::addColumn<QStringList>("names");
        const QStringList all{"App First Opened", "App Launched", "App Heartbeat"};
        QTest::newRow("first launch") << QJsonValue() << QJsonValue() << all;
        QTest::newRow("later launch") << QJsonValue(true) << QJsonValue()
                                      << QStringList{"App Launched", "App Heartbeat"};
        QTest::newRow("disabled") << QJsonValue() << QJsonValue(false) << QStringList{};
    }

    // Starting reports the launch and a first heartbeat; a second start is
    // no second launch.
    void launchEvents()
    {
        QFETCH(QJsonValue, firstOpened);
        QFETCH(QJsonValue, enabled);
        QFETCH(QStringList, names);
        World world;
        world.defaults.setValue(ProductAnalytics::firstOpenedKey, firstOpened);
        world.defaults.setValue(ProductAnalytics::enabledKey, enabled);
        world.analytics->start();
        world.analytics->start();
        QCOMPARE(world.log->trackedNames(), names);
        if (!names.isEmpty()) {
            const QJsonObject heartbeat = world.log->tracked().last().properties;
            QCOMPARE(heartbeat.value("entry"), QJsonValue("launch"));
            QCOMPARE(heartbeat.value("surface"), QJsonValue("background"));
            QCOMPARE(heartbeat.value("recent_interaction"), QJsonValue(false));
            QCOMPARE(world.defaults.value(ProductAnalytics::firstOpenedKey), QJsonValue(true));
        }
    }

    void heartbeatTiming_data()
    {
        QTest::addColumn<bool>("lockedAtStart");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("heartbeats");
        QTest::newRow("899 s after launch") << false << QStringList{"+899"} << QStringList{"launch"};
        QTest::newRow("900 s after launch") << false << QStringList{"+900"} << QStringList{"launch", "timer"};
        QTest::newRow("every 900 s") << false << QStringList{"+2700"} << QStringList{"launch", "timer", "timer", "timer"};
        QTest::newRow("wake 29 s after") << false << QStringList{"sleep", "+29", "wake"} << QStringList{"launch"};
        QTest::newRow("wake 31 s after") << false << QStringList{"sleep", "+31", "wake"} << QStringList{"launch", "wake"};
        QTest::newRow("two wakes after one sleep")
            << false << QStringList{"+40", "sleep", "wake", "wake"} << QStringList{"launch", "wake"};
        QTest::newRow("wake without sleep") << false << QStringList{"+40", "wake"} << QStringList{"launch"};
        QTest::newRow("asleep, the timer sends nothing")
            << false << QStringList{"sleep", "+1800", "wake"} << QStringList{"launch", "wake"};
        QTest::newRow("screens dark, the timer sends nothing")
            << false << QStringList{"dark", "+1800", "lit"} << QStringList{"launch", "wake"};
        QTest::newRow("screens lit after the machine woke")
            << false << QStringList{"+40", "dark", "sleep", "wake", "lit"} << QStringList{"launch", "wake"};
        QTest::newRow("screens lit without going dark") << false << QStringList{"+40", "lit"} << QStringList{"launch"};
        QTest::newRow("locked, the timer sends nothing") << false << QStringList{"lock", "+1800"} << QStringList{"launch"};
        QTest::newRow("unlock") << false << QStringList{"lock", "+60", "unlock", "unlock"}
                                << QStringList{"launch", "unlock"};
        QTest::newRow("unlock without lock") << false << QStringList{"+60", "unlock"} << QStringList{"launch"};
        QTest::newRow("locked at launch") << true << QStringList{"+900"} << QStringList{};
        QTest::newRow("unlocked after a locked launch") << true << QStringList{"unlock"} << QStringList{"unlock"};
        QTest::newRow("stopped") << false << QStringList{"stop", "+1800", "sleep", "wake"} << QStringList{"launch"};
    }

    // Heartbeats on the manual clock: the timer, sleep and wake (of the
    // machine and of the screens), lock and unlock.
    void heartbeatTiming()
    {
        QFETCH(bool, lockedAtStart);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, heartbeats);
        World world;
        world.events.locked = lockedAtStart;
        world.analytics->start();
        for (const QString &step : std::as_const(steps)) {
            if (step.startsWith('+'))
                world.clock.advance(std::chrono::seconds(step.mid(1).toInt()));
            else if (step == "sleep")
                Q_EMIT world.events.willSleep();
            else if (step == "wake")
                Q_EMIT world.events.didWake();
            else if (step == "dark")
                Q_EMIT world.events.screensDidSleep();
            else if (step == "lit")
                Q_EMIT world.events.screensDidWake();
            else if (step == "lock")
                Q_EMIT world.events.screenLocked();
            else if (step == "unlock")
                Q_EMIT world.events.screenUnlocked();
            else if (step == "stop")
                world.analytics->stop();
        }
        QCOMPARE(world.heartbeats(), heartbeats);
        // A client is flushed after each heartbeat it got.
        QCOMPARE(world.log->summary().count("flush"), heartbeats.size() + (steps.contains("stop") ? 1 : 0));
    }

    void heartbeatSurface_data()
    {
        QTest::addColumn<QStringList>("visible");
        QTest::addColumn<int>("interactionSecondsBefore"); // negative: none
        QTest::addColumn<QString>("surface");
        QTest::addColumn<bool>("recent");
        QTest::newRow("nothing shown") << QStringList{} << -1 << "background" << false;
        QTest::newRow("notch") << QStringList{"notch"} << 899 << "notch" << true;
        QTest::newRow("notch and settings") << QStringList{"notch", "settings"} << 900 << "settings" << false;
        QTest::newRow("notch and onboarding") << QStringList{"onboarding", "notch"} << 0 << "onboarding" << true;
    }

    // The heartbeat names the surface in front and whether the user did
    // anything in the last 900 seconds.
    void heartbeatSurface()
    {
        QFETCH(QStringList, visible);
        QFETCH(int, interactionSecondsBefore);
        QFETCH(QString, surface);
        QFETCH(bool, recent);
        World world;
        world.defaults.setBool(ProductAnalytics::firstOpenedKey, true);
        for (const QString &name : std::as_const(visible))
            world.analytics->setSurface(name, true);
        if (interactionSecondsBefore >= 0)
            world.analytics->setLastInteraction(world.clock.wallNow().addSecs(-interactionSecondsBefore));
        world.analytics->start();
        const QJsonObject heartbeat = world.log->tracked().last().properties;
        QCOMPARE(heartbeat.value("surface"), QJsonValue(surface));
        QCOMPARE(heartbeat.value("recent_interaction"), QJsonValue(recent));
    }

    void identify_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("user");
        QTest::newRow("a user") << QStringList{userA} << QStringList{"identify:" + userA} << userA;
        QTest::newRow("upper case is the same user")
            << QStringList{userA, userA.toUpper()} << QStringList{"identify:" + userA} << userA;
        QTest::newRow("upper case first") << QStringList{userA.toUpper()} << QStringList{"identify:" + userA} << userA;
        QTest::newRow("another user resets first")
            << QStringList{userA, userB} << QStringList{"identify:" + userA, "reset", "identify:" + userB} << userB;
        QTest::newRow("not a UUID") << QStringList{userA, "user-17", ""} << QStringList{"identify:" + userA} << userA;
        QTest::newRow("braced") << QStringList{"{" + userA + "}"} << QStringList{} << "";
        const QString nil = "00000000-0000-0000-0000-000000000000";
        QTest::newRow("the nil UUID") << QStringList{nil} << QStringList{"identify:" + nil} << nil;
        QTest::newRow("the nil UUID after a user")
            << QStringList{userA, nil} << QStringList{"identify:" + userA, "reset", "identify:" + nil} << nil;
    }

    void identify()
    {
        QFETCH(QStringList, ids);
        QFETCH(QStringList, calls);
        QFETCH(QString, user);
        World world;
        for (const QString &id : std::as_const(ids))
            world.analytics->identify(id);
        QCOMPARE(world.log->summary(), calls);
        QCOMPARE(world.analytics->userID().value_or(QString()), user);
    }

    // Disabled, the user is kept but the client is not told.
    void identifyWhileDisabled()
    {
        World world;
        world.defaults.setBool(ProductAnalytics::enabledKey, false);
        world.analytics->identify(userA);
        QCOMPARE(world.log->summary(), QStringList{});
        QCOMPARE(world.analytics->userID(), std::optional(userA));
    }

    // Turning analytics off and on again drops the queue, opts the client
    // out and back in, identifies the user again and sends a heartbeat.
    void disableAndEnable()
    {
        World world;
        world.defaults.setBool(ProductAnalytics::firstOpenedKey, true);
        world.analytics->start();
        world.analytics->identify(userA);
        world.log->calls.clear();

        world.analytics->setEnabled(true); // unchanged: nothing
        QCOMPARE(world.log->summary(), QStringList{});
        world.analytics->setEnabled(false);
        QCOMPARE(world.defaults.value(ProductAnalytics::enabledKey), QJsonValue(false));
        world.analytics->track(AnalyticsEvent::appLaunched);
        world.clock.advance(std::chrono::seconds(31));
        world.analytics->setEnabled(true);
        QCOMPARE(world.defaults.value(ProductAnalytics::enabledKey), QJsonValue(true));
        QCOMPARE(world.log->summary(), (QStringList{"enabled:false", "enabled:true", "identify:" + userA,
                                                     "track:App Heartbeat", "flush"}));
        QCOMPARE(world.heartbeats(), QStringList{"timer"});

        // Within 30 seconds of the last heartbeat, re-enabling sends none.
        world.analytics->setEnabled(false);
        world.analytics->setEnabled(true);
        QCOMPARE(world.heartbeats(), QStringList{"timer"});
    }

    void disablingEmptiesTheQueue()
    {
        World world(false);
        world.analytics->track(AnalyticsEvent::appLaunched);
        world.analytics->setEnabled(false);
        QVERIFY(world.analytics->pending().isEmpty());
        world.analytics->setEnabled(true);
        QCOMPARE(world.analytics->pending().size(), 1);
        QCOMPARE(world.analytics->pending().first().event, "App Heartbeat");
    }

    void signOutForgetsTheUser()
    {
        World world(false);
        world.analytics->identify(userA);
        world.analytics->track(AnalyticsEvent::appLaunched);
        world.analytics->signOut();
        QVERIFY(world.analytics->pending().isEmpty());
        QCOMPARE(world.analytics->userID(), std::nullopt);
        world.analytics->install(world.makeSink());
        QCOMPARE(world.log->summary(), (QStringList{"reset", "flush"}));
    }

    // The queue is replayed oldest first, each event under the user of its
    // moment, and the client ends with the present user.
    void installReplaysUnderEachEventsUser()
    {
        World world(false);
        world.analytics->track(AnalyticsEvent::appFirstOpened);
        world.analytics->track(AnalyticsEvent::appLaunched);
        world.analytics->identify(userA);
        world.analytics->track(AnalyticsEvent::signInCompleted);
        world.analytics->identify(userB);
        world.analytics->track(AnalyticsEvent::assistantRequestStarted);
        const QString queuedTime = world.analytics->pending().first().properties.value("$insert_id").toString();
        QVERIFY(!world.defaults.contains(ProductAnalytics::firstOpenedKey));

        world.clock.advance(std::chrono::seconds(5));
        world.analytics->install(world.makeSink());
        QCOMPARE(world.log->summary(),
                 (QStringList{"reset", "track:App First Opened", "track:App Launched", "identify:" + userA,
                              "track:Sign In Completed", "reset", "identify:" + userB,
                              "track:Assistant Request Started", "flush"}));
        QVERIFY(world.analytics->pending().isEmpty());
        QCOMPARE(world.defaults.value(ProductAnalytics::firstOpenedKey), QJsonValue(true));
        // The events keep the moment they were tracked.
        const auto first = world.log->tracked().first().properties;
        QCOMPARE(first.value("$insert_id").toString(), queuedTime);
        QCOMPARE(first.value("time"), QJsonValue(1767603600000.0));
    }

    void installBringsTheClientToThePresentUser_data()
    {
        QTest::addColumn<QString>("queuedUser");
        QTest::addColumn<QString>("presentUser"); // empty: signed out
        QTest::addColumn<QStringList>("tail");
        QTest::newRow("anonymous events, then a user")
            << "" << userA << QStringList{"track:App Launched", "identify:" + userA, "flush"};
        QTest::newRow("queued and present alike") << userA << userA << QStringList{"track:App Launched", "flush"};
        QTest::newRow("queued under another user")
            << userA << userB << QStringList{"track:App Launched", "reset", "identify:" + userB, "flush"};
    }

    void installBringsTheClientToThePresentUser()
    {
        QFETCH(QString, queuedUser);
        QFETCH(QString, presentUser);
        QFETCH(QStringList, tail);
        World world(false);
        if (!queuedUser.isEmpty())
            world.analytics->identify(queuedUser);
        world.analytics->track(AnalyticsEvent::appLaunched);
        if (!presentUser.isEmpty())
            world.analytics->identify(presentUser);
        world.analytics->install(world.makeSink());
        QStringList calls = world.log->summary();
        QCOMPARE(calls.takeFirst(), "reset");
        if (!queuedUser.isEmpty())
            QCOMPARE(calls.takeFirst(), "identify:" + queuedUser);
        QCOMPARE(calls, tail);
    }

    // Disabled at install: the queue is dropped and the client opted out.
    void installWhileDisabled()
    {
        World world(false);
        world.analytics->track(AnalyticsEvent::appFirstOpened);
        world.defaults.setBool(ProductAnalytics::enabledKey, false);
        world.analytics->install(world.makeSink());
        QCOMPARE(world.log->summary(), QStringList{"enabled:false"});
        QVERIFY(world.analytics->pending().isEmpty());
        QVERIFY(!world.defaults.contains(ProductAnalytics::firstOpenedKey));
    }
};

QTEST_GUILESS_MAIN(ProductAnalyticsTest)
#include "ProductAnalyticsTest.moc"
