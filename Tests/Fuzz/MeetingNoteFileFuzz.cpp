// A meeting-note file from anywhere: a note that reads renders, and once
// written it reads back as the same note and writes the same bytes again.

#include "FuzzSupport.h"

#include "Tessaline/Features/Notetaker/Store/MeetingNote.h"
#include "Tessaline/Features/Notetaker/Store/MeetingNotesSearch.h"

using Tessaline::MeetingNote;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto note = MeetingNote::decoded(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!note)
        return 0;
    (void)note->notesText();
    (void)MeetingNote::transcript(note->lines);
    (void)Tessaline::MeetingNotesSearch::search({*note}, note->title, 8, 6);
    const auto bytes = note->encoded();
    if (!bytes)
        return 0;
    const auto again = MeetingNote::decoded(*bytes);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->id == note->id && again->lines == note->lines && again->summary == note->summary);
    FUZZ_CHECK(again->encoded() == bytes);
    return 0;
}
