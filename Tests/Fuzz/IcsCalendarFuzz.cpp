// A calendar file from anywhere: parsed, expanded into occurrences over a
// window, each event looked up, and one occurrence changed, moved and
// removed. When the file as read writes back as a calendar (libical does not
// write back every value it reads; the store then refuses to write), each
// change must write back as one too.

#include "Platform/Linux/IcsCalendarFile.h"

#include <QTimeZone>

#include <cstdint>
#include <cstdlib>

using Tessaline::Platform::CalendarStore;
using Tessaline::Platform::IcsCalendarFile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    auto file = IcsCalendarFile::parse(bytes);
    if (!file)
        return 0;
    const bool writesBack = IcsCalendarFile::parse(file->serialize()).has_value();
    auto mustParse = [writesBack](const QByteArray &written) {
        if (writesBack && !IcsCalendarFile::parse(written))
            std::abort();
    };
    static const QTimeZone zone("Europe/Berlin");
    const CalendarStore::Calendar calendar{QStringLiteral("fuzz.ics"), QStringLiteral("Fuzz"), true};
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
    return 0;
}
