#include "ProgramDesktop.h"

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
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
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

} // namespace Tessaline::Testing
