// A sandbox's ".flatpak-info" from anywhere: the application name read from
// it is one trimmed line of the "[Application]" group.

#include "FuzzSupport.h"

#include "Tessaline/Features/Notetaker/MeetingScan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray info(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString name = Tessaline::MeetingScan::flatpakApplication(info);
    FUZZ_CHECK(!name.contains(QLatin1Char('\n')));
    FUZZ_CHECK(name == name.trimmed());
    FUZZ_CHECK(name.isEmpty() || info.contains("[Application]"));
    return 0;
}
