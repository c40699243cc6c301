#include "TessalineNotes/NotebookStore.h"

#include "TessalineNotes/NoteText.h"

#include "FileAccess/AtomicWrite.h"
#include "FileAccess/BoundedFile.h"
#include "FileAccess/WriteLeftovers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>

namespace Tessaline::Notebook {

namespace {

const QString noteSuffix = QStringLiteral(".html");

bool isNoteId(const QString &id)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\z"));
    return form.match(id).hasMatch();
}

std::expected<void, Store::Error> write(const QString &path, const QByteArray &bytes)
{
    if (bytes.size() > Store::maximumNoteSize)
        return std::unexpected(Store::Error{
            Store::Failure::fileFailed,
            QStringLiteral("the note would be larger than %1 bytes").arg(Store::maximumNoteSize)});
    // Through a link, into the file it leads to: the link stays.
    if (const auto written = writeFileAtomically(path, bytes); !written)
        return std::unexpected(Store::Error{Store::Failure::fileFailed, written.error().detail});
    return {};
}

} // namespace

QString Store::defaultRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tessaline/Notebook");
}

Store::Store(QString root, qint64 maximumSize) : m_root(std::move(root)), m_maximumSize(maximumSize) {}

std::expected<void, Store::Error> Store::open() const
{
    if (m_root.isEmpty() || !QDir().mkpath(QDir(m_root).filePath(defaultFolder)))
        return std::unexpected(Error{Failure::unusable, {}});
    if (!QFileInfo(m_root).isWritable())
        return std::unexpected(Error{Failure::unusable, {}});
    for (const QString &folder : folders()) {
        // Every run of the notes program sweeps; another run may be saving
        // a note of the same folder at this moment (the sweep leaves what
        // is younger than a minute).
        (void)removeWriteLeftovers(QDir(m_root).filePath(folder), [](const QString &name) {
            return name.endsWith(noteSuffix) && isNoteId(name.chopped(noteSuffix.size()));
        });
    }
    // A linked note's writes land beside the file the link leads to.
    for (const NoteFile &note : notes()) {
        if (QFileInfo(note.path).isSymLink())
            (void)removeWriteLeftoversOf(note.path);
    }
    return {};
}

QStringList Store::folders() const
{
    // A folder of the notebook itself: a link to a folder elsewhere would
    // read and write notes there.
    const QString root = QFileInfo(m_root).canonicalFilePath();
    QStringList found;
    for (const QFileInfo &info : QDir(m_root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString place = info.canonicalFilePath();
        if (!root.isEmpty() && place.startsWith(root + QLatin1Char('/')))
            found << info.fileName();
    }
    return found;
}

QList<Store::NoteFile> Store::notes() const
{
    QList<NoteFile> found;
    for (const QString &folder : folders()) {
        const QDir dir(QDir(m_root).filePath(folder));
        // Every entry with a note's name, whatever it is: one that is not a
        // note file fails when it is read, with the reason.
        const auto entries = dir.entryInfoList({QLatin1Char('*') + noteSuffix},
                                               QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &info : entries) {
            const QString id = info.fileName().chopped(noteSuffix.size());
            if (isNoteId(id))
                found << NoteFile{id, folder, info.filePath(), info.lastModified().toUTC()};
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const NoteFile &a, const NoteFile &b) { return a.modified > b.modified; });
    return found;
}

std::optional<Store::NoteFile> Store::find(const QString &id) const
{
    if (!isNoteId(id))
        return std::nullopt;
    for (const NoteFile &note : notes()) {
        if (note.id == id)
            return note;
    }
    return std::nullopt;
}

Store::Note Store::noteOf(const QString &html)
{
    const QString text = plainText(html);
    return Note{nameOf(text), text};
}

std::expected<Store::Note, Store::Error> Store::read(const NoteFile &note) const
{
    const auto bytes = readBoundedFile(note.path, FileBounds{m_maximumSize, FileLinks::followed, {}});
    if (!bytes)
        return std::unexpected(Error{Failure::fileFailed, bytes.error().message()});
    return noteOf(QString::fromUtf8(*bytes));
}

std::expected<QString, Store::Error> Store::create(const QString &html, const QString &folder) const
{
    QString chosen = folder.isEmpty() ? defaultFolder : QString();
    if (chosen.isEmpty()) {
        const QStringList names = folders();
        // The folder of that very name, else one that differs only in case.
        if (names.contains(folder))
            chosen = folder;
        for (const QString &name : names) {
            if (chosen.isEmpty() && name.compare(folder, Qt::CaseInsensitive) == 0)
                chosen = name;
        }
        if (chosen.isEmpty())
            return std::unexpected(Error{Failure::folderMissing, {}});
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString path = QDir(QDir(m_root).filePath(chosen)).filePath(id + noteSuffix);
    if (auto written = write(path, html.toUtf8()); !written)
        return std::unexpected(written.error());
    return id;
}

std::expected<QString, Store::Error> Store::append(const QString &id, const QString &html) const
{
    const auto note = find(id);
    if (!note)
        return std::unexpected(Error{Failure::noteMissing, {}});
    const auto bytes = readBoundedFile(note->path, FileBounds{m_maximumSize, FileLinks::followed, {}});
    if (!bytes)
        return std::unexpected(Error{Failure::fileFailed, bytes.error().message()});
    const QString body = QString::fromUtf8(*bytes) + html;
    if (auto written = write(note->path, body.toUtf8()); !written)
        return std::unexpected(written.error());
    return noteOf(body).name;
}

} // namespace Tessaline::Notebook
