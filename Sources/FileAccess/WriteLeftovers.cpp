#include "FileAccess/WriteLeftovers.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <ctime>
#include <unistd.h>

namespace Tessaline {

namespace {

constexpr qsizetype randomPart = 6;

bool isLetterOrDigit(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

} // namespace

QString leftoverOf(const QString &entry)
{
    const qsizetype dot = entry.size() - randomPart - 1;
    if (dot <= 0 || entry.at(dot) != u'.')
        return {};
    for (qsizetype i = dot + 1; i < entry.size(); ++i) {
        if (!isLetterOrDigit(entry.at(i)))
            return {};
    }
    return entry.left(dot);
}

QStringList removeWriteLeftovers(const QString &folder, const std::function<bool(const QString &name)> &isOurs,
                                 std::chrono::seconds minimumAge)
{
    const time_t now = ::time(nullptr);
    QStringList removed;
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return removed;
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries) {
        const QString name = leftoverOf(entry);
        if (name.isEmpty() || !isOurs(name))
            continue;
        const QByteArray path = QFile::encodeName(dir.filePath(entry));
        struct stat status{};
        if (::lstat(path.constData(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        if (minimumAge.count() > 0 && now - status.st_mtime < minimumAge.count())
            continue;
        if (::unlink(path.constData()) == 0)
            removed << entry;
    }
    return removed;
}

} // namespace Tessaline
