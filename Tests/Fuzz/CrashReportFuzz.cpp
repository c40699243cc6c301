// Fuzz target of the crash-file reader: any bytes go through
// CrashReport::parse (and, when they read, the payload), which must neither
// crash nor hang whatever the file holds. In the crash folder the reporter
// reads the same report from the file, or nothing past its cap (here a small
// one, so inputs cross it).
#include "FuzzSupport.h"

#include "Tessaline/Diagnostics/CrashReport.h"
#include "Tessaline/Diagnostics/DiagnosticsReporter.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <cstdint>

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
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    static const QDateTime now(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC);
    const QString bundle = QStringLiteral("com.marrowfinches.tessaline");
    const auto report = Tessaline::CrashReport::parse(bytes, bundle, now);
    if (report) {
        const QJsonObject payload = report->payload();
        if (payload.size() != 7 || report->frames.size() > Tessaline::CrashReport::maximumFrames)
            __builtin_trap();
    }

    scratch->clear();
    scratch->write(QStringLiteral("Tessaline-fuzz.ips"), bytes);
    {
        QFile file(scratch->filePath(QStringLiteral("Tessaline-fuzz.ips")));
        FUZZ_CHECK(file.open(QIODevice::ReadWrite) && file.setFileTime(now, QFileDevice::FileModificationTime));
    }
    const auto pending = Tessaline::DiagnosticsReporter::pendingCrashes(bundle, {}, scratch->path(), now, cap);
    if (bytes.size() > cap)
        FUZZ_CHECK(pending.empty());
    else
        FUZZ_CHECK(pending.size() == (report ? 1 : 0) && (!report || pending.front() == *report));
    return 0;
}
