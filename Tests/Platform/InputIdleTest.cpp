// The X server's idle time on the test's display: it grows while nobody
// touches the keyboard or pointer and drops to nearly nothing after xdotool
// moves the pointer.
#include "Platform/Linux/XScreenSaverInputIdle.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTest>

using namespace Tessaline;

class InputIdleTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void idleTimeDropsAfterInput()
    {
        Platform::XScreenSaverInputIdle idle;
        QVERIFY(idle.secondsSinceLastInput().has_value());
        QTRY_VERIFY_WITH_TIMEOUT(idle.secondsSinceLastInput().value_or(0) >= 1.0, 5000);
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {"mousemove", "300", "300", "mousemove", "310", "305"}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(idle.secondsSinceLastInput().value_or(99) < 0.5, 2000);
    }
};

QTEST_MAIN(InputIdleTest)
#include "InputIdleTest.moc"
