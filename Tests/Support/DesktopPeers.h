#pragma once

// Programs of the desktop that tests run beside the application.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTest>

namespace Tessaline::Testing {

// The desktop's accessibility bus launcher (at-spi-bus-launcher) on the
// test's own session bus, with assistive technologies off until someone
// switches them on. Ended by its process id when the object goes.
class AccessibilityBus
{
public:
    static inline const QString program = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
    static inline const QString service = QStringLiteral("org.a11y.Bus");

    // Starts the launcher and waits until it owns its name; false when it
    // did not within `timeoutMs`.
    bool start(int timeoutMs = 10000)
    {
        m_launcher.setProgram(program);
        m_launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_launcher.start();
        if (!m_launcher.waitForStarted(timeoutMs))
            return false;
        return QTest::qWaitFor(
            [] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(service).value(); },
            timeoutMs);
    }

    ~AccessibilityBus()
    {
        if (m_launcher.state() == QProcess::NotRunning)
            return;
        m_launcher.terminate();
        if (!m_launcher.waitForFinished(5000)) {
            m_launcher.kill();
            m_launcher.waitForFinished(5000);
        }
    }

private:
    QProcess m_launcher;
};

// A window of another program that says it is the desktop's settings tool
// (an xmessage whose WM_CLASS instance is `instance`), ended by its process
// id when the object goes.
class ForeignWindow
{
public:
    bool start(const QString &instance, const QRect &geometry, int timeoutMs = 10000)
    {
        const QString size = QStringLiteral("%1x%2+%3+%4")
                                 .arg(geometry.width())
                                 .arg(geometry.height())
                                 .arg(geometry.x())
                                 .arg(geometry.y());
        m_program.start(QStringLiteral("xmessage"),
                        {QStringLiteral("-name"), instance, QStringLiteral("-geometry"), size,
                         QStringLiteral("Settings")});
        if (!m_program.waitForStarted(timeoutMs))
            return false;
        return QTest::qWaitFor([this, &instance] {
            QProcess search;
            search.start(QStringLiteral("xdotool"),
                         {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--classname"),
                          QStringLiteral("^") + instance + QStringLiteral("$")});
            search.waitForFinished(5000);
            m_window = search.readAllStandardOutput().trimmed().split('\n').value(0);
            return !m_window.isEmpty();
        }, timeoutMs);
    }

    // The X window id, as xdotool names it.
    [[nodiscard]] const QByteArray &window() const { return m_window; }

    ~ForeignWindow()
    {
        if (m_program.state() == QProcess::NotRunning)
            return;
        m_program.kill();
        m_program.waitForFinished(5000);
    }

private:
    QProcess m_program;
    QByteArray m_window;
};

} // namespace Tessaline::Testing
