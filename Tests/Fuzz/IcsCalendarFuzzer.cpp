// A calendar file of any content in the calendar folder: it is a calendar or
// it is left alone, byte for byte; an event saved to a calendar keeps the
// file a calendar, with the new event in it and every event it had before.

#include "FuzzSupport.h"

#include "Platform/Linux/IcsCalendarStore.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Preferences.h"

#include <QCoreApplication>
#include <QTimeZone>

#include <libical/ical.h>

using namespace Tessaline;

namespace {

Fuzz::Scratch *scratch = nullptr;
Preferences *defaults = nullptr;
SystemClock *wallClock = nullptr;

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
    scratch->clear();
    const QByteArray input = Fuzz::bytes(data, size);
    const QString fileName = QStringLiteral("Home.ics");
    scratch->write(fileName, input);

    Platform::IcsCalendarStore store(scratch->path(), *defaults, *wallClock);

    const QList<Platform::CalendarStore::Calendar> calendars = store.calendars();
    FUZZ_CHECK(calendars.size() <= 1);
    // libical stops at a NUL byte: such a file would lose its tail on a save.
    if (input.contains('\0'))
        FUZZ_CHECK(calendars.isEmpty());
    if (calendars.isEmpty()) {
        FUZZ_CHECK(!store.defaultCalendarForNewEvents());
        Platform::CalendarStore::NewEvent event;
        event.title = QStringLiteral("Dentist");
        event.start = QDateTime(QDate(2026, 10, 26), QTime(9, 0), QTimeZone::utc());
        event.end = event.start.addSecs(3600);
        FUZZ_CHECK(!store.save(event, fileName));
        FUZZ_CHECK(scratch->read(fileName) == input);
        return 0;
    }
    FUZZ_CHECK(calendars.first().identifier == fileName);
    FUZZ_CHECK(!calendars.first().title.isEmpty());

    const int before = eventCount(input);
    FUZZ_CHECK(before >= 0);
    Platform::CalendarStore::NewEvent event;
    event.title = QStringLiteral("Dentist");
    event.notes = QStringLiteral("Bring the forms");
    event.start = QDateTime(QDate(2026, 10, 26), QTime(9, 0), QTimeZone::utc());
    event.end = event.start.addSecs(3600);
    const auto saved = store.save(event, fileName);
    if (!saved) {
        // Refused with its sentence, the file untouched.
        FUZZ_CHECK(!saved.error().isEmpty());
        FUZZ_CHECK(scratch->read(fileName) == input);
        return 0;
    }
    const QByteArray written = scratch->read(fileName);
    FUZZ_CHECK(eventCount(written) == before + 1);
    const QList<Platform::CalendarStore::Calendar> again = store.calendars();
    FUZZ_CHECK(again.size() == 1 && again.first().title == calendars.first().title);
    return 0;
}
