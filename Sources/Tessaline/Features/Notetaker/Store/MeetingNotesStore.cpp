#include "Tessaline/Features/Notetaker/Store/MeetingNotesStore.h"

#include "FileAccess/AtomicWrite.h"
#include "FileAccess/BoundedFile.h"
#include "FileAccess/WriteLeftovers.h"
#include "Tessaline/Core/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessaline {

Q_LOGGING_CATEGORY(notesStoreLog, "com.marrowfinches.tessaline.Notetaker")

namespace {

// Makes the folder and its missing parents, each new one owner only.
bool makeFolder(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    QStringList missing;
    QString at = clean;
    while (!at.isEmpty() && !QFileInfo(at).exists()) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).path();
        if (parent == at)
            break;
        at = parent;
    }
    for (const QString &folder : std::as_const(missing)) {
        const QByteArray native = QFile::encodeName(folder);
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        ::chmod(native.constData(), 0700);
    }
    return QFileInfo(clean).isDir();
}

} // namespace

MeetingNotesStore::MeetingNotesStore(std::optional<QString> directory, QObject *parent, qint64 maximumSize)
    : QObject(parent), m_directory(directory.value_or(defaultDirectory())), m_maximumSize(maximumSize)
{
    load();
}

QString MeetingNotesStore::defaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tessaline/Notes");
}

std::optional<MeetingNote> MeetingNotesStore::note(const QUuid &id) const
{
    const auto found = std::ranges::find(m_notes, id, &MeetingNote::id);
    if (found == m_notes.end())
        return std::nullopt;
    return *found;
}

QString MeetingNotesStore::filePath(const QUuid &id) const
{
    return m_directory + QLatin1Char('/') + MeetingNote::idText(id) + QStringLiteral(".json");
}

void MeetingNotesStore::sort()
{
    std::ranges::stable_sort(m_notes, [](const MeetingNote &a, const MeetingNote &b) { return a.startedAt > b.startedAt; });
}

void MeetingNotesStore::load()
{
    const QDir folder(m_directory);
    for (const QString &leftover : removeWriteLeftovers(m_directory, [](const QString &name) {
             return name.endsWith(QLatin1String(".json"));
         }))
        qCInfo(notesStoreLog, "removed what an interrupted write left: %s", qUtf8Printable(leftover));
    // Every entry with a note's name, whatever it is: what is not a note
    // file is said and passed over.
    const QStringList entries =
        folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QList<MeetingNote> loaded;
    for (const QString &entry : entries) {
        if (QFileInfo(entry).suffix() != QLatin1String("json"))
            continue;
        const QString path = folder.filePath(entry);
        // A linked note's writes land beside the file the link leads to.
        if (QFileInfo(path).isSymLink()) {
            for (const QString &leftover : removeWriteLeftoversOf(path))
                qCInfo(notesStoreLog, "removed what an interrupted write left: %s", qUtf8Printable(leftover));
        }
        const auto bytes = readBoundedFile(path, FileBounds{m_maximumSize, FileLinks::followed, {}});
        if (!bytes) {
            if (bytes.error().failure != FileReadError::Failure::missing)
                TESSALINE_LOG_ERROR(notesStoreLog, "a meeting note is skipped: %1", bytes.error().message());
            continue;
        }
        std::optional<MeetingNote> note = MeetingNote::decoded(*bytes);
        if (!note) {
            TESSALINE_LOG_ERROR(notesStoreLog, "a meeting note does not read and is skipped: %1", path);
            continue;
        }
        // A second file with an id already read stays on disk, unread: the
        // list holds one note per id.
        if (std::ranges::any_of(loaded, [&](const MeetingNote &other) { return other.id == note->id; }))
            continue;
        if (path != filePath(note->id))
            m_readFrom.insert(note->id, path);
        if (!MeetingNote::isFinished(note->status)) {
            note->status = note->summary.isEmpty() ? MeetingNote::Status::failed : MeetingNote::Status::ready;
            if (note->status == MeetingNote::Status::failed && !note->error)
                note->error = interruptedError;
            if (!note->endedAt)
                note->endedAt = note->startedAt.addMSecs(
                    qint64((note->lines.isEmpty() ? 0.0 : note->lines.last().offset) * 1000.0));
            write(*note);
        }
        loaded.append(*note);
    }
    m_notes = std::move(loaded);
    sort();
}

void MeetingNotesStore::save(const MeetingNote &note)
{
    const auto found = std::ranges::find(m_notes, note.id, &MeetingNote::id);
    if (found != m_notes.end())
        *found = note;
    else
        m_notes.append(note);
    sort();
    write(note);
    Q_EMIT notesChanged();
}

void MeetingNotesStore::remove(const QUuid &id)
{
    m_notes.removeIf([&id](const MeetingNote &note) { return note.id == id; });
    if (const auto readFrom = m_readFrom.constFind(id); readFrom != m_readFrom.constEnd()) {
        QFile::remove(*readFrom);
        m_readFrom.erase(readFrom);
    }
    QFile::remove(filePath(id));
    Q_EMIT notesChanged();
}

void MeetingNotesStore::write(const MeetingNote &note)
{
    const std::optional<QByteArray> bytes = note.encoded();
    if (!bytes) {
        qCWarning(notesStoreLog) << "meeting note not stored: it cannot be encoded";
        return;
    }
    if (!makeFolder(m_directory))
        qCWarning(notesStoreLog) << "meeting notes folder could not be made";
    // Owner only from its first byte; through a link, into the file it
    // leads to.
    const QString path = m_readFrom.value(note.id, filePath(note.id));
    if (const auto written =
            writeFileAtomically(path, *bytes, {.permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner});
        !written)
        qCWarning(notesStoreLog) << "meeting note could not be written:" << written.error().detail;
}

} // namespace Tessaline
