#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <expected>
#include <optional>

namespace Tessaline::Notebook {

// The local notes as a folder: one sub-folder per notes folder ("Notes" is
// the default one), one HTML file per note, named by the note's id (an
// upper-case UUID) and ".html". A note's name is the first line of its
// plain text and its date the file's time. Folder and note names from
// outside are only ever compared with the names listed, never joined into
// a path.
//
// A folder is one of the notebook's own (a link to a folder elsewhere is
// none), and a note is read only as a regular file of at most
// `maximumNoteSize` bytes there or wherever a link there leads (the user's
// file kept elsewhere; a change goes through the link into that file).
// Anything else with a note's name is listed, and reading it fails with the
// sentence that says why. Opening the notebook removes what interrupted
// writes of notes left beside them and the files their links lead to, once
// a minute old ("<id>.html.tessaline-save-<16 hexadecimal digits>").
class Store
{
public:
    enum class Failure {
        // The notebook folder cannot be made or used.
        unusable,
        noteMissing,
        folderMissing,
        // A note file could not be read or written.
        fileFailed,
    };
    struct Error
    {
        Failure failure;
        // The file system's reason, for fileFailed.
        QString reason;
    };

    struct NoteFile
    {
        QString id;
        QString folder;
        QString path;
        QDateTime modified;
    };

    struct Note
    {
        QString name;
        QString plainText;
    };

    // "Tessaline/Notebook" in the XDG data folder.
    [[nodiscard]] static QString defaultRoot();
    static inline const QString defaultFolder = QStringLiteral("Notes");
    // Far above any note written by hand or by the assistant.
    static constexpr qint64 maximumNoteSize = qint64(16) << 20;

    // Reads no note past `maximumSize`.
    explicit Store(QString root, qint64 maximumSize = maximumNoteSize);

    // Makes the notebook and its default folder when they are not there,
    // and removes the leftovers of interrupted writes in its folders.
    [[nodiscard]] std::expected<void, Error> open() const;

    // The folder names, in name order.
    [[nodiscard]] QStringList folders() const;
    // Every note, newest first (then by folder and id).
    [[nodiscard]] QList<NoteFile> notes() const;
    [[nodiscard]] std::optional<NoteFile> find(const QString &id) const;
    // The note a file holds.
    [[nodiscard]] std::expected<Note, Error> read(const NoteFile &note) const;
    // The note an HTML body makes.
    [[nodiscard]] static Note noteOf(const QString &html);

    // A new note with this body in the folder of that name (the default
    // folder for an empty name); gives its id. A note larger than the
    // bound is not written, nor is an append that would make one.
    [[nodiscard]] std::expected<QString, Error> create(const QString &html, const QString &folder) const;
    // Adds HTML to the end of a note's body; gives the note's name.
    [[nodiscard]] std::expected<QString, Error> append(const QString &id, const QString &html) const;

private:
    QString m_root;
    qint64 m_maximumSize;
};

} // namespace Tessaline::Notebook
