// The start and end texts of an event, as a tool or a card gives them, read
// in a time zone the input picks: they read as a timing whose end is after
// its start, or fail with the sentence of the first text that is wrong; an
// accepted local text is one that formatting the instant gives back.

#include "FuzzSupport.h"

#include "Tessaline/Features/Calendar/CalendarEventTiming.h"

#include <QTimeZone>

#include <array>

using namespace Tessaline;

namespace {

const std::array<const char *, 6> zones{"UTC", "Europe/London", "America/New_York", "Australia/Lord_Howe",
                                        "Pacific/Kiritimati", "America/St_Johns"};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Fuzz::silenceLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::Fields fields(Fuzz::bytes(data, size));
    const std::uint8_t choice = fields.choice();
    const QTimeZone zone(zones[choice % zones.size()]);
    const QString start = fields.text();
    const std::optional<QString> end = (choice & 0x80) ? std::nullopt : std::optional<QString>(fields.text());

    const auto timing = CalendarEventTiming::make(start, end, zone);
    if (!timing) {
        FUZZ_CHECK(!CalendarEventTiming::description(timing.error()).isEmpty());
    } else {
        FUZZ_CHECK(timing->start.isValid() && timing->end.isValid());
        FUZZ_CHECK(timing->end > timing->start);
        FUZZ_CHECK(!timing->reviewSummary().isEmpty());
    }

    for (const bool dateOnly : {false, true}) {
        const auto instant = CalendarEventTiming::parse(start, zone, dateOnly);
        if (!instant)
            continue;
        FUZZ_CHECK(instant->isValid());
        // Whatever was read names an instant that writes out (to the second)
        // and reads back.
        const QString written = CalendarEventTiming::internetDateTime(*instant, zone);
        const auto reread = CalendarEventTiming::parse(written, zone, false);
        const QDateTime toTheSecond = instant->addMSecs(-(instant->toMSecsSinceEpoch() % 1000 + 1000) % 1000);
        FUZZ_CHECK(reread && *reread == toTheSecond);
    }
    return 0;
}
