#include "FileAccess/BoundedFile.h"

#include "FileAccess/FileKind.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Tessaline {

namespace {

using Failure = FileReadError::Failure;

std::unexpected<FileReadError> failed(Failure failure, const QString &path, QString detail = {}, qint64 maximum = 0)
{
    return std::unexpected(FileReadError{failure, path, std::move(detail), maximum});
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The path with every link resolved; empty when some part is missing.
QByteArray resolved(const QByteArray &path)
{
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.constData(), nullptr), &std::free);
    return real ? QByteArray(real.get()) : QByteArray();
}

bool liesInside(const QByteArray &path, const QByteArray &folder)
{
    if (folder == "/")
        return path.startsWith('/') && path.size() > 1;
    return path.size() > folder.size() + 1 && path.startsWith(folder) && path.at(folder.size()) == '/';
}

} // namespace

QString FileReadError::message() const
{
    switch (failure) {
    case Failure::missing:
        return QStringLiteral("%1 does not exist.").arg(path);
    case Failure::notAFile:
        return QStringLiteral("%1 is not a regular file: it is %2.").arg(path, detail);
    case Failure::outsideFolder:
        return QStringLiteral("%1 is not read: %2.").arg(path, detail);
    case Failure::tooLarge:
        return QStringLiteral("%1 is larger than %2 bytes and is not read.").arg(path).arg(maximumSize);
    case Failure::unreadable:
        break;
    }
    return QStringLiteral("%1 could not be read: %2.").arg(path, detail);
}

std::expected<BoundedFileHandle, FileReadError> openBoundedFile(const QString &path, const FileBounds &bounds)
{
    const QByteArray local = QFile::encodeName(path);
    if (local.isEmpty())
        return failed(Failure::missing, path);

    // Where the file is opened: the path itself, or for a link that stays
    // inside the folder the file it ends at.
    QByteArray opened = local;
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    struct stat status{};
    if (bounds.links == FileLinks::followed) {
        if (::stat(local.constData(), &status) != 0) {
            const int error = errno;
            if (error == ENOENT && ::lstat(local.constData(), &status) == 0)
                return failed(Failure::missing, path, QStringLiteral("a link that leads nowhere"));
            return failed(error == ENOENT || error == ENOTDIR ? Failure::missing : Failure::unreadable, path,
                          systemReason(error));
        }
    } else {
        if (::lstat(local.constData(), &status) != 0) {
            const int error = errno;
            return failed(error == ENOENT || error == ENOTDIR ? Failure::missing : Failure::unreadable, path,
                          systemReason(error));
        }
        if (bounds.links == FileLinks::refused && S_ISLNK(status.st_mode))
            return failed(Failure::outsideFolder, path, QStringLiteral("it is a symbolic link"));
        if (bounds.links == FileLinks::insideFolder) {
            const QString folderPath = bounds.folder.isEmpty() ? QFileInfo(path).absolutePath() : bounds.folder;
            const QByteArray folder = resolved(QFile::encodeName(folderPath));
            if (folder.isEmpty())
                return failed(Failure::missing, path, QStringLiteral("its folder is missing"));
            // The place of the entry itself (its folder's links resolved),
            // then, for a link, the file it ends at.
            const QByteArray parent = resolved(QFile::encodeName(QFileInfo(path).absolutePath()));
            const QByteArray place = parent + '/' + QFile::encodeName(QFileInfo(path).fileName());
            if (parent.isEmpty() || !liesInside(place, folder))
                return failed(Failure::outsideFolder, path, QStringLiteral("it lies outside %1").arg(folderPath));
            opened = place;
            if (S_ISLNK(status.st_mode)) {
                opened = resolved(place);
                if (opened.isEmpty())
                    return failed(Failure::notAFile, path, QStringLiteral("a link that leads nowhere"));
                if (!liesInside(opened, folder))
                    return failed(Failure::outsideFolder, path,
                                  QStringLiteral("it is a link that leads out of %1").arg(folderPath));
                if (::stat(opened.constData(), &status) != 0)
                    return failed(Failure::unreadable, path, systemReason(errno));
            }
            flags |= O_NOFOLLOW;
        } else {
            flags |= O_NOFOLLOW;
        }
    }
    if (!S_ISREG(status.st_mode))
        return failed(Failure::notAFile, path, fileKindOf(status.st_mode));
    if (status.st_size > bounds.maximumSize)
        return failed(Failure::tooLarge, path, {}, bounds.maximumSize);

    BoundedFileHandle handle;
    handle.fd = ::open(opened.constData(), flags);
    if (handle.fd < 0) {
        const int error = errno;
        if (error == ELOOP)
            return failed(Failure::outsideFolder, path, QStringLiteral("it became a symbolic link"));
        return failed(error == ENOENT ? Failure::missing : Failure::unreadable, path, systemReason(error));
    }
    // What was opened is what was looked at: something that took the
    // file's place in between is not read.
    struct stat openedStatus{};
    if (::fstat(handle.fd, &openedStatus) != 0)
        return failed(Failure::unreadable, path, systemReason(errno));
    if (!S_ISREG(openedStatus.st_mode))
        return failed(Failure::notAFile, path, fileKindOf(openedStatus.st_mode));
    if (openedStatus.st_size > bounds.maximumSize)
        return failed(Failure::tooLarge, path, {}, bounds.maximumSize);
    handle.size = openedStatus.st_size;
    return handle;
}

BoundedFileHandle::~BoundedFileHandle()
{
    if (fd >= 0)
        ::close(fd);
}

BoundedFileHandle::BoundedFileHandle(BoundedFileHandle &&other) noexcept
    : fd(std::exchange(other.fd, -1)), size(other.size)
{
}

std::expected<QByteArray, FileReadError> readBoundedFile(const QString &path, const FileBounds &bounds)
{
    auto handle = openBoundedFile(path, bounds);
    if (!handle)
        return std::unexpected(handle.error());
    const int fd = handle->fd;
    const qint64 size = handle->size;

    // One byte more than allowed tells a file that grew past its bound.
    QByteArray bytes;
    bytes.resize(qsizetype(std::max<qint64>(size, 0) + 1));
    qint64 total = 0;
    for (;;) {
        if (total == bytes.size()) {
            if (total > bounds.maximumSize)
                break;
            bytes.resize(qsizetype(std::min<qint64>(bounds.maximumSize + 1, std::max<qint64>(total * 2, 4096))));
        }
        const ssize_t n = ::read(fd, bytes.data() + total, size_t(bytes.size() - total));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failed(Failure::unreadable, path, systemReason(errno));
        }
        if (n == 0)
            break;
        total += n;
    }
    if (total > bounds.maximumSize)
        return failed(Failure::tooLarge, path, {}, bounds.maximumSize);
    bytes.truncate(qsizetype(total));
    return bytes;
}

} // namespace Tessaline
