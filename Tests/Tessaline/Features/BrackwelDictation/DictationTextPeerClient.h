#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

namespace Tessaline::Testing {

// DictationTextPeer (a line edit above a text area, in another process on
// the test's desktop, visible to AT-SPI), driven line by line; ended by its
// process id.
class DictationTextPeerClient
{
public:
    bool start(const QStringList &arguments = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QDir(qEnvironmentVariable("TESSALINE_BUILD_DIR")).filePath(QStringLiteral("tests/DictationTextPeer")), arguments);
        return m_process.waitForStarted(10000) && !reply().isEmpty();
    }

    ~DictationTextPeerClient()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    QJsonObject send(const QJsonObject &command)
    {
        m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
        return reply();
    }
    QJsonObject state() { return send({{QStringLiteral("do"), QStringLiteral("state")}}); }
    QJsonObject set(const QString &field, const QString &text)
    {
        return send({{QStringLiteral("do"), QStringLiteral("set")}, {QStringLiteral("field"), field}, {QStringLiteral("text"), text}});
    }
    QJsonObject select(const QString &field, int start, int length)
    {
        return send({{QStringLiteral("do"), QStringLiteral("select")}, {QStringLiteral("field"), field},
                     {QStringLiteral("start"), start}, {QStringLiteral("length"), length}});
    }
    QJsonObject caret(const QString &field, int position)
    {
        return send({{QStringLiteral("do"), QStringLiteral("caret")}, {QStringLiteral("field"), field},
                     {QStringLiteral("position"), position}});
    }
    QJsonObject focus(const QString &field)
    {
        return send({{QStringLiteral("do"), QStringLiteral("focus")}, {QStringLiteral("field"), field}});
    }
    QJsonObject move(int x, int y)
    {
        return send({{QStringLiteral("do"), QStringLiteral("move")}, {QStringLiteral("x"), x}, {QStringLiteral("y"), y}});
    }
    QJsonObject activate() { return send({{QStringLiteral("do"), QStringLiteral("activate")}}); }

    [[nodiscard]] qint64 pid() const { return m_process.processId(); }

private:
    QJsonObject reply()
    {
        // Our own event loop runs while we wait: the peer may be reading the
        // clipboard from us.
        if (!QTest::qWaitFor([this] { return m_process.canReadLine(); }, 10000))
            return {};
        return QJsonDocument::fromJson(m_process.readLine()).object();
    }

    QProcess m_process;
};

} // namespace Tessaline::Testing
