// A sandbox's ".flatpak-info" from anywhere: the application name read from
// it is one trimmed line of the "[Application]" group. Read from a process's
// root, it names the same application, or none past the reader's cap (here a
// small one, so inputs cross it).

#include "FuzzSupport.h"

#include "Tessaline/Features/Notetaker/MeetingScan.h"

namespace {

Tessaline::Fuzz::Scratch *scratch = nullptr;
constexpr qint64 cap = 4096;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    scratch = new Tessaline::Fuzz::Scratch;
    QDir().mkpath(scratch->filePath(QStringLiteral("42/root")));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray info(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString name = Tessaline::MeetingScan::flatpakApplication(info);
    FUZZ_CHECK(!name.contains(QLatin1Char('\n')));
    FUZZ_CHECK(name == name.trimmed());
    FUZZ_CHECK(name.isEmpty() || info.contains("[Application]"));

    scratch->write(QStringLiteral("42/root/.flatpak-info"), info);
    const QString id = Tessaline::MeetingScan::processID(42, scratch->path(), cap);
    FUZZ_CHECK(id == (info.size() > cap ? QString() : name));
    return 0;
}
