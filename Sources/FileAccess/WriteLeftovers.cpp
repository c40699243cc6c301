#include "FileAccess/WriteLeftovers.h"

#include "FileAccess/AtomicWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessaline {

namespace {

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
}

} // namespace

QString newWriteLeftoverName(const QString &fileName)
{
    const quint64 random = QRandomGenerator::system()->generate64();
    return fileName + writeLeftoverMark
        + QStringLiteral("%1").arg(random, int(writeLeftoverRandomLength), 16, QLatin1Char('0'));
}

QString leftoverOf(const QString &entry)
{
    const qsizetype mark = entry.size() - writeLeftoverRandomLength - writeLeftoverMark.size();
    if (mark <= 0 || QStringView(entry).mid(mark, writeLeftoverMark.size()) != writeLeftoverMark)
        return {};
    for (qsizetype i = mark + writeLeftoverMark.size(); i < entry.size(); ++i) {
        if (!isHexDigit(entry.at(i)))
            return {};
    }
    return entry.left(mark);
}

QStringList removeOwnStaleFiles(const QString &folder, const std::function<bool(const QString &name)> &isOurs,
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
        if (!isOurs(entry))
            continue;
        const QByteArray path = QFile::encodeName(dir.filePath(entry));
        struct stat status{};
        if (::lstat(path.constData(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid())
            continue;
        if (now - status.st_mtime < minimumAge.count())
            continue;
        if (::unlink(path.constData()) == 0)
            removed << entry;
    }
    return removed;
}

QStringList removeWriteLeftovers(const QString &folder, const std::function<bool(const QString &name)> &isOurs,
                                 std::chrono::seconds minimumAge)
{
    return removeOwnStaleFiles(
        folder,
        [&isOurs](const QString &entry) {
            const QString name = leftoverOf(entry);
            return !name.isEmpty() && isOurs(name);
        },
        minimumAge);
}

QStringList removeWriteLeftoversOf(const QString &path, std::chrono::seconds minimumAge)
{
    QStringList removed;
    QStringList places{QFileInfo(path).absoluteFilePath()};
    if (const QString written = QFileInfo(writtenPath(path)).absoluteFilePath(); written != places.first())
        places << written;
    for (const QString &place : std::as_const(places)) {
        const QFileInfo info(place);
        const QString fileName = info.fileName();
        for (const QString &entry : removeWriteLeftovers(
                 info.absolutePath(), [&fileName](const QString &name) { return name == fileName; }, minimumAge))
            removed << QDir(info.absolutePath()).filePath(entry);
    }
    return removed;
}

} // namespace Tessaline
