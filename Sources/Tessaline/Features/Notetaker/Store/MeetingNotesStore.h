#pragma once

#include "Tessaline/Features/Notetaker/Store/MeetingNote.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace Tessaline {

// Every meeting note, one JSON file each in a private folder
// ("Tessaline/Notes" in the XDG data folder): loaded once when the store is
// made, with notes an earlier run left unfinished settled and written back;
// then changed only through save() and remove(). The folder is made owner
// only (0700) on the first write and each file is owner only (0600) from its
// first byte. Write failures are logged and otherwise silent: the list keeps
// the change. Main thread.
//
// Only regular files of at most `maximumFileSize` bytes are read, in the
// folder or wherever a link there leads (a note read through a link is
// written back through it, into the file it leads to); anything else with a
// note's name (a device, a FIFO, a folder, a larger file, also where a link
// leads), and a file that does not read as a note, is logged once, skipped
// and left as it is. Loading first removes what interrupted writes left
// beside the notes and the files their links lead to, once a minute old
// ("<note>.json.tessaline-save-<16 hexadecimal digits>").
class MeetingNotesStore : public QObject
{
    Q_OBJECT
public:
    // The error written into notes a quit or crash left unfinished.
    static inline const QString interruptedError =
        QStringLiteral("Tessaline closed before these notes were finished.");
    // Far above the notes of a day-long meeting.
    static constexpr qint64 maximumFileSize = qint64(64) << 20;

    // The default folder without one; loads it before returning, reading
    // no file past `maximumSize`.
    explicit MeetingNotesStore(std::optional<QString> directory = std::nullopt, QObject *parent = nullptr,
                               qint64 maximumSize = maximumFileSize);

    [[nodiscard]] static QString defaultDirectory();

    // Newest first by start; notes that start together keep their order.
    [[nodiscard]] const QList<MeetingNote> &notes() const { return m_notes; }
    [[nodiscard]] const QString &directory() const { return m_directory; }
    [[nodiscard]] std::optional<MeetingNote> note(const QUuid &id) const;

    // Replaces the note with its id in place, else appends it; re-sorts and
    // writes its file.
    void save(const MeetingNote &note);
    // Removes every note with the id and its file (the file it was read
    // from, and the one its id names).
    void remove(const QUuid &id);

    // The path of the file an id names.
    [[nodiscard]] QString filePath(const QUuid &id) const;

Q_SIGNALS:
    void notesChanged();

private:
    void load();
    void write(const MeetingNote &note);
    void sort();

    QString m_directory;
    qint64 m_maximumSize;
    QList<MeetingNote> m_notes;
    // Where a loaded note was read from, when that is not the file its id
    // names: its later writes and its deletion go there.
    QHash<QUuid, QString> m_readFrom;
};

} // namespace Tessaline
