#include "ProgramDesktop.h"

#include <algorithm>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

namespace Tessaline::Testing {

QString programPath()
{
    return QDir(qEnvironmentVariable("TESSALINE_BUILD_DIR")).filePath(QStringLiteral("bin/Tessaline"));
}

bool runTool(const QString &tool, const QStringList &arguments, QByteArray *output)
{
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(10000))
        return false;
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool xdotool(const QStringList &arguments)
{
    return runTool(QStringLiteral("xdotool"), arguments);
}

QImage grabScreen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

QImage grabScreen(const QRect &area)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

void Backdrop::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(QRect(QPoint(), size()), m_colour);
}

const char *const trayConfig = R"(panel_items = S
panel_position = bottom left horizontal
panel_size = 160 32
panel_margin = 0 0
panel_padding = 0 0 0
panel_layer = top
panel_dock = 0
wm_menu = 0
systray_padding = 4 4 4
systray_icon_size = 24
systray_sort = left2right
)";

QString preferencesPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("com.marrowfinches.tessaline.json"));
}

bool mergePreferences(const QJsonObject &values)
{
    QDir().mkpath(QFileInfo(preferencesPath()).path());
    QFile file(preferencesPath());
    QJsonObject merged;
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return false;
        merged = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
    }
    for (auto it = values.begin(); it != values.end(); ++it)
        merged.insert(it.key(), it.value());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(QJsonDocument(merged).toJson()) > 0;
}

bool switchOnAccessibility()
{
    QDBusMessage set = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Set"));
    set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
    return QDBusConnection::sessionBus().call(set, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

RunningProgram::RunningProgram(QString logName) : m_logName(std::move(logName))
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

RunningProgram::~RunningProgram()
{
    stop();
    reportProgramLogOnFailure(log());
    const QString artifacts = qEnvironmentVariable("TESSALINE_TEST_ARTIFACTS");
    if (m_logName.isEmpty() || artifacts.isEmpty() || !QDir().mkpath(artifacts))
        return;
    QFile file(QDir(artifacts).filePath(m_logName + QStringLiteral(".log")));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(log());
}

QProcessEnvironment RunningProgram::environment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.marrowfinches.tessaline.*=true"));
    environment.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{time process} %{category}: %{message}"));
    environment.insert(QStringLiteral("TESSALINE_REDUCE_MOTION"), QStringLiteral("1"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return environment;
}

bool RunningProgram::start(const QProcessEnvironment &environment)
{
    m_process.setProcessEnvironment(environment);
    m_process.start(programPath(), {});
    return m_process.waitForStarted();
}

void RunningProgram::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

const QByteArray &RunningProgram::log()
{
    m_log += m_process.readAll();
    return m_log;
}

bool RunningProgram::waitForLog(const char *line, int timeout, qsizetype from)
{
    return QTest::qWaitFor([this, line, from] { return log().indexOf(line, from) >= 0; }, timeout);
}

void reportProgramLogOnFailure(const QByteArray &log, int count)
{
    if (!QTest::currentTestFailed())
        return;
    QList<QByteArray> lines = log.split('\n');
    if (lines.size() > count)
        lines = lines.mid(lines.size() - count);
    qInfo("the program's last %lld lines:\n%s", qlonglong(lines.size()), lines.join('\n').constData());
}

QString RunningProgram::tail(const QStringList &categories, int count)
{
    QStringList lines;
    for (const QByteArray &line : log().split('\n')) {
        const QString text = QString::fromUtf8(line);
        if (std::any_of(categories.cbegin(), categories.cend(),
                        [&text](const QString &category) { return text.contains(category); }))
            lines << text;
    }
    return lines.mid(std::max<qsizetype>(0, lines.size() - count)).join(QLatin1Char('\n'));
}

std::optional<double> RunningProgram::residentMegabytes() const
{
    if (m_process.state() != QProcess::Running)
        return std::nullopt;
    QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (!line.startsWith("VmRSS:"))
            continue;
        bool ok = false;
        const double kilobytes = line.mid(6).simplified().split(' ').value(0).toDouble(&ok);
        if (ok)
            return kilobytes / 1024;
    }
    return std::nullopt;
}

} // namespace Tessaline::Testing
