#include "FakeLoginItems.h"
#include "Platform/Linux/XdgAutostartLoginItems.h"
#include "Tessaline/App/LaunchAtLogin.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Tessaline;
using Platform::LoginItemStatus;

Q_DECLARE_METATYPE(Tessaline::Platform::LoginItemStatus)

class LaunchAtLoginTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void changesOnlyWhatNeedsChanging_data()
    {
        QTest::addColumn<LoginItemStatus>("status");
        QTest::addColumn<bool>("enable");
        QTest::addColumn<int>("registers");
        QTest::addColumn<int>("unregisters");
        QTest::newRow("enable when not registered") << LoginItemStatus::notRegistered << true << 1 << 0;
        QTest::newRow("enable when requires approval") << LoginItemStatus::requiresApproval << true << 1 << 0;
        QTest::newRow("enable when not found") << LoginItemStatus::notFound << true << 1 << 0;
        QTest::newRow("enable when enabled") << LoginItemStatus::enabled << true << 0 << 0;
        QTest::newRow("disable when enabled") << LoginItemStatus::enabled << false << 0 << 1;
        QTest::newRow("disable when not registered") << LoginItemStatus::notRegistered << false << 0 << 0;
        QTest::newRow("disable when requires approval") << LoginItemStatus::requiresApproval << false << 0 << 0;
        QTest::newRow("disable when not found") << LoginItemStatus::notFound << false << 0 << 0;
    }

    void changesOnlyWhatNeedsChanging()
    {
        QFETCH(LoginItemStatus, status);
        QFETCH(bool, enable);
        QFETCH(int, registers);
        QFETCH(int, unregisters);
        Testing::FakeLoginItems items;
        items.currentStatus = status;
        QStringList output;
        LaunchAtLogin launch(items, [&](const QString &line) { output << line; });
        launch.setEnabled(enable);
        launch.setEnabled(enable); // twice changes once
        QCOMPARE(items.registerCalls, registers);
        QCOMPARE(items.unregisterCalls, unregisters);
        QVERIFY(output.isEmpty());
    }

    void refusalWritesOneLine()
    {
        Testing::FakeLoginItems items;
        items.nextFailure = Platform::LoginItemError{QStringLiteral("Operation not permitted")};
        QStringList output;
        LaunchAtLogin launch(items, [&](const QString &line) { output << line; });
        launch.setEnabled(true);
        QCOMPARE(output, QStringList{"LaunchAtLogin: Operation not permitted"});
        QCOMPARE(launch.status(), LoginItemStatus::notRegistered);
    }

    void autostartEntryIsCreatedAndRemoved()
    {
        QTemporaryDir folder;
        const QString program = QCoreApplication::applicationFilePath();
        const QString autostart = QDir(folder.path()).filePath(QStringLiteral("config/autostart"));
        Platform::XdgAutostartLoginItems items(program, autostart);
        QStringList output;
        LaunchAtLogin launch(items, [&](const QString &line) { output << line; });

        QCOMPARE(launch.status(), LoginItemStatus::notRegistered);
        launch.setEnabled(true);
        const QString entry = QDir(autostart).filePath(QStringLiteral("com.marrowfinches.tessaline.desktop"));
        QVERIFY(QFile::exists(entry));
        QCOMPARE(launch.status(), LoginItemStatus::enabled);
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
        QVERIFY(text.contains(QStringLiteral("Type=Application\n")));
        QVERIFY(text.contains(QStringLiteral("Exec=\"") + program + QStringLiteral("\"\n")));

        launch.setEnabled(false);
        QVERIFY(!QFile::exists(entry));
        QCOMPARE(launch.status(), LoginItemStatus::notRegistered);
        QVERIFY(output.isEmpty());
    }

    void autostartStatusFollowsTheEntry_data()
    {
        QTest::addColumn<QString>("extra");
        QTest::addColumn<bool>("programExists");
        QTest::addColumn<LoginItemStatus>("expected");
        QTest::newRow("plain entry") << QString() << true << LoginItemStatus::enabled;
        QTest::newRow("hidden by the user") << QStringLiteral("Hidden=true\n") << true << LoginItemStatus::notRegistered;
        QTest::newRow("switched off in GNOME") << QStringLiteral("X-GNOME-Autostart-enabled=false\n") << true
                                               << LoginItemStatus::notRegistered;
        QTest::newRow("program moved away") << QString() << false << LoginItemStatus::notFound;
    }

    void autostartStatusFollowsTheEntry()
    {
        QFETCH(QString, extra);
        QFETCH(bool, programExists);
        QFETCH(LoginItemStatus, expected);
        QTemporaryDir folder;
        const QString program = QDir(folder.path()).filePath(QStringLiteral("bin/Tessaline with $pace"));
        QDir().mkpath(QFileInfo(program).path());
        {
            QFile exe(program);
            QVERIFY(exe.open(QIODevice::WriteOnly));
            exe.write("#!/bin/sh\n");
            exe.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        Platform::XdgAutostartLoginItems items(program, folder.path());
        QVERIFY(items.registerApplication().has_value());
        if (!extra.isEmpty()) {
            QFile entry(items.entryPath());
            QVERIFY(entry.open(QIODevice::Append));
            entry.write(extra.toUtf8());
        }
        if (!programExists)
            QVERIFY(QFile::remove(program));
        QCOMPARE(items.status(), expected);
    }

    void registeringAMissingProgramFails()
    {
        QTemporaryDir folder;
        Platform::XdgAutostartLoginItems items(QDir(folder.path()).filePath(QStringLiteral("nowhere")), folder.path());
        QStringList output;
        LaunchAtLogin launch(items, [&](const QString &line) { output << line; });
        launch.setEnabled(true);
        QCOMPARE(output.size(), 1);
        QVERIFY(output.first().startsWith(QStringLiteral("LaunchAtLogin: ")));
        QVERIFY(!QFile::exists(items.entryPath()));
    }

    void execLineQuoting()
    {
        QCOMPARE(Platform::XdgAutostartLoginItems::execLine(QStringLiteral("/opt/a b/$x\"%")),
                 QStringLiteral("\"/opt/a b/\\$x\\\"%%\""));
    }
};

QTEST_GUILESS_MAIN(LaunchAtLoginTest)
#include "LaunchAtLoginTest.moc"
