#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <expected>

namespace Tessaline {

// How a reader treats a symbolic link where it expects a file.
enum class FileLinks {
    // The file itself may not be a link (it is opened with O_NOFOLLOW): for
    // a file in a place others can write to (the temporary folder, another
    // process's root).
    refused,
    // A link is followed only when the file it ends at lies inside the
    // reader's folder; so is the file's own place. For names that come from
    // outside (a crash record's, a file a tool names).
    insideFolder,
    // A link is followed wherever it leads, and one that leads nowhere is a
    // file not there (an atomic write makes it where the link leads). For
    // the program's own files, which the user may keep elsewhere and link
    // to (a folder of dotfiles), for files the user drops, and for folders
    // that other programs fill with links by design (the flatpak exports'
    // desktop entries).
    followed,
};

// What a reader accepts: a regular file of at most `maximumSize` bytes,
// reached as `links` allows. `folder` is the folder a file and the end of
// its link must lie in (FileLinks::insideFolder); empty, the file's own.
struct FileBounds
{
    qint64 maximumSize = 0;
    FileLinks links = FileLinks::insideFolder;
    QString folder;
};

// Why a bounded read failed.
struct FileReadError
{
    enum class Failure {
        // Nothing is there, also at the end of a followed link (the caller
        // decides whether that is an error).
        missing,
        // There is something else than a regular file: a folder, a device,
        // a FIFO, a socket, a link kept to the folder that leads nowhere.
        notAFile,
        // A link the bounds do not follow, or a place outside the folder.
        outsideFolder,
        // More bytes than the bounds allow; nothing past them was read.
        tooLarge,
        // The file system refused (permissions, an I/O error).
        unreadable,
    };

    Failure failure = Failure::unreadable;
    // The path as the reader was given it.
    QString path;
    // What was found instead, or the file system's reason.
    QString detail;
    // The bounds' size, for tooLarge.
    qint64 maximumSize = 0;

    // One sentence naming the file and what is wrong with it.
    [[nodiscard]] QString message() const;
};

// Reads a whole file within its bounds. Only a regular file is opened: a
// device, a FIFO or a socket in its place (or where a link leads) is
// refused from its status, before any open, and a FIFO is opened without
// blocking should one take a file's place between the two, so a read never
// waits for a writer. The size is checked before reading and again while
// reading, so a file that grows is not read past its bound either. Any
// thread.
[[nodiscard]] std::expected<QByteArray, FileReadError> readBoundedFile(const QString &path, const FileBounds &bounds);

// A file opened within its bounds, closed with the handle: for a reader
// that maps the file or reads only part of it. `size` is the size the open
// file had.
struct BoundedFileHandle
{
    BoundedFileHandle() = default;
    ~BoundedFileHandle();
    BoundedFileHandle(BoundedFileHandle &&other) noexcept;
    BoundedFileHandle &operator=(BoundedFileHandle &&) = delete;
    BoundedFileHandle(const BoundedFileHandle &) = delete;
    BoundedFileHandle &operator=(const BoundedFileHandle &) = delete;

    int fd = -1;
    qint64 size = 0;
};

// Opens a file as readBoundedFile does (a regular file, reached as the
// bounds allow, no larger than their size), without reading it.
[[nodiscard]] std::expected<BoundedFileHandle, FileReadError> openBoundedFile(const QString &path,
                                                                               const FileBounds &bounds);

// One mebibyte, for the readers' caps.
inline constexpr qint64 mebibyte = qint64(1) << 20;

} // namespace Tessaline
