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

    explicit Store(QString root);

    // Makes the notebook and its default folder when they are not there.
    [[nodiscard]] std::expected<void, Error> open() const;

    // The folder names, in name order.
    [[nodiscard]] QStringList folders() const;
    // Every note, newest first (then by folder and id).
    [[nodiscard]] QList<NoteFile> notes() const;
    [[nodiscard]] std::optional<NoteFile> find(const QString &id) const;
    // The note a file holds.
    [[nodiscard]] static std::expected<Note, Error> read(const NoteFile &note);
    // The note an HTML body makes.
    [[nodiscard]] static Note noteOf(const QString &html);

    // A new note with this body in the folder of that name (the default
    // folder for an empty name); gives its id.
    [[nodiscard]] std::expected<QString, Error> create(const QString &html, const QString &folder) const;
    // Adds HTML to the end of a note's body; gives the note's name.
    [[nodiscard]] std::expected<QString, Error> append(const QString &id, const QString &html) const;

private:
    QString m_root;
};

} // namespace Tessaline::Notebook
