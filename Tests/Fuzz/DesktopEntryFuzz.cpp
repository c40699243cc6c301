// A desktop entry from anywhere on the data folders, read by the
// application finder: it is either an application with a name and its own
// file, or nothing; nothing at all past the finder's cap (here a small one,
// so inputs cross it).

#include "Platform/Linux/DesktopWorkspace.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

using Tessaline::Platform::DesktopWorkspace;

namespace {

constexpr qint64 cap = 4096;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("entry.desktop"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();
    const auto listed = DesktopWorkspace::applicationsIn({folder.path()}, cap);
    if (listed.size() > 1 || (listed.size() == 1 && (listed.first().name.isEmpty() || listed.first().path != path)))
        std::abort();
    if (qint64(size) > cap && !listed.isEmpty())
        std::abort();
    return 0;
}
