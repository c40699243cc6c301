// The real LogindSystemEvents against a fake logind on the test's own bus:
// sleep and wake, the session's lock hint and its activity reach the
// proactive cards' engine, which suspends and resumes; the displays' power
// level is read once a second.
#include "ManualClock.h"
#include "PrivateSessionBus.h"

#include "Platform/Linux/LogindSystemEvents.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Core/PreferencesStore.h"
#include "Tessaline/Features/Proactive/ProactiveCoordinator.h"

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QSignalSpy>
#include <QTest>

using namespace Tessaline;

namespace {

const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/_31");

class FakeManager : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    explicit FakeManager(QObject *parent) : QDBusAbstractAdaptor(parent) {}
public Q_SLOTS:
    QDBusObjectPath GetSessionByPID(uint) { return QDBusObjectPath(sessionPath); }
Q_SIGNALS:
    void PrepareForSleep(bool start);
};

class FakeSession : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
    Q_PROPERTY(bool LockedHint READ lockedHint)
    Q_PROPERTY(bool Active READ active)
public:
    explicit FakeSession(QObject *parent) : QDBusAbstractAdaptor(parent) {}
    bool locked = false;
    bool isActive = true;
    [[nodiscard]] bool lockedHint() const { return locked; }
    [[nodiscard]] bool active() const { return isActive; }
};

// What logind sends when a session property changes.
void announce(const QDBusConnection &bus, const QString &name, bool value)
{
    QDBusMessage changed =
        QDBusMessage::createSignal(sessionPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    changed << QStringLiteral("org.freedesktop.login1.Session") << QVariantMap{{name, value}} << QStringList();
    bus.send(changed);
}

} // namespace

class LogindSystemEventsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sleepLockAndSessionChangesReachTheCards()
    {
        Testing::PrivateSessionBus bus;
        QVERIFY(bus.isRunning());
        QDBusConnection logind = bus.connect(QStringLiteral("logind"));
        QObject managerObject;
        auto *manager = new FakeManager(&managerObject);
        QObject sessionObject;
        auto *session = new FakeSession(&sessionObject);
        session->locked = true;
        QVERIFY(logind.registerObject(QStringLiteral("/org/freedesktop/login1"), &managerObject));
        QVERIFY(logind.registerObject(sessionPath, &sessionObject));
        QVERIFY(logind.registerService(QStringLiteral("org.freedesktop.login1")));

        Testing::ManualClock clock(QDateTime(QDate(2026, 3, 2), QTime(10, 0), QTimeZone::utc()));
        std::optional<bool> dark = false;
        Platform::LogindSystemEvents events(bus.connect(QStringLiteral("client")), &clock, [&] { return dark; });
        QVERIFY(events.isConnected());
        // The session's lock hint is read at start.
        QTRY_VERIFY(events.isScreenLocked());

        Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
        ProactiveCoordinator::Services services;
        services.clock = &clock;
        services.defaults = &defaults;
        services.systemEvents = &events;
        ProactiveCoordinator cards(services, nullptr);
        cards.isAvailable = [] { return true; };
        cards.start();
        QVERIFY(cards.isLocked());

        QSignalSpy unlocked(&events, &Platform::SystemEvents::screenUnlocked);
        session->locked = false;
        announce(logind, QStringLiteral("LockedHint"), false);
        QTRY_COMPARE(unlocked.count(), 1);
        QVERIFY(!cards.isLocked());
        QVERIFY(!cards.isSleeping());

        Q_EMIT manager->PrepareForSleep(true);
        QTRY_VERIFY(cards.isSleeping());
        Q_EMIT manager->PrepareForSleep(false);
        QTRY_VERIFY(!cards.isSleeping());

        QSignalSpy resigned(&events, &Platform::SystemEvents::sessionResignedActive);
        announce(logind, QStringLiteral("Active"), false);
        QTRY_COMPARE(resigned.count(), 1);
        QVERIFY(cards.isLocked());
        QVERIFY(cards.isSleeping());
        announce(logind, QStringLiteral("Active"), true);
        QTRY_VERIFY(!cards.isLocked());
        QVERIFY(!cards.isSleeping());

        // The displays go dark and light up: read on the clock's second.
        QSignalSpy darkened(&events, &Platform::SystemEvents::screensDidSleep);
        dark = true;
        clock.advance(std::chrono::seconds(1));
        QCOMPARE(darkened.count(), 1);
        QVERIFY(cards.isSleeping());
        dark = std::nullopt;
        clock.advance(std::chrono::seconds(3));
        QVERIFY(cards.isSleeping());
        dark = false;
        clock.advance(std::chrono::seconds(1));
        QVERIFY(!cards.isSleeping());
        cards.stop();
    }
};

QTEST_GUILESS_MAIN(LogindSystemEventsTest)
#include "LogindSystemEventsTest.moc"
