// tessaline-notes: the local notes, one operation per run.
//
//   tessaline-notes access
//   tessaline-notes search <query> <limit>
//   tessaline-notes read <id>
//   tessaline-notes folders
//   tessaline-notes create <folder>     (the note's HTML on standard input)
//   tessaline-notes append <id>         (the HTML to add on standard input)
//
// A body comes on standard input, read to its end as UTF-8, so that a note
// is not bounded by the length the system allows one argument. It works on
// "Tessaline/Notebook" in the XDG data folder. What it finds is
// printed on standard output as UTF-8 with one line feed after it: records
// separated by U+001E, fields by U+001F, dates as whole seconds since 1970.
// A failure is one line on standard error ending in the number that names
// it (-1728: no such note or folder; -600: the notebook cannot be used) and
// exit status 1. A note a search passes over because it cannot be read is
// one line on standard error too ("tessaline-notes: a note is skipped: …"),
// with the answer on standard output and status 0.

#include "TessalineNotes/NoteText.h"
#include "TessalineNotes/NotebookStore.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>

using namespace Tessaline::Notebook;

namespace {

const QChar record(0x1E);
const QChar field(0x1F);

void dropQtMessages(QtMsgType, const QMessageLogContext &, const QString &) {}

int answer(const QString &text)
{
    const QByteArray bytes = (text + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int fail(const char *sentence)
{
    std::fprintf(stderr, "tessaline-notes: %s\n", sentence);
    return 1;
}

int fail(const Store::Error &error)
{
    switch (error.failure) {
    case Store::Failure::unusable:
        return fail("The notebook folder can't be used. (-600)");
    case Store::Failure::noteMissing:
        return fail("Can't get note. (-1728)");
    case Store::Failure::folderMissing:
        return fail("Can't get folder. (-1728)");
    case Store::Failure::fileFailed:
        break;
    }
    return fail(("A note file couldn't be read or written: " + error.reason.toUtf8()).constData());
}

int usage()
{
    return fail("usage: tessaline-notes access | search QUERY LIMIT | read ID | folders | create FOLDER | "
                "append ID (the HTML on standard input)");
}

QString epochSeconds(const QDateTime &date)
{
    return QString::number(date.toSecsSinceEpoch());
}

// Standard input to its end: the body of a note being written. None when
// it cannot be read or is larger than any note the notebook keeps.
std::optional<QString> body()
{
    QByteArray bytes;
    char chunk[65536];
    for (;;) {
        const size_t got = std::fread(chunk, 1, sizeof chunk, stdin);
        bytes.append(chunk, qsizetype(got));
        if (bytes.size() > Store::maximumNoteSize)
            return std::nullopt;
        if (got < sizeof chunk)
            break;
    }
    if (std::ferror(stdin))
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

int search(const Store &store, const QString &query, const QString &limitText)
{
    bool ok = false;
    const int limit = limitText.toInt(&ok);
    if (!ok)
        return usage();
    // As many notes as three times the limit, newest first; a note that
    // cannot be read is passed over and not counted.
    const qsizetype most = qsizetype(std::max(limit, 0)) * 3;
    QStringList records;
    for (const Store::NoteFile &file : store.notes()) {
        if (records.size() >= most)
            break;
        const auto note = store.read(file);
        if (!note) {
            const QByteArray line = "tessaline-notes: a note is skipped: " + note.error().reason.toUtf8() + '\n';
            std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
            continue;
        }
        if (!query.isEmpty() && !note->name.contains(query, Qt::CaseInsensitive)
            && !note->plainText.contains(query, Qt::CaseInsensitive))
            continue;
        records << QStringList{file.id, note->name, file.folder, epochSeconds(file.modified)}.join(field);
    }
    return answer(records.join(record));
}

int read(const Store &store, const QString &id)
{
    const auto file = store.find(id);
    if (!file)
        return fail(Store::Error{Store::Failure::noteMissing, {}});
    const auto note = store.read(*file);
    if (!note)
        return fail(note.error());
    return answer(QStringList{file->id, note->name, file->folder, epochSeconds(file->modified), note->plainText}.join(field));
}

} // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    qInstallMessageHandler(dropQtMessages);
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (arguments.isEmpty())
        return usage();
    const QString operation = arguments.takeFirst();

    const Store store(Store::defaultRoot());
    if (const auto opened = store.open(); !opened)
        return fail(opened.error());

    if (operation == QLatin1String("access"))
        return answer(QString::number(store.folders().size()));
    if (operation == QLatin1String("folders"))
        return answer(store.folders().join(record));
    if (operation == QLatin1String("search") && arguments.size() >= 2)
        return search(store, arguments[0], arguments[1]);
    if (operation == QLatin1String("read") && arguments.size() >= 1)
        return read(store, arguments[0]);
    if (operation == QLatin1String("create") && arguments.size() >= 1) {
        const std::optional<QString> html = body();
        if (!html)
            return fail("The note's text couldn't be read, or is larger than a note may be.");
        const auto created = store.create(*html, arguments[0]);
        return created ? answer(*created) : fail(created.error());
    }
    if (operation == QLatin1String("append") && arguments.size() >= 1) {
        const std::optional<QString> html = body();
        if (!html)
            return fail("The text to add couldn't be read, or is larger than a note may be.");
        const auto appended = store.append(arguments[0], *html);
        return appended ? answer(*appended) : fail(appended.error());
    }
    return usage();
}
