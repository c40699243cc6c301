#include "Tessaline/Core/MachineInfo.h"

#include <QFile>
#include <QSysInfo>

namespace Tessaline::MachineInfo {

namespace {

QString unquoted(const QString &value)
{
    if (value.size() >= 2 && value.front() == QLatin1Char('\'') && value.back() == QLatin1Char('\''))
        return value.mid(1, value.size() - 2);
    if (value.size() < 2 || value.front() != QLatin1Char('"') || value.back() != QLatin1Char('"'))
        return value;
    QString result;
    const QString inner = value.mid(1, value.size() - 2);
    for (qsizetype index = 0; index < inner.size(); ++index) {
        if (inner[index] == QLatin1Char('\\') && index + 1 < inner.size())
            ++index;
        result += inner[index];
    }
    return result;
}

} // namespace

QString architecture()
{
    return QSysInfo::currentCpuArchitecture();
}

QString Distribution::description() const
{
    const QString text = (name + QLatin1Char(' ') + version).trimmed();
    return text.isEmpty() ? QStringLiteral("Linux") : text;
}

Distribution parseOsRelease(const QByteArray &text)
{
    Distribution result;
    for (const QByteArray &rawLine : text.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString key = line.left(equals);
        const QString value = unquoted(line.mid(equals + 1));
        if (key == QLatin1String("NAME"))
            result.name = value;
        else if (key == QLatin1String("VERSION_ID"))
            result.version = value;
    }
    return result;
}

Distribution distribution()
{
    for (const char *path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly))
            return parseOsRelease(file.readAll());
    }
    return {};
}

} // namespace Tessaline::MachineInfo
