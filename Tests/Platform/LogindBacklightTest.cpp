#include "Platform/Linux/LogindBacklight.h"
#include "PrivateSessionBus.h"

#include <QDBusAbstractAdaptor>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

using namespace Tessaline;

namespace {

// logind's session object, as far as brightness goes: it records each call.
class FakeSession : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
public:
    explicit FakeSession(QObject *parent) : QDBusAbstractAdaptor(parent) {}
    QStringList calls;
public Q_SLOTS:
    void SetBrightness(const QString &subsystem, const QString &name, uint value)
    {
        calls << QStringLiteral("%1 %2 %3").arg(subsystem, name).arg(value);
    }
};

void write(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
}

} // namespace

class LogindBacklightTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsSysfsAndWritesThroughLogind()
    {
        QTemporaryDir root;
        write(root.filePath(QStringLiteral("intel_backlight/brightness")), "480\n");
        write(root.filePath(QStringLiteral("intel_backlight/max_brightness")), "960\n");
        // A device without a usable maximum is skipped.
        write(root.filePath(QStringLiteral("acpi_video0/max_brightness")), "0\n");

        Testing::PrivateSessionBus bus;
        QVERIFY(bus.isRunning());
        QDBusConnection logind = bus.connect(QStringLiteral("logind"));
        // logind answers from a thread of its own: the backlight's call blocks.
        QThread logindThread;
        logindThread.start();
        QObject sessionObject;
        auto *session = new FakeSession(&sessionObject);
        sessionObject.moveToThread(&logindThread);
        const auto stopThread = qScopeGuard([&] {
            logindThread.quit();
            logindThread.wait();
        });
        QVERIFY(logind.registerObject(QStringLiteral("/org/freedesktop/login1/session/auto"), &sessionObject));
        QVERIFY(logind.registerService(QStringLiteral("org.freedesktop.login1")));

        Platform::LogindBacklight backlight(bus.connect(QStringLiteral("client")), root.path());
        QCOMPARE(backlight.device(), QStringLiteral("intel_backlight"));
        QCOMPARE(backlight.brightness(), std::optional(0.5));
        QVERIFY(backlight.setBrightness(0.5625));
        QTRY_COMPARE(session->calls, QStringList{QStringLiteral("backlight intel_backlight 540")});
        QVERIFY(backlight.setBrightness(7));
        QTRY_COMPARE(session->calls.last(), QStringLiteral("backlight intel_backlight 960"));
        QVERIFY(!backlight.setBrightness(std::nan("")));

        // The kernel's value above the maximum reads as full.
        write(root.filePath(QStringLiteral("intel_backlight/brightness")), "2000\n");
        QCOMPARE(backlight.brightness(), std::optional(1.0));

        // Without logind the write fails.
        logind.unregisterService(QStringLiteral("org.freedesktop.login1"));
        QVERIFY(!backlight.setBrightness(0.5));
    }

    void withoutABacklightNothingIsRead()
    {
        QTemporaryDir root;
        Platform::LogindBacklight backlight(QDBusConnection::sessionBus(), root.path());
        QVERIFY(backlight.device().isEmpty());
        QCOMPARE(backlight.brightness(), std::nullopt);
        QVERIFY(!backlight.setBrightness(0.5));
        Platform::LogindBacklight missing(QDBusConnection::sessionBus(), root.filePath(QStringLiteral("none")));
        QCOMPARE(missing.brightness(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(LogindBacklightTest)
#include "LogindBacklightTest.moc"
