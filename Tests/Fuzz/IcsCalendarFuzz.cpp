// A calendar file from anywhere, read two ways.
//
// As a file: parsed, expanded into occurrences over a window, each event
// looked up, and one occurrence changed, moved and removed. When the file as
// read writes back as a calendar (libical does not write back every value it
// reads; the store then refuses to write), each change must write back as
// one too.
//
// In the calendar folder: it is a calendar or it is left alone, byte for
// byte; an event saved to it keeps the file a calendar of the same name,
// with the new event in it and every event it had before, or the save is
// refused with its sentence and the file untouched. A file over the store's
// cap (here a small one, so inputs cross it) is no calendar at all.

#include "FuzzSupport.h"

#include "Platform/Linux/IcsCalendarFile.h"
#include "Platform/Linux/IcsCalendarStore.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Core/Preferences.h"

#include <QCoreApplication>
#include <QTimeZone>

#include <libical/ical.h>

using namespace Tessaline;
using Tessaline::Platform::CalendarStore;
using Tessaline::Platform::IcsCalendarFile;

namespace {

Fuzz::Scratch *scratch = nullptr;
constexpr qint64 cap = 4096;
Preferences *defaults = nullptr;
SystemClock *wallClock = nullptr;

void readAsFile(const QByteArray &bytes)
{
    auto file = IcsCalendarFile::parse(bytes);
    if (!file)
        return;
    const bool writesBack = IcsCalendarFile::parse(file->serialize()).has_value();
    auto mustParse = [writesBack](const QByteArray &written) {
        if (writesBack)
            FUZZ_CHECK(IcsCalendarFile::parse(written));
    };
    static const QTimeZone zone("Europe/Berlin");
    const CalendarStore::Calendar calendar{QStringLiteral("fuzz.ics"), QStringLiteral("Fuzz"), true, CalendarStore::Calendar::Type::local, {}, {}};
    (void)file->title();
    const QDateTime from(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc());
    const QDateTime now = from.addDays(3);
    const auto events = file->occurrences(from, from.addDays(40), zone, calendar);
    int tried = 0;
    for (const auto &event : events) {
        if (!event.identifier || tried == 3)
            continue;
        ++tried;
        const QString uid = event.identifier->mid(calendar.identifier.size() + 1);
        (void)file->firstOccurrence(uid, zone, calendar);
        const CalendarStore::EventChange change{QStringLiteral("Changed"), event.start.addSecs(1800),
                                                event.start.addSecs(5400), QStringLiteral("notes"), std::nullopt};
        auto changed = IcsCalendarFile::parse(bytes);
        if (changed && changed->change(uid, event.occurrenceDate, change, zone, now))
            mustParse(changed->serialize());
        auto source = IcsCalendarFile::parse(bytes);
        auto target = IcsCalendarFile::parse("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Fuzz//EN\r\nEND:VCALENDAR\r\n");
        if (source && target
            && source->copyInto(*target, uid, event.occurrenceDate, change, QStringLiteral("NEW-UID"), zone, now)) {
            mustParse(target->serialize());
            if (source->remove(uid, event.occurrenceDate, zone))
                mustParse(source->serialize());
        }
    }
}

int eventCount(const QByteArray &text)
{
    icalcomponent *root = icalparser_parse_string(text.constData());
    if (!root)
        return -1;
    int count = 0;
    for (icalcomponent *event = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); event;
         event = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT))
        ++count;
    icalcomponent_free(root);
    return count;
}

void saveInFolder(const QByteArray &input)
{
    scratch->clear();
    const QString fileName = QStringLiteral("Home.ics");
    scratch->write(fileName, input);

    Platform::IcsCalendarStore store(scratch->path(), *defaults, *wallClock, cap);

    const QList<CalendarStore::Calendar> calendars = store.calendars();
    FUZZ_CHECK(calendars.size() <= 1);
    if (input.size() > cap)
        FUZZ_CHECK(calendars.isEmpty());
    // libical stops at a NUL byte: such a file would lose its tail on a save.
    if (input.contains('\0'))
        FUZZ_CHECK(calendars.isEmpty());
    CalendarStore::NewEvent event;
    event.title = QStringLiteral("Dentist");
    event.start = QDateTime(QDate(2026, 10, 26), QTime(9, 0), QTimeZone::utc());
    event.end = event.start.addSecs(3600);
    if (calendars.isEmpty()) {
        FUZZ_CHECK(!store.defaultCalendarForNewEvents());
        FUZZ_CHECK(!store.save(event, fileName));
        FUZZ_CHECK(scratch->read(fileName) == input);
        return;
    }
    FUZZ_CHECK(calendars.first().identifier == fileName);
    FUZZ_CHECK(!calendars.first().title.isEmpty());

    const int before = eventCount(input);
    FUZZ_CHECK(before >= 0);
    event.notes = QStringLiteral("Bring the forms");
    const auto saved = store.save(event, fileName);
    if (!saved) {
        // Refused with its sentence, the file untouched.
        FUZZ_CHECK(!saved.error().isEmpty());
        FUZZ_CHECK(scratch->read(fileName) == input);
        return;
    }
    const QByteArray written = scratch->read(fileName);
    FUZZ_CHECK(eventCount(written) == before + 1);
    const QList<CalendarStore::Calendar> again = store.calendars();
    FUZZ_CHECK(again.size() == 1 && again.first().title == calendars.first().title);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    Fuzz::silenceLogging();
    new QCoreApplication(*argc, *argv);
    scratch = new Fuzz::Scratch;
    defaults = new Preferences(std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline"));
    wallClock = new SystemClock;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = Fuzz::bytes(data, size);
    readAsFile(bytes);
    saveInFolder(bytes);
    // What outlives an input on purpose: the texts libical hands out, kept
    // in a ring of buffers that only later texts free, and the errors the
    // store logged, kept by the log's recorder. Emptied here, an input ends
    // with everything it allocated freed, so libFuzzer's leak check does not
    // run the input again and search the whole heap after nearly every one.
    icalmemory_free_ring();
    Logging::Recorder::clear();
    return 0;
}
