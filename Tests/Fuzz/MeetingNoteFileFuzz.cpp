// A meeting-note file from anywhere: a note that reads renders, and once
// written it reads back as the same note and writes the same bytes again.
// In the notes folder the store reads it as the same note, or not at all
// past the store's cap (here a small one, so inputs cross it), leaving the
// file as it is.

#include "FuzzSupport.h"

#include "Tessaline/Features/Notetaker/Store/MeetingNote.h"
#include "Tessaline/Features/Notetaker/Store/MeetingNotesSearch.h"
#include "Tessaline/Features/Notetaker/Store/MeetingNotesStore.h"

using Tessaline::MeetingNote;

namespace {

Tessaline::Fuzz::Scratch *scratch = nullptr;
constexpr qint64 cap = 4096;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Tessaline::Fuzz::silenceLogging();
    scratch = new Tessaline::Fuzz::Scratch;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = Tessaline::Fuzz::bytes(data, size);
    const auto note = MeetingNote::decoded(input);

    scratch->clear();
    const QString fileName = QStringLiteral("6F1C2A4E-9B7D-4E21-8C3A-2D5B7E9F0A13.json");
    scratch->write(fileName, input);
    {
        const Tessaline::MeetingNotesStore store(scratch->path(), nullptr, cap);
        if (input.size() > cap) {
            FUZZ_CHECK(store.notes().isEmpty());
            FUZZ_CHECK(scratch->read(fileName) == input);
        } else {
            FUZZ_CHECK(store.notes().size() == (note ? 1 : 0));
            FUZZ_CHECK(!note || store.notes().first().id == note->id);
        }
    }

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
