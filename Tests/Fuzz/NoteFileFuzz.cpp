// A note file from anywhere: its HTML read as plain text and name, and the
// notes program's record of it read back by the notes service.

#include "Tessaline/Features/Notes/AppleNotesService.h"
#include "TessalineNotes/NoteText.h"
#include "TessalineNotes/NotebookStore.h"

#include <cstdint>
#include <cstdlib>

using Tessaline::AppleNotesService;
using Tessaline::Notebook::Store;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString html = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const Store::Note note = Store::noteOf(html);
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
