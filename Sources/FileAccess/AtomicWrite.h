#pragma once

#include <QByteArrayView>
#include <QFileDevice>
#include <QString>

#include <expected>
#include <optional>

namespace Tessaline {

// How an atomic write treats a symbolic link at the file's place.
enum class WriteLinks {
    // The write goes where the link leads: the new contents are written
    // beside the file the link ends at, in that file's folder, and take its
    // place there; the link stays as it is. For the program's own files,
    // which a user may keep elsewhere and link to (a folder of dotfiles).
    followed,
    // The entry itself is replaced, a link with it: for a file in a shared
    // place (the temporary folder) or one named from outside.
    replaced,
};

struct AtomicWriteOptions
{
    WriteLinks links = WriteLinks::followed;
    // The new file's permissions; without them it keeps those of the file
    // it replaces, and a new file gets 0666 less the umask.
    std::optional<QFileDevice::Permissions> permissions = std::nullopt;
};

// Why an atomic write failed; the file as it was is untouched.
struct FileWriteError
{
    // The path as the writer was given it.
    QString path;
    // The file system's reason, or what stands in the file's place.
    QString detail;

    // "<path> could not be written: <detail>."
    [[nodiscard]] QString message() const;
};

// Writes a whole file atomically: the bytes go into a new file beside it
// (named as WriteLeftovers.h describes, made with O_EXCL, never through a
// link), are flushed to the disk, and the new file is renamed over the old
// one, so a reader sees the whole old file or the whole new one. Only a
// regular file is replaced (a folder, a device or a FIFO where the write
// would land is refused); a file that is not there, also at the end of a
// link that leads nowhere yet, is made. Any thread.
[[nodiscard]] std::expected<void, FileWriteError> writeFileAtomically(const QString &path, QByteArrayView bytes,
                                                                      const AtomicWriteOptions &options = {});

// Where a write of `path` with WriteLinks::followed lands: the end of its
// chain of links (whether or not a file is there), else `path` itself. For
// what is done to the file rather than to the link (keeping an unreadable
// file aside, sweeping the leftovers beside it).
[[nodiscard]] QString writtenPath(const QString &path);

} // namespace Tessaline
