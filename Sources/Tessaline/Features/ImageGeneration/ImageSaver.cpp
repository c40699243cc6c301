#include "Tessaline/Features/ImageGeneration/ImageSaver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessaline::ImageSaver {

namespace {

// The process's file-creation mask, read without changing it.
mode_t creationMask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const auto mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask);
            }
        }
    }
    return 022;
}

bool sameContents(const QString &path, const QByteArray &bytes)
{
    QFile existing(path);
    if (existing.size() != bytes.size() || !existing.open(QIODevice::ReadOnly))
        return false;
    return existing.readAll() == bytes;
}

enum class Placed { placed, taken, failed };

// Gives the written file its final name, never over an existing one.
Placed place(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return Placed::placed;
    if (errno == EEXIST)
        return Placed::taken;
    if (errno != EINVAL && errno != ENOSYS)
        return Placed::failed;
    // A file system without the no-replace rename: a new link fails the
    // same way on an existing name.
    if (link(source.constData(), target.constData()) == 0) {
        unlink(source.constData());
        return Placed::placed;
    }
    return errno == EEXIST ? Placed::taken : Placed::failed;
}

} // namespace

std::optional<QString> saveToDownloads(const QByteArray &png, const Clock &clock, Platform::FileManager &fileManager)
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (downloads.isEmpty() || !QFileInfo(downloads).isDir())
        return std::nullopt;
    const QString stem = QStringLiteral("notch-image-")
                         + QLocale::c().toString(clock.wallNow().toLocalTime(), QStringLiteral("yyyyMMdd-HHmmss"));

    QTemporaryFile written(downloads + QStringLiteral("/.notch-image-XXXXXX"));
    if (!written.open() || written.write(png) != png.size() || !written.flush() || fsync(written.handle()) != 0)
        return std::nullopt;
    if (fchmod(written.handle(), 0666 & ~creationMask()) != 0)
        return std::nullopt;

    constexpr int attempts = 1000;
    for (int number = 1; number <= attempts;) {
        const QString name = number == 1 ? stem + QStringLiteral(".png")
                                         : stem + QLatin1Char(' ') + QString::number(number) + QStringLiteral(".png");
        const QString path = downloads + QLatin1Char('/') + name;
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
            if (sameContents(path, png)) {
                fileManager.reveal(path);
                return path;
            }
            ++number;
            continue;
        }
        switch (place(written.fileName(), path)) {
        case Placed::placed:
            written.setAutoRemove(false);
            fileManager.reveal(path);
            return path;
        case Placed::taken:
            // Someone else took the name meanwhile: look at it again.
            continue;
        case Placed::failed:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace Tessaline::ImageSaver
