// Fuzz target of the crash-file reader: any bytes go through
// CrashReport::parse (and, when they read, the payload), which must neither
// crash nor hang whatever the file holds.
#include "Tessaline/Diagnostics/CrashReport.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    static const QDateTime now(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC);
    if (const auto report = Tessaline::CrashReport::parse(bytes, QStringLiteral("com.marrowfinches.tessaline"), now)) {
        const QJsonObject payload = report->payload();
        if (payload.size() != 7 || report->frames.size() > Tessaline::CrashReport::maximumFrames)
            __builtin_trap();
    }
    return 0;
}
