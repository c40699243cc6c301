// A note file from anywhere: its HTML read as plain text and name, and the
// notes program's record of it read back by the notes service. In the
// notebook the store reads the same note from the file, or nothing past its
// cap (here a small one, so inputs cross it) with the sentence that says so.

#include "FuzzSupport.h"

#include "Tessaline/Features/Notes/AppleNotesService.h"
#include "TessalineNotes/NoteText.h"
#include "TessalineNotes/NotebookStore.h"

#include <cstdint>
#include <cstdlib>

using Tessaline::AppleNotesService;
using Tessaline::Notebook::Store;

namespace {

Tessaline::Fuzz::Scratch *scratch = nullptr;
constexpr qint64 cap = 4096;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    scratch = new Tessaline::Fuzz::Scratch;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = Tessaline::Fuzz::bytes(data, size);
    const QString html = QString::fromUtf8(input);
    const Store::Note note = Store::noteOf(html);

    scratch->clear();
    const Store store(scratch->path(), cap);
    FUZZ_CHECK(store.open().has_value());
    const QString fileName = QStringLiteral("Notes/6F1C2A4E-9B7D-4E21-8C3A-2D5B7E9F0A13.html");
    scratch->write(fileName, input);
    const QList<Store::NoteFile> files = store.notes();
    FUZZ_CHECK(files.size() == 1);
    const auto read = store.read(files.first());
    if (input.size() > cap) {
        FUZZ_CHECK(!read && read.error().reason == scratch->filePath(fileName) + " is larger than 4096 bytes and is not read.");
    } else {
        FUZZ_CHECK(read && read->name == note.name && read->plainText == note.plainText);
    }

    if (note.name.contains(QLatin1Char('\n')) || !note.plainText.startsWith(note.name))
        std::abort();
    // The record the program prints for a read, as the service reads it.
    const QString record = QStringList{QStringLiteral("ID"), note.name, QStringLiteral("Notes"),
                                       QStringLiteral("1700000000"), note.plainText}
                               .join(AppleNotesService::field);
    (void)AppleNotesService::parseNote(record);
    (void)AppleNotesService::parseSummaries(html);
    (void)AppleNotesService::parseDate(html);
    return 0;
}
