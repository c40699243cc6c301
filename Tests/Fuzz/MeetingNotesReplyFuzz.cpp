// A reply of the compose agent to the meeting notes instruction: the draft
// it gives holds no blank item, no "none" item in a list, and no title
// wrapped in double quotes.

#include "FuzzSupport.h"

#include "Tessaline/Features/Notetaker/MeetingNotesWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString reply = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const Tessaline::MeetingNotesDraft draft = Tessaline::MeetingNotesWriter::parse(reply);
    for (const QStringList *items : {&draft.decisions, &draft.actionItems, &draft.keyDates})
        for (const QString &item : *items) {
            FUZZ_CHECK(!item.trimmed().isEmpty());
            FUZZ_CHECK(item.toLower() != QLatin1String("none"));
        }
    FUZZ_CHECK(!draft.title.startsWith(QLatin1Char('"')) && !draft.title.endsWith(QLatin1Char('"')));
    (void)Tessaline::MeetingNotesWriter::chunks(reply, 64);
    return 0;
}
