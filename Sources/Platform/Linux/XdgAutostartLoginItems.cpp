#include "Platform/Linux/XdgAutostartLoginItems.h"

#include "FileAccess/AtomicWrite.h"
#include "FileAccess/BoundedFile.h"
#include "FileAccess/WriteLeftovers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace Tessaline::Platform {

XdgAutostartLoginItems::XdgAutostartLoginItems(QString program, QString autostartFolder)
    : m_program(std::move(program)), m_folder(std::move(autostartFolder))
{
    if (m_folder.isEmpty())
        m_folder = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                       .filePath(QStringLiteral("autostart"));
    (void)removeWriteLeftoversOf(entryPath());
}

QString XdgAutostartLoginItems::entryPath() const
{
    return QDir(m_folder).filePath(entryFileName());
}

QString XdgAutostartLoginItems::execLine(const QString &program)
{
    // Desktop entry quoting: the argument is put in double quotes and the
    // characters `"`, "`", "$" and "\" are escaped with a backslash; a
    // literal "%" is written "%%".
    QString quoted;
    for (const QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    return u'"' + quoted + u'"';
}

LoginItemStatus XdgAutostartLoginItems::status() const
{
    // Our own entry: a regular file, there or where a link leads, or nothing.
    const auto bytes = readBoundedFile(entryPath(), FileBounds{maximumEntrySize, FileLinks::followed, {}});
    if (!bytes)
        return LoginItemStatus::notRegistered;
    bool inMainGroup = false;
    bool hidden = false;
    QString exec;
    for (const QByteArray &raw : bytes->split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'[')) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Hidden") && value == QLatin1String("true"))
            hidden = true;
        else if (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false"))
            hidden = true;
        else if (key == QLatin1String("Exec"))
            exec = value;
    }
    if (hidden || exec.isEmpty())
        return LoginItemStatus::notRegistered;
    if (exec != execLine(m_program))
        return LoginItemStatus::notRegistered;
    if (!QFileInfo(m_program).isExecutable())
        return LoginItemStatus::notFound;
    return LoginItemStatus::enabled;
}

std::expected<void, LoginItemError> XdgAutostartLoginItems::registerApplication()
{
    if (!QFileInfo(m_program).isExecutable())
        return std::unexpected(LoginItemError{QStringLiteral("The program %1 does not exist.").arg(m_program)});
    if (!QDir().mkpath(m_folder))
        return std::unexpected(LoginItemError{QStringLiteral("The folder %1 could not be created.").arg(m_folder)});
    const QByteArray entry = "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Tessaline\n"
                             "Comment=Starts Tessaline when you log in\n"
                             "Exec="
        + execLine(m_program).toUtf8()
        + "\n"
          "Terminal=false\n"
          "X-GNOME-Autostart-enabled=true\n";
    if (const auto written = writeFileAtomically(entryPath(), entry); !written)
        return std::unexpected(LoginItemError{written.error().detail});
    return {};
}

std::expected<void, LoginItemError> XdgAutostartLoginItems::unregisterApplication()
{
    QFile file(entryPath());
    if (file.exists() && !file.remove())
        return std::unexpected(LoginItemError{file.errorString()});
    return {};
}

} // namespace Tessaline::Platform
