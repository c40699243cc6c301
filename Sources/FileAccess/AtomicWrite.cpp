#include "FileAccess/AtomicWrite.h"

#include "FileAccess/FileKind.h"
#include "FileAccess/WriteLeftovers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessaline {

namespace {

// As many links in a row as the kernel itself follows.
constexpr int maximumLinks = 40;

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

std::unexpected<FileWriteError> failed(const QString &path, QString detail)
{
    return std::unexpected(FileWriteError{path, std::move(detail)});
}

// Where the link at `path` leads, relative to the link's own folder.
std::expected<QByteArray, int> linkTargetOf(const QByteArray &path)
{
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = ::readlink(path.constData(), target.data(), size_t(target.size()));
    if (length < 0)
        return std::unexpected(errno);
    if (length >= target.size())
        return std::unexpected(ENAMETOOLONG);
    target.truncate(length);
    if (target.startsWith('/'))
        return target;
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? target : path.left(slash + 1) + target;
}

// The end of the chain of links at `path`, and its status (st_mode 0 when
// nothing is there); ELOOP past maximumLinks.
std::expected<std::pair<QByteArray, struct stat>, int> endOfLinks(QByteArray path)
{
    for (int links = 0;; ++links) {
        struct stat status{};
        if (::lstat(path.constData(), &status) != 0) {
            if (errno != ENOENT)
                return std::unexpected(errno);
            return std::pair{path, status};
        }
        if (!S_ISLNK(status.st_mode))
            return std::pair{path, status};
        if (links == maximumLinks)
            return std::unexpected(ELOOP);
        const auto target = linkTargetOf(path);
        if (!target)
            return std::unexpected(target.error());
        path = *target;
    }
}

mode_t modeOf(QFileDevice::Permissions permissions)
{
    mode_t mode = 0;
    const std::pair<QFileDevice::Permission, mode_t> bits[] = {
        {QFileDevice::ReadOwner, S_IRUSR}, {QFileDevice::WriteOwner, S_IWUSR}, {QFileDevice::ExeOwner, S_IXUSR},
        {QFileDevice::ReadGroup, S_IRGRP}, {QFileDevice::WriteGroup, S_IWGRP}, {QFileDevice::ExeGroup, S_IXGRP},
        {QFileDevice::ReadOther, S_IROTH}, {QFileDevice::WriteOther, S_IWOTH}, {QFileDevice::ExeOther, S_IXOTH},
    };
    for (const auto &[permission, bit] : bits) {
        if (permissions.testFlag(permission))
            mode |= bit;
    }
    return mode;
}

bool writeAll(int fd, QByteArrayView bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, size_t(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        written += n;
    }
    return true;
}

} // namespace

QString FileWriteError::message() const
{
    return QStringLiteral("%1 could not be written: %2.").arg(path, detail);
}

QString writtenPath(const QString &path)
{
    const auto end = endOfLinks(QFile::encodeName(path));
    return end ? QFile::decodeName(end->first) : path;
}

std::expected<void, FileWriteError> writeFileAtomically(const QString &path, QByteArrayView bytes,
                                                        const AtomicWriteOptions &options)
{
    const QByteArray local = QFile::encodeName(path);
    if (local.isEmpty())
        return failed(path, QStringLiteral("it has no name"));

    // The place the new file takes, and what is there now.
    QByteArray place = local;
    struct stat status{};
    if (options.links == WriteLinks::followed) {
        const auto end = endOfLinks(local);
        if (!end)
            return failed(path, systemReason(end.error()));
        place = end->first;
        status = end->second;
    } else if (::lstat(local.constData(), &status) != 0) {
        if (errno != ENOENT)
            return failed(path, systemReason(errno));
        status = {};
    } else if (S_ISLNK(status.st_mode)) {
        // Replaced as it is, whatever it leads to.
        status.st_mode = 0;
    }
    const bool exists = status.st_mode != 0;
    if (exists && !S_ISREG(status.st_mode))
        return failed(path, QStringLiteral("it is %1").arg(fileKindOf(status.st_mode)));

    const qsizetype slash = place.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray() : place.left(slash + 1);
    const QString fileName = QFile::decodeName(slash < 0 ? place : place.mid(slash + 1));

    // A new entry of our own beside the place: O_EXCL never opens what is
    // there already, a link among it. Private until its bytes are in.
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        temporary = folder + QFile::encodeName(newWriteLeftoverName(fileName));
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    (exists || options.permissions) ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            return failed(path, systemReason(errno));
    }
    if (fd < 0)
        return failed(path, systemReason(EEXIST));

    const auto abandon = [&](int error) {
        ::close(fd);
        ::unlink(temporary.constData());
        return failed(path, systemReason(error));
    };
    if (options.permissions) {
        if (::fchmod(fd, modeOf(*options.permissions)) != 0)
            return abandon(errno);
    } else if (exists && ::fchmod(fd, status.st_mode & 07777) != 0) {
        return abandon(errno);
    }
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0)
        return abandon(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return failed(path, systemReason(error));
    }
    if (::rename(temporary.constData(), place.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return failed(path, systemReason(error));
    }
    return {};
}

} // namespace Tessaline
